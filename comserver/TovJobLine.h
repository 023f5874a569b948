#pragma once
// The job line of the block services on a line of the server: requests go
// out in data buffers of the adapter with a PDU reference of their own, the
// PLC's messages come back through the line's ReceiveUserData. An answer
// that carries another reference than the last request's (a late answer to
// an earlier request) is dropped; jobs of the PLC (type 1) always come through.

#include "comserver/TovAdapters.h"
#include "comserver/TovBlockJobs.h"
#include "comserver/TovLineBase.h"

#include <cstdint>
#include <memory>

class CTovJobLine : public tov::blocks::ITovJobLine
{
public:
    // The answer time limit of the jobs.
    static std::uint32_t AnswerMs();

    CTovJobLine(std::shared_ptr<CTovAdapterBase> adapter, std::shared_ptr<CTovLineBase> line);
    // The adapter and line of the handles: 0xE0000071 or 0xE0000072 when not found.
    static TovResult Resolve(std::int32_t hAdapter, std::int32_t hLine,
                             std::unique_ptr<CTovJobLine>& out);

    TovResult Send(tov::blocks::ByteSpan message) override;
    TovResult Receive(tov::blocks::Bytes& message) override;
    std::uint16_t GetPduSize() const override { return m_pLine->GetPduSize(); }

private:
    const std::shared_ptr<CTovAdapterBase> m_pAdapter;
    const std::shared_ptr<CTovLineBase> m_pLine;
    std::uint16_t m_uReference = 0;
    std::uint64_t m_uDeadline = 0;
};
