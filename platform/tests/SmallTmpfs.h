#pragma once
// Test support: a small tmpfs of a test's own, to run saves into a full
// file system (flags such as MS_NOSYMFOLLOW add to nosuid and nodev).

#include "platform/tests/TestMount.h"

namespace platform::test
{
class CSmallTmpfs : public CTestMount
{
public:
    explicit CSmallTmpfs(std::filesystem::path folder, std::size_t bytes = 64 * 1024,
                         unsigned long flags = 0)
        : CTestMount(std::move(folder), "tmpfs", "size=" + std::to_string(bytes) + ",mode=0755",
                     MS_NOSUID | MS_NODEV | flags)
    {
    }
};
} // namespace platform::test
