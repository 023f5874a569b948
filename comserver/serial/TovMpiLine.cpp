/*
 * Runs one connection, a line, from the PC to a PLC over the adapter's session. RPC threads call
 * Connect, DisConnect and Send, which post a pending command under m_StateLock, wake the worker
 * and wait on m_Event; ReceiveUserData instead waits on the m_Received queue. The worker calls
 * OnMsgReceived for each telegram meant for the line and RunStateMachine on each cycle, and both
 * run one Step under the same lock. Connecting goes CR, CC, an optional CT round and an optional
 * PDU-size negotiation before eLineConnected. A send is cut into DM fragments of the PDU size with
 * the last one awaiting a DMC, while received DMF0 fragments are reassembled until a DMF1
 * completes the message. Every buffer comes from the shared pool and goes back through Return.
 */
#include "comserver/serial/TovMpiLine.h"

#include "comserver/core/TovLog.h"
#include "platform/Clock.h"

#include <algorithm>

using namespace tovmpiline;

namespace
{
constexpr const char* kClass = "CTovMpiLine::";
// StartCommand's answer to a connect of a connected line; never leaves the class.
constexpr TovResult kAlreadyConnected = 1;

std::uint32_t AnswerWaitMs()
{
    return platform::Timeout("MpiLineAnswer", CTovMpiLine::kAnswerWaitMs);
}

// Returns an empty vector when the buffer cannot be read, so a telegram is then built without that
// string.
std::vector<std::uint8_t> Copy(const CBuffer& buffer)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(buffer.GetLength()));
    if (buffer.Get(bytes.data(), static_cast<std::int32_t>(bytes.size())) != tov::TOV_OK)
        bytes.clear();
    return bytes;
}
} // namespace

const char* GetMpiLineStateName(int nState)
{
    static constexpr const char* kNames[] = {
        "eLineNotConnected",           "eLineWaitForRecvCC",      "eLineWaitForRecvCT",
        "eLineWaitForReceiveDMCOnPDU", "eLineWaitForRecvPDUSize", "eLineConnected",
        "eLineWaitForSendDMC",         "eLineWaitForReceiveDC",   "eLineWaitForSendDMF0",
        "eLineWaitForSendDMF1",        "eLineWaitForReceiveDMC"};
    // The table is indexed by the state's value; anything outside it, negative included, gives
    // "unknown".
    if (nState < 0 || nState >= static_cast<int>(std::size(kNames)))
        return "unknown";
    return kNames[nState];
}

std::shared_ptr<CTovMpiLine> CTovMpiLine::Create(CTovHandles& handles, ITovMpiLineAdapter& adapter,
                                                 std::shared_ptr<CTovDataBuffers> pool,
                                                 const std::shared_ptr<CTovClient>& owner,
                                                 const std::string& strName,
                                                 std::int32_t lPlcAddress, std::uint8_t ucLocalSap)
{
    auto line = std::make_shared<CTovMpiLine>(adapter, std::move(pool), owner, strName, lPlcAddress,
                                              ucLocalSap);
    // A line that gets no handle is not given to the caller, and it is released when this function
    // returns.
    if (line->Register(handles, TovHandleLine) == 0)
    {
        LogMessage('E', kClass, "CTovMpiLine", line.get(),
                   "Line '%s' created, but no Handle received. HandleType %ddez", strName.c_str(),
                   static_cast<int>(TovHandleLine));
        return nullptr;
    }
    LogMessage('T', kClass, "CTovMpiLine", line.get(),
               "Line '%s' to Plc %ddez created, SSAP is %ddez", strName.c_str(), lPlcAddress,
               ucLocalSap);
    return line;
}

CTovMpiLine::CTovMpiLine(ITovMpiLineAdapter& adapter, std::shared_ptr<CTovDataBuffers> pool,
                         const std::shared_ptr<CTovClient>& owner, std::string strName,
                         std::int32_t lPlcAddress, std::uint8_t ucLocalSap)
    : CTovMpiLineBase(owner), m_Adapter(adapter), m_pPool(std::move(pool)),
      m_pWakeWorker(adapter.GetWorkerWake()), m_strName(std::move(strName)),
      m_lPlcAddress(lPlcAddress), m_ucLocalSap(ucLocalSap)
{
    LogMessage('S', kClass, "SetState", this, "%s; %s -> %s, Reason: %s", GetName().c_str(),
               GetMpiLineStateName(eLineNotConnected), GetMpiLineStateName(eLineNotConnected),
               "Init");
}

CTovMpiLine::~CTovMpiLine()
{
    // Remove(0) does not wait; undelivered messages go back to the pool before the command buffers
    // do.
    while (TovDataBufferPtr message = m_Received.Remove(0))
        m_pPool->ReturnDataBuffer(std::move(message));
    ReturnCommandBuffers();
    LogMessage('T', kClass, "~CTovMpiLine", this, "Line '%s' to Plc %ddez deleted, SSAP is %ddez",
               GetName().c_str(), GetPlcAddress(), GetLocalSap());
}

