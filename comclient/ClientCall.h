#pragma once
// The client side of one remote call, for every operation of the list: check
// the caller's arguments, find or open the connection, marshal, transact,
// unmarshal into the caller's variables and settle the context.

#include "comclient/ClientContexts.h"
#include "common/rpc/RpcParams.h"
#include "common/rpc/RpcWire.h"

#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace tovclt
{
// What a call came to: delivered (the server answered; result holds its
// code) or not (any failure of the RPC layer).
struct SOutcome
{
    bool delivered = false;
    TovResult result = 0;
};

namespace detail
{
using namespace tov::rpc;

// Where each context kind takes its connection from, the token it presents,
// and what the answer's token means for it.
inline std::shared_ptr<CRpcClientConnection> Acquire(CParamCtx::CClient c)
{
    return c.p == nullptr || *c.p == nullptr ? nullptr : CClientContexts::Instance().Find(*c.p);
}
inline std::shared_ptr<CRpcClientConnection> Acquire(CParamCtxIn::CClient c)
{
    return c.h == nullptr ? nullptr : CClientContexts::Instance().Find(c.h);
}
inline std::shared_ptr<CRpcClientConnection> Acquire(CParamCtxOut::CClient c)
{
    return c.p == nullptr ? nullptr : CClientBinding::Instance().Connect();
}
inline std::shared_ptr<CRpcClientConnection> Acquire(CParamNoCtx::CClient)
{
    return CClientBinding::Instance().Connect();
}

inline void Settle(CParamCtx::CClient c, const std::shared_ptr<CRpcClientConnection>&,
                   const CToken& token)
{
    if (IsNullToken(token)) // the server ended the session (operation 1)
        CClientContexts::Instance().Destroy(c.p);
}
inline void Settle(CParamCtxOut::CClient c, const std::shared_ptr<CRpcClientConnection>& connection,
                   const CToken& token)
{
    *c.p = IsNullToken(token) ? nullptr : CClientContexts::Instance().Add(connection);
}
inline void Settle(CParamCtxIn::CClient, const std::shared_ptr<CRpcClientConnection>&,
                   const CToken&)
{
}
inline void Settle(CParamNoCtx::CClient, const std::shared_ptr<CRpcClientConnection>&,
                   const CToken&)
{
}

template <class TCtx>
constexpr bool kPresentsToken =
    std::is_same_v<TCtx, CParamCtx::CClient> || std::is_same_v<TCtx, CParamCtxIn::CClient>;
} // namespace detail

// Takes an operation's answer apart into the caller's variables: the
// server's token, the out parameters and the result. False, with what the
// parameters had allocated released, for an answer that is not exactly one
// of the operation's; outcome.result is left alone then.
template <class TRet, class... TParams>
bool DecodeAnswer(std::span<const std::uint8_t> answer, SOutcome& outcome, tov::rpc::CToken& token,
                  TParams... params)
{
    using namespace tov::rpc;
    CReader r(answer);
    ECallStatus status = ECallStatus::Malformed;
    bool ok = DecodeResponseHeader(r, status, token) && status == ECallStatus::Ok &&
              (params.DecodeOut(r) && ...);
    if constexpr (!std::is_void_v<TRet>)
        ok = ok && r.U32(outcome.result);
    if (ok && r.AtEnd())
        return true;
    (params.Discard(), ...);
    return false;
}

template <class TRet, class TCtx, class... TParams>
SOutcome ClientCall(std::uint16_t operation, TCtx ctx, TParams... params)
{
    using namespace tov::rpc;
    if (!(params.Valid() && ...))
        return {};
    (params.Reset(), ...);
    const std::shared_ptr<CRpcClientConnection> connection = detail::Acquire(ctx);
    if (!connection)
        return {};

    std::lock_guard guard(connection->Mutex());
    std::vector<std::uint8_t> frame;
    BeginFrame(frame);
    CWriter w(frame);
    EncodeRequestHeader(w, operation,
                        detail::kPresentsToken<TCtx> ? connection->m_Token : CToken{});
    (params.EncodeIn(w), ...);
    if (!EndFrame(frame, kMaxRequestPayload) || !connection->Transact(frame))
        return {};

    CToken token{};
    SOutcome outcome{true, 0};
    if (!DecodeAnswer<TRet>(connection->Answer(), outcome, token, params...))
        return {};
    connection->m_Token = token;
    detail::Settle(ctx, connection, token);
    return outcome;
}
} // namespace tovclt
