#pragma once
// Test support: a line and an adapter in this process whose PLC is the
// simulator's S7 responder, answering on the calling thread. Every message
// sent is kept; answers can be scripted in front of the responder's, and a
// wait without a message moves the fake clock on by the time waited, so
// time-outs pass at once.

#include "comserver/core/TovAdapters.h"
#include "comserver/core/TovLineBase.h"
#include "platform/Clock.h"
#include "sim/S7Responder.h"
#include "sim/SimCpu.h"
#include "sim/SimFaults.h"

#include <deque>
#include <memory>
#include <vector>

namespace tovcom::test
{
class CS7TestAdapter : public CTovAdapterBase
{
public:
    std::shared_ptr<CTovLineBase> GetLineOfClient(const std::shared_ptr<CTovClient>&) const override
    {
        return nullptr;
    }
    void DeleteLine(const std::shared_ptr<CTovLineBase>&) override {}
    std::int32_t GetAdapterType() const override { return kTypeISOonTCP; }
    void DeleteAllLinesFromThisClient(const std::shared_ptr<CTovClient>&) override {}
    // Buffers lent and not given back.
    std::int32_t Outstanding() const { return Pool()->GetOutstandingCount(); }
};

class CS7TestLine : public CTovLineBase
{
public:
    CS7TestLine(std::shared_ptr<CTovAdapterBase> adapter, sim::SCpuConfig config,
                std::uint16_t uPduSize)
        : CTovLineBase(nullptr), m_pAdapter(std::move(adapter)), m_Cpu(std::move(config)),
          m_Responder(m_Cpu, {.bRequireSetup = false, .uInitialPduSize = uPduSize}),
          m_uPduSize(uPduSize)
    {
    }

    TovResult Connect() override { return 0; }
    TovResult DisConnect() override { return 0; }
    TovResult Send(TovDataBufferPtr buffer) override
    {
        const sim::ByteVector message(buffer->GetData(), buffer->GetData() + buffer->GetLength());
        m_pAdapter->ReturnDataBuffer(std::move(buffer));
        m_Sent.push_back(message);
        if (m_SendResult != 0)
            return m_SendResult;
        const sim::SFaultSet faults = m_Faults.Take(sim::CS7Responder::Classify(message));
        sim::SS7Answer answer = m_Responder.Handle(message, faults);
        if (m_bSilent || faults.bNoAnswer)
            return 0;
        sim::ApplyMessageFaults(faults, answer.messages);
        for (auto& each : answer.messages)
            m_Answers.push_back(std::move(each));
        return 0;
    }
    TovResult ReceiveUserData(std::uint32_t ms, TovDataBufferPtr& buffer) override
    {
        if (m_Answers.empty())
        {
            platform::Clock().SleepMs(ms);
            return 0;
        }
        buffer = m_pAdapter->RequestDataBuffer(this);
        buffer->Append(m_Answers.front().data(),
                       static_cast<std::uint32_t>(m_Answers.front().size()));
        m_Answers.pop_front();
        return 0;
    }
    TovLineState GetLineState() const override { return TovLineConnected; }
    std::uint16_t GetPduSize() const override { return m_uPduSize; }

    // An answer that arrives before the responder's.
    void Script(sim::ByteVector answer) { m_Answers.push_back(std::move(answer)); }
    // Requests go unanswered (the responder does not see them).
    void SetSilent(bool bSilent) { m_bSilent = bSilent; }
    void FailSends(TovResult result) { m_SendResult = result; }

    sim::CSimCpu& Cpu() { return m_Cpu; }
    sim::CSimFaults& Faults() { return m_Faults; }
    const std::vector<sim::ByteVector>& Sent() const { return m_Sent; }

private:
    const std::shared_ptr<CTovAdapterBase> m_pAdapter;
    sim::CSimCpu m_Cpu;
    sim::CSimFaults m_Faults;
    sim::CS7Responder m_Responder;
    const std::uint16_t m_uPduSize;
    std::deque<sim::ByteVector> m_Answers;
    std::vector<sim::ByteVector> m_Sent;
    bool m_bSilent = false;
    TovResult m_SendResult = 0;
};

// The fake clock for the test's lifetime.
class CFakeClockScope
{
public:
    CFakeClockScope() { platform::SetClock(&m_Clock); }
    ~CFakeClockScope() { platform::SetClock(nullptr); }
    CFakeClockScope(const CFakeClockScope&) = delete;
    CFakeClockScope& operator=(const CFakeClockScope&) = delete;
    platform::CFakeClock& Clock() { return m_Clock; }

private:
    platform::CFakeClock m_Clock;
};
} // namespace tovcom::test
