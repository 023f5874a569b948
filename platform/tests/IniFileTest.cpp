/*
 * Tests the INI document and the profile functions built on it. The Parse tests read the shared
 * kSample text, which mixes CR LF and LF lines, quotes, duplicate keys and a repeated section
 * spelled in another case. The fixture tests write that text to a fresh file for each test and
 * call the file-based functions, whose returned lengths, buffer contents and truncation the
 * assertions fix to the byte.
 */
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace platform;

namespace
{
// Each line tries one rule: a comment, a padded key, quoted values, an unclosed quote, an empty
// value, a number with trailing text, an inline semicolon, a line without '=', a duplicate key in
// another case and a second [general] that must not be merged.
const char* const kSample = "; a comment\r\n"
                            "[General]\r\n"
                            "  LogTrace = 1  \r\n"
                            "UsedSeparator=\"/\"\n"
                            "Quoted='a b'\n"
                            "Half=\"open\n"
                            "Empty=\n"
                            "Negative=-42xyz\n"
                            "Text=abc\n"
                            "Inline=5 ; not a comment\n"
                            "NoEquals\n"
                            "logtrace=2\n"
                            "[ Net1 ]\n"
                            "Protocol=MPIoverCOMPORT\n"
                            "[general]\n"
                            "LogError=7\n";

class IniFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder name carries the process id and the test name, so separate test processes,
        // and tests within one process, never share a file.
        m_Dir = std::filesystem::temp_directory_path() /
                ("ini-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_Dir);
        m_File = m_Dir / "test.ini";
        // Binary mode writes the sample's bytes unchanged, line endings included.
        std::ofstream(m_File, std::ios::binary) << kSample;
    }
    // Each test starts again from the sample, since the write test changes the file.
    void TearDown() override { std::filesystem::remove_all(m_Dir); }

    std::filesystem::path m_Dir;
    std::filesystem::path m_File;
};
} // namespace

TEST(IniFileParse, ValuesAsTheProfileFunctionsReadThem)
{
    const CIniFile ini = CIniFile::Parse(kSample);
    const struct
    {
        const char* section;
        const char* key;
        const char* expected; // nullptr: absent
    } cases[] = {
        {"General", "LogTrace", "1"},      // trimmed; first of duplicate keys wins
        {"GENERAL", "logtrace", "1"},      // names without regard to case
        {"General", "UsedSeparator", "/"}, // one pair of quotes removed
        {"General", "Quoted", "a b"},
        {"General", "Half", "\"open"}, // unmatched quote stays
        {"General", "Empty", ""},      // present and empty is not absent
        {"General", "Inline", "5 ; not a comment"},
        {"General", "LogError", nullptr}, // a duplicate section is not merged
        {"Net1", "Protocol", "MPIoverCOMPORT"},
        {"Net1", "LogTrace", nullptr},
        {"Missing", "Key", nullptr},
        {"General", "a comment", nullptr},
    };
    for (const auto& c : cases)
    {
        auto value = ini.GetValue(c.section, c.key);
        if (c.expected == nullptr)
            EXPECT_FALSE(value.has_value()) << c.section << "/" << c.key;
        else
            EXPECT_EQ(value.value_or("<absent>"), c.expected) << c.section << "/" << c.key;
    }
}

TEST(IniFileParse, Integers)
{
    const CIniFile ini = CIniFile::Parse(kSample);
    EXPECT_EQ(ini.GetInt("General", "LogTrace", 9), 1);
    // Digits are read up to the first other character, so -42xyz gives -42. Text without digits
    // and an empty value give 0; only an absent key gives the default.
    EXPECT_EQ(ini.GetInt("General", "Negative", 9), -42);
    EXPECT_EQ(ini.GetInt("General", "Text", 9), 0);
    EXPECT_EQ(ini.GetInt("General", "Empty", 9), 0);
    EXPECT_EQ(ini.GetInt("General", "Absent", 9), 9);
    EXPECT_EQ(ParseProfileInt("  +17 "), 17);
    // The test expects 4294967295 to come back as -1, the same 32 bits read as signed.
    EXPECT_EQ(ParseProfileInt("4294967295"), -1);
}

TEST(IniFileParse, ListsOfSectionsAndKeys)
{
    const CIniFile ini = CIniFile::Parse(kSample);
    // SectionNames folds the repeated [general] into the first spelling and trims [ Net1 ].
    // SectionNamesAsWritten keeps each header, [net] included.
    EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"General", "Net1"}));
    EXPECT_EQ(CIniFile::Parse("[Net]\n[General]\n[net]\n").SectionNamesAsWritten(),
              (std::vector<std::string>{"Net", "General", "net"}));
    // Keys come in file order with duplicates kept, and NoEquals is listed though its line has no
    // '='.
    EXPECT_EQ(ini.KeyNames("general"),
              (std::vector<std::string>{"LogTrace", "UsedSeparator", "Quoted", "Half", "Empty",
                                        "Negative", "Text", "Inline", "NoEquals", "logtrace"}));
    EXPECT_TRUE(ini.KeyNames("Missing").empty());
}