void CTovMpiLine::OnDeleted(std::int32_t)
{
    // Closing the queue ends a caller waiting in ReceiveUserData; clearing the connect wish keeps
    // the worker from sending a new CR.
    m_Received.Close();
    std::lock_guard state(m_StateLock);
    m_bConnectWish = false;
    if (m_bCallerWaiting)
    {
        m_dwCmdResult = tov::TOV_E_TIMEOUT_CONNECT;
        m_ePendingCmd = eMpiCmdNone;
        ReleaseCaller();
    }
}

bool CTovMpiLine::IsConnectedState() const
{
    const int eState = m_eState;
    // A line waiting for the DMC of its last DM still counts as connected, so a send in flight
    // does not make data calls fail.
    return eState == eLineConnected || eState == eLineWaitForReceiveDMC;
}

bool CTovMpiLine::HasWaitingCaller() const
{
    std::lock_guard state(m_StateLock);
    return m_bCallerWaiting;
}

TovLineState CTovMpiLine::GetLineState() const
{
    // Connected is checked first because eLineWaitForReceiveDMC also counts as connected; any
    // other state in between is reported through the wish flags.
    if (IsConnectedState())
        return TovLineConnected;
    if (m_eState == eLineNotConnected)
        return TovLineNotConnected;
    if (m_bDisconnectWish)
        return TovLineDisconnectRequested;
    if (m_bConnectWish)
        return TovLineConnectRequested;
    return TovLineInTransition;
}

// ---- RPC side --------------------------------------------------------------

TovResult CTovMpiLine::StartCommand(EMpiCmd eCmd, bool bNeedsConnected, const char* szMethod,
                                    TovDataBufferPtr& sendBuffer)
{
    std::lock_guard state(m_StateLock);
    // The checks run in this order under the lock, so at most one caller waits per line.
    if (!IsValid())
    {
        LogMessage('E', kClass, szMethod, this, "This Line is not initialized");
        return tov::TOV_E_NOT_INITIALIZED;
    }
    if (bNeedsConnected && !IsConnectedState())
    {
        LogMessage('E', kClass, szMethod, this, "This Line is not connected");
        return tov::TOV_E_TIMEOUT_CONNECT;
    }
    if (m_bCallerWaiting)
    {
        LogMessage('E', kClass, szMethod, this,
                   "There is already a thread waiting, wrong LineHandle?");
        return tov::TOV_E_THREAD_ALREADY_WAITING;
    }
    switch (eCmd)
    {
    case eMpiCmdConnect:
        m_bConnectWish = true;
        m_bDisconnectWish = false;
        // Nothing would end the wait of a line that is connected already.
        if (IsConnectedState())
            return kAlreadyConnected;
        // Each connect has its own attempts, whatever the line tried on its own before.
        m_ulAttempts = 0;
        break;
    case eMpiCmdDisConnect:
        m_bDisconnectWish = true;
        m_bConnectWish = false;
        break;
    default:
        // A send takes over the caller's buffer, leaving the caller's pointer empty, and any send
        // buffer still held goes back to the pool first.
        Return(m_pSendBuffer);
        m_pSendBuffer = std::move(sendBuffer);
        break;
    }
    m_ePendingCmd = eCmd;
    m_dwCmdResult = tov::TOV_OK;
    m_bCallerWaiting = true;
    // The event is reset only after the command is in place, so a release from an earlier command
    // does not end this wait.
    m_Event.Reset();
    // The worker takes the command at once instead of at its next cycle.
    m_pWakeWorker->Set();
    return tov::TOV_OK;
}

bool CTovMpiLine::WaitForCommand(std::uint32_t ms)
{
    m_Event.Wait(ms);
    std::lock_guard state(m_StateLock);
    // If the wait ran out, the command is withdrawn here so the worker no longer releases a caller
    // that has gone.
    if (!m_bCallerWaiting)
        return true; // released, perhaps just after the wait ended
    m_bCallerWaiting = false;
    m_ePendingCmd = eMpiCmdNone;
    return false;
}

TovResult CTovMpiLine::Connect()
{
    static constexpr const char* kMethod = "Connect";
    LogMessage('T', kClass, kMethod, this, "Entry");
    TovDataBufferPtr none;
    TovResult result = StartCommand(eMpiCmdConnect, false, kMethod, none);
    if (result == kAlreadyConnected)
        result = tov::TOV_OK;
    else if (result == tov::TOV_OK)
    {
        WaitForCommand(platform::CEvent::kInfinite);
        std::lock_guard state(m_StateLock);
        // The line being connected wins over the stored result, because the last failed attempt
        // may have left a code there.
        result = IsConnectedState() ? tov::TOV_OK : m_dwCmdResult;
    }
    LogMessage('T', kClass, kMethod, this, "Exit, Result = %lx",
               static_cast<unsigned long>(result));
    return result;
}

