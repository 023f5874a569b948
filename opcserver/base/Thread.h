#pragma once
// CThread: a thread that is created suspended and runs the object's Run once
// it is resumed. A derived class stops its Run and calls Wait before it is
// destroyed.

#include <thread>

namespace tagserver
{
class CThread
{
public:
    CThread() = default;
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts Run; 0, or the system's error number. A running thread stays as it is.
    int Resume();
    // Waits without limit until Run has returned; at once when it never ran.
    void Wait();
    bool IsStarted() const { return m_Thread.joinable(); }

protected:
    virtual void Run() = 0;
    // Raises the started thread to the time-critical priority; 0 or errno.
    int SetTimeCriticalPriority();

private:
    std::thread m_Thread;
};
} // namespace tagserver
