#pragma once
// A line to one PLC on the MPI bus, carried by the adapter session of a serial
// MPI adapter: connect request, CT exchange and PDU negotiation, user data in
// acknowledged fragments, disconnect. RPC threads set a command and wait on
// an event; the state machine runs one step per cycle of the adapter's worker
// and for every telegram the session receives for the line, and releases them.

#include "common/MpiLineTelegrams.h"
#include "comserver/core/Buffer.h"
#include "comserver/serial/TovMpiLines.h"
#include "platform/Event.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

enum EMpiLineState
{
    eLineNotConnected = 0,
    eLineWaitForRecvCC = 1,
    eLineWaitForRecvCT = 2,
    eLineWaitForReceiveDMCOnPDU = 3,
    eLineWaitForRecvPDUSize = 4,
    eLineConnected = 5,
    eLineWaitForSendDMC = 6,
    eLineWaitForReceiveDC = 7,
    eLineWaitForSendDMF0 = 8,
    eLineWaitForSendDMF1 = 9,
    eLineWaitForReceiveDMC = 10,
};

const char* GetMpiLineStateName(int nState);

class CTovMpiLine : public CTovMpiLineBase
{
public:
    static constexpr std::uint32_t kAttemptLimit = 6;
    static constexpr std::uint32_t kAnswerWaitMs = 10'000;
    // The failed-connect count of the session beyond which a waiting connect gives up.
    static constexpr std::int32_t kSessionFailureLimit = 10;

    enum EMpiCmd
    {
        eMpiCmdNone = 0,
        eMpiCmdDisConnect = 1,
        eMpiCmdConnect = 2,
        eMpiCmdSend = 3,
    };

    // Registers the line (type 201); null when no number could be had.
    static std::shared_ptr<CTovMpiLine> Create(CTovHandles& handles, ITovMpiLineAdapter& adapter,
                                               std::shared_ptr<CTovDataBuffers> pool,
                                               const std::shared_ptr<CTovClient>& owner,
                                               const std::string& strName, std::int32_t lPlcAddress,
                                               std::uint8_t ucLocalSap);
    ~CTovMpiLine() override;

    // RPC side.
    TovResult Connect() override;
    TovResult DisConnect() override;
    TovResult Send(TovDataBufferPtr buffer) override;
    TovResult ReceiveUserData(std::uint32_t ms, TovDataBufferPtr& buffer) override;
    TovLineState GetLineState() const override;
    std::uint16_t GetPduSize() const override { return m_uPduSize; }

    void SetPDUSize(std::uint16_t uPduSize) { m_uPduSize = uPduSize; }
    void SetNegotiatePDUSize(bool bOn) { m_bNegotiatePduSize = bOn; }
    void SetSendCTAfterCR(bool bOn) { m_bSendCTAfterCR = bOn; }
    TovResult SetCRString(const std::uint8_t* pBytes, std::int32_t lLength);
    TovResult SetCROptionString(const std::uint8_t* pBytes, std::int32_t lLength);
    TovResult SetCTString(const std::uint8_t* pBytes, std::int32_t lLength);
    TovResult SetDRString(const std::uint8_t* pBytes, std::int32_t lLength);
    std::vector<std::uint8_t> GetCCReceivedString() const;
    std::vector<std::uint8_t> GetCTReceivedString() const;

    // Worker side.
    void OnMsgReceived(TovDataBufferPtr telegram) override;
    void RunStateMachine() override;
    void SetLineBad(TovResult dwError) override;

    std::uint8_t GetLocalSap() const override { return m_ucLocalSap; }
    std::int32_t GetPlcAddress() const override { return m_lPlcAddress; }
    const std::string& GetName() const override { return m_strName; }
    int GetState() const { return m_eState; }
    bool HasWaitingCaller() const;
    bool HasWaitingReceive() const { return m_Received.HasWaitingReader(); }

    // Use Create; public only for std::make_shared.
    CTovMpiLine(ITovMpiLineAdapter& adapter, std::shared_ptr<CTovDataBuffers> pool,
                const std::shared_ptr<CTovClient>& owner, std::string strName,
                std::int32_t lPlcAddress, std::uint8_t ucLocalSap);

protected:
    // Wakes a waiting caller, also a receiving one, with TOV_E_TIMEOUT_CONNECT.
    void OnDeleted(std::int32_t lHandle) override;

private:
    bool IsValid() const { return GetHandle() != 0 && !IsDeleted(); }
    bool IsConnectedState() const;
    // Sets the pending command for a waiting caller, after the checks of the
    // RPC operations.
    TovResult StartCommand(EMpiCmd eCmd, bool bNeedsConnected, const char* szMethod,
                           TovDataBufferPtr& sendBuffer);
    // Waits for the state machine to end the command; true when it did.
    bool WaitForCommand(std::uint32_t ms);

