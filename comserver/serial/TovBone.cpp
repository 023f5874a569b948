/*
 * Runs the session with one serial MPI adapter over a link made by a factory, one state-machine
 * step per worker cycle. The connect path sends the init telegram, waits for its confirmation and
 * then sits in eBoneConnected; there it sends any adapter command asked for, takes one received
 * telegram per step and hands line telegrams to the adapter. A disconnect wish sends the exit
 * telegram and waits for its confirmation. RPC threads ask for commands through RunCommand, which
 * meets the worker only through the fields under m_FieldsLock and the m_CmdDone event. Every state
 * other than eBoneConnected fails a waiting requester with TOV_E_NO_MPI_ADAPTER.
 */
#include "comserver/serial/TovBone.h"

#include "comserver/core/TovLog.h"
#include "platform/Clock.h"

namespace
{
constexpr const char* kClass = "CTovBone::";

// Passes each ITovBoneLink call on to a CTov3964R that it owns.
class CTov3964RBoneLink : public ITovBoneLink
{
public:
    CTov3964RBoneLink(const std::string& strComName, std::int32_t lComBaudrate,
                      CTovDataBuffers& pool, ITovLinkSession* pSession)
        : m_Link(strComName, lComBaudrate, pool, pSession)
    {
    }
    TovResult GetErrorCode() const override { return m_Link.GetErrorCode(); }
    void SendThisDataBuffer(TovDataBufferPtr buffer) override
    {
        m_Link.SendThisDataBuffer(std::move(buffer));
    }
    TovDataBufferPtr TakeReceivedTelegram(std::uint32_t ms) override
    {
        return m_Link.TakeReceivedTelegram(ms);
    }
    const std::string& GetComName() const override { return m_Link.GetComName(); }
    std::int32_t GetComBaudrate() const override { return m_Link.GetComBaudrate(); }

private:
    CTov3964R m_Link;
};
} // namespace

// Gives log text for a state; any value outside the four EBoneState values gives "unknown".
const char* GetBoneStateName(int nState)
{
    switch (nState)
    {
    case eBoneNotConnected:
        return "eBoneNotConnected";
    case eBoneWaitForReceiveCC:
        return "eBoneWaitForReceiveCC";
    case eBoneConnected:
        return "eBoneConnected";
    case eBoneWaitForReceiveDC:
        return "eBoneWaitForReceiveDC";
    default:
        return "unknown";
    }
}

// The lambda captures nothing, so the factory can be copied freely; the session calls it once, in
// its constructor.
CTovBone::LinkFactory CTovBone::Make3964RLink()
{
    return [](const std::string& strComName, std::int32_t lComBaudrate, CTovDataBuffers& pool,
              ITovLinkSession* pSession) -> std::unique_ptr<ITovBoneLink>
    { return std::make_unique<CTov3964RBoneLink>(strComName, lComBaudrate, pool, pSession); };
}

CTovBone::CTovBone(const std::string& strComName, std::int32_t lComBaudrate,
                   std::int32_t iOwnAddress, std::int32_t lBusBaudrate,
                   std::int32_t iHighestStation, ITovBoneAdapter& adapter,
                   const LinkFactory& makeLink)
    : m_Adapter(adapter), m_iOwnAddress(iOwnAddress), m_lBusBaudrate(lBusBaudrate),
      m_iHighestStation(iHighestStation)
{
    // Every station reads 0xFF until a station-list answer has been parsed.
    m_StationList.fill(0xFF);
    SetState(eBoneNotConnected, "Init");
    // The link gets this session as its ITovLinkSession, so its send failures and arrivals come
    // back to OnLinkSendFailure and OnLinkTelegramReceived.
    m_pLink = makeLink(strComName, lComBaudrate, adapter.GetPool(), this);
    if (!m_pLink)
    {
        LogMessage('E', kClass, "CTovBone", this, "create Bone failed");
        m_dwErrorCode = tov::TOV_E_CREATE_3964R_FAILED;
        return;
    }
    // The session counts as valid only if the link reports no error at creation.
    m_dwErrorCode = m_pLink->GetErrorCode();
    LogMessage('T', kClass, "CTovBone", this, "Bone created");
}

CTovBone::~CTovBone()
{
    // The link's thread may give up a send while it stops; by then the link
    // pointer is already cleared, and the session is going anyway.
    m_bClosing = true;
    m_pLink.reset();
    LogMessage('T', kClass, "~CTovBone", this, "Bone deleted");
}

