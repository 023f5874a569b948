/*
 * Runs the 3964R procedure on one serial port as a state machine: each DoTxRx call performs one
 * step for the current state, reading or writing at most one frame before it returns. Other
 * threads queue send buffers through SendThisDataBuffer, which wakes the idle read, and take
 * complete frames through TakeReceivedTelegram. The machine moves buffers between those lists, the
 * shared pool and its own current send and receive buffers, and every failure leads back to
 * eGrundstellung. There, a finished send job gives back its buffer, and a complete received frame
 * is queued and the session told. Repeated send failures end a job with TOV_E_MAX_SEND_REPEAT, and
 * CTov3964R runs DoTxRx on its own thread until it is stopped.
 */
#include "comserver/serial/Tov3964R.h"

#include "comserver/core/TovSettings.h"
#include "platform/Clock.h"
#include "platform/ErrorText.h"
#include "platform/LogWriter.h"
#include "platform/ThreadPriority.h"

#include <iterator>
#include <system_error>

using namespace tov3964r;

namespace
{
constexpr const char* kClass = "CTov3964R::";

// An interval of kMax appears in both tables below.
constexpr std::uint32_t kMax = platform::SComTimeouts::kMaxInterval;
// Port time-outs: read interval, read multiplier, read constant, write
// multiplier, write constant.
constexpr platform::SComTimeouts kOpeningTimeouts{kMax, 0, 0, 1000, 0};
// After the DLE that answers our STX a read returns at once, so the frame
// goes out without pauses.
constexpr platform::SComTimeouts kSendingTimeouts{kMax, 0, 0, 0, 1000};

// Error codes are logged with %lx, so the int is widened to unsigned long first; a negative value
// prints as its unsigned conversion.
unsigned long ErrorValue(int error)
{
    return static_cast<unsigned long>(error);
}
} // namespace

std::string CTov3964RProcedure::DeviceError(int error) const
{
    // The device that the port name was mapped to tells the operator which
    // adapter failed; an unmapped name has none.
    return platform::ErrorSuffix(error, m_strDevicePath);
}

const char* Get3964RStateName(int nState)
{
    // Indexed by the state value, so this order must follow E3964RState; SetState logs both the
    // old and the new state through it.
    static constexpr const char* kNames[] = {
        "eGrundstellung",        "eLeerlauf",  "eEmpfangAktiv", "eTxWartenAufDLE",
        "eTxPufferinhaltSenden", "eTxSendDLE", "eTxSendETX",    "eTxSendBCC",
        "eTxWartenAufDLEAufETX"};
    // Any value outside the nine names gives "unknown" instead of reading past the table.
    if (nState < 0 || nState >= static_cast<int>(std::size(kNames)))
        return "unknown";
    return kNames[nState];
}

const char* GetCommErrorText(std::uint32_t dwErrors)
{
    // Only a single flag is named. A mask with more than one bit set, such as overrun together
    // with parity, falls to "undefined Error".
    switch (dwErrors)
    {
    case platform::eComRxOver:
        return "Receive Queue overflow";
    case platform::eComOverrun:
        return "Receive Overrun Error";
    case platform::eComRxParity:
        return "Receive Parity Error";
    case platform::eComFrame:
        return "Receive Framing error";
    case platform::eComBreak:
        return "Break Detected";
    case platform::eComTxFull:
        return "TX Queue is full";
    default:
        return "undefined Error";
    }
}

