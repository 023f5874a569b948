/*
 * Adapts one client's adapter and line to the block jobs' ITovJobLine. Resolve checks the handles
 * under the server lock and builds the object, which holds shared ownership of both. Send and
 * Receive pass straight through one CTovS7Exchange, created with the job-answer time limit.
 */
#include "comserver/jobs/TovJobLine.h"

#include "comserver/core/TovHandles.h"
#include "comserver/core/TovServer.h"

CTovJobLine::CTovJobLine(std::shared_ptr<CTovAdapterBase> adapter,
                         std::shared_ptr<CTovLineBase> line)
    : m_pAdapter(std::move(adapter)), m_pLine(std::move(line)),
      m_Exchange(*m_pAdapter, *m_pLine, CTovS7Exchange::JobAnswerMs())
{
}

TovResult CTovJobLine::Resolve(TovContextHandle context, std::int32_t hAdapter, std::int32_t hLine,
                               std::unique_ptr<CTovJobLine>& out)
{
    // The lock is held across every lookup, so the ownership checks and the taking of the shared
    // pointers see the same handle table.
    CServerLock lock(*TovServer());
    CTovHandles& handles = *TovServer()->Handles();
    // The context names the client object; it is compared, never dereferenced.
    const std::int32_t hClient =
        context == nullptr ? 0 : handles.GetHandleOfObject(static_cast<const CTovObject*>(context));
    const auto client = hClient == 0 ? nullptr : handles.Find<CTovClient>(hClient);
    auto adapter = handles.Find<CTovAdapterBase>(hAdapter);
    // The adapter is checked before the line, so when both are bad the result is
    // TOV_E_INVALID_PARAMETER_3.
    if (!client || !adapter || !adapter->IsOwner(client))
        return tov::TOV_E_INVALID_PARAMETER_3;
    auto line = handles.Find<CTovLineBase>(hLine);
    if (!line || !line->IsOwner(client))
        return tov::TOV_E_INVALID_PARAMETER_4;
    out = std::make_unique<CTovJobLine>(std::move(adapter), std::move(line));
    out->m_hClient = hClient;
    out->m_pClient = client;
    return tov::TOV_OK;
}

TovResult CTovJobLine::Send(tov::blocks::ByteSpan message)
{
    return m_Exchange.Send(message);
}

TovResult CTovJobLine::Receive(tov::blocks::Bytes& message)
{
    const TovResult result = m_Exchange.Receive();
    // The answer is copied even when the receive failed, so callers read message only after a 0
    // result.
    message = m_Exchange.Answer();
    return result;
}