TovResult CTovMpiLine::DisConnect()
{
    static constexpr const char* kMethod = "DisConnect";
    LogMessage('T', kClass, kMethod, this, "Entry");
    TovDataBufferPtr none;
    TovResult result = StartCommand(eMpiCmdDisConnect, false, kMethod, none);
    if (result == tov::TOV_OK)
    {
        // The wait is bounded by the answer timeout: without a DC from the PLC the caller gets
        // TOV_E_TIMEOUT_CONNECT.
        if (!WaitForCommand(AnswerWaitMs()))
        {
            LogMessage('E', kClass, kMethod, this, "timeout eMpiCmdDisConnect");
            result = tov::TOV_E_TIMEOUT_CONNECT;
        }
        else
        {
            std::lock_guard state(m_StateLock);
            result = m_eState == eLineNotConnected ? tov::TOV_OK : m_dwCmdResult;
        }
    }
    LogMessage('T', kClass, kMethod, this, "Exit, Result = %lx",
               static_cast<unsigned long>(result));
    return result;
}

TovResult CTovMpiLine::Send(TovDataBufferPtr buffer)
{
    static constexpr const char* kMethod = "Send";
    LogMessage('T', kClass, kMethod, this, "Entry");
    TovResult result = StartCommand(eMpiCmdSend, true, kMethod, buffer);
    m_pPool->ReturnDataBuffer(std::move(buffer)); // still ours only when refused
    if (result == tov::TOV_OK)
    {
        WaitForCommand(platform::CEvent::kInfinite);
        std::lock_guard state(m_StateLock);
        // m_dwCallerResult is the code saved at release time, so worker steps after the release
        // cannot change what the caller sees.
        result = m_dwCallerResult;
    }
    LogMessage('T', kClass, kMethod, this, "Exit, Result = %lx",
               static_cast<unsigned long>(result));
    return result;
}

TovResult CTovMpiLine::ReceiveUserData(std::uint32_t ms, TovDataBufferPtr& buffer)
{
    static constexpr const char* kMethod = "ReceiveUserData";
    buffer.reset();
    {
        std::lock_guard state(m_StateLock);
        if (!IsValid())
        {
            LogMessage('E', kClass, kMethod, this, "This Line is not initialized");
            return tov::TOV_E_NOT_INITIALIZED;
        }
        if (!IsConnectedState())
        {
            LogMessage('E', kClass, kMethod, this, "This Line is not connected");
            return tov::TOV_E_TIMEOUT_CONNECT;
        }
        if (m_bCallerWaiting)
        {
            LogMessage('E', kClass, kMethod, this,
                       "There is already a thread waiting, wrong LineHandle?");
            return tov::TOV_E_THREAD_ALREADY_WAITING;
        }
    }
    // Waits up to ms for a complete message without holding the state lock, so the worker can keep
    // stepping meanwhile.
    TovDataBufferPtr message = m_Received.Remove(ms);
    if (!message)
    {
        std::lock_guard state(m_StateLock);
        // An empty wait on a line that is still connected is a plain timeout: TOV_OK comes back
        // with a null buffer.
        return IsDeleted() || !IsConnectedState() ? tov::TOV_E_TIMEOUT_CONNECT : tov::TOV_OK;
    }
    TovDataBufferPtr delivered = m_pPool->RequestDataBuffer(this);
    if (!delivered)
    {
        LogMessage('E', kClass, kMethod, this, "get no DataBuffer");
        m_pPool->ReturnDataBuffer(std::move(message));
        return tov::TOV_E_OUT_OF_MEMORY;
    }
    // Only the bytes from the cursor onward are copied, so a message held in its received telegram
    // leaves out the header and the sequence byte already read.
    delivered->Append(message->GetData() + message->GetCursor(),
                      static_cast<std::uint32_t>(message->Remaining()));
    m_pPool->ReturnDataBuffer(std::move(message));
    LogMessageDump('T', kClass, kMethod, this, delivered->GetData(),
                   static_cast<std::uint32_t>(delivered->GetLength()),
                   "deliver UserMsg for Line %s: ", GetName().c_str());
    buffer = std::move(delivered);
    return tov::TOV_OK;
}

TovResult CTovMpiLine::SetCRString(const std::uint8_t* pBytes, std::int32_t lLength)
{
    return m_CRString.Set(pBytes, lLength);
}

TovResult CTovMpiLine::SetCROptionString(const std::uint8_t* pBytes, std::int32_t lLength)
{
    return m_CROptionString.Set(pBytes, lLength);
}

TovResult CTovMpiLine::SetCTString(const std::uint8_t* pBytes, std::int32_t lLength)
{
    return m_CTString.Set(pBytes, lLength);
}

TovResult CTovMpiLine::SetDRString(const std::uint8_t* pBytes, std::int32_t lLength)
{
    return m_DRString.Set(pBytes, lLength);
}

std::vector<std::uint8_t> CTovMpiLine::GetCCReceivedString() const
{
    return Copy(m_CCReceived);
}

std::vector<std::uint8_t> CTovMpiLine::GetCTReceivedString() const
{
    return Copy(m_CTReceived);
}

// ---- Worker side -----------------------------------------------------------