// m_dwTimeout bounds each wait for a DLE and for a whole received frame, and is also the pause
// after a failed read. m_dwIdleReadMs bounds the idle one-byte read and the pause when no buffer
// is free.
CTov3964RProcedure::CTov3964RProcedure(const std::string& strComName, std::int32_t lComBaudrate,
                                       CTovDataBuffers& pool, ITovLinkSession* pSession)
    : m_strComName(strComName), m_lComBaudrate(lComBaudrate), m_Pool(pool), m_pSession(pSession),
      m_dwTimeout(platform::Timeout("Tov3964RAcknowledge", 500)),
      m_dwIdleReadMs(platform::Timeout("Tov3964RIdleRead", 20))
{
    // Starting in eGrundstellung means the first DoTxRx fetches a receive buffer and sets the idle
    // time-outs.
    SetState(eGrundstellung, "Init");

    // The port name becomes part of a file name only when it names no folder.
    if (m_strComName.find('/') == std::string::npos)
    {
        // For example, port "COM3" logs its bytes to "Logfile COM3.txt" in the log folder.
        m_ComLog.SetFileName(
            (TovSettings().paths.logDir / ("Logfile " + m_strComName + ".txt")).string());
        if (IsComPortTraceEnabled(m_strComName))
            m_ComLog.Open();
    }

    // On failure the port stays closed and m_dwErrorCode names the step that failed.
    if (!OpenComPort())
        return;
    // The reception mark starts now, so the first send waits at least 1 ms after the open.
    GetMsOfHour(m_dwLastReceptionMark);
}

CTov3964RProcedure::~CTov3964RProcedure()
{
    CloseComPort();
    m_ComLog.Close();
    m_Pool.ReturnDataBuffer(std::move(m_pSendBuffer));
    m_Pool.ReturnDataBuffer(std::move(m_pReceiveBuffer));
    // Telegrams still queued are freed with the lists.
}

bool CTov3964RProcedure::OpenComPort()
{
    // An unresolved name leaves m_strDevicePath empty, is reported as ENOENT, and later makes
    // ReopenComPort do nothing.
    const std::optional<std::string> path =
        platform::ResolveComPort(m_strComName, TovSettings().paths.iniFile);
    m_strDevicePath = path.value_or(std::string());
    const int error = path ? m_ComPort.Open(*path) : ENOENT;
    if (error != 0)
    {
        LogMessage('E', kClass, "OpenComPort", this, "Open Comport '%s' failed with Error %lx%s",
                   m_strComName.c_str(), ErrorValue(error), DeviceError(error).c_str());
        m_dwErrorCode = tov::TOV_E_OPEN_COMPORT_FAILED;
        return false;
    }
    // Each later failure closes the port again and sets its own error code: first for the
    // time-outs, then for the line settings from the baud rate.
    if (!SetComTimeouts(kOpeningTimeouts))
    {
        m_dwErrorCode = tov::TOV_E_SET_COMPORT_TIMEOUTS_FAILED;
        CloseComPort();
        return false;
    }
    if (const int configError = m_ComPort.Configure(static_cast<std::uint32_t>(m_lComBaudrate));
        configError != 0)
    {
        LogMessage('E', kClass, "SetComParams", this, "SetCommState failed with Error %lx%s",
                   ErrorValue(configError), DeviceError(configError).c_str());
        LogMessage('E', kClass, "OpenComPort", this, "SetComParams failed with error %lx%s",
                   ErrorValue(configError), DeviceError(configError).c_str());
        m_dwErrorCode = tov::TOV_E_SET_COMPORT_STATE_FAILED;
        CloseComPort();
        return false;
    }
    // A failed purge is only logged, and the open still succeeds.
    ClearComPortBuffers();
    return true;
}

// Success is returned, but the state machine ignores it, so a failed change leaves the previous
// time-outs in place.
bool CTov3964RProcedure::SetComTimeouts(const platform::SComTimeouts& timeouts)
{
    const int error = m_ComPort.SetTimeouts(timeouts);
    if (error != 0)
        LogMessage('E', kClass, "SetComTimeouts", this, "SetTimeouts failed with error %lx%s",
                   ErrorValue(error), DeviceError(error).c_str());
    return error == 0;
}

// The write constant stays at 1000 ms, as in kSendingTimeouts.
void CTov3964RProcedure::SetIdleTimeouts()
{
    // A one-byte read waits up to the idle read time.
    SetComTimeouts({0, 0, m_dwIdleReadMs, 0, 1000});
}

