#pragma once
// Thread priorities of the services. "Time critical" is the real-time
// round-robin policy (SCHED_RR) at kTimeCriticalPriority: above every normal
// thread and below the kernel's interrupt threads (priority 50), which must
// still serve the serial port that a time-critical thread waits on.

#include <thread>

namespace platform
{
constexpr int kTimeCriticalPriority = 40;

// Gives the thread the time-critical priority; 0 or errno (EPERM without the
// privilege, CAP_SYS_NICE or a real-time limit).
int SetTimeCriticalPriority(std::thread& thread);
} // namespace platform
