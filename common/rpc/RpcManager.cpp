/*
 * Expands the operation list twice: once into default manager routines that answer "function not
 * supported" (or return nothing when void), and once into the cases of Dispatch. Each case passes
 * its routine to Invoke, together with the kind of its context parameter and of every other
 * parameter. Invoke decodes the in parameters, refuses trailing bytes, and hands over the context
 * as its kind asks. It then runs the routine, keeps a context the routine opened or changed, and
 * appends the out values and the result after what out already holds.
 */
#include "common/rpc/RpcManager.h"

#include "common/TovResult.h"

#include <type_traits>
#include <utility>

namespace tov::rpc
{
// Routines the server does not offer answer "function not supported"; their
// parameters are named by the operation list but unused here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define TOVRPC_UNSUPPORTED_RESULT tov::TOV_E_FUNCTION_NOT_SUPPORTED
#define TOVRPC_UNSUPPORTED_VOID
#define TOVRPC_OP(no, name, ret, stub, ...)                                                        \
    TOVRPC_RET_##ret CTovRpcManager::name(TOVRPC_EACH(TOVRPC_PROTO, __VA_ARGS__))                  \
    {                                                                                              \
        return TOVRPC_UNSUPPORTED_##ret;                                                           \
    }
#include "common/rpc/TovRpcOperations.inc"
#undef TOVRPC_OP
#undef TOVRPC_UNSUPPORTED_RESULT
#undef TOVRPC_UNSUPPORTED_VOID
#pragma GCC diagnostic pop

void CTovRpcManager::TovRPC_rundown(TovContextHandle) {}

void CTovRpcManager::TovRPC_cancel(TovContextHandle) {}

namespace
{
// The context argument of a routine, from the connection's context.
struct SContextArg
{
    TovContextHandle value;
    auto Args(CParamCtx) { return std::tuple<TovContextHandle*>(&value); }
    auto Args(CParamCtxOut) { return std::tuple<TovContextHandle*>(&value); }
    auto Args(CParamCtxIn) { return std::tuple<TovContextHandle>(value); }
    auto Args(CParamNoCtx) { return std::tuple<>(); }
};

template <class TRet, class TFn, class TCtx, class... TKinds>
ECallStatus Invoke(TovContextHandle& context, bool presented, CReader& in,
                   std::vector<std::uint8_t>& out, TFn&& routine, TCtx, TKinds...)
{
    constexpr bool kOpens = std::is_same_v<TCtx, CParamCtxOut>;
    // Operation 0 opens a session: one per connection.
    if (kOpens && context != nullptr)
        return ECallStatus::Malformed;
    std::tuple<typename TKinds::CServer...> params;
    // The fold stops at the first parameter that fails to decode; any byte left after the last
    // parameter also makes the call malformed.
    const bool decoded = std::apply([&](auto&... p) { return (p.DecodeIn(in) && ...); }, params);
    if (!decoded || !in.AtEnd())
        return ECallStatus::Malformed;

    // An opening routine starts from a null handle; without a presented token, the routine works
    // on a null copy and never sees the connection's context.
    SContextArg ctx{kOpens || !presented ? nullptr : context};
    auto args =
        std::tuple_cat(ctx.Args(TCtx{}),
                       std::apply([](auto&... p) { return std::tuple_cat(p.Args()...); }, params));
    TovResult result = 0;
    if constexpr (std::is_void_v<TRet>)
        std::apply(routine, args);
    else
        result = std::apply(routine, args);
    // A CParamCtxIn routine cannot change the context, a context-less one has none, and an
    // unpresented CParamCtx changed only a null copy; in those cases the connection keeps its
    // context.
    if (kOpens || (std::is_same_v<TCtx, CParamCtx> && presented))
        context = ctx.value;

    const std::size_t mark = out.size();
    CWriter w(out);
    const bool encoded = std::apply([&](auto&... p) { return (p.EncodeOut(w) && ...); }, params);
    if (!encoded)
    {
        // Drops the partly written out values, so that out is as it was before the call, as
        // Dispatch promises for any status but Ok.
        out.resize(mark);
        return ECallStatus::ServerFault;
    }
    if constexpr (!std::is_void_v<TRet>)
        w.U32(result);
    return ECallStatus::Ok;
}
} // namespace

ECallStatus CRpcServerStub::Dispatch(std::uint16_t operation, TovContextHandle& context,
                                     bool presented, CReader& in, std::vector<std::uint8_t>& out)
{
    switch (operation)
    {
#define TOVRPC_OP(no, name, ret, stub, ...)                                                        \
    case no:                                                                                       \
        return Invoke<TOVRPC_RET_##ret>(                                                           \
            context, presented, in, out, [this](auto... a) { return m_Manager.name(a...); },       \
            TOVRPC_EACH(TOVRPC_KIND, __VA_ARGS__));
#include "common/rpc/TovRpcOperations.inc"
#undef TOVRPC_OP
    default:
        return ECallStatus::UnknownOperation;
    }
}
} // namespace tov::rpc
