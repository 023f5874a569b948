// The texts and checks through the real Tagforge.so and Tagparse.so, which
// the build puts beside this test program.

#include "editor/model/Parser.h"
#include "editor/model/ProgramState.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/Texts.h"
#include "editor/model/tests/FakeWindows.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace editor
{
namespace
{
// With the language the test starts with, ids 199 and 10 give English texts; after gnLanguage is
// set to 7 the same ids give the texts shown, and an unknown id gives Text <id> not found, still
// in English.
TEST(TextLibrary, GetTextInGermanAndEnglish)
{
    test::CFakeWindows windows;
    ASSERT_TRUE(TextLibrary().IsLoaded());
    EXPECT_EQ(GetText(199), "Runtime error");
    EXPECT_EQ(GetText(10), "OPC-Project");
    Main().gnLanguage = 7;
    EXPECT_EQ(GetText(199), "Laufzeitfehler");
    EXPECT_EQ(GetText(204), "Fehler beim Setzen des Wertes. Der gültige Bereich für diesen Wert "
                            "ist:");
    EXPECT_EQ(GetText(987654), "Text 987654 not found");
}

// 70000 is above 65535 and -40000 below -32768, so neither fits sixteen bits; both give an empty
// text, not a fallback.
TEST(TextLibrary, ALanguageBeyondSixteenBitsGivesAnEmptyText)
{
    test::CFakeWindows windows;
    Main().gnLanguage = 70000;
    EXPECT_EQ(GetText(199), "");
    Main().gnLanguage = -40000;
    EXPECT_EQ(GetText(199), "");
}

TEST(TextLibrary, WithoutTheLibraryEveryTextIsEmpty)
{
    platform::test::CTestFolder folder("editor-texts");
    CTextLibrary library;
    // Loading from an empty folder fails without throwing, and LoadText then answers with an empty
    // string, unlike the parser below, which raises errFileNotFound.
    EXPECT_FALSE(library.Load(folder.Path()));
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.LoadText(199, 9), "");
}

TEST(RuntimeErrors, TheReportReachesTheNotifierWithTheRealTexts)
{
    test::CFakeWindows windows;
    // The report reads Runtime error <number> in procedure <name> : <description>; after the
    // language change only the leading words change, while the error's description stays English.
    ReportRuntimeError("cNetworks.GenerateNewKey", CRuntimeError(errOverflow));
    Main().gnLanguage = 7;
    EXPECT_FALSE(RunGuarded("cOPC.Refresh", [] { Raise(errFileNotFound); }));
    EXPECT_EQ(windows.notifier.Messages(),
              (std::vector<std::string>{
                  "Runtime error 6 in procedure cNetworks.GenerateNewKey : Overflow",
                  "Laufzeitfehler 53 in Prozedur cOPC.Refresh : File not found"}));
}

TEST(RuntimeErrors, GuardedProceduresRunTheirExitStepsEitherWay)
{
    test::CFakeWindows windows;
    int nExits = 0;
    // RunGuarded returns true when the body finishes and false when it raises, runs the exit step
    // in both cases, and posts a message for the failure alone.
    EXPECT_TRUE(RunGuarded(
        "a", [] {}, [&] { ++nExits; }));
    EXPECT_FALSE(RunGuarded(
        "b", [] { Raise(errObjectNotSet); }, [&] { ++nExits; }));
    EXPECT_EQ(nExits, 2);
    ASSERT_EQ(windows.notifier.Messages().size(), 1u);
    EXPECT_EQ(windows.notifier.Messages()[0],
              "Runtime error 91 in procedure b : Object variable or With block variable not set");
}

TEST(ParserLibrary, AnswersAsTheLibraryDefinesThem)
{
    CParserLibrary& parser = ParserLibrary();
    ASSERT_TRUE(parser.IsLoaded());
    // Codes are compared as the library returns them: 0 for MB10 with 0 and 1, 3 for empty text, 1
    // for the argument pairs 0,4, 5,1 and -1,1, and 2 for nonsense.
    EXPECT_EQ(parser.IsValidSource("MB10", 0, 1), 0);
    EXPECT_EQ(parser.IsValidSource("", 0, 1), 3);
    EXPECT_EQ(parser.IsValidSource("MB10", 0, 4), 1);
    EXPECT_EQ(parser.IsValidSource("MB10", 5, 1), 1);
    EXPECT_EQ(parser.IsValidSource("MB10", -1, 1), 1);
    EXPECT_EQ(parser.IsValidSource("nonsense", 0, 1), 2);

    // Thirty-two characters with umlauts are more than 32 bytes in UTF-8.
    const std::string szUmlauts32 = std::string(16, 'a') + []
    {
        std::string s;
        for (int i = 0; i < 16; ++i)
            s += "\xC3\xA4";
        return s;
    }();
    // 16 ASCII letters plus 16 two-byte sequences make 32 characters in 48 bytes and are accepted,
    // so the limit counts characters; one more letter gives 1.
    EXPECT_EQ(parser.IsValidTagName(szUmlauts32), 0);
    EXPECT_EQ(parser.IsValidTagName(szUmlauts32 + "x"), 1);
    EXPECT_EQ(parser.IsValidTagName("Oven/Temp"), 2);
    EXPECT_EQ(parser.IsValidTagName(""), 3);
    EXPECT_EQ(parser.IsValidNodeName("Oven"), 0);
    EXPECT_EQ(parser.IsValidNodeName("a/b"), 2);

    SSystemTime time{.wYear = 2026, .wMonth = 7, .wDay = 1, .wHour = 12};
    EXPECT_NE(parser.Utc2LocalTime(time), 0);
    SSystemTime bad{.wYear = 2026, .wMonth = 13, .wDay = 1, .wHour = 12};
    EXPECT_EQ(parser.Utc2LocalTime(bad), 0);
}

TEST(ParserLibrary, AMissingLibraryFailsEveryCall)
{
    platform::test::CTestFolder folder("editor-parser");
    CParserLibrary parser;
    EXPECT_FALSE(parser.Load(folder.Path()));
    try
    {
        // Without the library the call raises CRuntimeError instead of returning a code; reaching
        // the next line means nothing was thrown.
        parser.IsValidTagName("x");
        ADD_FAILURE() << "no error";
    }
    catch (const CRuntimeError& error)
    {
        EXPECT_EQ(error.Number(), errFileNotFound);
    }
}

TEST(ParserLibrary, DeviceTypesOneAndTwoSwapTheirNetworkKinds)
{
    // Device types 1 and 2 trade kinds, while 0, 3 and 4 map to themselves.
    const std::pair<int, int> kinds[] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {4, 4}};
    for (const auto& [nDeviceType, nKind] : kinds)
        EXPECT_EQ(ParserNetworkKind(nDeviceType), nKind);
}
} // namespace
} // namespace editor