void CTov3964RProcedure::CloseComPort()
{
    if (const int error = m_ComPort.Close(); error != 0)
        LogMessage('E', kClass, "CloseComPort", this, "CloseHandle failed with Error %lx%s",
                   ErrorValue(error), DeviceError(error).c_str());
}

void CTov3964RProcedure::ClearComPortBuffers()
{
    if (const int error = m_ComPort.Purge(); error != 0)
        LogMessage('E', kClass, "ClearComPortBuffers", this, "PurgeComm failed with Error %lx%s",
                   ErrorValue(error), DeviceError(error).c_str());
}

void CTov3964RProcedure::ReopenComPort()
{
    // A hung-up device (an unplugged adapter, a restarted simulator) comes
    // back only through a new open of its path.
    const platform::SComTimeouts timeouts = m_ComPort.GetTimeouts();
    // The time-outs read before the close are set again on the new handle, so the current state
    // keeps its read behaviour.
    m_ComPort.Close();
    // Failures here are silent and leave the port closed. RcvByte checks IsOpen right after this
    // call and then fails the session.
    if (m_strDevicePath.empty() || m_ComPort.Open(m_strDevicePath) != 0)
        return;
    if (m_ComPort.Configure(static_cast<std::uint32_t>(m_lComBaudrate)) != 0)
    {
        m_ComPort.Close();
        return;
    }
    m_ComPort.SetTimeouts(timeouts);
    LogMessage('T', kClass, "ReopenComPort", this, "Comport '%s' opened again",
               m_strComName.c_str());
}

void CTov3964RProcedure::SendThisDataBuffer(TovDataBufferPtr buffer)
{
    LogMessage('X', kClass, "SendThisDataBuffer", this,
               "Received DataBuffer %p for send, put it in the m_DataBuffersForSend-List",
               static_cast<const void*>(buffer.get()));
    // Called from the client's thread. The event ends a waiting idle read in StepLeerlauf at once,
    // instead of after the idle read time.
    m_DataBuffersForSend.Add(std::move(buffer));
    m_SendQueued.Set();
}

TovDataBufferPtr CTov3964RProcedure::TakeReceivedTelegram(std::uint32_t ms)
{
    return m_ReceivedDataBuffers.Remove(ms);
}

void CTov3964RProcedure::ReturnAllSendBuffers()
{
    // Remove(0) does not wait, so the loop ends when the list is empty. The current m_pSendBuffer
    // is not in the list; StepGrundstellung returns it.
    while (TovDataBufferPtr buffer = m_DataBuffersForSend.Remove(0))
        m_Pool.ReturnDataBuffer(std::move(buffer));
}

void CTov3964RProcedure::SetState(E3964RState eState, const char* szReason)
{
    LogMessage('R', kClass, "SetState", this, "%s -> %s, Reason: %s", Get3964RStateName(m_eState),
               Get3964RStateName(eState), szReason);
    // Logged before the change so that the line shows both the old and the new state.
    m_eState = eState;
}

void CTov3964RProcedure::DoTxRx()
{
    // One step per call. The four sending states share one step function, which switches on the
    // state again.
    switch (m_eState)
    {
    case eGrundstellung:
        StepGrundstellung();
        break;
    case eLeerlauf:
        StepLeerlauf();
        break;
    case eEmpfangAktiv:
        StepEmpfangAktiv();
        break;
    case eTxWartenAufDLE:
        StepTxWartenAufDLE();
        break;
    case eTxPufferinhaltSenden:
    case eTxSendDLE:
    case eTxSendETX:
    case eTxSendBCC:
        StepTxSenden();
        break;
    case eTxWartenAufDLEAufETX:
        StepTxWartenAufDLEAufETX();
        break;
    }
}