void CTovMpiLine::OnMsgReceived(TovDataBufferPtr telegram)
{
    std::lock_guard state(m_StateLock);
    LogMessageDump('X', kClass, "OnMsgReceived", this, telegram->GetData(),
                   static_cast<std::uint32_t>(telegram->GetLength()),
                   "received msg in DataBuffer %p for Line %s: ",
                   static_cast<void*>(telegram.get()), GetName().c_str());
    // m_Head is filled from the telegram; a telegram whose header does not parse is dropped
    // without a step.
    if (!ParseHeader({telegram->GetData(), static_cast<std::size_t>(telegram->GetLength())},
                     m_Head))
    {
        Return(telegram);
        return;
    }
    // The cursor is moved past the header, so the steps' next ReadNext gets the sequence byte.
    telegram->Rewind();
    std::uint8_t ucSkipped = 0;
    for (std::size_t i = 0; i < kHeaderLength; ++i)
        telegram->ReadNext(ucSkipped);
    // The telegram is seen by this one Step only; if the step has not handed it on, it goes back
    // to the pool right after.
    m_pTelegram = std::move(telegram);
    Step();
    Return(m_pTelegram);
}

void CTovMpiLine::RunStateMachine()
{
    std::lock_guard state(m_StateLock);
    // A step without a telegram handles timeouts, wishes and new commands.
    Step();
}

void CTovMpiLine::SetLineBad(TovResult dwError)
{
    {
        std::lock_guard state(m_StateLock);
        m_dwCmdResult = dwError;
        // Going to eLineNotConnected ends the pending command; a connect with attempts left keeps
        // its caller waiting.
        SetState(eLineNotConnected, "Adapter reports bad Line");
    }
    // A caller waiting for data learns it now, not at the end of its wait.
    m_Received.WakeReaders();
}

void CTovMpiLine::Step()
{
    // States without a case of their own fall to StepUnknown, which closes the connection.
    switch (m_eState)
    {
    case eLineNotConnected:
        StepNotConnected();
        break;
    case eLineWaitForRecvCC:
        StepWaitForCC();
        break;
    case eLineWaitForRecvCT:
        StepWaitForCT();
        break;
    case eLineWaitForReceiveDMCOnPDU:
        StepWaitForDMCOnPDU();
        break;
    case eLineWaitForRecvPDUSize:
        StepWaitForPDUSize();
        break;
    case eLineConnected:
        StepConnected();
        break;
    case eLineWaitForReceiveDC:
        StepWaitForDC();
        break;
    case eLineWaitForReceiveDMC:
        StepWaitForDMC();
        break;
    default:
        StepUnknown();
        break;
    }
}

bool CTovMpiLine::HasTelegram(std::uint8_t ucFunction) const
{
    // True only while a telegram with that function code is held for the current step.
    return m_pTelegram && m_Head.ucFunction == ucFunction;
}

bool CTovMpiLine::TimedOut() const
{
    // Measured from m_dwWaitMark, which each send that waits for an answer sets.
    return IsTimeElapsed(m_dwWaitMark, AnswerWaitMs());
}

bool CTovMpiLine::DRReceived()
{
    if (!HasTelegram(kDR))
        return false;
    // The DR is answered with a DC that echoes byte 1 of its header; in every state a DR ends the
    // connection.
    const TovResult dwResult =
        SendTelegram(BuildDC(m_Head.ucByte1, m_ucRemoteSap, GetLocalSap()), "DC");
    if (dwResult != tov::TOV_OK)
        LogMessage('E', kClass, "SendDC", this, "can not send DC, dwError is %0x", dwResult);
    m_dwCmdResult = dwResult;
    SetState(eLineNotConnected, "DR received");
    return true;
}

void CTovMpiLine::StepNotConnected()
{
    // A half-assembled message from the previous connection cannot be completed and is given back.
    Return(m_pReassembly);
    if (DRReceived())
        return;
    // Nothing is sent while the session to the adapter is down, since the CR would have no way to
    // the PLC.
    if (m_bConnectWish && m_Adapter.IsSessionConnected())
    {
        ++m_ulAttempts;
        // The PDU size falls back to its value before negotiation, and the remote SAP is cleared
        // until the CC brings the PLC's own.
        m_uPduSize = kPduSizeBeforeNegotiation;
        m_ucRemoteSap = 0;
        const TovResult dwResult = SendCR();
        if (dwResult != tov::TOV_OK)
        {
            m_dwCmdResult = dwResult;
            SetState(eLineNotConnected, "SendCR failed");
        }
        else
        {
            GetMsOfHour(m_dwWaitMark);
            SetState(eLineWaitForRecvCC, "Send CR");
        }
    }
    else if (m_bConnectWish && m_Adapter.GetFailedConnectCount() > kSessionFailureLimit)
        EndCommand(tov::TOV_E_TIMEOUT_CONNECT);
    // A line that is already down finishes a disconnect at once with TOV_OK, while a pending send
    // fails.
    if (m_bDisconnectWish && m_ePendingCmd == eMpiCmdDisConnect)
        TerminateDisconnectCmd(tov::TOV_OK);
    if (m_ePendingCmd == eMpiCmdSend)
        TerminateSendCmd(tov::TOV_E_TIMEOUT_CONNECT);
}