void CTovBone::WantConnected()
{
    m_bConnectWish = true;
    m_bDisconnectWish = false;
}

void CTovBone::WantDisconnected()
{
    m_bConnectWish = false;
    m_bDisconnectWish = true;
}

std::string CTovBone::GetVersionText() const
{
    std::lock_guard lock(m_FieldsLock);
    return m_strVersion;
}

std::int32_t CTovBone::GetComBaudrate() const
{
    return m_pLink ? m_pLink->GetComBaudrate() : 0;
}

std::string CTovBone::GetComName() const
{
    return m_pLink ? m_pLink->GetComName() : std::string();
}

std::uint32_t CTovBone::ConfirmationTimeout() const
{
    // The wait for an init or exit confirmation, with 1000 as the default handed to
    // platform::Timeout.
    return platform::Timeout("TovBoneConfirmation", 1000);
}

void CTovBone::SetState(EBoneState eState, const char* szReason)
{
    LogMessage('S', kClass, "SetState", this, "%s -> %s, Reason: %s", GetBoneStateName(m_eState),
               GetBoneStateName(eState), szReason);
    m_eState = eState;
}

void CTovBone::ChangeState(EBoneState eState, const char* szReason)
{
    // Before leaving the session, whatever the link still holds is given back to the pool and
    // every line fails its waiting callers, so nothing from the old session reaches a later one.
    if (eState == eBoneNotConnected)
    {
        while (TovDataBufferPtr telegram = m_pLink->TakeReceivedTelegram(0))
            m_Adapter.GetPool().ReturnDataBuffer(std::move(telegram));
        m_Adapter.SetAllLinesBad(tov::TOV_E_TIMEOUT_CONNECT);
    }
    SetState(eState, szReason);
}

void CTovBone::OnLinkSendFailure()
{
    // Set by the destructor, so a send the link gives up while it is being destroyed does not
    // start a state change.
    if (m_bClosing)
        return;
    ChangeState(eBoneNotConnected, "3964R Sends Disconnected");
}

bool CTovBone::SendSessionTelegram(const std::uint8_t* pData, std::size_t size)
{
    // The pool buffer is requested in this session's name and handed to the link, which then owns
    // it.
    TovDataBufferPtr buffer = m_Adapter.GetPool().RequestDataBuffer(this);
    if (!buffer)
        return false;
    buffer->Append(pData, static_cast<std::uint32_t>(size));
    m_pLink->SendThisDataBuffer(std::move(buffer));
    return true;
}

void CTovBone::SendDM(TovDataBufferPtr buffer)
{
    // IsConnected is false once a disconnect is wished, so from then on line telegrams go back to
    // the pool.
    if (IsConnected())
    {
        LogMessage('X', kClass, "SendDM", this,
                   "Received DataBuffer %p for send, give it to the 3964R SendThisDataBuffer()",
                   static_cast<void*>(buffer.get()));
        m_pLink->SendThisDataBuffer(std::move(buffer));
        return;
    }
    LogMessage('X', kClass, "SendDM", this,
               "Received DataBuffer %p for send, but i'm not connected, give it back.",
               static_cast<void*>(buffer.get()));
    m_Adapter.GetPool().ReturnDataBuffer(std::move(buffer));
}