void CTov3964RProcedure::StepGrundstellung()
{
    // A finished job, whether acknowledged or out of attempts, gives its buffer back, and the
    // machine is then free to take the next one.
    if (m_bSendJobFinished)
    {
        LogMessage('X', kClass, "DoTxRx", this, "Give this DataBuffer %p back in free Pool",
                   static_cast<const void*>(m_pSendBuffer.get()));
        m_Pool.ReturnDataBuffer(std::move(m_pSendBuffer));
        m_bSendJobActive = false;
        m_bSendJobFinished = false;
        m_dwSendJobResult = tov::TOV_OK;
    }
    if (m_bFrameComplete)
    {
        // The moved buffer leaves m_pReceiveBuffer empty, so a fresh one is requested below. The
        // session is told only after the frame is in the list.
        m_ReceivedDataBuffers.Add(std::move(m_pReceiveBuffer));
        if (m_pSession != nullptr)
            m_pSession->OnLinkTelegramReceived();
    }
    m_Receiver.ClearFlags();
    m_bFrameComplete = false;
    // Whatever a send or a reception set before, the idle read time-outs apply again.
    SetIdleTimeouts();
    if (m_pReceiveBuffer)
        EmptyReceiveBuffer();
    else
        m_pReceiveBuffer = m_Pool.RequestDataBuffer(nullptr);
    if (!m_pReceiveBuffer)
    {
        // Nothing can be received without a buffer; try again after an idle
        // read's time instead of spinning at time-critical priority.
        platform::Clock().SleepMs(m_dwIdleReadMs);
        return;
    }
    SetState(eLeerlauf, "Grundstellung durchlaufen");
}

void CTov3964RProcedure::StepLeerlauf()
{
    std::uint8_t byte = 0;
    // The send event may end the read only when a new job can be taken. A job being retried keeps
    // the plain idle read.
    const bool bMayTakeJob = !m_bSendJobActive && !m_bSendJobFinished;
    if (RcvByte(byte, bMayTakeJob ? &m_SendQueued : nullptr))
    {
        // A NAK while idle is ignored. Any other unexpected byte is answered with a NAK.
        if (byte == NAK)
            return;
        if (byte == STX)
        {
            BeginReception();
            // The DLE accepts the partner's STX. If its write fails, SndBytes has already reset
            // the state, and reception does not start.
            if (SndByte(DLE))
            {
                SetState(eEmpfangAktiv, "STX received");
                GetMsOfHour(m_dwWaitMark);
            }
            return;
        }
        SndByte(NAK);
        return;
    }
    if (m_eState != eLeerlauf)
        return; // the read failed and reset the procedure

    if (!m_bSendJobActive && !m_bSendJobFinished)
    {
        // At least 1 ms must pass after the last reception before a send starts. A frame that
        // ended 0 ms ago returns here, and a later call tries again.
        if (GetElapsedMs(m_dwLastReceptionMark) < 1)
            return;
        // The event is cleared before the list is read and set again if buffers remain, so a
        // buffer added meanwhile still wakes the read.
        m_SendQueued.Clear();
        m_pSendBuffer = m_DataBuffersForSend.Remove(0);
        if (!m_DataBuffersForSend.IsEmpty())
            m_SendQueued.Set(); // the next idle read ends at once for it
        if (m_pSendBuffer)
        {
            m_bSendJobActive = true;
            m_bSendJobFinished = false;
            m_dwSendJobResult = tov::TOV_OK;
            // A new job starts with no failed attempts. A retried job keeps its count, because
            // this block is skipped while m_bSendJobActive holds.
            m_nFailedAttempts = 0;
            LogMessage('X', kClass, "DoTxRx", this,
                       "Get DataBuffer %p for send from the m_DataBuffersForSend-List",
                       static_cast<const void*>(m_pSendBuffer.get()));
        }
    }
    // This also resends a retried job: after the failure the state went back through
    // eGrundstellung, and the rewound buffer starts again with STX.
    if (m_bSendJobActive && !m_bSendJobFinished && m_pSendBuffer && SndByte(STX))
    {
        EmptyReceiveBuffer();
        SetState(eTxWartenAufDLE, "Send STX");
        // The wait for the DLE runs from this STX.
        GetMsOfHour(m_dwWaitMark);
    }
}

