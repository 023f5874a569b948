#pragma once
// The Windows priority classes a server may ask for, mapped to Linux: normal
// is nice 0 under SCHED_OTHER, high is nice -10, real-time is SCHED_RR
// priority 10 (threads started later inherit it).

namespace platform
{
enum class EProcessPriority
{
    Normal,
    High,
    Realtime,
};

// "NORMAL_PRIORITY_CLASS", "HIGH_PRIORITY_CLASS" or "REALTIME_PRIORITY_CLASS".
const char* PriorityClassName(EProcessPriority ePriority);

// 0, or the errno with which Linux refused (EPERM or EACCES without the right).
int SetProcessPriority(EProcessPriority ePriority);
} // namespace platform
