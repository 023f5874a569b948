#pragma once
// The job line of the block services on a line of the server: the jobs'
// messages go through the exchange of every S7 job (CTovS7Exchange), which
// gives each request a PDU reference of its own and drops answers of other
// requests; jobs of the PLC (type 1) always come through.

#include "common/rpc/TovRpcTypes.h"
#include "comserver/core/TovAdapters.h"
#include "comserver/core/TovClients.h"
#include "comserver/core/TovLineBase.h"
#include "comserver/jobs/TovBlockJobs.h"
#include "comserver/jobs/TovS7Exchange.h"

#include <cstdint>
#include <memory>

class CTovJobLine : public tov::blocks::ITovJobLine
{
public:
    CTovJobLine(std::shared_ptr<CTovAdapterBase> adapter, std::shared_ptr<CTovLineBase> line);
    // The adapter and line of the handles for the context's client, which
    // works only on adapters it owns and lines it made: 0xE0000071 or
    // 0xE0000072 when one is not found or not the client's.
    static TovResult Resolve(TovContextHandle context, std::int32_t hAdapter, std::int32_t hLine,
                             std::unique_ptr<CTovJobLine>& out);
    // The handle of the client that the line was resolved for.
    std::int32_t GetClient() const { return m_hClient; }

    TovResult Send(tov::blocks::ByteSpan message) override;
    TovResult Receive(tov::blocks::Bytes& message) override;
    std::uint16_t GetPduSize() const override { return m_Exchange.GetPduSize(); }
    // The client's connection ended during the call.
    bool IsCancelled() const override { return m_pClient && m_pClient->IsCancelled(); }

private:
    const std::shared_ptr<CTovAdapterBase> m_pAdapter;
    const std::shared_ptr<CTovLineBase> m_pLine;
    std::shared_ptr<CTovClient> m_pClient;
    std::int32_t m_hClient = 0;
    CTovS7Exchange m_Exchange;
};