void CTovBone::RunStateMachine()
{
    switch (m_eState)
    {
    case eBoneNotConnected:
    {
        // Run on every step of this state, so a requester that started a command just before the
        // session dropped is not left waiting.
        ReleaseWaiter(tov::TOV_E_NO_MPI_ADAPTER);
        // A disconnect wish overrides a connect wish; WantConnected and WantDisconnected always
        // set the two flags opposite.
        if (!m_bConnectWish || m_bDisconnectWish)
            break;
        const auto init =
            tovbone::BuildInit(static_cast<std::uint8_t>(m_iOwnAddress), m_lBusBaudrate,
                               static_cast<std::uint8_t>(m_iHighestStation));
        if (!SendSessionTelegram(init.data(), init.size()))
        {
            // A pool with no free buffer counts as a failed attempt; the next step tries again.
            ++m_lErrorCount;
            ++m_lFailedConnectCount;
            break;
        }
        // Starts the confirmation timer that the next state compares against ConfirmationTimeout.
        GetMsOfHour(m_dwWaitMark);
        ChangeState(eBoneWaitForReceiveCC, "Send CR");
        break;
    }
    case eBoneWaitForReceiveCC:
    {
        ReleaseWaiter(tov::TOV_E_NO_MPI_ADAPTER);
        TovDataBufferPtr telegram = m_pLink->TakeReceivedTelegram(0);
        // Any telegram other than a valid init confirmation is dropped; after 1000 ms (the
        // default) without one, the failure counters rise and the session starts over.
        if (telegram && IsValidInitConfirmation(*telegram))
            ChangeState(eBoneConnected, "cc received");
        else if (IsTimeElapsed(m_dwWaitMark, ConfirmationTimeout()))
        {
            ++m_lErrorCount;
            ++m_lFailedConnectCount;
            ChangeState(eBoneNotConnected, "Timeout on wait for cc");
        }
        m_Adapter.GetPool().ReturnDataBuffer(std::move(telegram));
        break;
    }
    case eBoneConnected:
    {
        // Both counters are cleared on every connected step, so they only count failures since the
        // session last stood.
        m_lFailedConnectCount = 0;
        // The command goes out before the step reads its one received telegram, so its answer is
        // matched on a later step.
        DoBoneCmds();
        ProcessReceived();
        m_lErrorCount = 0;
        if (!m_bDisconnectWish)
            break;
        const auto exitTelegram = tovbone::BuildRequest(tovbone::kExit);
        if (!SendSessionTelegram(exitTelegram.data(), exitTelegram.size()))
        {
            ChangeState(eBoneNotConnected, "get not DataBuffer");
            break;
        }
        GetMsOfHour(m_dwWaitMark);
        ChangeState(eBoneWaitForReceiveDC, "Send DR");
        break;
    }
    case eBoneWaitForReceiveDC:
    {
        ReleaseWaiter(tov::TOV_E_NO_MPI_ADAPTER);
        // Repeated on every step of the wait, so lines cannot stay connected while the session
        // closes.
        m_Adapter.SetAllLinesBad(tov::TOV_E_TIMEOUT_CONNECT);
        TovDataBufferPtr telegram = m_pLink->TakeReceivedTelegram(0);
        // The session ends whether the exit confirmation arrives or the wait runs out.
        if (telegram && IsValidExitConfirmation(*telegram))
            ChangeState(eBoneNotConnected, "DC received");
        else if (IsTimeElapsed(m_dwWaitMark, ConfirmationTimeout()))
            ChangeState(eBoneNotConnected, "timeout on wait for DC");
        m_Adapter.GetPool().ReturnDataBuffer(std::move(telegram));
        break;
    }
    default:
        ReleaseWaiter(tov::TOV_E_NO_MPI_ADAPTER);
        break;
    }
}

bool CTovBone::IsValidInitConfirmation(const CTovDataBuffer& telegram)
{
    std::string strVersion;
    const bool bValid = tovbone::ParseInitConfirmation(
        telegram.GetData(), static_cast<std::size_t>(telegram.GetLength()), strVersion);
    std::lock_guard lock(m_FieldsLock);
    // A failed parse keeps the version text of an earlier session.
    if (bValid)
        m_strVersion = strVersion;
    LogMessage('T', kClass, "IsValidInitConfirmation", this, "Bone activated, Version is %s",
               m_strVersion.c_str());
    return bValid;
}

bool CTovBone::IsValidExitConfirmation(const CTovDataBuffer& telegram)
{
    LogMessage('T', kClass, "IsValidExitConfirmation", this, "Bone deactivated");
    return tovbone::IsExitConfirmation(telegram.GetData(),
                                       static_cast<std::size_t>(telegram.GetLength()));
}

void CTovBone::ProcessReceived()
{
    TovDataBufferPtr telegram = m_pLink->TakeReceivedTelegram(0);
    if (!telegram)
        return;
    const std::uint8_t* pData = telegram->GetData();
    const auto size = static_cast<std::size_t>(telegram->GetLength());
    // Byte 0 tells line telegrams (kLineTelegram) from session telegrams; a line telegram passes
    // to the adapter without touching the command fields.
    if (size > 0 && pData[0] == tovbone::kLineTelegram)
    {
        m_Adapter.DispatchLineTelegram(std::move(telegram));
        return;
    }
    bool bAnswered = false;
    {
        std::lock_guard lock(m_FieldsLock);
        // The answer is matched against the command that was actually sent; with eCmdNone sent,
        // any session telegram is just returned to the pool.
        switch (m_eSentCmd)
        {
        case eCmdNone:
            break;
        case eCmdStationList:
            bAnswered = tovbone::ParseStationListAnswer(pData, size, m_StationList);
            break;
        case eCmdStatus:
            bAnswered = tovbone::ParseStatusAnswer(pData, size, m_ucStatus);
            break;
        default:
            // A sent command without a parser of its own is released by any session telegram.
            bAnswered = true;
            break;
        }
    }
    if (bAnswered)
        ReleaseWaiter(tov::TOV_OK);
    m_Adapter.GetPool().ReturnDataBuffer(std::move(telegram));
}