void CTovMpiLine::StepWaitForCC()
{
    if (DRReceived())
        return;
    if (TimedOut())
    {
        SetState(eLineNotConnected, "timeout on wait for CC");
        EndCommand(tov::TOV_E_TIMEOUT_CONNECT);
        return;
    }
    if (!HasTelegram(kCC))
        return;
    m_CCReceived.Set(m_pTelegram->GetData(), m_pTelegram->GetLength());
    // The CC's source SAP is the remote SAP that every later telegram to the PLC uses.
    m_ucRemoteSap = m_Head.ucSourceSap;
    // m_bSendCTAfterCR decides whether a CT round is needed before the connection stands.
    if (!m_bSendCTAfterCR)
    {
        AfterCT();
        return;
    }
    const TovResult dwResult = SendCT();
    if (dwResult != tov::TOV_OK)
    {
        m_dwCmdResult = dwResult;
        SetState(eLineNotConnected, "Send CT after CR failed");
        return;
    }
    GetMsOfHour(m_dwWaitMark);
    SetState(eLineWaitForRecvCT, "Send CT after receiving CC");
}

void CTovMpiLine::StepWaitForCT()
{
    if (DRReceived())
        return;
    if (TimedOut())
    {
        // After the CC the PLC holds a connection, so a timeout sends a DR rather than just
        // dropping the line.
        SendDRAndWait("SendDR because of timeout on waiting for receiving CT",
                      "timeout on wait for Receive ct after receiving cc");
        return;
    }
    if (!HasTelegram(kCT))
        return;
    m_CTReceived.Set(m_pTelegram->GetData(), m_pTelegram->GetLength());
    AfterCT();
}

void CTovMpiLine::AfterCT()
{
    // Without PDU-size negotiation the line is connected as soon as the CC or CT is in, and
    // m_uPduSize keeps its value from before negotiation.
    if (!m_bNegotiatePduSize)
    {
        SetState(eLineConnected, "CTAnswer received");
        m_ulAttempts = 0;
        TerminateConnectCmd(tov::TOV_OK);
        return;
    }
    // The request goes out with the current send sequence, which the DMC must acknowledge before
    // the size answer counts.
    const TovResult dwResult = SendTelegram(
        BuildPduSizeRequest(m_ucRemoteSap, GetLocalSap(), m_ucSendSequence, m_uPduSize),
        "PDU-Size");
    if (dwResult != tov::TOV_OK)
    {
        SendDRAndWait("SendDR failed because of Send PDUSize failed",
                      "send DR because SendPDUSize is not possible");
        return;
    }
    GetMsOfHour(m_dwWaitMark);
    SetState(eLineWaitForReceiveDMCOnPDU, "Send PDUSize");
}

void CTovMpiLine::StepWaitForDMCOnPDU()
{
    if (DRReceived())
        return;
    if (TimedOut())
    {
        SendDRAndWait("SendDR failed because of timeout on waiting for DMCOnPDU",
                      "timeout on wait for receiving DMCOnPDU");
        return;
    }
    std::uint8_t ucAcknowledged = 0;
    // Only a DMC that acknowledges the sequence of the request moves on; any other telegram is
    // dropped by OnMsgReceived and the wait goes on.
    if (HasTelegram(kDMC) && m_pTelegram->PeekAt(ucAcknowledged, kAckOffset) &&
        ucAcknowledged == m_ucSendSequence)
    {
        m_ucSendSequence = NextSequence(m_ucSendSequence);
        SetState(eLineWaitForRecvPDUSize, "DMCOnPDU received");
    }
}

void CTovMpiLine::StepWaitForPDUSize()
{
    if (DRReceived())
        return;
    if (TimedOut())
    {
        SendDRAndWait("SendDR because of timeout on waiting for RecvPDUSize",
                      "timeout on wait for receiving PDUSize");
        return;
    }
    std::uint16_t uPduSize = 0;
    // The answer must be a DMF1 with the expected receive sequence, checked by CheckPduSizeAnswer;
    // anything else is ignored until the timeout.
    if (!HasTelegram(kDMF1) ||
        CheckPduSizeAnswer(
            {m_pTelegram->GetData(), static_cast<std::size_t>(m_pTelegram->GetLength())},
            m_ucReceiveSequence, uPduSize) != tov::TOV_OK)
        return;
    const std::uint8_t ucReceived = m_ucReceiveSequence;
    m_ucReceiveSequence = NextSequence(m_ucReceiveSequence);
    // The answer is acknowledged before its size is judged, so even a refused PLC gets its DMC.
    SendDMC(ucReceived);
    // A PDU that cannot carry one piece of a job would make every send
    // queue empty fragments without end: such a PLC is not connected.
    if (uPduSize < kMinPduSize)
    {
        LogMessage('E', kClass, "StepWaitForPDUSize", this,
                   "PDU size %ddez granted, less than %ddez", uPduSize, kMinPduSize);
        // Setting the attempts to the limit makes TerminateConnectCmd release the caller now
        // instead of retrying.
        m_ulAttempts = kAttemptLimit;
        TerminateConnectCmd(tov::TOV_I_NOT_A_PDU_MSG);
        SendDRAndWait("SendDR failed because of PDUSize too small", "PDUSize too small");
        return;
    }
    m_uPduSize = uPduSize;
    SetState(eLineConnected, "PDUSize received");
    m_ulAttempts = 0;
    TerminateConnectCmd(tov::TOV_OK);
}

