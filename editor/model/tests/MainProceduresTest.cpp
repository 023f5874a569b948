/*
 * Checks the address validation, IP class check and delete confirmation helpers against tables of
 * inputs and expected answers. CheckIPAddressClass and ConfirmDelete work with the notifier of the
 * fake windows, and the tests read its questions and calls.
 */
#include "editor/model/MainProcedures.h"
#include "editor/model/ProgramState.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/tests/FakeWindows.h"

#include <gtest/gtest.h>

namespace editor
{
namespace
{
TEST(MainProcedures, IsValidIPAddress)
{
    const struct
    {
        const char* address;
        bool allowZero;
        bool valid;
    } cases[] = {
        {"0.0.0.0", true, true},
        {"0.0.0.0", false, false},
        {"192.168.0.1", false, true},
        {"192.168.0.256", false, false},
        {"1.2.3", true, false},
        {"1.2.3.4.5", true, false},
        {"   ", true, false},
        {"", true, false},
        {"a.b.c.d", true, true},
        {"a.b.c.d", false, false},
        {" 10.1x.2.3", false, true},
        {"10.-1.2.3", false, false},
        {"1.2.3.99999999999", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidIPAddress(c.address, c.allowZero), c.valid)
            << c.address << " zero " << c.allowZero;
}

TEST(MainProcedures, IsValidRemoteHost)
{
    const struct
    {
        const char* address;
        bool valid;
    } cases[] = {
        {"192.168.0.10", true},     {"0.0.0.1", true},         {"224.0.0.1", true},
        {"300.1.1.1", false},       {"1.2.3.256", false},      {"plc-3.plant_a.local", true},
        {"PLC7", true},             {"1.2.3", true},           {"not an address", false},
        {" 10.0.0.1", false},       {"10.0.0.1;x", false},     {"plc/1", false},
        {"", false},
    };
    // Names of letters, digits, hyphens, underscores and dots pass, so 1.2.3 counts as a name;
    // four numeric parts must stay within 0..255; blanks, semicolons, slashes and empty text fail.
    for (const auto& c : cases)
        EXPECT_EQ(IsValidRemoteHost(c.address), c.valid) << c.address;
}

TEST(MainProcedures, CheckIPAddressClass)
{
    test::CFakeWindows windows;
    const std::string multicast = "The IP address may not be a broadcast or a mulitcast address : ";
    const std::string loopback = "The IP address may not be a loopback address : ";
    const struct
    {
        const char* address;
        bool passes;
        std::string message;
    } cases[] = {
        {"224.0.0.1", false, multicast}, {"255.255.255.255", false, multicast},
        {"239.1.1.1", true, ""},         {"127.0.0.2", true, ""},
        {"127.0.0.1", false, loopback},  {"192.168.1.10", true, ""},
    };
    for (const auto& c : cases)
    {
        std::string szMessage = "old";
        EXPECT_EQ(CheckIPAddressClass(c.address, szMessage), c.passes) << c.address;
        EXPECT_EQ(szMessage, c.message) << c.address;
    }
}

TEST(MainProcedures, CheckIPAddressClassOfFewerThanFourPartsFailsToItsCaller)
{
    std::string szMessage;
    try
    {
        CheckIPAddressClass("1.2.3", szMessage);
        ADD_FAILURE() << "no error";
    }
    catch (const CRuntimeError& error)
    {
        // Fewer than four parts is not answered with false: the subscript error reaches the
        // caller.
        EXPECT_EQ(error.Number(), errSubscript);
    }
}

TEST(MainProcedures, ConfirmDeleteAsksOnlyWhileTheOptionIsOn)
{
    test::CFakeWindows windows;
    EXPECT_TRUE(ConfirmDelete("Delete?"));
    EXPECT_TRUE(windows.notifier.Calls().empty());

    Main().gbQueryOnDelete = true;
    windows.notifier.QueueAnswer(false);
    EXPECT_FALSE(ConfirmDelete("Delete?"));
    // With the option on, the queued false answer refuses the first delete, and the second, with
    // nothing queued, comes back true; both questions are recorded in order.
    EXPECT_TRUE(ConfirmDelete("Really?"));
    EXPECT_EQ(windows.notifier.Questions(), (std::vector<std::string>{"Delete?", "Really?"}));
}
} // namespace
} // namespace editor
