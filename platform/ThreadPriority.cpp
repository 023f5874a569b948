/*
 * Sets SCHED_RR at kTimeCriticalPriority on the thread's native handle, answering
 * pthread_setschedparam's error number or 0.
 */
#include "platform/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>

namespace platform
{
int SetTimeCriticalPriority(std::thread& thread)
{
    sched_param param{};
    param.sched_priority = kTimeCriticalPriority;
    return ::pthread_setschedparam(thread.native_handle(), SCHED_RR, &param);
}
} // namespace platform
