// The shared library as the editor uses it: loaded by path, bound by name.

#include "tagparse/Tagparse.h"

#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
class TagparseLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // RTLD_NOW resolves every symbol when the library loads, so a missing dependency fails
        // here; RTLD_LOCAL keeps the library's symbols out of the global scope, so they can be
        // reached only through this handle.
        m_hLibrary = dlopen(TAGPARSE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        // A failed assert ends SetUp, and TearDown then sees the handle still null.
        ASSERT_NE(m_hLibrary, nullptr) << dlerror();
    }
    void TearDown() override
    {
        if (m_hLibrary != nullptr)
            dlclose(m_hLibrary);
    }

    template <typename T> T Bind(const char* pszName)
    {
        // dlsym gives null for a name the library does not export; every test checks the pointers
        // before it calls them.
        return reinterpret_cast<T>(dlsym(m_hLibrary, pszName));
    }

    void* m_hLibrary = nullptr;
};
} // namespace

TEST_F(TagparseLibrary, AddressAndNameChecks)
{
    const auto pfnSource = Bind<PFN_ParserIsValidSource>("ParserIsValidSource");
    const auto pfnTagName = Bind<PFN_ParserIsValidName>("ParserIsValidTagName");
    const auto pfnNodeName = Bind<PFN_ParserIsValidName>("ParserIsValidNodeName");
    ASSERT_TRUE(pfnSource && pfnTagName && pfnNodeName);
    // The alias exports the node-name entry at the same address as the tag-name entry.
    EXPECT_EQ(pfnTagName, pfnNodeName);

    EXPECT_EQ(pfnSource("MB10", 0, 1), 0);
    // Network kind 3, Read/Write over TCP, refuses this address, while the validation tests accept
    // it with MPI.
    EXPECT_EQ(pfnSource("MW0,2049", 3, 1), 2);
    EXPECT_EQ(pfnSource("MB10", 5, 1), 1);
    // The empty text is reported even though kind 9 is out of range.
    EXPECT_EQ(pfnSource("", 9, 1), 3);
    EXPECT_EQ(pfnTagName("Tag/1"), 2);
    // One character more than MaxNameLength.
    EXPECT_EQ(pfnNodeName(std::string(33, 'x').c_str()), 1);
    EXPECT_EQ(pfnNodeName(nullptr), 3);
}

TEST_F(TagparseLibrary, Utc2LocalTimeWritesAllEightFields)
{
    const auto pfnConvert = Bind<PFN_Utc2LocalTime>("Utc2LocalTime");
    ASSERT_NE(pfnConvert, nullptr);
    const char* pszOld = std::getenv("TZ");
    const std::string szOld = pszOld ? pszOld : "";
    // POSIX zone one hour east of UTC with no daylight saving, so 12:00 UTC becomes 13:00.
    setenv("TZ", "UTC-1", 1);

    uint16_t wYear = 2024, wMonth = 1, wDay = 15, wDayOfWeek = 9, wHour = 12, wMinute = 0,
             wSecond = 0, wMs = 0;
    // The day of week 9 is ignored on input; 2024-01-15 comes back as 1, a Monday.
    EXPECT_NE(pfnConvert(&wYear, &wMonth, &wDay, &wDayOfWeek, &wHour, &wMinute, &wSecond, &wMs), 0);
    EXPECT_EQ(std::to_string(wYear) + "-" + std::to_string(wMonth) + "-" + std::to_string(wDay) +
                  " " + std::to_string(wDayOfWeek) + " " + std::to_string(wHour) + ":" +
                  std::to_string(wMinute) + ":" + std::to_string(wSecond) + "." +
                  std::to_string(wMs),
              "2024-1-15 1 13:0:0.0");

    wMonth = 13;
    EXPECT_EQ(pfnConvert(&wYear, &wMonth, &wDay, &wDayOfWeek, &wHour, &wMinute, &wSecond, &wMs), 0);
    wMonth = 1;
    // Neither refused call writes anything: the hour is still the 13 from the first conversion,
    // although the null is in the fourth argument.
    EXPECT_EQ(pfnConvert(&wYear, &wMonth, &wDay, nullptr, &wHour, &wMinute, &wSecond, &wMs), 0);
    EXPECT_EQ(wHour, 13);

    if (pszOld)
        setenv("TZ", szOld.c_str(), 1);
    else
        unsetenv("TZ");
    // The library calls tzset itself, but code run after this test also needs to see the restored
    // zone.
    tzset();
}

