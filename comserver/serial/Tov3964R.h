#pragma once
// The 3964R link procedure between the PC and a serial MPI adapter on a COM
// port. CTov3964RProcedure is the procedure itself, one step per DoTxRx, over
// the open port; CTov3964R adds the time-critical COM-port thread that runs
// those steps until the link is deleted. The adapter session hands telegrams
// to send and takes the telegrams received; it never sees framing bytes.

#include "common/TovResult.h"
#include "comserver/core/TovDataBuffer.h"
#include "comserver/core/TovLog.h"
#include "comserver/serial/Tov3964RFrame.h"
#include "platform/Event.h"
#include "platform/SerialPort.h"
#include "platform/WakeEvent.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// What the link tells the adapter session.
class ITovLinkSession
{
public:
    // A telegram failed its third attempt while waiting for DLE after STX,
    // or the port's device is gone (a read failed and it cannot be opened
    // again): the adapter does not answer; the queued telegrams were given up.
    virtual void OnLinkSendFailure() = 0;
    // A telegram waits to be taken (on the COM-port thread).
    virtual void OnLinkTelegramReceived() = 0;

protected:
    ~ITovLinkSession() = default;
};

enum E3964RState
{
    eGrundstellung = 0,        // reset: finish the last job, prepare for the next frame
    eLeerlauf = 1,             // idle: wait for STX from the adapter or start sending
    eEmpfangAktiv = 2,         // receiving a frame
    eTxWartenAufDLE = 3,       // STX sent, waiting for DLE
    eTxPufferinhaltSenden = 4, // sending the frame body
    eTxSendDLE = 5,            // sending the DLE of DLE ETX
    eTxSendETX = 6,            // sending ETX
    eTxSendBCC = 7,            // sending the BCC
    eTxWartenAufDLEAufETX = 8, // BCC sent, waiting for DLE
};

const char* Get3964RStateName(int nState);
// The text of a line error value as the link logs it.
const char* GetCommErrorText(std::uint32_t dwErrors);

class CTov3964RProcedure
{
public:
    // Opens the port of comName (see platform/SerialPort.h) at the baud rate.
    // pSession may be null (nobody to tell of a send failure).
    CTov3964RProcedure(const std::string& strComName, std::int32_t lComBaudrate,
                       CTovDataBuffers& pool, ITovLinkSession* pSession);
    virtual ~CTov3964RProcedure();
    CTov3964RProcedure(const CTov3964RProcedure&) = delete;
    CTov3964RProcedure& operator=(const CTov3964RProcedure&) = delete;

    bool IsValid() const { return m_dwErrorCode == tov::TOV_OK; }
    TovResult GetErrorCode() const { return m_dwErrorCode; }
    const std::string& GetComName() const { return m_strComName; }
    std::int32_t GetComBaudrate() const { return m_lComBaudrate; }

    // Queues a telegram; it goes back to the pool once sent or given up.
    void SendThisDataBuffer(TovDataBufferPtr buffer);
    // The oldest received telegram (the frame body, DLEs undoubled), waiting
    // up to ms; the caller returns it to the pool.
    TovDataBufferPtr TakeReceivedTelegram(std::uint32_t ms);
    // Gives every queued telegram back to the pool.
    void ReturnAllSendBuffers();

    // One step of the procedure; only the COM-port thread calls it.
    void DoTxRx();
    int GetState() const { return m_eState; }

protected:
    TovResult m_dwErrorCode = tov::TOV_OK;

private:
    bool OpenComPort();
    bool SetComTimeouts(const platform::SComTimeouts& timeouts);
    void SetIdleTimeouts();
    void CloseComPort();
    void ClearComPortBuffers();
    void ReopenComPort();

    void SetState(E3964RState eState, const char* szReason);
    void StepGrundstellung();
    void StepLeerlauf();
    void StepEmpfangAktiv();
    void StepTxWartenAufDLE();
    void StepTxSenden();
    void StepTxWartenAufDLEAufETX();

    // Takes one byte of a frame; true when the frame has ended with it.
    bool ReceiveFrameByte(std::uint8_t byte);
    void BeginReception();
    void EndReception(const char* szReason, bool bGood);
    // pWake ends the read's wait early (no byte then).
    bool RcvByte(std::uint8_t& byte, const platform::CWakeEvent* pWake = nullptr);
    bool SndByte(std::uint8_t byte) { return SndBytes(&byte, 1); }
    bool SndBytes(const std::uint8_t* pData, std::size_t size);
    void DoTxAbort(bool bNak);
    // Counts a failed attempt of the send job; true when that gave it up.
    bool CountFailedAttempt();
    void LogCommError(std::uint32_t dwErrors);
    // " (<device>: <system text>)" behind a line that carries an error number.
    std::string DeviceError(int error) const;
    void ResetCom();
    void EmptyReceiveBuffer();
    void RewindSendBuffer();

    const std::string m_strComName;
    const std::int32_t m_lComBaudrate;
    CTovDataBuffers& m_Pool;
    ITovLinkSession* const m_pSession;
    platform::CSerialPort m_ComPort;
    std::string m_strDevicePath;

    E3964RState m_eState = eGrundstellung;
    C3964RReceiver m_Receiver;
    std::uint8_t m_ucSendBcc = 0;
    const std::uint32_t m_dwTimeout;    // every wait of the procedure
    const std::uint32_t m_dwIdleReadMs; // one idle read
    const int m_nMaxAttempts = 3;
    int m_nFailedAttempts = 0;
    std::uint32_t m_dwWaitMark = 0;
    std::uint32_t m_dwLastReceptionMark = 0;

    TovDataBufferPtr m_pReceiveBuffer;
    bool m_bFrameComplete = false;
    TovDataBufferPtr m_pSendBuffer;
    bool m_bSendJobActive = false;
    bool m_bSendJobFinished = false;
    TovResult m_dwSendJobResult = tov::TOV_OK;
    // The body as it goes out, every DLE doubled; grows to the longest
    // telegram once, so steady traffic allocates nothing.
    std::vector<std::uint8_t> m_TxFrame;

    CTovDataBufferList m_DataBuffersForSend;
    // Set while a telegram may wait in the send list: the idle read, which
    // waits for the adapter's bytes, ends at once for it.
    platform::CWakeEvent m_SendQueued;
    CTovDataBufferList m_ReceivedDataBuffers;
    CTovComLog m_ComLog;
};

// The link with its COM-port thread, as the adapter session owns it.
class CTov3964R : public CTov3964RProcedure
{
public:
    CTov3964R(const std::string& strComName, std::int32_t lComBaudrate, CTovDataBuffers& pool,
              ITovLinkSession* pSession);
    ~CTov3964R() override;

private:
    void Zyklus();
    void DeleteThread();

    std::thread m_Thread;
    std::atomic<bool> m_bStop{false};
    platform::CEvent m_ThreadEnded{false, false};
};
