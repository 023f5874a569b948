/*
 * Runs an MPI adapter session over a COM port. Create registers a handle and builds a CTovBone
 * through the given link factory. CreateThread starts a worker whose cycle drives the bone's
 * connect wish, the line state machines and one queued send. DispatchLineTelegram routes received
 * telegrams to a line by destination SAP under the server lock. OnDeleted only requests a stop;
 * StopAdapter and the destructor join the worker, serialized by m_StopLock.
 */
#include "comserver/serial/TovAdapterMpiOverComPort.h"

#include "comserver/core/TovLog.h"
#include "comserver/core/TovServer.h"
#include "platform/Clock.h"

#include <algorithm>
#include <array>

namespace
{
constexpr const char* kClass = "CTovAdapterMpiOverComPort::";
// Passed as the default to platform::Timeout, which may supply another value under the named key.
constexpr std::uint32_t kCycleMs = 10;
constexpr std::uint32_t kDisconnectPollMs = 50;
constexpr std::uint32_t kDisconnectWaitMs = 5000;
constexpr std::uint32_t kThreadStopMs = 3000;
// A telegram shorter than this is dropped; byte index kDestinationSap picks the receiving line.
constexpr std::size_t kMinLineTelegram = 5;
constexpr std::size_t kDestinationSap = 2;
// While the server lock is held elsewhere the worker retries at this pace,
// so that it still sees a request to stop.
constexpr std::uint32_t kServerLockRetryMs = 1;

// IsOneOf matches exactly, so for example 14401 or 0 is rejected.
constexpr std::array<std::int32_t, 15> kComBaudrates = {110,   300,   600,    1200,   2400,
                                                        4800,  9600,  14400,  19200,  38400,
                                                        56000, 57600, 115200, 128000, 256000};
constexpr std::array<std::int32_t, 3> kBusBaudrates = {19200, 187500, 1500000};
constexpr std::array<std::int32_t, 4> kHighestStations = {15, 31, 63, 126};

template <std::size_t N> bool IsOneOf(const std::array<std::int32_t, N>& values, std::int32_t value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}
} // namespace

bool CTovAdapterMpiOverComPort::IsValidComBaudrate(std::int32_t lBaudrate)
{
    return IsOneOf(kComBaudrates, lBaudrate);
}

bool CTovAdapterMpiOverComPort::IsValidBusBaudrate(std::int32_t lBaudrate)
{
    return IsOneOf(kBusBaudrates, lBaudrate);
}

bool CTovAdapterMpiOverComPort::IsValidHighestMpiSlaveNo(std::int32_t iHighest)
{
    return IsOneOf(kHighestStations, iHighest);
}

// m_Lines is handed m_SendList, so the send list has to be constructed first, which the member
// declaration order must guarantee.
CTovAdapterMpiOverComPort::CTovAdapterMpiOverComPort(const SParameters& parameters,
                                                     CTovServer* pServer)
    : m_Parameters(parameters), m_pServer(pServer), m_SendList(*Pool()), m_Lines(m_SendList)
{
}