void CTov3964RProcedure::BeginReception()
{
    // Resets the receiver's frame parsing and drops any bytes already in the buffer.
    m_Receiver.Begin();
    EmptyReceiveBuffer();
}

void CTov3964RProcedure::EndReception(const char* szReason, bool bGood)
{
    if (!bGood)
        EmptyReceiveBuffer();
    // A good frame stays in the buffer for StepGrundstellung to queue; a bad one was emptied
    // above.
    m_bFrameComplete = bGood;
    SetState(eGrundstellung, szReason);
    // This also starts the 1 ms gap that StepLeerlauf keeps before a send.
    GetMsOfHour(m_dwLastReceptionMark);
}

void CTov3964RProcedure::StepEmpfangAktiv()
{
    std::uint8_t byte = 0;
    if (RcvByte(byte))
    {
        if (ReceiveFrameByte(byte))
            return;
    }
    else if (m_eState != eEmpfangAktiv)
        return; // the read failed and reset the procedure
    // The whole frame must come within the time-out of our DLE, also while
    // bytes keep coming: a babbling line cannot hold the link here.
    if (IsTimeElapsed(m_dwWaitMark, m_dwTimeout))
    {
        SndByte(NAK);
        EndReception("timeout on waiting for receiving DataBytes", false);
    }
}

bool CTov3964RProcedure::ReceiveFrameByte(std::uint8_t byte)
{
    // Feed judges each byte, and this function only acts on its result. True means the frame has
    // ended; false means reception goes on.
    const C3964RReceiver::SStep step = m_Receiver.Feed(byte);
    switch (step.result)
    {
    case C3964RReceiver::EResult::eNone:
        return false;
    case C3964RReceiver::EResult::eData:
        m_pReceiveBuffer->Push(step.byte); // beyond the capacity the byte is dropped
        return false;
    case C3964RReceiver::EResult::eGoodBcc:
        // The frame counts as received only after its DLE is written. If that write fails,
        // SndBytes has reset the state, and the next StepGrundstellung empties the bytes.
        if (SndByte(DLE))
            EndReception("good BCC received", true);
        return true;
    case C3964RReceiver::EResult::eBadBcc:
        if (IsLogExtendedErrors())
            LogMessageDump('E', kClass, "DoTxRx", this, m_pReceiveBuffer->GetData(),
                           static_cast<std::uint32_t>(m_pReceiveBuffer->GetLength()),
                           "BCC-Error on receiving message. Await BCC 0x%02x, but receiving "
                           "0x%02x. The Dump is the received message without STX DLE ETX BCC.",
                           m_Receiver.GetBcc(), step.byte);
        SndByte(NAK);
        EndReception("bad BCC received", false);
        return true;
    case C3964RReceiver::EResult::eBadDle:
        if (IsLogExtendedErrors())
            LogMessageDump('E', kClass, "DoTxRx", this, m_pReceiveBuffer->GetData(),
                           static_cast<std::uint32_t>(m_pReceiveBuffer->GetLength()),
                           "0x%02x received after DLE. The dump is the received message "
                           "without STX till the wrong Byte.",
                           step.byte);
        SndByte(NAK);
        EndReception("bad BCC received", false);
        return true;
    }
    return true;
}

