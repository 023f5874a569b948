/*
 * Sets the scheduling of the whole process for one of three priority classes and names each class
 * with its Windows constant. Normal and Realtime change the policy; High changes only the nice
 * value.
 */
#include "platform/ProcessPriority.h"

#include <cerrno>
#include <sched.h>
#include <sys/resource.h>

namespace platform
{
namespace
{
constexpr int kHighNice = -10;
constexpr int kRealtimePriority = 10;
} // namespace

const char* PriorityClassName(EProcessPriority ePriority)
{
    switch (ePriority)
    {
    case EProcessPriority::Normal:
        return "NORMAL_PRIORITY_CLASS";
    case EProcessPriority::Realtime:
        return "REALTIME_PRIORITY_CLASS";
    case EProcessPriority::High:
        break;
    }
    // High, and any value outside the enum, ends here.
    return "HIGH_PRIORITY_CLASS";
}

int SetProcessPriority(EProcessPriority ePriority)
{
    int rc = 0;
    sched_param param{};
    switch (ePriority)
    {
    case EProcessPriority::Normal:
        // The zeroed param gives the priority 0 that SCHED_OTHER takes. Nice is reset only after
        // this succeeds.
        rc = ::sched_setscheduler(0, SCHED_OTHER, &param);
        if (rc == 0)
            rc = ::setpriority(PRIO_PROCESS, 0, 0);
        break;
    case EProcessPriority::High:
        rc = ::setpriority(PRIO_PROCESS, 0, kHighNice);
        break;
    case EProcessPriority::Realtime:
        param.sched_priority = kRealtimePriority;
        rc = ::sched_setscheduler(0, SCHED_RR, &param);
        break;
    }
    // errno is read straight after the failing call.
    return rc == 0 ? 0 : errno;
}
} // namespace platform
