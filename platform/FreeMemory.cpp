#include "platform/FreeMemory.h"

#include <malloc.h>

// Under a sanitizer the memory is the sanitizer's allocator's, not the C
// library's: trimming the library's arenas there races with exiting threads
// and gives nothing back.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RUVI_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RUVI_OWN_ALLOCATOR 1
#endif
#endif

namespace platform
{
void ReturnFreeMemory()
{
#ifndef RUVI_OWN_ALLOCATOR
    ::malloc_trim(0);
#endif
}
} // namespace platform