void CTovBone::DoBoneCmds()
{
    EBoneCmd eCmd = eCmdNone;
    {
        std::lock_guard lock(m_FieldsLock);
        // Sent equals requested after each send, so a command goes out once; RunCommand and
        // ReleaseWaiter reset both to eCmdNone.
        if (m_eRequestedCmd == m_eSentCmd)
            return;
        m_eSentCmd = eCmd = m_eRequestedCmd;
    }
    TovDataBufferPtr buffer = m_Adapter.GetPool().RequestDataBuffer(this);
    if (!buffer)
    {
        LogMessage('E', kClass, "DoBoneCmds", this, "got no DataBuffer");
        // With no buffer the requester is released at once with TOV_E_OUT_OF_MEMORY instead of
        // waiting out its timeout.
        ReleaseWaiter(tov::TOV_E_OUT_OF_MEMORY);
        return;
    }
    if (eCmd != eCmdStatus && eCmd != eCmdStationList)
    {
        m_Adapter.GetPool().ReturnDataBuffer(std::move(buffer));
        ReleaseWaiter(tov::TOV_E_INVALID_BONE_COMMAND);
        return;
    }
    const auto request =
        tovbone::BuildRequest(eCmd == eCmdStatus ? tovbone::kStatus : tovbone::kStationList);
    buffer->Append(request.data(), static_cast<std::uint32_t>(request.size()));
    // Goes through SendDM, so the request is dropped when the session is no longer connected.
    SendDM(std::move(buffer));
}

void CTovBone::ReleaseWaiter(TovResult dwResult)
{
    std::lock_guard lock(m_FieldsLock);
    // Only a pending request is released; the steps that call this on every cycle do nothing while
    // no one waits.
    if (m_eRequestedCmd == eCmdNone)
        return;
    m_eRequestedCmd = m_eSentCmd = eCmdNone;
    m_dwCmdResult = dwResult;
    m_CmdDone.Set();
}

TovResult CTovBone::RunCommand(EBoneCmd eCmd)
{
    // Fails at once when the session is not up, so no request is left for a worker that will not
    // send it.
    if (!IsConnected())
        return tov::TOV_E_NO_MPI_ADAPTER;
    {
        std::lock_guard lock(m_FieldsLock);
        // The event is reset together with the request under the same lock, so a release belonging
        // to an earlier command cannot end this wait.
        m_CmdDone.Reset();
        m_eRequestedCmd = eCmd;
        m_eSentCmd = eCmdNone;
    }
    // Waits 5000 ms by default for the worker to release it.
    const bool bReleased = m_CmdDone.Wait(platform::Timeout("TovBoneCommand", 5000));
    std::lock_guard lock(m_FieldsLock);
    // After a timeout the request is withdrawn here, so a late answer no longer finds a waiter.
    if (!bReleased && m_eRequestedCmd != eCmdNone)
    {
        m_eRequestedCmd = m_eSentCmd = eCmdNone;
        return tov::TOV_E_NO_MPI_ADAPTER;
    }
    // Released at the last moment: the code it was released with holds.
    return m_dwCmdResult;
}

TovResult CTovBone::RequestStatus(std::uint8_t& ucStatus)
{
    // m_CmdLock keeps a second requester from overwriting the pending command; m_ucStatus is read
    // under m_FieldsLock because the worker writes it.
    std::lock_guard cmd(m_CmdLock);
    const TovResult dwResult = RunCommand(eCmdStatus);
    std::lock_guard lock(m_FieldsLock);
    // When the command fails the caller gets 0xFF, not a status left over from an earlier answer.
    ucStatus = dwResult == tov::TOV_OK ? m_ucStatus : 0xFF;
    return dwResult;
}

TovResult CTovBone::RequestStationList(tovbone::StationList& list)
{
    std::lock_guard cmd(m_CmdLock);
    const TovResult dwResult = RunCommand(eCmdStationList);
    if (dwResult == tov::TOV_OK)
    {
        std::lock_guard lock(m_FieldsLock);
        // The list is copied only on success; on failure the caller's list is left as it was.
        list = m_StationList;
    }
    return dwResult;
}
