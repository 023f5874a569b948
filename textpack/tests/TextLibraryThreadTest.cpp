// Lookups run on any thread once the library is initialised.

#include "textpack/TextLibrary.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace textpack;

namespace
{
std::uint16_t GermanLocale()
{
    return 0x407;
}
} // namespace

// After Init, four threads each run 500 rounds of three lookups. Each thread counts its mismatches
// in its own slot of failures, so no counter is shared, and every slot must end at zero.
TEST(TextLibraryThreads, ConcurrentLookupsAgree)
{
    CTextLibrary library(GermanLocale);
    ASSERT_TRUE(library.Init("/proc/self/exe"));
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&library, &failures, t]
            {
                for (int n = 0; n < 500; ++n)
                {
                    failures[t] += library.LoadText(199, 0, 0) != "Laufzeitfehler";
                    failures[t] += library.LoadText(199, 9, 1) != "Runtime error";
                    failures[t] += library.LoadText(301, 16, 1) != "Text 301 not found";
                }
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}