void CTovMpiLine::StepConnected()
{
    // A disconnect wish is handled before any received telegram or queued send.
    if (m_bDisconnectWish)
    {
        SendDRAndWait("SendDR failed", "Send DR");
        return;
    }
    // A received telegram is handled before the pending send, so incoming data and a DR are seen
    // before the next DM goes out; function codes other than DR, DMF0 and DMF1 are ignored.
    if (m_pTelegram)
    {
        if (DRReceived())
            return;
        TovResult dwResult = tov::TOV_OK;
        const char* szReason = nullptr;
        if (m_Head.ucFunction == kDMF0)
        {
            dwResult = DMF0Received();
            szReason = "Send DR because DMF0Received failed";
        }
        else if (m_Head.ucFunction == kDMF1)
        {
            dwResult = DMF1Received();
            szReason = "Send DR because DMF1Received failed";
        }
        if (dwResult != tov::TOV_OK)
        {
            m_dwCmdResult = dwResult;
            SendDRAndWait("SendDR failed", szReason);
            return;
        }
    }
    if (m_ePendingCmd != eMpiCmdSend)
        return;
    const TovResult dwResult = SendDM();
    // An impossible PDU size ends only the send; any other failure drops the line.
    if (dwResult == tov::TOV_E_NO_PLAUSIBLE_LEN)
        TerminateSendCmd(dwResult);
    else if (dwResult != tov::TOV_OK)
    {
        m_dwCmdResult = dwResult;
        SetState(eLineNotConnected, "Send DM failed");
    }
}

TovResult CTovMpiLine::DMF0Received()
{
    // The reassembly buffer is requested with the first DMF0 of a message and kept across steps
    // until the DMF1.
    if (!m_pReassembly && !(m_pReassembly = m_pPool->RequestDataBuffer(this)))
    {
        LogMessage('E', kClass, "DMF0Received", this, "get no DataBuffer");
        return tov::TOV_E_OUT_OF_MEMORY;
    }
    std::uint8_t ucSequence = 0;
    // A fragment out of sequence fails the line, as a lost piece cannot be put back.
    if (!m_pTelegram->ReadNext(ucSequence) || ucSequence != m_ucReceiveSequence)
        return tov::TOV_E_INVALID_REMOTE_SEQUENCE;
    m_ucReceiveSequence = NextSequence(m_ucReceiveSequence);
    // A message larger than one buffer cannot be delivered whole.
    if (!m_pReassembly->Append(m_pTelegram->GetData() + kUserDataOffset,
                               static_cast<std::uint32_t>(m_pTelegram->Remaining())))
        return tov::TOV_E_OUT_OF_MEMORY;
    return tov::TOV_OK;
}

TovResult CTovMpiLine::DMF1Received()
{
    std::uint8_t ucSequence = 0;
    if (!m_pTelegram->ReadNext(ucSequence) || ucSequence != m_ucReceiveSequence)
        return tov::TOV_E_INVALID_REMOTE_SEQUENCE;
    m_ucReceiveSequence = NextSequence(m_ucReceiveSequence);
    if (m_pReassembly)
    {
        if (!m_pReassembly->Append(m_pTelegram->GetData() + kUserDataOffset,
                                   static_cast<std::uint32_t>(m_pTelegram->Remaining())))
            return tov::TOV_E_OUT_OF_MEMORY;
        // The completed message moves into the queue for ReceiveUserData; a message in one DMF1
        // moves its own telegram, so OnMsgReceived has nothing left to return.
        m_Received.Add(std::move(m_pReassembly));
    }
    else
        m_Received.Add(std::move(m_pTelegram));
    // The DMC acknowledges the sequence just received, and its failure fails the step like any
    // other.
    return SendDMC(ucSequence);
}

TovResult CTovMpiLine::SendDM()
{
    if (!m_pSendBuffer)
        return tov::TOV_E_NO_SENDBUFFER;
    const std::uint16_t uPduSize = m_uPduSize;
    if (uPduSize == 0)
    {
        LogMessage('E', kClass, "SendDM", this, "PDU size is 0, nothing can be sent");
        return tov::TOV_E_NO_PLAUSIBLE_LEN;
    }
    const std::int32_t lRemaining = m_pSendBuffer->Remaining();
    const std::uint8_t* pRemaining = m_pSendBuffer->GetData() + m_pSendBuffer->GetCursor();
    // Example: a PDU size of 240 and 500 bytes left send a 240-byte fragment, then another one,
    // then a last DM of 20 bytes; fragments do not wait for a DMC.
    if (lRemaining > uPduSize)
    {
        const TovResult dwResult = SendTelegram(
            BuildDM(m_ucRemoteSap, GetLocalSap(), false, m_ucSendSequence, {pRemaining, uPduSize}),
            "Fragment of DM");
        // Each fragment takes the next send sequence, and the cursor moves by the PDU size so the
        // next step sends from where this one ended.
        m_ucSendSequence = NextSequence(m_ucSendSequence);
        std::uint8_t ucSent = 0;
        for (std::uint16_t i = 0; i < uPduSize; ++i)
            m_pSendBuffer->ReadNext(ucSent);
        return dwResult;
    }
    // The telegram is built before the buffer goes back, because pRemaining points into it.
    const Bytes telegram = BuildDM(m_ucRemoteSap, GetLocalSap(), true, m_ucSendSequence,
                                   {pRemaining, static_cast<std::size_t>(lRemaining)});
    Return(m_pSendBuffer);
    const TovResult dwResult = SendTelegram(telegram, "DM");
    if (dwResult != tov::TOV_OK)
        return dwResult;
    // Only the last DM waits for a DMC, which ends the send in StepWaitForDMC.
    GetMsOfHour(m_dwWaitMark);
    SetState(eLineWaitForReceiveDMC, "Send DM");
    return tov::TOV_OK;
}

