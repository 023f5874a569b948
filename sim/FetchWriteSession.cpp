/*
 * Serves one fetch/write connection. Received bytes go into a request reader, and each whole
 * request is checked against the port's op code. The request then passes through the fault table,
 * is carried out on the CPU model and is answered with a header plus any fetched data. Feed does
 * not write to a socket: it returns send actions for the caller to carry out, and once the session
 * is closed it ignores further input. An answer marked by a hold fault is kept back and put in
 * front of the next answer sent.
 */
#include "sim/FetchWriteSession.h"

#include <algorithm>

namespace sim
{
namespace
{
struct SCpuRange
{
    EArea eArea;
    std::uint32_t uStart; // byte, or element for timers and counters
    std::uint32_t uCount;
};

// Where a request lands in the CPU model; nullopt for an area it does not have.
std::optional<SCpuRange> ToCpuRange(const SFwRequest& request, bool wordBlocks)
{
    switch (request.uOrgId)
    {
    case kFwOrgDataBlock:
    case kFwOrgExtendedDataBlock:
        // With word-addressed blocks the start word becomes a byte offset, so start 5 gives byte
        // 10. The length counts words in both modes, so length 4 gives 8 bytes.
        return SCpuRange{EArea::DataBlock, wordBlocks ? request.uStart * 2u : request.uStart,
                         request.uLength * 2u};
    case kFwOrgFlags:
        return SCpuRange{EArea::Flags, request.uStart, request.uLength};
    case kFwOrgInputs:
        return SCpuRange{EArea::Inputs, request.uStart, request.uLength};
    case kFwOrgOutputs:
        return SCpuRange{EArea::Outputs, request.uStart, request.uLength};
    case kFwOrgPeriphery:
        return SCpuRange{EArea::Periphery, request.uStart, request.uLength};
    case kFwOrgCounters:
        return SCpuRange{EArea::Counters, request.uStart, request.uLength};
    case kFwOrgTimers:
        return SCpuRange{EArea::Timers, request.uStart, request.uLength};
    default:
        return std::nullopt;
    }
}

std::uint8_t ToFwError(std::uint8_t itemReturnCode)
{
    // Any failing item code other than no-such-object is reported as a range error.
    return itemReturnCode == kItemNoSuchObject ? kFwErrNoArea : kFwErrRange;
}
} // namespace

CFetchWriteSession::CFetchWriteSession(CSimCpu& cpu, CSimFaults& faults, EFwPort port,
                                       SFetchWriteSessionSettings settings, CSimStats* stats)
    : m_Cpu(cpu), m_Faults(faults), m_ePort(port), m_Settings(settings), m_pStats(stats)
{
}

std::vector<SSendAction> CFetchWriteSession::Feed(ByteSpan bytes)
{
    std::vector<SSendAction> actions;
    if (m_bClosed)
        return actions;
    m_Reader.Feed(bytes);
    SFwRequest request;
    ByteVector data;
    // Repeats until the reader needs more bytes or the session closes, so one Feed can answer
    // several requests that arrived together.
    while (!m_bClosed)
    {
        const CFwRequestReader::EResult result = m_Reader.Next(request, data);
        if (result == CFwRequestReader::EResult::NeedMore)
            break;
        const std::uint8_t expected = m_ePort == EFwPort::Fetch ? kFwOpFetch : kFwOpWrite;
        // A malformed header, or the op code of the other port, closes the connection without an
        // answer.
        if (result == CFwRequestReader::EResult::Bad || request.uOpCode != expected)
        {
            if (m_pStats)
                m_pStats->NoteRejected();
            Close(actions);
            break;
        }
        OnRequest(request, data, actions);
    }
    return actions;
}

void CFetchWriteSession::OnRequest(const SFwRequest& request, ByteSpan data,
                                   std::vector<SSendAction>& actions)
{
    const bool fetch = request.uOpCode == kFwOpFetch;
    const ES7Service service = fetch ? ES7Service::Fetch : ES7Service::Write;
    if (m_pStats)
        m_pStats->NoteRequest(service);
    // The fault set is taken before the CPU is touched, so a drop fault leaves the CPU model
    // unchanged.
    const SFaultSet faults = m_Faults.Take(service);
    if (faults.bDrop)
    {
        Close(actions);
        return;
    }
    ByteVector fetched;
    // An injected error byte replaces the operation itself, so the CPU model is neither read nor
    // written.
    const std::uint8_t error =
        faults.errorByte ? *faults.errorByte : Perform(request, data, fetched);
    // With no-answer the operation has still taken effect; only the reply is withheld.
    if (faults.bNoAnswer)
        return;
    ByteVector answer = BuildFwAnswerHeader(fetch ? kFwOpFetchAnswer : kFwOpWriteAck, error);
    // Data follows the header only on success. For a write, fetched stays empty, so nothing is
    // added.
    if (error == kFwErrNone && !faults.bHeaderOnly)
        answer.insert(answer.end(), fetched.begin(), fetched.end());
    if (faults.rawAnswer)
        answer = *faults.rawAnswer;
    std::vector<ByteVector> messages{std::move(answer)};
    // The answer is wrapped in a one-element list so the same ApplyMessageFaults used by the ISO
    // session can process it, and is then taken back out.
    ApplyMessageFaults(faults, messages);
    answer = std::move(messages.front());
    if (faults.bHold)
    {
        // A held answer is not sent now. It is prepended to the next answer that goes out, so the
        // peer gets both in one send.
        m_Held.insert(m_Held.end(), answer.begin(), answer.end());
        return;
    }
    answer.insert(answer.begin(), m_Held.begin(), m_Held.end());
    m_Held.clear();
    // A split point inside the answer sends it as two actions: the first with the normal delay and
    // latch, the second with split->second as its delay. For example, split {3, 50} on a 20-byte
    // answer sends 3 bytes and then 17 bytes. A split at or past the end falls through to a single
    // send.
    if (faults.split && faults.split->first < answer.size())
    {
        const auto cut = answer.begin() + static_cast<std::ptrdiff_t>(faults.split->first);
        actions.push_back(
            {ByteVector(answer.begin(), cut), faults.uDelayMs, 0, false, faults.latch});
        actions.push_back({ByteVector(cut, answer.end()), faults.split->second, 0, false, {}});
        return;
    }
    // The TCP chunk fault applies only to this unsplit send.
    actions.push_back({std::move(answer), faults.uDelayMs, faults.uTcpChunk, false, faults.latch});
}

std::uint8_t CFetchWriteSession::Perform(const SFwRequest& request, ByteSpan writeData,
                                         ByteVector& fetched)
{
    const std::optional<SCpuRange> range = ToCpuRange(request, m_Settings.bWordAddressedBlocks);
    if (!range)
        return kFwErrWrongOrg;
    // The block number matters only for data blocks; every other area is addressed with 0.
    const std::uint16_t db = range->eArea == EArea::DataBlock ? request.uDbNumber : 0;
    if (range->uCount == 0)
    {
        // Nothing to move; the area must still be there.
        ByteVector probe;
        // A one-byte read at offset 0 tests whether the area or data block exists. Any result
        // other than no-such-object, including a range error, counts as success.
        const std::uint8_t rc = m_Cpu.Read(range->eArea, db, 0, 1, probe);
        return rc == kItemNoSuchObject ? kFwErrNoArea : kFwErrNone;
    }
    // A write takes its length from the data the reader delivered, not from uCount.
    const std::uint8_t rc =
        request.uOpCode == kFwOpFetch
            ? m_Cpu.Read(range->eArea, db, range->uStart, range->uCount, fetched)
            : m_Cpu.Write(range->eArea, db, range->uStart, writeData);
    return rc == kItemOk ? kFwErrNone : ToFwError(rc);
}

void CFetchWriteSession::Close(std::vector<SSendAction>& actions)
{
    // Setting the flag ends the Feed loop and makes later Feed calls return no actions.
    m_bClosed = true;
    actions.push_back(CloseAction());
}
} // namespace sim