// The service commands through systemd, with a stand-in systemctl that records
// its calls; only the answers that need no waiting are asked for here.
TEST_F(TagparseLibrary, ServiceCommandsThroughSystemctl)
{
    const auto pfnStop = Bind<PFN_CmdServiceEx>("CmdStopServiceEx");
    const auto pfnStart = Bind<PFN_CmdServiceEx>("CmdStartServiceEx");
    ASSERT_TRUE(pfnStop && pfnStart);

    platform::test::CTestFolder folder("tagparse");
    const std::filesystem::path script = folder.Path() / "systemctl";
    // The script appends its arguments to the calls file. For show it prints LoadState=not-found,
    // or LoadState=loaded with the ActiveState read from the active file when that file exists.
    std::ofstream(script) << "#!/bin/sh\n"
                             "echo \"$*\" >> \"$FAKE_DIR/calls\"\n"
                             "if [ \"$1\" = show ]; then\n"
                             "  if [ -f \"$FAKE_DIR/active\" ]; then echo LoadState=loaded;\n"
                             "    echo ActiveState=$(cat \"$FAKE_DIR/active\");\n"
                             "  else echo LoadState=not-found; fi\n"
                             "fi\n";
    // The script must be executable to be run as systemctl.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    setenv("FAKE_DIR", folder.Path().c_str(), 1);
    setenv("RUVI_SYSTEMD_UNIT_DIR", folder.Path().c_str(), 1);
    // RUVI_SYSTEMCTL selects the script; pointing it at a missing file later yields the no-manager
    // codes.
    setenv("RUVI_SYSTEMCTL", script.c_str(), 1);
    const auto takeCalls = [&folder]()
    {
        const std::string szCalls = platform::test::ReadFile(folder.Path() / "calls");
        std::filesystem::remove(folder.Path() / "calls");
        return szCalls;
    };

    // With no active file the unit is not found, so each command makes one show call and returns
    // its no-service code.
    EXPECT_EQ(pfnStop(), 5);
    EXPECT_EQ(pfnStart(), 6);
    EXPECT_EQ(takeCalls(), "show --property=LoadState,ActiveState -- RuviOpcServer.service\n"
                           "show --property=LoadState,ActiveState -- RuviOpcServer.service\n");

    std::ofstream(folder.Path() / "active") << "active\n";
    EXPECT_EQ(pfnStart(), 1);
    EXPECT_EQ(takeCalls().find("start"), std::string::npos);

    std::ofstream(folder.Path() / "active") << "inactive\n";
    // The inactive unit makes Stop return 4 with no stop call reaching the script.
    EXPECT_EQ(pfnStop(), 4);
    EXPECT_EQ(takeCalls().find("stop"), std::string::npos);

    setenv("RUVI_SYSTEMCTL", (folder.Path() / "missing").c_str(), 1);
    EXPECT_EQ(pfnStop(), 6);
    EXPECT_EQ(pfnStart(), 7);

    unsetenv("RUVI_SYSTEMCTL");
    unsetenv("RUVI_SYSTEMD_UNIT_DIR");
    unsetenv("FAKE_DIR");
}

TEST_F(TagparseLibrary, ExportsNothingElse)
{
    // Internal C++ symbols, looked up by their mangled names, must not be visible through the
    // handle.
    EXPECT_EQ(dlsym(m_hLibrary, "_ZN8tagparse11CheckSourceEPKcii"), nullptr);
    EXPECT_EQ(dlsym(m_hLibrary, "_ZN9CS7Parser5ParseEPKcj13S7ItemRuleSet7PLCType"), nullptr);
}
