// Stopping the worker thread, also while it is held inside a library call.

#include "cpubench/core/WorkerThread.h"
#include "cpubench/core/tests/FakeTovcomLibrary.h"
#include "platform/Clock.h"
#include "platform/tests/ProcessWait.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace cpubench;
using namespace cpubench::test;

namespace
{
// The counter is atomic because the worker thread calls Report while the test thread reads it.
class CCountingSink : public IWorkerReportSink
{
public:
    void Report(SWorkerReport&) override { ++m_nReports; }
    void ShowError(const std::string&) override {}
    std::atomic<int> m_nReports{0};
};

using platform::test::WaitUntil;
constexpr std::chrono::seconds kWaitLimit{10};
} // namespace

TEST(WorkerStop, RunningWorkerEndsAndClosesItsSession)
{
    // A short cycle time, so more than twenty SZL reads pile up quickly while the thread runs.
    platform::CTimeouts::Instance().Set("WorkerCycle", 10);
    CFakeTovcomLibrary library;
    auto sink = std::make_shared<CCountingSink>();
    auto worker = CWorkerThread::Create(sink, std::make_shared<CJobBoard>());
    auto connection = std::make_unique<CPlcConnection>(SConnectionParameters{}, library);
    ASSERT_TRUE(worker->SetConnection(connection));
    worker->Start();
    EXPECT_TRUE(WaitUntil([&] { return library.CountOf(ETovCall::SZLRead) > 20; }, kWaitLimit));
    worker->Stop();
    // Exactly one ServerClose: Stop closes the session that the running thread opened.
    EXPECT_EQ(library.CountOf(ETovCall::ServerClose), 1u);
    auto late = std::make_unique<CPlcConnection>(SConnectionParameters{}, library);
    // After Stop the worker refuses any new connection.
    EXPECT_FALSE(worker->SetConnection(late));
    EXPECT_NE(late, nullptr); // the caller keeps it
    platform::CTimeouts::Instance().Reset();
}

TEST(WorkerStop, WorkerHeldInACallIsLeftToFreeItself)
{
    // Limits how long Stop waits for the thread before it returns.
    platform::CTimeouts::Instance().Set("WorkerStop", 50);
    CFakeTovcomLibrary library;
    // The thread's first ServerOpen blocks until Release, so Stop is called while the thread is
    // inside the library.
    library.HoldNext(ETovCall::ServerOpen);
    auto sink = std::make_shared<CCountingSink>();
    auto worker = CWorkerThread::Create(sink, std::make_shared<CJobBoard>());
    auto connection = std::make_unique<CPlcConnection>(SConnectionParameters{}, library);
    ASSERT_TRUE(worker->SetConnection(connection));
    worker->Start();
    ASSERT_TRUE(library.WaitUntilHeld());

    const auto start = std::chrono::steady_clock::now();
    worker->Stop();
    // Stop returns within its bound even though the thread is still held.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    const std::weak_ptr<CWorkerThread> watch = worker;
    worker.reset();
    // The thread still holds a reference to the worker, so dropping the test's pointer does not
    // destroy it.
    EXPECT_FALSE(watch.expired()); // still inside the call
    library.Release();
    // Once released, the thread finishes its call and drops the last reference.
    EXPECT_TRUE(WaitUntil([&] { return watch.expired(); }, kWaitLimit));
    EXPECT_EQ(sink->m_nReports, 0); // nothing reported after the stop
    EXPECT_EQ(library.CountOf(ETovCall::ServerClose), 1u);
    platform::CTimeouts::Instance().Reset();
}