void CTov3964RProcedure::StepTxWartenAufDLE()
{
    std::uint8_t byte = 0;
    if (RcvByte(byte))
    {
        if (byte == DLE)
        {
            // The BCC starts at zero for the body; the closing DLE and ETX are XORed in later.
            m_ucSendBcc = 0;
            SetComTimeouts(kSendingTimeouts);
            SetState(eTxPufferinhaltSenden, "DLE auf STX empfangen");
        }
        else if (byte == STX)
        {
            // Both sides started at once; the adapter has priority and the
            // job starts again from the idle state, without a failed attempt.
            BeginReception();
            if (SndByte(DLE))
            {
                SetState(eEmpfangAktiv, "STX received, Bone is highprior");
                GetMsOfHour(m_dwWaitMark);
            }
            else
                SetState(eGrundstellung, "SndByte DLE failed");
        }
        else
        {
            // Counted, so an adapter that answers every STX with garbage
            // cannot hold the job forever.
            if (SndByte(NAK))
            {
                SetState(eGrundstellung, "unknown Byte received");
                // The attempt is counted here only if the NAK went out. A failed NAK write has
                // already counted one through DoTxAbort.
                CountFailedAttempt();
            }
        }
        return;
    }
    // A failed read has already left this state. Otherwise the wait goes on until m_dwTimeout has
    // passed since the STX.
    if (m_eState != eTxWartenAufDLE || !IsTimeElapsed(m_dwWaitMark, m_dwTimeout))
        return;
    SetState(eGrundstellung, "timeout on waiting for DLE after STX");
    // Only when attempts run out: the port is reset, every queued buffer goes back to the pool and
    // the session is told. The current buffer follows in StepGrundstellung, because the job is now
    // marked finished.
    if (CountFailedAttempt())
    {
        ResetCom();
        ReturnAllSendBuffers();
        if (m_pSession != nullptr)
            m_pSession->OnLinkSendFailure();
    }
}

void CTov3964RProcedure::StepTxSenden()
{
    std::uint8_t byte = 0;
    // Any byte from the partner during sending aborts the frame with a NAK and counts a failed
    // attempt.
    if (RcvByte(byte))
    {
        DoTxAbort(true);
        return;
    }
    switch (m_eState)
    {
    case eTxPufferinhaltSenden:
    {
        const std::size_t length = static_cast<std::size_t>(m_pSendBuffer->GetLength());
        // The body is sized at twice its length for the stuffed form. m_TxFrame only grows, and is
        // reused for later frames.
        if (m_TxFrame.size() < 2 * length)
            m_TxFrame.resize(2 * length);
        const std::size_t size =
            StuffBody(m_pSendBuffer->GetData(), length, m_TxFrame.data(), m_ucSendBcc);
        if (SndBytes(m_TxFrame.data(), size))
            SetState(eTxSendDLE, "Sendbuffer is empty");
        break;
    }
    case eTxSendDLE:
        m_ucSendBcc ^= DLE;
        if (SndByte(DLE))
            SetState(eTxSendETX, "Send DLE");
        break;
    case eTxSendETX:
        m_ucSendBcc ^= ETX;
        if (SndByte(ETX))
            SetState(eTxSendBCC, "Send ETX");
        break;
    case eTxSendBCC:
        if (SndByte(m_ucSendBcc))
        {
            SetState(eTxWartenAufDLEAufETX, "Send BCC");
            GetMsOfHour(m_dwWaitMark);
            // Returning to the idle time-outs makes the reads for the acknowledgement wait instead
            // of returning at once.
            SetIdleTimeouts();
        }
        break;
    default:
        break;
    }
}

