#pragma once
// The session between the PC and one serial MPI adapter over its 3964R link:
// the initialisation with the PC's MPI address and the bus parameters, the
// exit, and the adapter commands (status, station list). One step of the
// state machine per cycle of the adapter's worker; the adapter commands are
// asked for on RPC threads and meet the worker only through the command
// fields and an event.

#include "common/TovResult.h"
#include "comserver/core/TovDataBuffer.h"
#include "comserver/serial/Tov3964R.h"
#include "comserver/serial/TovBoneTelegrams.h"
#include "platform/Event.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// The link as the session uses it (the 3964R link in production).
class ITovBoneLink
{
public:
    virtual ~ITovBoneLink() = default;
    virtual TovResult GetErrorCode() const = 0;
    virtual void SendThisDataBuffer(TovDataBufferPtr buffer) = 0;
    virtual TovDataBufferPtr TakeReceivedTelegram(std::uint32_t ms) = 0;
    virtual const std::string& GetComName() const = 0;
    virtual std::int32_t GetComBaudrate() const = 0;
};

// What the session needs of its adapter.
class ITovBoneAdapter
{
public:
    virtual CTovDataBuffers& GetPool() = 0;
    // A received line telegram (byte 0 is 0x00) for the adapter's lines.
    virtual void DispatchLineTelegram(TovDataBufferPtr telegram) = 0;
    // Every line of the adapter fails its waiting callers with the code.
    virtual void SetAllLinesBad(TovResult dwError) = 0;
    // Work arrived for the worker: its next step need not wait for its cycle.
    virtual void WakeWorker() = 0;

protected:
    ~ITovBoneAdapter() = default;
};

enum EBoneState
{
    eBoneNotConnected = 0,
    eBoneWaitForReceiveCC = 1,
    eBoneConnected = 2,
    eBoneWaitForReceiveDC = 3,
};

const char* GetBoneStateName(int nState);

class CTovBone final : public ITovLinkSession
{
public:
    enum EBoneCmd : std::int32_t
    {
        eCmdNone = 0,
        eCmdStatus = 1,
        eCmdStationList = 2,
    };

    // Makes the link for the session; null when it cannot be made.
    using LinkFactory = std::function<std::unique_ptr<ITovBoneLink>(
        const std::string& strComName, std::int32_t lComBaudrate, CTovDataBuffers& pool,
        ITovLinkSession* pSession)>;
    // The 3964R link with its COM-port thread.
    static LinkFactory Make3964RLink();

    CTovBone(const std::string& strComName, std::int32_t lComBaudrate, std::int32_t iOwnAddress,
             std::int32_t lBusBaudrate, std::int32_t iHighestStation, ITovBoneAdapter& adapter,
             const LinkFactory& makeLink = Make3964RLink());
    ~CTovBone();
    CTovBone(const CTovBone&) = delete;
    CTovBone& operator=(const CTovBone&) = delete;

    bool IsValid() const { return m_dwErrorCode == tov::TOV_OK; }
    TovResult GetErrorCode() const { return m_dwErrorCode; }

    // One step; the adapter's worker thread only.
    void RunStateMachine();
    // Hands a line telegram to the link while the session stands, else back to the pool.
    void SendDM(TovDataBufferPtr buffer);

    bool IsConnected() const { return m_eState == eBoneConnected && !m_bDisconnectWish; }
    bool IsDisconnected() const { return m_eState == eBoneNotConnected; }
    int GetState() const { return m_eState; }
    void WantConnected();
    void WantDisconnected();

    std::int32_t GetErrorCount() const { return m_lErrorCount; }
    void ClearErrorCount() { m_lErrorCount = 0; }
    std::int32_t GetFailedConnectCount() const { return m_lFailedConnectCount; }

    std::int32_t GetOwnAddress() const { return m_iOwnAddress; }
    std::int32_t GetBusBaudrate() const { return m_lBusBaudrate; }
    std::int32_t GetHighestStation() const { return m_iHighestStation; }
    std::string GetVersionText() const;
    std::int32_t GetComBaudrate() const;
    std::string GetComName() const;

    // Adapter commands for an RPC thread; they never overlap.
    TovResult RequestStatus(std::uint8_t& ucStatus);
    TovResult RequestStationList(tovbone::StationList& list);

    void OnLinkSendFailure() override;
    void OnLinkTelegramReceived() override { m_Adapter.WakeWorker(); }

private:
    TovResult RunCommand(EBoneCmd eCmd);
    void ReleaseWaiter(TovResult dwResult);
    void DoBoneCmds();
    void ProcessReceived();
    // The session telegram sent to the link from a pool buffer; false when
    // the pool had none.
    bool SendSessionTelegram(const std::uint8_t* pData, std::size_t size);
    void ChangeState(EBoneState eState, const char* szReason);
    void SetState(EBoneState eState, const char* szReason);
    bool IsValidInitConfirmation(const CTovDataBuffer& telegram);
    bool IsValidExitConfirmation(const CTovDataBuffer& telegram);
    std::uint32_t ConfirmationTimeout() const;

    TovResult m_dwErrorCode = tov::TOV_OK;
    ITovBoneAdapter& m_Adapter;
    std::unique_ptr<ITovBoneLink> m_pLink;
    const std::int32_t m_iOwnAddress;
    const std::int32_t m_lBusBaudrate;
    const std::int32_t m_iHighestStation;

    std::atomic<int> m_eState{eBoneNotConnected};
    std::atomic<bool> m_bConnectWish{true};
    std::atomic<bool> m_bDisconnectWish{false};
    std::atomic<bool> m_bClosing{false}; // the destructor runs
    std::atomic<std::int32_t> m_lErrorCount{0};
    std::atomic<std::int32_t> m_lFailedConnectCount{0};
    std::uint32_t m_dwWaitMark = 0;

    std::mutex m_CmdLock;            // one requester at a time
    mutable std::mutex m_FieldsLock; // everything below
    std::string m_strVersion;
    EBoneCmd m_eRequestedCmd = eCmdNone;
    EBoneCmd m_eSentCmd = eCmdNone;
    TovResult m_dwCmdResult = tov::TOV_OK;
    tovbone::StationList m_StationList;
    std::uint8_t m_ucStatus = 0xFF;
    platform::CEvent m_CmdDone{false, false};
};