std::shared_ptr<CTovAdapterMpiOverComPort>
CTovAdapterMpiOverComPort::Create(CTovHandles& handles, const std::shared_ptr<CTovClient>& client,
                                  const SParameters& parameters, CTovServer* pServer,
                                  const CTovBone::LinkFactory& makeLink)
{
    // The adapter is returned even when setup fails, marked invalid, so the caller has to check
    // validity.
    auto adapter = std::make_shared<CTovAdapterMpiOverComPort>(parameters, pServer);
    LogMessage('T', kClass, "CTovAdapterMpiOverComPort", adapter.get(),
               "Entry, hCLient=%ddez, szComName=%s, lComBaudrate=%lddez, lBusBaudrate=%lddez, "
               "iPGAddress=%ddez, iHighestMpiSlaveNo=%ddez",
               client ? client->GetHandle() : 0, parameters.strComName.c_str(),
               static_cast<long>(parameters.lComBaudrate),
               static_cast<long>(parameters.lBusBaudrate), parameters.iPGAddress,
               parameters.iHighestMpiSlaveNo);
    if (!adapter->CreateAdapterHandle(handles))
    {
        LogMessage('E', kClass, "CTovAdapterMpiOverComPort", adapter.get(),
                   "CreateAdapterHandle failed");
        adapter->SetInvalid();
        return adapter;
    }
    adapter->m_pBone = std::make_unique<CTovBone>(
        parameters.strComName, parameters.lComBaudrate, parameters.iPGAddress,
        parameters.lBusBaudrate, parameters.iHighestMpiSlaveNo, *adapter, makeLink);
    if (!adapter->m_pBone->IsValid())
    {
        LogMessage('E', kClass, "CTovAdapterMpiOverComPort", adapter.get(),
                   "Create Bone failed with error %lx",
                   static_cast<unsigned long>(adapter->m_pBone->GetErrorCode()));
        adapter->SetInvalid();
    }
    // Reached also with an invalid bone, so the client then owns an invalid adapter; after a
    // handle failure no owner is added.
    adapter->AddOwner(client);
    return adapter;
}

CTovAdapterMpiOverComPort::~CTovAdapterMpiOverComPort()
{
    if (m_Worker.joinable())
    {
        // Holding m_StopLock keeps a concurrent StopAdapter from joining the same thread.
        std::lock_guard lock(m_StopLock);
        DeleteThread();
    }
    // The worker is stopped first because RunCycle uses both the lines and the bone.
    m_Lines.DeleteAll();
    m_pBone.reset();
    LogMessage('T', kClass, "~CTovAdapterMpiOverComPort", this, "Adapter %p deleted",
               static_cast<const void*>(this));
}

std::string CTovAdapterMpiOverComPort::GetComName() const
{
    return m_pBone ? m_pBone->GetComName() : m_Parameters.strComName;
}

void CTovAdapterMpiOverComPort::OnDeleted(std::int32_t)
{
    m_Lines.DeleteAll();
    m_SendList.Close();
    // Only a request: joining here could wait for a worker that waits for
    // the server lock held by the caller.
    m_bStop = true;
    // Ends the worker's cycle wait early so the stop is seen at once.
    m_pWakeWorker->Set();
}

bool CTovAdapterMpiOverComPort::CreateThread()
{
    // Refuses an invalid adapter or a second start; a failure to start the thread arrives as
    // std::system_error.
    if (!IsValid() || m_Worker.joinable())
        return false;
    try
    {
        m_Worker = std::thread(&CTovAdapterMpiOverComPort::WorkerThread, this);
    }
    catch (const std::system_error& error)
    {
        LogMessage('E', kClass, "CreateThread", this, "CreateWorkerThreadMpi failed with Error %ld",
                   static_cast<long>(error.code().value()));
        return false;
    }
    LogMessage('T', kClass, "CreateThread", this, "WorkerThread created, ThreadID=%d ",
               static_cast<int>(std::hash<std::thread::id>{}(m_Worker.get_id()) & 0x7FFFFFFF));
    return true;
}

void CTovAdapterMpiOverComPort::WorkerThread()
{
    LogMessage('T', kClass, "WorkerThread", this, "Entry");
    Zyklus();
    LogMessage('T', kClass, "WorkerThread", this, "Exit");
    // Set last, so a DeleteThread waiting on it knows the cycle has left.
    m_ThreadEnded.Set();
}

void CTovAdapterMpiOverComPort::Zyklus()
{
    const std::uint32_t dwCycleMs = platform::Timeout("TovMpiAdapterCycle", kCycleMs);
    while (!m_bStop)
    {
        m_pWakeWorker->Wait(dwCycleMs);
        // Checked again after the wait so that a stop raised during it skips RunCycle.
        if (m_bStop)
            break;
        RunCycle();
    }
}