void CTovMpiLine::StepWaitForDC()
{
    if (DRReceived())
        return;
    // Both a timeout and a DC end in eLineNotConnected; a timeout sends nothing more.
    if (TimedOut())
        SetState(eLineNotConnected, "timeout on waiting for DC");
    else if (HasTelegram(kDC))
        SetState(eLineNotConnected, "DC received");
}

void CTovMpiLine::StepWaitForDMC()
{
    if (DRReceived())
        return;
    if (TimedOut())
    {
        SendDRAndWait("Send DR because of timeout on waiting for receiving DMC",
                      "timeout on wait for ReceiveDMC");
        return;
    }
    std::uint8_t ucAcknowledged = 0;
    // The DMC must acknowledge the sequence of the last DM; the send sequence advances only then.
    if (HasTelegram(kDMC) && m_pTelegram->PeekAt(ucAcknowledged, kAckOffset) &&
        ucAcknowledged == m_ucSendSequence)
    {
        m_ucSendSequence = NextSequence(m_ucSendSequence);
        SetState(eLineConnected, "DMC received");
        TerminateSendCmd(tov::TOV_OK);
    }
}

void CTovMpiLine::StepUnknown()
{
    SendDRAndWait("Send DR failed on invalid state", "Send DR because I'm in a unknown state");
}

// ---- Telegrams -------------------------------------------------------------

TovResult CTovMpiLine::SendTelegram(const Bytes& telegram, const char* szWhat)
{
    // The telegram is copied into a pool buffer in the line's name, which the send list then owns.
    TovDataBufferPtr buffer = m_pPool->RequestDataBuffer(this);
    if (!buffer)
    {
        LogMessage('E', kClass, "SendTelegram", this, "get no DataBuffer");
        return tov::TOV_E_OUT_OF_MEMORY;
    }
    if (!buffer->Append(telegram.data(), static_cast<std::uint32_t>(telegram.size())))
    {
        m_pPool->ReturnDataBuffer(std::move(buffer));
        return tov::TOV_E_NO_PLAUSIBLE_LEN;
    }
    LogMessageDump('X', kClass, "SendTelegram", this, telegram.data(),
                   static_cast<std::uint32_t>(telegram.size()),
                   "Send %s msg in DataBuffer %p for Line %s: ", szWhat,
                   static_cast<void*>(buffer.get()), GetName().c_str());
    // A full send list gives TOV_E_SEND_LIST_FULL, which the callers treat like any failed send.
    return m_Adapter.AddSendBuffer(std::move(buffer)) ? tov::TOV_OK : tov::TOV_E_SEND_LIST_FULL;
}

TovResult CTovMpiLine::SendCR()
{
    // A new connection starts both sequences at 0.
    m_ucSendSequence = 0;
    m_ucReceiveSequence = 0;
    const Bytes cr = BuildCR(GetLocalSap(), static_cast<std::uint8_t>(GetPlcAddress()),
                             Copy(m_CRString), Copy(m_CROptionString));
    return SendTelegram(cr, "CR");
}

TovResult CTovMpiLine::SendCT()
{
    return SendTelegram(BuildCT(m_ucRemoteSap, GetLocalSap(), Copy(m_CTString)), "CT");
}

TovResult CTovMpiLine::SendDR()
{
    const TovResult dwResult =
        SendTelegram(BuildDR(m_ucRemoteSap, GetLocalSap(), Copy(m_DRString)), "DR");
    // Any failure to queue the DR is reported as TOV_E_OUT_OF_MEMORY.
    return dwResult == tov::TOV_OK ? dwResult : tov::TOV_E_OUT_OF_MEMORY;
}

TovResult CTovMpiLine::SendDMC(std::uint8_t ucAcknowledged)
{
    TovDataBufferPtr buffer = m_pPool->RequestDataBuffer(this);
    if (!buffer)
    {
        LogMessage('E', kClass, "SendDMC", this, "get no DataBuffer");
        return tov::TOV_E_OUT_OF_MEMORY;
    }
    const Bytes dmc = BuildDMC(m_ucRemoteSap, GetLocalSap(), ucAcknowledged);
    buffer->Append(dmc.data(), static_cast<std::uint32_t>(dmc.size()));
    // Acknowledgements go through SendDirect, not through the send list that SendTelegram fills.
    m_Adapter.SendDirect(std::move(buffer));
    return tov::TOV_OK;
}