void CTov3964RProcedure::StepTxWartenAufDLEAufETX()
{
    std::uint8_t byte = 0;
    if (RcvByte(byte))
    {
        if (byte == DLE)
        {
            // Success ends the job, and StepGrundstellung returns its buffer.
            m_dwSendJobResult = tov::TOV_OK;
            m_bSendJobFinished = true;
            m_nFailedAttempts = 0;
            SetState(eGrundstellung, "DLE received after ETX");
        }
        else if (byte == NAK)
        {
            // The same buffer is sent again from its start after a new STX, until
            // CountFailedAttempt ends the job.
            RewindSendBuffer();
            SetState(eGrundstellung, "NAK received after Send ETX");
            CountFailedAttempt();
        }
        else if (SndByte(NAK))
        {
            RewindSendBuffer();
            SetState(eGrundstellung, "undefined Byte received after ETX");
            CountFailedAttempt();
        }
        return;
    }
    if (m_eState != eTxWartenAufDLEAufETX || !IsTimeElapsed(m_dwWaitMark, m_dwTimeout))
        return;
    // On a time-out a NAK goes out first, and the attempt is counted only if it was written.
    if (SndByte(NAK))
    {
        RewindSendBuffer();
        SetState(eGrundstellung, "timeout on waiting for DLE after ETX");
        CountFailedAttempt();
    }
}

bool CTov3964RProcedure::RcvByte(std::uint8_t& byte, const platform::CWakeEvent* pWake)
{
    std::size_t n = 0;
    // pWake may end the read early. n is 0 after a time-out or a wake, which returns false without
    // changing the state.
    const int error = m_ComPort.Read(&byte, 1, n, pWake);
    if (error == 0)
    {
        if (n == 1)
            m_ComLog.WriteByte(CTovComLog::kReceived, byte);
        return n == 1;
    }
    LogMessage('E', kClass, "RcvByte", this, "ReadFile failed with Error %lx%s", ErrorValue(error),
               DeviceError(error).c_str());
    // The pause comes before the device is reopened, so a failing port is not read again in a
    // tight loop.
    platform::Clock().SleepMs(m_dwTimeout);
    LogCommError(m_ComPort.ClearError());
    ReopenComPort();
    SndByte(NAK);
    EmptyReceiveBuffer();
    SetState(eGrundstellung, "ReadFile failed");
    GetMsOfHour(m_dwLastReceptionMark);
    // The device is gone: the session and its lines fail now rather than
    // each job running out its wait on an adapter that cannot answer.
    if (!m_ComPort.IsOpen())
    {
        ResetCom();
        ReturnAllSendBuffers();
        if (m_pSession != nullptr)
            m_pSession->OnLinkSendFailure();
    }
    // Callers tell this failure from a plain time-out by m_eState no longer being their own state.
    return false;
}

bool CTov3964RProcedure::SndBytes(const std::uint8_t* pData, std::size_t size)
{
    const int error = m_ComPort.Write(pData, size);
    if (error != 0)
    {
        LogMessage('E', kClass, "SndBytes", this, "WriteFile failed with Error %lx%s",
                   ErrorValue(error), DeviceError(error).c_str());
        LogCommError(m_ComPort.ClearError());
        // No NAK is sent here, since writing one would fail again. The caller sees false and
        // leaves the state that DoTxAbort set.
        DoTxAbort(false);
        return false;
    }
    for (std::size_t i = 0; i < size; ++i)
        m_ComLog.WriteByte(CTovComLog::kSent, pData[i]);
    return true;
}

void CTov3964RProcedure::DoTxAbort(bool bNak)
{
    // With bNak set, the abort goes ahead only if the NAK was written; otherwise the failed write
    // has already reset and counted once.
    if (bNak && !SndByte(NAK))
        return; // the failed write has aborted already
    RewindSendBuffer();
    SetState(eGrundstellung, "DoTxAbort");
    CountFailedAttempt();
}

bool CTov3964RProcedure::CountFailedAttempt()
{
    // Without a send job there is no attempt to count.
    if (!m_bSendJobActive || m_bSendJobFinished)
        return false;
    // Example with m_nMaxAttempts at 3: the first two failures return false and the job retries.
    // The third sets TOV_E_MAX_SEND_REPEAT, finishes the job, resets the count and returns true.
    if (++m_nFailedAttempts < m_nMaxAttempts)
        return false;
    m_dwSendJobResult = tov::TOV_E_MAX_SEND_REPEAT;
    m_bSendJobFinished = true;
    m_nFailedAttempts = 0;
    return true;
}

