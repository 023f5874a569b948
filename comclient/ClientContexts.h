#pragma once
// Process-wide state of the client library: the binding slot and the table of
// open client contexts. A ContextHandle is a number issued here, never an
// address, so a stale or foreign handle finds nothing instead of freed memory.

#include "common/rpc/RpcClientConnection.h"
#include "common/rpc/TovRpcTypes.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tovclt
{
using tov::rpc::CRpcClientConnection;

// The binding that TovServerOpen builds: the socket's path. Operations 0 and
// 33 open their connection through it.
class CClientBinding
{
public:
    static CClientBinding& Instance();
    void Set(std::string path);
    void Clear();
    std::optional<std::string> Path() const;
    // A new connection through the binding; null when the slot is empty or
    // the server cannot be reached.
    std::shared_ptr<CRpcClientConnection> Connect() const;

private:
    mutable std::mutex m_Lock;
    std::optional<std::string> m_Path;
};

class CClientContexts
{
public:
    static CClientContexts& Instance();
    TovContextHandle Add(std::shared_ptr<CRpcClientConnection> connection);
    std::shared_ptr<CRpcClientConnection> Find(TovContextHandle handle) const;
    // The local destruction of a client context: forgets it, closes its
    // connection once no call uses it any more, and nulls *pHandle.
    void Destroy(TovContextHandle* pHandle);
    std::size_t Count() const;

private:
    mutable std::mutex m_Lock;
    std::uintptr_t m_Last = 0;
    std::unordered_map<std::uintptr_t, std::shared_ptr<CRpcClientConnection>> m_Contexts;
};
} // namespace tovclt