// The whole section in one pass: every line with its own value, the first
// section of a repeated name only, and an early end when the visitor says so.
TEST(IniFileParse, SectionEntriesInOnePass)
{
    const CIniFile ini = CIniFile::Parse(kSample);
    std::vector<std::string> entries;
    ini.ForEachSectionEntry("GENERAL",
                            [&](std::string_view key, std::string_view value)
                            {
                                entries.push_back(std::string(key) + "=" + std::string(value));
                                return true;
                            });
    // A line without '=' is visited as a key with an empty value. The duplicate logtrace keeps its
    // own value 2 here, unlike the lookup by GetValue.
    const std::vector<std::string> expected{
        "LogTrace=1", "UsedSeparator=/", "Quoted=a b", "Half=\"open",
        "Empty=",     "Negative=-42xyz", "Text=abc",   "Inline=5 ; not a comment",
        "NoEquals=",  "logtrace=2"};
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(ini.SectionEntries("general"), expected);

    std::size_t nVisited = 0;
    // Returning false ends the walk: the third call returns false, so exactly three entries are
    // visited.
    ini.ForEachSectionEntry("General",
                            [&](std::string_view, std::string_view) { return ++nVisited < 3; });
    EXPECT_EQ(nVisited, 3u);
    // The visitor is never called for a missing section, so the count stays 3.
    ini.ForEachSectionEntry("Missing",
                            [&](std::string_view, std::string_view) { return ++nVisited > 0; });
    EXPECT_EQ(nVisited, 3u);
}

// Read straight from the text, a section gives what the document gives.
TEST(IniFileParse, SectionEntriesOfTheTextAreThoseOfTheDocument)
{
    // Collects what the static overload finds in raw text, for comparison with SectionEntries of
    // the parsed document.
    const auto entriesOfText = [](std::string_view text, std::string_view section)
    {
        std::vector<std::string> entries;
        CIniFile::ForEachSectionEntry(text, section,
                                      [&](std::string_view key, std::string_view value)
                                      {
                                          entries.push_back(std::string(key) + "=" +
                                                            std::string(value));
                                          return true;
                                      });
        return entries;
    };
    const struct
    {
        const char* text;
        const char* section;
    } cases[] = {
        {kSample, "general"},
        {kSample, "Net1"},
        {kSample, "Missing"},
        {"k=v\n[A]\nx=1", "A"},                    // lines before the first section are in none
        {"\xEF\xBB\xBF[A]\r\nk = ' v '\r\n", "a"}, // mark, CR LF, quotes
        {"[a]b]\nk=v\n[ A ]\nl=w\n", "a"},         // a repeated section is not read
        {"[A]\n\n; c\n=x\nk\n  [B\n", "A"},        // an empty key; a header without "]"
        {"[A]\n\n; c\n=x\nk\n  [B\n", "B"},
    };
    // Both paths must agree on every case, including a byte order mark, a header with a second ']'
    // and a header with no ']' at all.
    for (const auto& c : cases)
        EXPECT_EQ(entriesOfText(c.text, c.section),
                  CIniFile::Parse(c.text).SectionEntries(c.section))
            << c.text << " [" << c.section << "]";

    std::size_t nVisited = 0;
    CIniFile::ForEachSectionEntry(
        kSample, "General", [&](std::string_view, std::string_view) { return ++nVisited < 3; });
    EXPECT_EQ(nVisited, 3u);
}

TEST(IniFileParse, OddInputNeverFails)
{
    // Each text is parsed and its section names listed; the test passes only if nothing throws or
    // crashes.
    for (const char* text :
         {"", "\n\n", "[", "[]\n=\n", "=x", "[a]b]\nk=v", "\xEF\xBB\xBF[A]\nk=v"})
    {
        const CIniFile ini = CIniFile::Parse(text);
        (void)ini.SectionNames();
    }
    // A header ends at its first ']', so [a]b] names section a. A leading byte order mark does not
    // hide the first header.
    EXPECT_EQ(CIniFile::Parse("[a]b]\nk=v").GetString("a", "k", "-"), "v");
    EXPECT_EQ(CIniFile::Parse("\xEF\xBB\xBF[A]\nk=v").GetString("A", "k", "-"), "v");
}

TEST(IniFileParse, ByteOrderMarkSurvivesARoundTrip)
{
    // A second mark is text of the first line; writing must not turn that line into a section.
    CIniFile ini = CIniFile::Parse("\xEF\xBB\xBF\xEF\xBB\xBF[General]x\n[General]\nk=v");
    ini.SetValue("General", "Key", "Value");
    const std::string text = ini.ToText();
    // The output starts with both marks, so the second mark stays text of the first line rather
    // than turning it into a header.
    EXPECT_EQ(text.substr(0, 6), "\xEF\xBB\xBF\xEF\xBB\xBF");
    const CIniFile again = CIniFile::Parse(text);
    EXPECT_EQ(again.GetString("General", "Key", "-"), "Value");
    EXPECT_EQ(again.GetString("General", "k", "-"), "v");
    // ToText ends every line with CR LF, even when the input used LF.
    EXPECT_EQ(CIniFile::Parse("[A]\nk=v").ToText(), "[A]\r\nk=v\r\n");
}

