#pragma once
// The adapter of a serial MPI adapter on a COM port. It owns the session to
// the adapter (which owns the 3964R link), the pool, the send list and the
// line list, and a worker thread that drives the session and the lines'
// state machines every cycle (10 ms). Clients share it by COM port name.

#include "comserver/core/TovAdapters.h"
#include "comserver/serial/TovBone.h"
#include "comserver/serial/TovMpiLines.h"
#include "comserver/serial/TovMpiSendList.h"
#include "platform/Event.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CTovServer;

class CTovAdapterMpiOverComPort : public CTovAdapterBase,
                                  public ITovBoneAdapter,
                                  public ITovMpiLineAdapter
{
public:
    struct SParameters
    {
        std::string strName;
        std::string strDescription;
        std::string strComName;
        std::int32_t lComBaudrate = 0;
        std::int32_t lBusBaudrate = 0;
        std::int32_t iPGAddress = 0;
        std::int32_t iHighestMpiSlaveNo = 0;
    };

    static bool IsValidComBaudrate(std::int32_t lBaudrate);
    static bool IsValidBusBaudrate(std::int32_t lBaudrate);
    static bool IsValidHighestMpiSlaveNo(std::int32_t iHighest);

    // Registers the adapter (type 1) with the client as its first owner and
    // opens the session on the COM port; an adapter that reports itself
    // invalid is to be deleted. The worker is not started here. pServer
    // (null in tests) gives the lock under which received telegrams reach
    // their lines.
    static std::shared_ptr<CTovAdapterMpiOverComPort>
    Create(CTovHandles& handles, const std::shared_ptr<CTovClient>& client,
           const SParameters& parameters, CTovServer* pServer,
           const CTovBone::LinkFactory& makeLink = CTovBone::Make3964RLink());
    ~CTovAdapterMpiOverComPort() override;

    // Starts the worker thread; false when it could not be started.
    bool CreateThread();
    // Lets the session close (the exit telegram), waiting up to 5 s, then
    // stops the worker. Runs without the server lock.
    void StopAdapter() override;
    // One cycle of the worker without its pause; the thread's loop, and
    // tests that drive the adapter step by step.
    void RunCycle();
    // Every queued line telegram goes back to the pool.
    void CancelSendJobsFromSendList() { m_SendList.CancelAll(); }

    std::string GetComName() const;
    const std::string& GetName() const { return m_Parameters.strName; }
    const std::string& GetDescription() const { return m_Parameters.strDescription; }
    // The session; null only in an adapter that is not valid.
    CTovBone* GetBone() const { return m_pBone.get(); }
    CTovMpiLines& GetLines() { return m_Lines; }
    // The pool that the adapter's lines keep for their RPC side.
    const std::shared_ptr<CTovDataBuffers>& GetSharedPool() const { return Pool(); }
    CTovMpiSendList& GetSendList() { return m_SendList; }
    bool IsWorkerRunning() const { return m_Worker.joinable(); }

    // CTovAdapterBase
    std::shared_ptr<CTovLineBase>
    GetLineOfClient(const std::shared_ptr<CTovClient>& client) const override
    {
        return m_Lines.GetLineOfClient(client);
    }
    void DeleteLine(const std::shared_ptr<CTovLineBase>& line) override
    {
        m_Lines.DeleteLine(line);
    }
    std::int32_t GetAdapterType() const override { return kTypeMpiOverComPort; }
    std::string GetAdapterName() const override { return GetComName(); }
    void DeleteAllLinesFromThisClient(const std::shared_ptr<CTovClient>& client) override
    {
        m_Lines.DeleteAllLinesFromThisClient(client);
    }

    // ITovBoneAdapter
    CTovDataBuffers& GetPool() override { return *Pool(); }
    void DispatchLineTelegram(TovDataBufferPtr telegram) override;
    void SetAllLinesBad(TovResult dwError) override
    {
        m_Lines.SetAllLinesBad(CTovMpiLines::kAllPlcs, dwError);
    }
    void WakeWorker() override { m_pWakeWorker->Set(); }

    // ITovMpiLineAdapter
    bool AddSendBuffer(TovDataBufferPtr buffer) override
    {
        const bool bAdded = m_SendList.AddSendBuffer(std::move(buffer));
        if (bAdded)
            WakeWorker();
        return bAdded;
    }
    void SendDirect(TovDataBufferPtr buffer) override;
    bool IsSessionConnected() const override { return m_pBone && m_pBone->IsConnected(); }
    std::int32_t GetFailedConnectCount() const override
    {
        return m_pBone ? m_pBone->GetFailedConnectCount() : 0;
    }
    void RemoveAllSendBuffersFromThisLine(const void* pLine) override
    {
        m_SendList.RemoveAllSendBuffersFromThisLine(pLine);
    }
    std::shared_ptr<platform::CEvent> GetWorkerWake() override { return m_pWakeWorker; }

    // Use Create; public only for std::make_shared.
    CTovAdapterMpiOverComPort(const SParameters& parameters, CTovServer* pServer);

protected:
    // The adapter is gone for clients: its lines are deleted (waking their
    // callers), the send list refuses telegrams and the worker is told to end.
    void OnDeleted(std::int32_t lHandle) override;

private:
    void WorkerThread();
    void Zyklus();
    void DeleteThread();

    const SParameters m_Parameters;
    CTovServer* const m_pServer;
    CTovMpiSendList m_SendList;
    CTovMpiLines m_Lines;
    std::unique_ptr<CTovBone> m_pBone;
    std::atomic<bool> m_bKeepConnected{true};
    std::atomic<bool> m_bStop{false};
    // The worker's cycle wait ends early for a stop, a queued or a received
    // telegram and a line's command; its periodic work keeps the cycle.
    const std::shared_ptr<platform::CEvent> m_pWakeWorker =
        std::make_shared<platform::CEvent>(false, false);
    platform::CEvent m_ThreadEnded{false, false};
    // Two clients may give up the adapter at once: one of them stops it.
    std::mutex m_StopLock;
    std::thread m_Worker;
};
