/*
 * Checks that desktop-entry shortcuts survive a round trip. ShortcutArguments builds options from
 * connection parameters and DesktopEntryText puts them in an entry's Exec line. The test helper
 * SplitExec splits that line back, and ParseCommandLine must recover every field. WriteShortcut
 * must then store the text in the given folder with mode 0755, in a file that
 * desktop-file-validate accepts. When a name is taken it moves to numbered names, and it reports a
 * failure by a text id or by the system error.
 */
#include "cpubench/core/DesktopEntry.h"

#include "cpubench/core/CommandLine.h"
#include "cpubench/core/tests/ExecSplit.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace cpubench
{
namespace
{
// Reads the file as bytes, so the comparison with the written text sees the exact content.
std::string ReadAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DesktopEntry, NamesWithReservedCharactersComeBackAsTheyWere)
{
    platform::test::CTestFolder folder("cpubench-entries");
    // The space in the path means the program itself must be quoted in Exec.
    const std::filesystem::path program = "/opt/ruvi plant/bin/cpubench";
    // Each name holds characters that quoting must protect: quotes, percent, dollar, backquote,
    // backslash, slashes with dot-dots, UTF-8, a leading dot with a semicolon, and a tab. The two
    // adjacent literals join into one name, so there are seven.
    const char* names[] = {"Kiln \"2\"",
                           "100% $HOME `id`",
                           "C:\\Plant\\Kiln",
                           "a/b ../../etc",
                           "Ofen \xC3\xBC"
                           "ber Halle",
                           ".hidden;rm -rf ~",
                           "tab\there"};
    int n = 0;
    for (const char* pszName : names)
    {
        SConnectionParameters parameters;
        parameters.szName = pszName;
        parameters.szDescription = std::string("S ") + pszName;
        parameters.szComName = "COM3";
        parameters.iPlcAddress = 5;
        parameters.iConnectionType = kConnectionEthernet;
        parameters.dwRemoteIP = 0x7F000003;
        parameters.iSlot = 2;
        const std::string strName = std::string("Link to Cpubench - [") + pszName + "]";
        const std::string strText =
            DesktopEntryText(strName, program, ShortcutArguments(parameters, true, 1033, true));
        std::vector<std::string> arguments = test::SplitExec(strText);
        ASSERT_FALSE(arguments.empty());
        EXPECT_EQ(arguments[0], program.string());
        // The pointers point into arguments, which must stay alive through the parse.
        std::vector<const char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        SConnectionParameters back;
        bool bHidden = false;
        bool bTopmost = false;
        std::uint16_t nLangId = 0;
        ASSERT_TRUE(ParseCommandLine(argv, back, bHidden, bTopmost, nLangId)) << strText;
        EXPECT_EQ(back.szName, parameters.szName);
        EXPECT_EQ(back.szDescription, parameters.szDescription);
        EXPECT_EQ(back.szComName, "COM3");
        EXPECT_EQ(back.iPlcAddress, 5U);
        EXPECT_EQ(back.iConnectionType, kConnectionEthernet);
        EXPECT_EQ(back.dwRemoteIP, 0x7F000003U);
        EXPECT_EQ(back.iSlot, 2U);
        EXPECT_TRUE(bHidden);
        EXPECT_TRUE(bTopmost);
        EXPECT_EQ(nLangId, 1033);

        // The file stays in the folder and the validator takes it.
        const SShortcutResult result = WriteShortcut(folder.Path(), strName, strText);
        ASSERT_TRUE(result.bWritten) << result.strError;
        EXPECT_EQ(result.file.parent_path(), folder.Path());
        EXPECT_NE(result.file.filename().string().front(), '.');
        EXPECT_EQ(ReadAll(result.file), strText);
        struct stat info
        {
        };
        ASSERT_EQ(::stat(result.file.c_str(), &info), 0);
        // Masks off the file type bits and compares only the permission bits.
        EXPECT_EQ(info.st_mode & 0777, 0755U);
        const std::string command = "desktop-file-validate '" + result.file.string() + "'";
        // Runs the external validator, which must be installed. A zero return means it accepted
        // the file.
        EXPECT_EQ(std::system(command.c_str()), 0) << strText;
        ++n;
    }
    EXPECT_EQ(n, 7);
}

TEST(DesktopEntry, ArgumentsFollowTheOptionOrderAndTheLanguageTable)
{
    SConnectionParameters parameters;
    parameters.szName = "Kiln";
    // Unset fields give fixed defaults in a fixed option order. With false flags and language 0,
    // no hidden, topmost or -L option appears.
    EXPECT_EQ(ShortcutArguments(parameters, false, 0, false),
              (std::vector<std::string>{"-D:Kiln", "-S:", "-C:COM1", "-B:187500", "-O:31", "-R:2",
                                        "-M:31", "-P:38400", "-W:1", "-X:0", "-Y:0", "-Z:0"}));
    EXPECT_EQ(ShortcutArguments(parameters, false, 1031, false).back(), "-L:DEU");
    // A regional form the table lacks: its primary language.
    EXPECT_EQ(ShortcutArguments(parameters, false, 0x4407, false).back(), "-L:DEU");
    EXPECT_EQ(QuoteExecArgument(""), "\"\"");
    EXPECT_EQ(QuoteExecArgument("-R:2"), "-R:2");
    // Percent is doubled. An argument with spaces, quotes or a dollar is put in double quotes, and
    // each inner quote and dollar gets a backslash.
    EXPECT_EQ(QuoteExecArgument("50%"), "50%%");
    EXPECT_EQ(QuoteExecArgument("a \"b\" $c"), "\"a \\\"b\\\" \\$c\"");
    // Only the backslash is doubled. The quotes stay as they are.
    EXPECT_EQ(EscapeEntryValue("\"a\\\"b\""), "\"a\\\\\"b\"");
    // Each slash and the first dot become underscores, while the second dot stays.
    EXPECT_EQ(DesktopFileName("../x/y"), "_._x_y.desktop");
}

TEST(DesktopEntry, AnExistingNameTakesTheFirstFreeNumberUpTo99)
{
    platform::test::CTestFolder folder("cpubench-names");
    EXPECT_EQ(WriteShortcut(folder.Path(), "Kiln", "x").file.filename(), "Kiln.desktop");
    // A taken name moves to "cpubench (2)", not to a numbered form of "Kiln".
    EXPECT_EQ(WriteShortcut(folder.Path(), "Kiln", "x").file.filename(), "cpubench (2).desktop");
    // Fills numbers 3 to 99, so no numbered name is free.
    for (int n = 3; n <= 99; ++n)
        std::ofstream(folder.Path() / ("cpubench (" + std::to_string(n) + ").desktop")) << "x";
    const SShortcutResult full = WriteShortcut(folder.Path(), "Kiln", "x");
    EXPECT_FALSE(full.bWritten);
    EXPECT_EQ(full.nTextId, kTextNoLinkName);
    // A missing folder gives no text id. The system error is reported in strError.
    const SShortcutResult missing = WriteShortcut(folder.Path() / "gone", "Kiln", "x");
    EXPECT_FALSE(missing.bWritten);
    EXPECT_EQ(missing.nTextId, 0);
    EXPECT_NE(missing.strError.find("No such file or directory"), std::string::npos);
}
} // namespace
} // namespace cpubench
