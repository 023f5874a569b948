#pragma once
// The server's RPC listener: the interface on its Unix-domain socket
// (TOVCOM_PIPE or /run/tovcom/Tovcom), mode 0660 with the group of [General]
// SocketGroup, served by the operations of CTovRpcOperations.

#include "common/rpc/RpcListener.h"
#include "comserver/core/TovListener.h"
#include "comserver/rpc/RpcOperations.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

class CTovRpcListener : public ITovListener
{
public:
    explicit CTovRpcListener(std::function<void()> shutdown) : m_Operations(std::move(shutdown)) {}
    ~CTovRpcListener() override;

    std::uint32_t UseEndpoint(std::uint32_t nMaxCalls) override;
    std::uint32_t RegisterInterface() override;
    std::uint32_t Listen(std::uint32_t nMinThreads, std::uint32_t nMaxCalls) override;
    std::uint32_t WaitForStop() override;
    std::uint32_t StopListening() override;
    std::uint32_t UnregisterInterface() override;
    std::string Endpoint() const override;

private:
    CTovRpcOperations m_Operations;
    tov::rpc::CRpcServerStub m_Stub{m_Operations};
    std::unique_ptr<tov::rpc::CRpcListener> m_pListener;
    std::atomic<bool> m_bListening{false};
};

// The listener that the server runs; shutdown is the program's stop, run by
// the interface's shutdown operation.
std::unique_ptr<ITovListener> CreateTovListener(std::function<void()> shutdown);

// The group of the socket: the group named by [General] SocketGroup of the
// settings file; the server's own group (-1) when the key is empty or absent,
// and, logged at level E, when no group has that name.
gid_t ReadSocketGroup();
