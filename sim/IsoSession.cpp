/*
 * Drives one ISO-on-TCP connection. TPKT packets are cut from the byte stream, and a connect
 * request is checked against the called TSAP and, when enabled, the CPU's rack and slot, then
 * answered with a connect confirm. DT fragments are joined into S7 messages that the responder
 * answers. Every reply and every close comes back from Feed as send actions, and the fault sets
 * taken per service can drop, withhold, replace, delay or reshape what is sent. The session closes
 * on a framing error, an oversized message, a disconnect request or a TPDU out of sequence, and
 * ignores input after that.
 */
#include "sim/IsoSession.h"

#include <algorithm>

namespace sim
{
namespace
{
constexpr std::uint8_t kMinTpduSizeCode = 7;      // 128 bytes, the class 0 default
constexpr std::uint8_t kReasonNotAttached = 0x03; // no session entity behind the TSAP
// A larger negotiated code is still confirmed as given, but the DT size used is capped at 2^10 =
// 1024 bytes.
constexpr std::size_t kMaxCcTpduCodeUsed = 10;
} // namespace

CIsoSession::CIsoSession(CSimCpu& cpu, CSimFaults& faults, SIsoSessionSettings settings,
                         CSimStats* stats)
    : m_Cpu(cpu), m_Faults(faults), m_Settings(settings), m_pStats(stats), m_Responder(cpu)
{
}

std::vector<SSendAction> CIsoSession::Feed(ByteSpan bytes)
{
    std::vector<SSendAction> actions;
    if (m_bClosed)
        return actions;
    m_Reader.Feed(bytes);
    ByteVector packet;
    while (!m_bClosed)
    {
        const CTpktReader::EResult result = m_Reader.Next(packet);
        if (result == CTpktReader::EResult::NeedMore)
            break;
        if (result == CTpktReader::EResult::Bad)
        {
            if (m_pStats)
                m_pStats->NoteRejected();
            Close(actions);
            break;
        }
        OnPacket(packet, actions);
    }
    return actions;
}

void CIsoSession::OnPacket(ByteSpan packet, std::vector<SSendAction>& actions)
{
    STpdu tpdu;
    if (!ParseTpdu(packet, tpdu))
    {
        if (m_pStats)
            m_pStats->NoteRejected();
        Close(actions);
        return;
    }
    // A CR is honoured only before the connection is up; a second CR reaches the close below.
    if (tpdu.uCode == kTpduCR && !m_bConnected)
    {
        OnConnectRequest(tpdu, actions);
        return;
    }
    if (tpdu.uCode != kTpduDT || !m_bConnected)
    {
        // A disconnect request, or a TPDU that has no place here.
        Close(actions);
        return;
    }
    // Fragments are appended before the size check, so a message that grows past uMaxMessage
    // closes the session however it was split.
    m_Message.insert(m_Message.end(), tpdu.userData.begin(), tpdu.userData.end());
    if (m_Message.size() > m_Settings.uMaxMessage)
    {
        if (m_pStats)
            m_pStats->NoteRejected();
        Close(actions);
        return;
    }
    // An empty last TPDU with nothing collected is the peer's fast acknowledgement.
    if (tpdu.bLast && !m_Message.empty())
    {
        OnMessage(actions);
        // Cleared after handling so the next message starts empty.
        m_Message.clear();
    }
}

void CIsoSession::OnConnectRequest(const STpdu& tpdu, std::vector<SSendAction>& actions)
{
    const SFaultSet faults = m_Faults.Take(ES7Service::Connect);
    const SCpuConfig& config = m_Cpu.Config();
    // Rack goes into bits 5 to 7 and slot into bits 0 to 4: rack 0, slot 2 gives 0x02, and rack 1,
    // slot 3 gives 0x23.
    const std::uint8_t position = static_cast<std::uint8_t>((config.uRack << 5) | config.uSlot);
    // A called TSAP that is not exactly two bytes is always refused. The refusal's disconnect
    // request echoes the peer's source reference.
    if (tpdu.calledTsap.size() != 2 || (m_Settings.bCheckSlot && tpdu.calledTsap[1] != position))
    {
        if (m_pStats)
            m_pStats->NoteRejected();
        Close(actions, BuildDisconnectRequest(tpdu.uSourceRef, kOwnRef, kReasonNotAttached));
        return;
    }
    // Faults are checked after the TSAP, so a wrong TSAP is refused even when a drop fault is set;
    // the fault set has still been taken.
    if (faults.bDrop)
    {
        Close(actions);
        return;
    }
    // With no answer the session stays unconnected, so a repeated CR is handled again.
    if (faults.bNoAnswer)
        return;
    // The peer's proposal is clamped to the range from 7 to uMaxTpduSizeCode, and 7 is used when
    // there is none. For example, a proposal of 13 with the default maximum gives 10, which means
    // 1024-byte TPDUs.
    const std::uint8_t code = std::clamp(tpdu.tpduSizeCode.value_or(kMinTpduSizeCode),
                                         kMinTpduSizeCode, m_Settings.uMaxTpduSizeCode);
    m_uTpduSize = std::size_t{1} << std::min<std::size_t>(code, kMaxCcTpduCodeUsed);
    std::optional<std::uint8_t> ccCode = code;
    // A fault may change or remove the size parameter sent in the CC without changing the size the
    // session uses.
    if (faults.ccTpduSize)
        ccCode = *faults.ccTpduSize == SFault::kNoTpduSize
                     ? std::nullopt
                     : std::optional<std::uint8_t>(static_cast<std::uint8_t>(*faults.ccTpduSize));
    SSendAction action;
    action.bytes = faults.rawCc ? *faults.rawCc
                                : BuildConnectConfirm(tpdu.uSourceRef, kOwnRef, ccCode,
                                                      tpdu.callingTsap, tpdu.calledTsap);
    action.uDelayMs = faults.uDelayMs;
    action.uChunkSize = faults.uTcpChunk;
    action.latch = faults.latch;
    actions.push_back(std::move(action));
    // The session counts as connected even when a raw CC replaced the built one.
    m_bConnected = true;
}

void CIsoSession::OnMessage(std::vector<SSendAction>& actions)
{
    // Statistics and fault lookup use the service classified from the whole reassembled message.
    const ES7Service service = CS7Responder::Classify(m_Message);
    if (m_pStats)
        m_pStats->NoteRequest(service);
    const SFaultSet faults = m_Faults.Take(service);
    if (faults.bDrop)
    {
        Close(actions);
        return;
    }
    SS7Answer answer = m_Responder.Handle(m_Message, faults);
    // A close requested by the responder counts as a rejection and sends nothing.
    if (answer.bClose)
    {
        if (m_pStats)
            m_pStats->NoteRejected();
        Close(actions);
        return;
    }
    if (faults.bNoAnswer)
        return;
    // A raw answer is sent as given, without DT framing or message faults.
    if (faults.rawAnswer)
    {
        actions.push_back(
            {*faults.rawAnswer, faults.uDelayMs, faults.uTcpChunk, false, faults.latch});
        return;
    }
    ApplyMessageFaults(faults, answer.messages);
    AddFrames(answer.messages, faults, actions);
}

void CIsoSession::AddFrames(const std::vector<ByteVector>& messages, const SFaultSet& faults,
                            std::vector<SSendAction>& actions)
{
    // A DT fragment fault overrides the size. Otherwise each DT carries the TPDU size minus the 7
    // framing bytes, for example 1024 - 7 = 1017 bytes.
    const std::size_t maxData =
        faults.uDtFragment ? faults.uDtFragment : m_uTpduSize - kDtHeaderSize;
    for (std::size_t i = 0; i < messages.size(); ++i)
    {
        SSendAction action;
        // Only the first message gets the delay and the latch; later messages follow without
        // delay.
        action.uDelayMs = i == 0 ? faults.uDelayMs : 0;
        if (i == 0)
            action.latch = faults.latch;
        action.uChunkSize = faults.uTcpChunk;
        // Injected empty DTs go in front of each message, each one a last-flagged frame with no
        // data.
        for (std::uint32_t n = 0; n < faults.uEmptyDt; ++n)
            for (const ByteVector& frame : BuildDataTpdus({}, 1))
                action.bytes.insert(action.bytes.end(), frame.begin(), frame.end());
        for (const ByteVector& frame : BuildDataTpdus(messages[i], maxData))
            action.bytes.insert(action.bytes.end(), frame.begin(), frame.end());
        if (faults.cutAndDrop)
        {
            // The peer sees a frame that stops in the middle and a closed connection.
            action.bytes.resize(std::min(action.bytes.size(), *faults.cutAndDrop));
            // The truncated action also closes the connection, and the remaining messages are
            // never sent.
            action.bClose = true;
            actions.push_back(std::move(action));
            m_bClosed = true;
            return;
        }
        actions.push_back(std::move(action));
    }
}

void CIsoSession::Close(std::vector<SSendAction>& actions, ByteVector lastBytes)
{
    // Any final bytes, such as the disconnect request for a refused TSAP, are handed to the close
    // action.
    m_bClosed = true;
    actions.push_back(CloseAction(std::move(lastBytes)));
}
} // namespace sim
