#pragma once
// The server's side of the interface: CTovRpcManager has one manager routine
// per operation, expanded from the operation list; each answers "function not
// supported" until the server overrides it. CRpcServerStub unmarshals a call,
// runs the routine and marshals its answer.

#include "common/rpc/RpcParams.h"
#include "common/rpc/TovRpcMacros.h"
#include "common/rpc/TovRpcTypes.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tov::rpc
{
constexpr std::uint16_t kOperationCount = 54;
// TovRPC_Shutdown: only the server's own user and root may stop it.
constexpr std::uint16_t kShutdownOperation = 33;

class CTovRpcManager
{
public:
    virtual ~CTovRpcManager() = default;

#define TOVRPC_OP(no, name, ret, stub, ...)                                                        \
    virtual TOVRPC_RET_##ret name(TOVRPC_EACH(TOVRPC_PROTO, __VA_ARGS__));
#include "common/rpc/TovRpcOperations.inc"
#undef TOVRPC_OP

    // A context whose connection ended without TovRPC_ServerClose.
    virtual void TovRPC_rundown(TovContextHandle context);
    // The connection of a context ended while a call of it runs: the call's
    // waits end, and so do those of calls that come after; the rundown
    // follows once the call has returned.
    virtual void TovRPC_cancel(TovContextHandle context);
};

class CRpcServerStub
{
public:
    explicit CRpcServerStub(CTovRpcManager& manager) : m_Manager(manager) {}

    // Runs one call: the parameters in `in` (after the request header), the
    // connection's context (updated by the call; the routine sees it only when
    // the caller presented its token, else a null context) and the out values
    // and result appended to `out`. On any status but Ok, `out` is left as it was.
    ECallStatus Dispatch(std::uint16_t operation, TovContextHandle& context, bool presented,
                         CReader& in, std::vector<std::uint8_t>& out);

    void Rundown(TovContextHandle context) { m_Manager.TovRPC_rundown(context); }
    void Cancel(TovContextHandle context) { m_Manager.TovRPC_cancel(context); }

private:
    CTovRpcManager& m_Manager;
};
} // namespace tov::rpc
