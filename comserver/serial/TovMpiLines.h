#pragma once
// The seam between an MPI adapter and its lines. ITovMpiLineAdapter is what a
// line uses of its adapter; CTovMpiLineBase is what the adapter's worker
// uses of a line; CTovMpiLines is the adapter's list of lines, which picks
// each line's local SAP and finds the line of a received telegram by it.

#include "common/TovResult.h"
#include "comserver/core/TovLineBase.h"
#include "comserver/serial/TovMpiSendList.h"
#include "platform/Event.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What an MPI line needs of its adapter. Everything but the pool is for the
// adapter's worker thread, on which the line's state machine runs while the
// adapter lives; the pool and the worker's wake-up are handed to the line
// when it is made.
class ITovMpiLineAdapter
{
public:
    // Queues a telegram for the session; false when the send list refused
    // it (the buffer is back in the pool then).
    virtual bool AddSendBuffer(TovDataBufferPtr buffer) = 0;
    // Hands a telegram to the session at once, ahead of the queued ones (an
    // acknowledgement); a session that does not stand returns it to the pool.
    virtual void SendDirect(TovDataBufferPtr buffer) = 0;
    virtual bool IsSessionConnected() const = 0;
    // Failed initialisations of the session since it last stood.
    virtual std::int32_t GetFailedConnectCount() const = 0;
    // Drops every queued telegram the line owns.
    virtual void RemoveAllSendBuffersFromThisLine(const void* pLine) = 0;
    // Set by a line's caller when a command waits for the worker, so that
    // the worker steps the line at once; shared, as a caller may still hold
    // the line when its adapter is gone.
    virtual std::shared_ptr<platform::CEvent> GetWorkerWake() = 0;

protected:
    ~ITovMpiLineAdapter() = default;
};

// What the adapter's worker and its line list use of an MPI line.
class CTovMpiLineBase : public CTovLineBase
{
public:
    virtual std::uint8_t GetLocalSap() const = 0;
    virtual std::int32_t GetPlcAddress() const = 0;
    virtual const std::string& GetName() const = 0;

    // The worker side; the adapter's worker thread only.
    // One step without a telegram, every cycle.
    virtual void RunStateMachine() = 0;
    // One step with a received telegram addressed to the line's local SAP;
    // the line returns it to the pool or keeps it as user data.
    virtual void OnMsgReceived(TovDataBufferPtr telegram) = 0;
    // The session is lost or failing: the line goes to state 0 with the code.
    virtual void SetLineBad(TovResult dwError) = 0;

protected:
    explicit CTovMpiLineBase(const std::shared_ptr<CTovClient>& owner) : CTovLineBase(owner) {}
};

class CTovMpiLines
{
public:
    static constexpr std::int32_t kAllPlcs = -1;
    static constexpr std::uint8_t kFirstLocalSap = 5;
    static constexpr std::uint8_t kLastLocalSap = 255;
    // Makes the line with the given local SAP; null when it is not valid.
    using LineFactory = std::function<std::shared_ptr<CTovMpiLineBase>(std::uint8_t ucLocalSap)>;

    // A deleted line's queued telegrams go back to the pool.
    explicit CTovMpiLines(CTovMpiSendList& sendList) : m_SendList(sendList) {}
    ~CTovMpiLines() { DeleteAll(); }
    CTovMpiLines(const CTovMpiLines&) = delete;
    CTovMpiLines& operator=(const CTovMpiLines&) = delete;

    // A new line with the lowest local SAP from 5 to 255 that no line of the
    // list uses; null when none is free or the line is not valid.
    std::shared_ptr<CTovMpiLineBase> CreateLine(const LineFactory& makeLine);
    void DeleteLine(const std::shared_ptr<CTovLineBase>& line);
    void DeleteAllLinesFromThisClient(const std::shared_ptr<CTovClient>& client);
    void DeleteAll();
    std::shared_ptr<CTovMpiLineBase> FindLine(std::uint8_t ucLocalSap) const;
    std::shared_ptr<CTovLineBase> GetLineOfClient(const std::shared_ptr<CTovClient>& client) const;
    std::size_t GetCount() const;

    // The worker side.
    void RunStateMachines();
    // Every line to the PLC (or every line, kAllPlcs) ends with the code.
    void SetAllLinesBad(std::int32_t lPlcAddress, TovResult dwError);

private:
    // Takes the line out of service; the caller holds the list's lock.
    void Retire(const std::shared_ptr<CTovMpiLineBase>& line);

    CTovMpiSendList& m_SendList;
    // Also keeps the worker's steps and a session loss on the COM-port
    // thread from running a line's state machine at the same time.
    mutable std::mutex m_Lock;
    std::vector<std::shared_ptr<CTovMpiLineBase>> m_Lines;
};