    // Everything below runs under the state lock.
    void Step();
    void StepNotConnected();
    void StepWaitForCC();
    void StepWaitForCT();
    void AfterCT();
    void StepWaitForDMCOnPDU();
    void StepWaitForPDUSize();
    void StepConnected();
    void StepWaitForDC();
    void StepWaitForDMC();
    void StepUnknown();
    bool DRReceived();
    bool TimedOut() const;
    bool HasTelegram(std::uint8_t ucFunction) const;
    TovResult DMF0Received();
    TovResult DMF1Received();
    TovResult SendDM();

    TovResult SendTelegram(const tovmpiline::Bytes& telegram, const char* szWhat);
    TovResult SendCR();
    TovResult SendCT();
    TovResult SendDR();
    TovResult SendDMC(std::uint8_t ucAcknowledged);
    // A DR that fails sends the line to state 0 with the first reason; else
    // it waits for the DC in state 7 with the second.
    void SendDRAndWait(const char* szFailedReason, const char* szReason);

    void SetState(EMpiLineState eState, const char* szReason);
    void EndCommand(TovResult dwCode);
    void TerminateConnectCmd(TovResult dwCode);
    void TerminateDisconnectCmd(TovResult dwCode);
    void TerminateSendCmd(TovResult dwCode);
    void ReturnCommandBuffers();
    void ReleaseCaller();
    void Return(TovDataBufferPtr& buffer);

    ITovMpiLineAdapter& m_Adapter; // the worker side only: the line lives in its adapter's list
    const std::shared_ptr<CTovDataBuffers> m_pPool;
    const std::shared_ptr<platform::CEvent> m_pWakeWorker; // set by callers
    const std::string m_strName;
    const std::int32_t m_lPlcAddress;
    const std::uint8_t m_ucLocalSap;

    // The state machine's data and the hand-over of commands: RPC callers
    // check and set under it, the worker holds it for one step.
    mutable std::mutex m_StateLock;
    platform::CEvent m_Event{false, false};
    CTovDataBufferList m_Received; // complete user messages

    std::atomic<int> m_eState{eLineNotConnected};
    std::atomic<bool> m_bConnectWish{false};
    std::atomic<bool> m_bDisconnectWish{false};
    std::atomic<std::uint16_t> m_uPduSize{tovmpiline::kPduSizeBeforeNegotiation};
    std::atomic<bool> m_bSendCTAfterCR{true};
    std::atomic<bool> m_bNegotiatePduSize{true};

    bool m_bCallerWaiting = false;
    EMpiCmd m_ePendingCmd = eMpiCmdNone;
    TovResult m_dwCmdResult = tov::TOV_OK;
    // The result the released caller was given: the worker may record a
    // later failure of the line in m_dwCmdResult before the caller reads it.
    TovResult m_dwCallerResult = tov::TOV_OK;
    std::uint32_t m_dwWaitMark = 0;
    std::uint32_t m_ulAttempts = 0;
    std::uint8_t m_ucRemoteSap = 0;
    std::uint8_t m_ucSendSequence = 0;
    std::uint8_t m_ucReceiveSequence = 0;
    TovDataBufferPtr m_pSendBuffer;
    TovDataBufferPtr m_pTelegram; // the received telegram being processed
    tovmpiline::SHeader m_Head;
    TovDataBufferPtr m_pReassembly;

    CBuffer m_CRString;
    CBuffer m_CROptionString;
    CBuffer m_CTString;
    CBuffer m_DRString;
    CBuffer m_CCReceived;
    CBuffer m_CTReceived;
};

// A new line of the client on the adapter, in its line list with the lowest
// free local SAP; null when none is free or the line could not be made.
std::shared_ptr<CTovMpiLine> CreateMpiLine(CTovMpiLines& lines, CTovHandles& handles,
                                           ITovMpiLineAdapter& adapter,
                                           std::shared_ptr<CTovDataBuffers> pool,
                                           const std::shared_ptr<CTovClient>& client,
                                           const std::string& strName, std::int32_t lPlcAddress);