void CTovMpiLine::SendDRAndWait(const char* szFailedReason, const char* szReason)
{
    const TovResult dwResult = SendDR();
    // If even the DR cannot be queued the line drops at once, since no DC could be awaited.
    if (dwResult != tov::TOV_OK)
    {
        m_dwCmdResult = dwResult;
        SetState(eLineNotConnected, szFailedReason);
        return;
    }
    SetState(eLineWaitForReceiveDC, szReason);
}

// ---- State and commands ----------------------------------------------------

void CTovMpiLine::SetState(EMpiLineState eState, const char* szReason)
{
    // Leaving the connection resets both sequences and ends any pending command with
    // TOV_E_TIMEOUT_CONNECT.
    if (eState == eLineNotConnected)
    {
        m_ucSendSequence = 0;
        m_ucReceiveSequence = 0;
        EndCommand(tov::TOV_E_TIMEOUT_CONNECT);
    }
    else if (eState == eLineWaitForReceiveDC)
        GetMsOfHour(m_dwWaitMark);
    LogMessage('S', kClass, "SetState", this, "%s; %s -> %s, Reason: %s", GetName().c_str(),
               GetMpiLineStateName(m_eState), GetMpiLineStateName(eState), szReason);
    m_eState = eState;
}

void CTovMpiLine::EndCommand(TovResult dwCode)
{
    switch (m_ePendingCmd)
    {
    case eMpiCmdConnect:
        TerminateConnectCmd(dwCode);
        break;
    case eMpiCmdDisConnect:
        TerminateDisconnectCmd(dwCode);
        break;
    case eMpiCmdSend:
        TerminateSendCmd(dwCode);
        break;
    default:
        break;
    }
}

void CTovMpiLine::TerminateConnectCmd(TovResult dwCode)
{
    if (m_ePendingCmd != eMpiCmdConnect)
        return;
    ReturnCommandBuffers();
    // Example: with a kAttemptLimit of 3, a failure that brings the count to 2 returns here, the
    // connect wish stays and the next NotConnected step sends a new CR; reaching 3, or any
    // success, releases the caller.
    ++m_ulAttempts;
    if (dwCode != tov::TOV_OK && m_ulAttempts < kAttemptLimit)
        return;
    m_dwCmdResult = dwCode;
    m_ePendingCmd = eMpiCmdNone;
    ReleaseCaller();
}

void CTovMpiLine::TerminateDisconnectCmd(TovResult dwCode)
{
    if (m_ePendingCmd != eMpiCmdDisConnect)
        return;
    // A disconnect clears the count, so a later connect starts with fresh attempts.
    m_ulAttempts = 0;
    ReturnCommandBuffers();
    m_dwCmdResult = dwCode;
    m_ePendingCmd = eMpiCmdNone;
    ReleaseCaller();
}

void CTovMpiLine::TerminateSendCmd(TovResult dwCode)
{
    if (m_ePendingCmd != eMpiCmdSend)
        return;
    // Only the send buffer goes back; a reassembly in progress is kept for the connection that is
    // still up.
    Return(m_pSendBuffer);
    m_dwCmdResult = dwCode;
    m_ePendingCmd = eMpiCmdNone;
    ReleaseCaller();
}

void CTovMpiLine::ReturnCommandBuffers()
{
    Return(m_pSendBuffer);
    Return(m_pTelegram);
    Return(m_pReassembly);
}

void CTovMpiLine::ReleaseCaller()
{
    // A caller that already gave up is not signalled again.
    if (!m_bCallerWaiting)
        return;
    m_bCallerWaiting = false;
    // The code is saved before the event is set, so later steps that write m_dwCmdResult cannot
    // change it.
    m_dwCallerResult = m_dwCmdResult;
    m_Event.Set();
}

void CTovMpiLine::Return(TovDataBufferPtr& buffer)
{
    // The pointer is left empty either way, so calling this twice gives nothing back twice.
    if (buffer)
        m_pPool->ReturnDataBuffer(std::move(buffer));
}

std::shared_ptr<CTovMpiLine> CreateMpiLine(CTovMpiLines& lines, CTovHandles& handles,
                                           ITovMpiLineAdapter& adapter,
                                           std::shared_ptr<CTovDataBuffers> pool,
                                           const std::shared_ptr<CTovClient>& client,
                                           const std::string& strName, std::int32_t lPlcAddress)
{
    // The line set chooses the local SAP and hands it to the factory; the cast holds because the
    // factory only ever makes a CTovMpiLine, or null when Create failed.
    return std::static_pointer_cast<CTovMpiLine>(lines.CreateLine(
        [&](std::uint8_t ucLocalSap) -> std::shared_ptr<CTovMpiLineBase> {
            return CTovMpiLine::Create(handles, adapter, pool, client, strName, lPlcAddress,
                                       ucLocalSap);
        }));
}