void CTovAdapterMpiOverComPort::RunCycle()
{
    if (!m_pBone)
        return;
    // Three or more bone errors cancel the queued sends, mark every line bad and reset the count,
    // so this repeats only after three new errors.
    if (m_pBone->GetErrorCount() > 2)
    {
        CancelSendJobsFromSendList();
        SetAllLinesBad(tov::TOV_E_TIMEOUT_CONNECT);
        m_pBone->ClearErrorCount();
    }
    // The wish is restated each cycle; StopAdapter clears m_bKeepConnected, which drives the bone
    // towards disconnect.
    if (m_bKeepConnected)
        m_pBone->WantConnected();
    else
        m_pBone->WantDisconnected();
    m_Lines.RunStateMachines();
    if (m_pBone->IsConnected())
    {
        // At most one buffer per cycle goes to the bone, and only while connected; otherwise it
        // stays queued.
        if (TovDataBufferPtr buffer = m_SendList.RemoveSendBuffer())
        {
            LogMessage('X', kClass, "Zyklus", this,
                       "Get DataBuffer %p from SendList, give it to the Bone SendDM()",
                       static_cast<void*>(buffer.get()));
            m_pBone->SendDM(std::move(buffer));
        }
    }
    m_pBone->RunStateMachine();
}

// Bypasses the send list and the connection check; without a bone the buffer goes back to the
// pool.
void CTovAdapterMpiOverComPort::SendDirect(TovDataBufferPtr buffer)
{
    if (m_pBone)
        m_pBone->SendDM(std::move(buffer));
    else
        ReturnDataBuffer(std::move(buffer));
}

void CTovAdapterMpiOverComPort::DispatchLineTelegram(TovDataBufferPtr telegram)
{
    // For example, a 4-byte telegram is returned to the pool, and a 5-byte one goes to the line
    // found for its byte 2, if any.
    if (!telegram || static_cast<std::size_t>(telegram->GetLength()) < kMinLineTelegram)
    {
        ReturnDataBuffer(std::move(telegram));
        return;
    }
    const std::shared_ptr<CTovMpiLineBase> line =
        m_Lines.FindLine(telegram->GetData()[kDestinationSap]);
    if (!line)
    {
        ReturnDataBuffer(std::move(telegram));
        return;
    }
    // Without a server, the line is called without any lock.
    if (m_pServer == nullptr)
    {
        line->OnMsgReceived(std::move(telegram));
        return;
    }
    // Polls TryEnterServerLock instead of blocking, so a stop request is noticed; when stopping,
    // the telegram is returned to the pool.
    while (!m_pServer->TryEnterServerLock())
    {
        if (m_bStop)
        {
            ReturnDataBuffer(std::move(telegram));
            return;
        }
        platform::Clock().SleepMs(kServerLockRetryMs);
    }
    line->OnMsgReceived(std::move(telegram));
    m_pServer->LeaveServerLock();
}

void CTovAdapterMpiOverComPort::StopAdapter()
{
    std::lock_guard lock(m_StopLock);
    m_bKeepConnected = false;
    if (!m_Worker.joinable())
        return;
    const std::uint32_t dwPollMs =
        platform::Timeout("TovMpiAdapterDisconnectPoll", kDisconnectPollMs);
    const std::uint32_t dwWaitMs = platform::Timeout("TovMpiAdapterDisconnect", kDisconnectWaitMs);
    // With the defaults of 50 ms and 5000 ms this sleeps at most 100 times, then ends the worker
    // whether or not the bone has disconnected.
    for (std::uint32_t dwWaited = 0; !m_pBone->IsDisconnected() && dwWaited < dwWaitMs;
         dwWaited += dwPollMs)
        platform::Clock().SleepMs(dwPollMs);
    DeleteThread();
}

void CTovAdapterMpiOverComPort::DeleteThread()
{
    m_bStop = true;
    m_pWakeWorker->Set();
    // A timeout is only logged; the join below still waits.
    if (!m_ThreadEnded.Wait(platform::Timeout("TovMpiWorkerStop", kThreadStopMs)))
        LogMessage('E', kClass, "DeleteThread", this, "normal thread termine failed");
    // A thread cannot be ended from outside here; the worker never blocks
    // for longer than one step, so it is waited for.
    m_Worker.join();
}