void CTov3964RProcedure::LogCommError(std::uint32_t dwErrors)
{
    if (dwErrors != 0)
        LogMessage('E', kClass, "LogCommError", this, "Communication Error '%s' on %s",
                   GetCommErrorText(dwErrors), m_strComName.c_str());
}

void CTov3964RProcedure::ResetCom()
{
    LogCommError(m_ComPort.ClearError());
    ClearComPortBuffers();
    EmptyReceiveBuffer();
    m_bFrameComplete = false;
    RewindSendBuffer();
    // m_bSendJobFinished is kept, so a job that CountFailedAttempt ended still gives its buffer
    // back in StepGrundstellung.
    m_bSendJobActive = false;
    SetState(eGrundstellung, "Reset Com");
    m_Receiver.ClearFlags();
    m_nFailedAttempts = 0;
}

void CTov3964RProcedure::EmptyReceiveBuffer()
{
    if (m_pReceiveBuffer)
        m_pReceiveBuffer->Clear();
}

void CTov3964RProcedure::RewindSendBuffer()
{
    if (m_pSendBuffer)
        m_pSendBuffer->Rewind();
}

CTov3964R::CTov3964R(const std::string& strComName, std::int32_t lComBaudrate,
                     CTovDataBuffers& pool, ITovLinkSession* pSession)
    : CTov3964RProcedure(strComName, lComBaudrate, pool, pSession)
{
    // No thread is started unless IsValid holds.
    if (!IsValid())
        return;
    try
    {
        // Started only once the base object is fully built, since Zyklus begins running DoTxRx on
        // its state at once.
        m_Thread = std::thread(&CTov3964R::Zyklus, this);
    }
    catch (const std::system_error& e)
    {
        LogMessage('E', kClass, "CreateThread", this,
                   "Create COMPORT-Thread failed with Error %lx%s", ErrorValue(e.code().value()),
                   platform::ErrorSuffix(e.code().value()).c_str());
        m_dwErrorCode = tov::TOV_E_CREATE_COMTHREAD_FAILED;
        return;
    }
    // Without the privilege the link still works, only less punctually under load.
    if (const int error = platform::SetTimeCriticalPriority(m_Thread); error != 0)
        LogMessage('E', kClass, "CreateThread", this, "Set Thread Priority failed with Error %lx%s",
                   ErrorValue(error), platform::ErrorSuffix(error).c_str());
}

CTov3964R::~CTov3964R()
{
    // Runs before the base destructor closes the port and returns the buffers, so the thread has
    // stopped before they go.
    DeleteThread();
}

void CTov3964R::Zyklus()
{
    LogMessage('T', kClass, "CreateThread", this, "COMPORT-Thread for %s created, ThreadID=%d ",
               GetComName().c_str(), static_cast<int>(platform::CurrentThreadId()));
    LogMessage('T', kClass, "Zyklus", this, "Entry");
    // The flag is read only between steps, and each step's waits are bounded, so the loop ends
    // after the current step.
    while (!m_bStop.load(std::memory_order_relaxed))
        DoTxRx();
    LogMessage('T', kClass, "Zyklus", this, "Exit");
    // Lets DeleteThread see the end within its own time limit, separately from the join.
    m_ThreadEnded.Set();
}

void CTov3964R::DeleteThread()
{
    if (!m_Thread.joinable())
        return;
    m_bStop = true;
    // The wait only decides whether to log. The join below follows either way.
    if (!m_ThreadEnded.Wait(platform::Timeout("Tov3964RThreadStop", 3000)))
        LogMessage('E', kClass, "DeleteThread", this, "normal thread terminate failed");
    // Every wait of a step is bounded, so the thread ends; it is never cut
    // off in the middle of a step that holds the port and the buffers.
    m_Thread.join();
}