TEST_F(IniFileTest, SizeLimitedReadsAndTruncationSignals)
{
    char buf[64];
    EXPECT_EQ(GetPrivateProfileString("General", "Text", "d", buf, sizeof buf, m_File), 3u);
    EXPECT_STREQ(buf, "abc");
    // With room for 3 bytes, the value is cut to two characters plus the terminator, and the count
    // leaves the terminator out.
    EXPECT_EQ(GetPrivateProfileString("General", "Text", "d", buf, 3, m_File), 2u);
    EXPECT_STREQ(buf, "ab");
    // Trailing blanks are trimmed from the default before copying, so "def  " gives 3.
    EXPECT_EQ(GetPrivateProfileString("General", "Nope", "def  ", buf, sizeof buf, m_File), 3u);
    EXPECT_STREQ(buf, "def");
    EXPECT_EQ(GetPrivateProfileString("General", "Nope", "x", buf, sizeof buf, m_Dir / "none.ini"),
              1u);

    // "General\0Net1\0\0" needs 14 bytes.
    EXPECT_EQ(GetPrivateProfileSectionNames(buf, 14, m_File), 13u);
    EXPECT_EQ(std::string(buf, 14), std::string("General\0Net1\0\0", 14));
    // With 13 bytes the list is cut and 11, the size minus 2, is returned. The last two bytes are
    // both zero, so the list still ends in a double terminator.
    EXPECT_EQ(GetPrivateProfileSectionNames(buf, 13, m_File), 11u); // does not fit: size - 2
    EXPECT_EQ(buf[11], '\0');
    EXPECT_EQ(buf[12], '\0');
    // A null key lists the section's key names, double-terminated like the list of sections.
    EXPECT_EQ(GetPrivateProfileString("Net1", nullptr, "", buf, sizeof buf, m_File), 9u);
    EXPECT_EQ(std::string(buf, 10), std::string("Protocol\0\0", 10));
    EXPECT_EQ(GetPrivateProfileInt("general", "LOGTRACE", 5, m_File), 1);

    // Whole sections: "Protocol=MPIoverCOMPORT\0\0" needs 25 bytes.
    EXPECT_EQ(GetPrivateProfileSection("net1", buf, sizeof buf, m_File), 24u);
    EXPECT_EQ(std::string(buf, 25), std::string("Protocol=MPIoverCOMPORT\0\0", 25));
    // With 12 bytes the entry is cut to "Protocol=M", and the size minus 2 is again returned.
    EXPECT_EQ(GetPrivateProfileSection("Net1", buf, 12, m_File), 10u);
    EXPECT_EQ(std::string(buf, 12), std::string("Protocol=M\0\0", 12));
    // A missing section or a missing file gives 0 and an empty list.
    EXPECT_EQ(GetPrivateProfileSection("Missing", buf, sizeof buf, m_File), 0u);
    EXPECT_EQ(GetPrivateProfileSection("Net1", buf, sizeof buf, m_Dir / "none.ini"), 0u);
    EXPECT_EQ(buf[0], '\0');
}

TEST_F(IniFileTest, WritesKeepOtherLinesAndUseCrLf)
{
    // The writes replace a key's value, create a new section, and then, with a null value, delete
    // a key.
    ASSERT_TRUE(WritePrivateProfileString("Net1", "Protocol", "RWoverTCPIP", m_File));
    ASSERT_TRUE(WritePrivateProfileString("New", "Key", "Value", m_File));
    ASSERT_TRUE(WritePrivateProfileString("General", "Text", nullptr, m_File));
    EXPECT_EQ(GetPrivateProfileInt("General", "Text", 9, m_File), 9);
    char buf[64];
    GetPrivateProfileString("NET1", "protocol", "", buf, sizeof buf, m_File);
    EXPECT_STREQ(buf, "RWoverTCPIP");
    GetPrivateProfileString("New", "Key", "", buf, sizeof buf, m_File);
    EXPECT_STREQ(buf, "Value");

    CIniFile ini;
    ASSERT_TRUE(ini.Load(m_File));
    const std::string text = ini.ToText();
    // Lines that were not written keep their exact text, spaces included, and no blank line
    // appears between sections.
    EXPECT_NE(text.find("; a comment\r\n[General]\r\n  LogTrace = 1  \r\n"), std::string::npos);
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
    // Every LF must follow a CR, so the file's LF-only lines have been rewritten as CR LF.
    for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
        EXPECT_EQ(text[i - 1], '\r');

    // A null key with a null value removes the whole section, leaving only General and New.
    ASSERT_TRUE(WritePrivateProfileString("Net1", nullptr, nullptr, m_File));
    EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, m_File), 12u);
    EXPECT_EQ(std::string(buf, 13), std::string("General\0New\0\0", 13));
}
