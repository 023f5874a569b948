// Feeds arbitrary bytes to the line telegram checks, then to a connected MPI
// line as telegrams from the PLC: nothing may crash or leak a buffer.
#include "comserver/serial/TovMpiLine.h"
#include "platform/Event.h"

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace
{
class CNullAdapter : public ITovMpiLineAdapter
{
public:
    explicit CNullAdapter(CTovDataBuffers& pool) : m_Pool(pool) {}
    bool AddSendBuffer(TovDataBufferPtr buffer) override
    {
        m_Pool.ReturnDataBuffer(std::move(buffer));
        return true;
    }
    void SendDirect(TovDataBufferPtr buffer) override
    {
        m_Pool.ReturnDataBuffer(std::move(buffer));
    }
    bool IsSessionConnected() const override { return true; }
    std::int32_t GetFailedConnectCount() const override { return 0; }
    void RemoveAllSendBuffersFromThisLine(const void*) override {}
    std::shared_ptr<platform::CEvent> GetWorkerWake() override { return m_pWake; }

private:
    CTovDataBuffers& m_Pool;
    const std::shared_ptr<platform::CEvent> m_pWake = std::make_shared<platform::CEvent>();
};

// The caller's thread of Connect, started once: a thread per input would cost
// more than the input itself.
class CCallerThread
{
public:
    CCallerThread() : m_Thread([this] { Run(); }) { m_Thread.detach(); }
    void Call(std::function<void()> call)
    {
        std::unique_lock lock(m_Lock);
        m_Call = std::move(call);
        m_Changed.notify_all();
    }
    void WaitDone()
    {
        std::unique_lock lock(m_Lock);
        m_Changed.wait(lock, [this] { return !m_Call; });
    }

private:
    void Run()
    {
        std::unique_lock lock(m_Lock);
        for (;;)
        {
            m_Changed.wait(lock, [this] { return static_cast<bool>(m_Call); });
            lock.unlock();
            m_Call();
            lock.lock();
            m_Call = nullptr;
            m_Changed.notify_all();
        }
    }

    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::function<void()> m_Call;
    std::thread m_Thread;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tovmpiline::SHeader header;
    if (tovmpiline::ParseHeader({data, size}, header) && size < tovmpiline::kHeaderLength)
        std::abort();
    std::uint16_t uPduSize = 0;
    if (tovmpiline::CheckPduSizeAnswer({data, size}, data[0], uPduSize) == tov::TOV_OK && size < 26)
        std::abort();

    // The input as a run of telegrams, each preceded by its length byte.
    // One pool for all inputs: its large buffers are filled when made.
    static const auto pool = std::make_shared<CTovDataBuffers>();
    CNullAdapter adapter(*pool);
    CTovHandles handles;
    CTovMpiSendList sendList(*pool);
    CTovMpiLines lines(sendList);
    auto line = CreateMpiLine(lines, handles, adapter, pool, nullptr, "Fuzz", 2);
    // Connected at once: no CT, no negotiation, the CC confirms.
    line->SetSendCTAfterCR(false);
    line->SetNegotiatePDUSize(false);
    // Never destroyed: its detached thread waits on it until the process
    // ends, and destroying a condition variable with a waiter hangs the exit.
    static CCallerThread& caller = *new CCallerThread;
    caller.Call([&] { line->Connect(); });
    while (!line->HasWaitingCaller())
        std::this_thread::yield();
    line->RunStateMachine();
    if (line->GetState() != eLineWaitForRecvCC)
        std::abort();
    const std::uint8_t cc[] = {0x00, 0x0C, line->GetLocalSap(), 0x14, tovmpiline::kCC};
    TovDataBufferPtr confirm = pool->RequestDataBuffer(nullptr);
    confirm->Append(cc, sizeof cc);
    line->OnMsgReceived(std::move(confirm));
    caller.WaitDone();
    for (std::size_t offset = 0; offset < size;)
    {
        const std::size_t length = std::min<std::size_t>(data[offset], size - offset - 1);
        ++offset;
        line->RunStateMachine();
        if (length >= tovmpiline::kHeaderLength)
        {
            TovDataBufferPtr telegram = pool->RequestDataBuffer(nullptr);
            telegram->Append(data + offset, static_cast<std::uint32_t>(length));
            line->OnMsgReceived(std::move(telegram));
        }
        offset += length;
    }
    TovDataBufferPtr message;
    while (line->GetLineState() == TovLineConnected &&
           line->ReceiveUserData(0, message) == tov::TOV_OK && message)
        pool->ReturnDataBuffer(std::move(message));
    lines.DeleteAll();
    line.reset();
    if (pool->GetOutstandingCount() != 0)
        std::abort();
    return 0;
}
