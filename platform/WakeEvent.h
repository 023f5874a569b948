#pragma once
// An event that a poll can wait for beside a device: another thread sets it
// to end a wait whose work has arrived, the waiting thread clears it once it
// looks at that work.

namespace platform
{
class CWakeEvent
{
public:
    CWakeEvent();
    ~CWakeEvent();
    CWakeEvent(const CWakeEvent&) = delete;
    CWakeEvent& operator=(const CWakeEvent&) = delete;

    void Set();
    void Clear();
    // Readable while the event is set; -1 when none could be made (waits
    // then end by their time-outs only).
    int Fd() const { return m_Fd; }

private:
    int m_Fd;
};
} // namespace platform
