/*
 * Tests for CVariables, the tag list of one station. The fixture writes tag files into a test
 * project folder, points the log at the folder's LOG subfolder, and builds a CVariables over a
 * file. The tests then check the names, lookups and access rights it gives back, and search
 * Log1.txt for the messages it wrote. Reads within one test append to the same log, so a test that
 * needs only its own messages first removes Log1.txt. MakeSimulationValue is also tested directly,
 * through sources parsed by CS7Parser under the same station rules.
 */
#include "opcserver/networks/Variables.h"

#include "opcserver/base/Log.h"
#include "opcserver/base/tests/StopAt.h"
#include "opcserver/networks/tests/TagFiles.h"

#include "platform/NameRule.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::Variant;
using platform::test::ReadFile;
using tagserver::CVariable;
using tagserver::CVariables;
using tagserver::SVariablesStation;

namespace
{
// Names are matched without regard to case, under the MPI rules and byte limit that Read and
// ReadCsv use by default.
constexpr SVariablesStation kMpiStation{S7RuleSetMPI, PLCTypeS7, false};
// The same MPI station with CaseSensitive set: names that differ only in case become separate
// tags.
constexpr SVariablesStation kMpiCaseSensitive{S7RuleSetMPI, PLCTypeS7, true};
// Fetch/Write rules; pair it with S7ByteLimitFetchWrite, which the size test below shows is 4096
// bytes per source.
constexpr SVariablesStation kFetchWriteStation{S7RuleSetFetchWrite, PLCTypeS7, false};

// A project folder with its own log folder.
class VariablesTest : public ::testing::Test
{
protected:
    // This is also called again inside a test's loop, so it must stay safe to repeat;
    // create_directories does nothing when LOG already exists.
    void SetUp() override
    {
        fs::create_directories(m_Folder.Path() / "LOG");
        tagserver::SetLogFolder(m_Folder.Path() / "LOG");
    }

    void WriteTagFile(const std::string& strName, const std::string& strText)
    {
        // Binary mode writes "\r\n" and control bytes exactly as given, which the line-end and
        // escape tests depend on.
        std::ofstream(m_Folder.Path() / strName, std::ios::binary) << strText;
    }

    // The name is resolved inside the project folder, and its extension picks the reader.
    std::unique_ptr<CVariables> Read(const std::string& strName,
                                     const SVariablesStation& station = kMpiStation,
                                     std::uint32_t dwByteLimit = S7ByteLimitMPI)
    {
        return std::make_unique<CVariables>(m_Folder.Path(), strName, dwByteLimit, station);
    }

    // Each call overwrites the same Tags.csv, so the log names that one path in every CSV case.
    std::unique_ptr<CVariables> ReadCsv(const std::string& strText,
                                        const SVariablesStation& station = kMpiStation,
                                        std::uint32_t dwByteLimit = S7ByteLimitMPI)
    {
        WriteTagFile("Tags.csv", strText);
        return Read("Tags.csv", station, dwByteLimit);
    }

    // The tests search this text with find, so a message from an earlier read in the same test
    // still matches.
    std::string LogText() { return ReadFile(m_Folder.Path() / "LOG" / "Log1.txt"); }
    std::string FullName(const std::string& strName)
    {
        return (m_Folder.Path() / strName).string();
    }

    platform::test::CTestFolder m_Folder{"variables"};
};

// AddTagNames appends, so a fresh vector gives only this list's names.
std::vector<std::string> Names(const CVariables& variables, const std::string& strPrefix = "")
{
    std::vector<std::string> names;
    variables.AddTagNames(strPrefix, names);
    return names;
}

CS7Parser Source(const char* pszAddress, const SVariablesStation& station = kMpiStation,
                 std::uint32_t dwByteLimit = S7ByteLimitMPI)
{
    CS7Parser source;
    // EXPECT rather than ASSERT: a failed parse is reported with its address, and the parser is
    // still returned for the comparison.
    EXPECT_TRUE(source.Parse(pszAddress, dwByteLimit, station.eProtocolId, station.ePLCType))
        << pszAddress;
    return source;
}

Variant ArrayOf(platform::VARTYPE vt, const std::vector<Variant>& elements)
{
    // The elements are put at indices 0 to n-1, so the result compares equal to a simulation value
    // built from the same element type and count.
    platform::CSafeArray array(vt, 0, static_cast<std::uint32_t>(elements.size()));
    for (std::size_t i = 0; i < elements.size(); ++i)
        EXPECT_EQ(array.PutElement(static_cast<std::int64_t>(i), elements[i]), platform::S_OK);
    return Variant::FromArray(std::move(array));
}
} // namespace

TEST_F(VariablesTest, ExtensionChoosesTheReader)
{
    WriteTagFile("Upper.CSV", "A;MW0\n");
    WriteTagFile("Tags.ini", "[Variables]\nA=MW0\n");
    WriteTagFile("Tags.txt", "A;MW0\n");

    const auto csv = Read("Upper.CSV");
    EXPECT_TRUE(csv->IsInitOk());
    EXPECT_TRUE(csv->IsTagName("A"));
    // Only the case of the name differs from the file written as Tags.ini.
    const auto ini = Read("tags.INI"); // the file is found without regard to case
    EXPECT_TRUE(ini->IsInitOk());
    EXPECT_TRUE(ini->IsTagName("A"));
    const auto txt = Read("Tags.txt");
    EXPECT_FALSE(txt->IsInitOk());
    EXPECT_FALSE(txt->IsTagName("A"));
    // A name without an extension is refused just like ".txt".
    const auto none = Read("Tags");
    EXPECT_FALSE(none->IsInitOk());

    const std::string strLog = LogText();
    EXPECT_NE(strLog.find("Entry, wcVariablesFile=" + FullName("Upper.CSV")), std::string::npos);
    EXPECT_NE(strLog.find("read as csv-file"), std::string::npos);
    EXPECT_NE(strLog.find("read as ini-file"), std::string::npos);
    EXPECT_NE(strLog.find("unknown file format, file=" + FullName("Tags.txt")), std::string::npos);
}

// A missing CSV file still gives an initialised, empty list; a missing INI file fails instead (see
// the INI test below).
TEST_F(VariablesTest, MissingCsvFileLeavesAnEmptyUsableList)
{
    const auto variables = Read("Missing.csv");
    EXPECT_TRUE(variables->IsInitOk());
    EXPECT_TRUE(Names(*variables).empty());
    EXPECT_NE(LogText().find("File " + FullName("Missing.csv") + " not found"), std::string::npos);
}

TEST_F(VariablesTest, NameOutsideTheProjectFolderIsNotRead)
{
    WriteTagFile("Tags.csv", "A;MW0\n");
    // The path "../<folder>/Tags.csv" leads back to the same file, yet because it steps outside
    // the folder the file is not read: the list is initialised and empty, as it would be for a
    // missing file.
    const auto variables = Read("../" + m_Folder.Path().filename().string() + "/Tags.csv");
    EXPECT_TRUE(variables->IsInitOk());
    EXPECT_FALSE(variables->IsTagName("A"));
}

TEST_F(VariablesTest, NamesDifferingInCaseCollideUnlessCaseSensitive)
{
    // Without CaseSensitive the second name collides with the first, and the first line wins:
    // MOTOR resolves to Motor's source MW0, byte 0.
    const std::string strText = "Motor;MW0\r\nMOTOR;MW2\r\n";
    const auto folded = ReadCsv(strText);
    EXPECT_EQ(Names(*folded), std::vector<std::string>{"Motor"});
    ASSERT_NE(folded->GetVariable("motor"), nullptr);
    EXPECT_EQ(folded->GetVariable("motor")->GetName(), "Motor");
    EXPECT_EQ(folded->GetVariable("MOTOR")->GetSource().ByteNumber(), 0u);
    // The logged line keeps its "\r\n", since the raw line is shown.
    EXPECT_NE(LogText().find("Tag MOTOR always exist! File: " + FullName("Tags.csv") +
                             ", Line: MOTOR;MW2\r\n"),
              std::string::npos);

    const auto exact = ReadCsv(strText, kMpiCaseSensitive);
    // Under CaseSensitive both names are kept; they compare equal for browsing, so they stay in
    // the order they were read.
    EXPECT_EQ(Names(*exact), (std::vector<std::string>{"Motor", "MOTOR"}));
    EXPECT_EQ(exact->GetVariable("MOTOR")->GetSource().ByteNumber(), 2u);
    EXPECT_EQ(exact->GetVariable("motor"), nullptr);
    EXPECT_FALSE(exact->IsTagName("moTor"));
    platform::VARTYPE vt = 0;
    EXPECT_FALSE(exact->GetTagDatatype("motor", vt));
    std::uint32_t dwRights = 0;
    EXPECT_FALSE(exact->GetAccessRights("motor", dwRights));
}

TEST_F(VariablesTest, LinesAreAcceptedOrRefusedAsTheirFieldsSay)
{
    // A 40-character name is cut to its first 32 characters, as the last case shows.
    const std::string strLong(40, 'N');
    struct SCase
    {
        const char* pszLine;
        const char* pszTag;     // null: the line gives no tag
        std::uint32_t dwRights; // of the tag
        const char* pszMessage; // expected in the log, null for none
    };
    const std::string strLongLine = strLong + ";MW0";
    // Rights 3 stands for read write and 1 for read only; ro and Rw match without regard to case.
    // Empty fields are skipped, so in "A;MW0;;TST=5" the setting falls into the rights place and
    // the line is refused. MW0,32768 needs 2 × 32768 = 65536 bytes against the bus maximum of
    // 65534, while 32767 words need exactly 65534 and fit. A line without a source gives no tag
    // and logs no error.
    const SCase cases[] = {
        {"A;MW0", "A", 3, "Tag A has Source MW0, Accessrights: read write (default)"},
        {"A;MW0;ro", "A", 1, "Tag A has Source MW0, Accessrights: read only"},
        {"A;MW0;Rw", "A", 3, "Tag A has Source MW0, Accessrights: read write"},
        {";;A;;MW0;;;RO;", "A", 1, "Tag A has Source MW0, Accessrights: read only"},
        {"A;MW0;;TST=5", nullptr, 0, "Syntaxerror (Accessrights) in File %F, Line: A;MW0;;TST=5"},
        {"A;MW0;write", nullptr, 0, "Syntaxerror (Accessrights) in File %F, Line: A;MW0;write"},
        {"A;MW0; ro", nullptr, 0, "Syntaxerror (Accessrights)"},
        {"A;XW0;ro", nullptr, 0, "Syntaxerror (Source) in File %F, Line: A;XW0;ro"},
        {"A;MW0,32768", nullptr, 0,
         "The Array/String is to large. Computed size = 65536 Bytes, MaxSize for this Bus = "
         "65534 Bytes, File: %F, Line: A;MW0,32768"},
        {"A;MW0,32767", "A", 3, nullptr},
        {"A", nullptr, 0, nullptr},
        {"A;;;", nullptr, 0, nullptr},
        {";;;", nullptr, 0, nullptr},
        {strLongLine.c_str(), "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN", 3, nullptr},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pszLine);
        // Calling SetUp again and removing Log1.txt lets each case see only its own messages.
        SetUp(); // a fresh log
        fs::remove(m_Folder.Path() / "LOG" / "Log1.txt");
        const auto variables = ReadCsv(std::string(c.pszLine) + "\r\n");
        EXPECT_TRUE(variables->IsInitOk());
        const std::vector<std::string> names = Names(*variables);
        if (c.pszTag)
        {
            EXPECT_EQ(names, std::vector<std::string>{c.pszTag});
            std::uint32_t dwRights = 0;
            EXPECT_TRUE(variables->GetAccessRights(c.pszTag, dwRights));
            EXPECT_EQ(dwRights, c.dwRights);
            EXPECT_EQ(variables->GetVariable(c.pszTag)->GetSource().GetAccessRights(), c.dwRights);
        }
        else
            EXPECT_TRUE(names.empty());
        const std::string strLog = LogText();
        if (c.pszMessage)
        {
            std::string strMessage = c.pszMessage;
            // %F stands for the full path of Tags.csv, which is known only at run time.
            if (const std::size_t nAt = strMessage.find("%F"); nAt != std::string::npos)
                strMessage.replace(nAt, 2, FullName("Tags.csv"));
            EXPECT_NE(strLog.find(strMessage), std::string::npos) << strLog;
        }
        else if (!c.pszTag)
        {
            // A line that is skipped silently, such as "A" or ";;;", must leave no error entry in
            // the log.
            EXPECT_EQ(strLog.find("-E-"), std::string::npos) << strLog;
        }
    }
}

TEST_F(VariablesTest, SourceLargerThanTheStationAllowsIsRefused)
{
    // A STRING of 5000 bytes goes past the Fetch/Write limit of 4096, and exactly 4096 still fits,
    // so only Short loads.
    const auto variables = ReadCsv("Text;DB1,STRING0,5000;RW\nShort;DB1,STRING0,4096\n",
                                   kFetchWriteStation, S7ByteLimitFetchWrite);
    EXPECT_EQ(Names(*variables), std::vector<std::string>{"Short"});
    EXPECT_NE(LogText().find("The Array/String is to large. Computed size = 5000 Bytes, MaxSize "
                             "for this Bus = 4096 Bytes, File: " +
                             FullName("Tags.csv") + ", Line: Text;DB1,STRING0,5000;RW"),
              std::string::npos);
}

TEST_F(VariablesTest, TestValueSettingNeedsTheExactName)
{
    // Only the exact upper-case "TST=" key sets a value. Lower case, a leading space or an empty
    // value leave none and quality 0. Other fields such as CMT may come before or after it, a
    // later TST replaces an earlier one, and a scalar source takes only the first '|' element.
    const auto variables = ReadCsv("Lower;MD0;RW;tst=3.5\n"
                                   "Spaced;MD0;RW; TST=3.5\n"
                                   "Empty;MD0;RW;TST=\n"
                                   "Dword;MD0;RW;CMT=x;TST=3.5\n"
                                   "Real;DB1,REAL4;RO;TST=3.5;CMT=Speed=fast\n"
                                   "Last;MW0;RW;TST=1;TST=2\n"
                                   "Word;MW0;RW;TST=4|5\n");
    for (const char* pszName : {"Lower", "Spaced", "Empty"})
    {
        SCOPED_TRACE(pszName);
        ASSERT_NE(variables->GetVariable(pszName), nullptr);
        EXPECT_EQ(variables->GetVariable(pszName)->GetSimulationQuality(), 0);
        EXPECT_EQ(variables->GetVariable(pszName)->GetSimulationValue(), Variant());
    }
    const CVariable* pDword = variables->GetVariable("Dword");
    EXPECT_EQ(pDword->GetSimulationValue(), Variant::FromUI4(3));
    EXPECT_EQ(pDword->GetSimulationQuality(), tagserver::SimulationQualityGood);
    EXPECT_EQ(variables->GetVariable("Real")->GetSimulationValue(), Variant::FromR4(3.5f));
    EXPECT_EQ(variables->GetVariable("Last")->GetSimulationValue(), Variant::FromUI2(2));
    EXPECT_EQ(variables->GetVariable("Word")->GetSimulationValue(), Variant::FromUI2(4));
}

TEST(SimulationValueTest, ConvertsPerItemType)
{
    struct SCase
    {
        const char* pszAddress;
        const char* pszText;
        Variant expected;
    };
    // The number at the start of the text is converted and anything after it is ignored; text with
    // no number gives 0. MD0 is unsigned, so 3.5 becomes 3, and a leading space and '+' are
    // accepted. A bit is true for any value other than 0. Strings are cut to their declared
    // length, and '|' stays as text in them. Arrays split at '|': missing elements are 0, extra
    // ones are dropped, and an empty or non-numeric element is 0.
    const SCase cases[] = {
        {"MB0", "200", Variant::FromUI1(200)},
        {"MB0", "12abc", Variant::FromUI1(12)},
        {"MB0", "", Variant::FromUI1(0)},
        {"MB0", "x7", Variant::FromUI1(0)},
        {"MW0", "65535", Variant::FromUI2(65535)},
        {"Z3", "7", Variant::FromUI2(7)},
        {"MD0", "3.5", Variant::FromUI4(3)},
        {"MD0", " +4000000000", Variant::FromUI4(4000000000u)},
        {"T3", "12", Variant::FromUI4(12)},
        {"DB1,CHAR4", "-5", Variant::FromI1(-5)},
        {"DB1,INT2", "-300", Variant::FromI2(-300)},
        {"DB1,DINT4", "-70000x", Variant::FromI4(-70000)},
        {"DB1,REAL4", "3.5", Variant::FromR4(3.5f)},
        {"DB1,REAL4", "-1.25e2kg", Variant::FromR4(-125.0f)},
        {"DB1,REAL4", "abc", Variant::FromR4(0.0f)},
        {"MX10.7", "0", Variant::FromBool(false)},
        {"MX10.7", "7", Variant::FromBool(true)},
        {"MX10.7", "", Variant::FromBool(false)},
        {"DB10,STRING0,4", "abcdefg", Variant::FromBstr(u"abcd")},
        {"DB10,STRING0,20", "1|2", Variant::FromBstr(u"1|2")},
        {"DB10,S7STRING0,3", "\xE4\x62", Variant::FromBstr(u"\u00E4b")},
        {"MW0,3", "1|2",
         ArrayOf(platform::VT_UI2,
                 {Variant::FromUI2(1), Variant::FromUI2(2), Variant::FromUI2(0)})},
        {"MW0,2", "1|2|3", ArrayOf(platform::VT_UI2, {Variant::FromUI2(1), Variant::FromUI2(2)})},
        {"DB1,REAL4,2", "|2.5",
         ArrayOf(platform::VT_R4, {Variant::FromR4(0), Variant::FromR4(2.5f)})},
        {"DB1,INT2,2", "-1|x", ArrayOf(platform::VT_I2, {Variant::FromI2(-1), Variant::FromI2(0)})},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.pszAddress) + " TST=" + c.pszText);
        EXPECT_EQ(tagserver::MakeSimulationValue(Source(c.pszAddress), c.pszText), c.expected);
    }
}

TEST_F(VariablesTest, BrowsingListsNamesWithoutRegardToCase)
{
    // CaseSensitive is set so that Alpha and ALPHA are both kept and their order can be checked.
    const auto variables = ReadCsv(
        "gamma;MW0\nbeta;MW2\nAlpha;MW4\nalpha2;MW6\nALPHA;MW8\n_x;MW10\n", kMpiCaseSensitive);
    // The order ignores case, so '_' comes before letters. Alpha and ALPHA compare equal and keep
    // the order they were read in, and alpha2 follows them because it is longer.
    EXPECT_EQ(Names(*variables, "S1/"),
              (std::vector<std::string>{"S1/_x", "S1/Alpha", "S1/ALPHA", "S1/alpha2", "S1/beta",
                                        "S1/gamma"}));
    platform::VARTYPE vt = 0;
    EXPECT_TRUE(variables->GetTagDatatype("beta", vt));
    // A word source such as MW2 reports VT_UI2.
    EXPECT_EQ(vt, platform::VT_UI2);
}

TEST_F(VariablesTest, LongLineIsCutAndTheNextLineStillRead)
{
    // A line is kept up to 299 characters. A longer one is cut, its rest up to the line end is
    // dropped, the cut part is still read as a tag, and the next line is read normally.
    const std::string strLong = "Long;MW0;RO;CMT=" + std::string(400, 'x');
    const std::string strExact = "Exact;MW2;RO;CMT=" + std::string(299 - 17, 'y');
    ASSERT_EQ(strExact.size(), 299u);
    // The last line has no line end and is still read.
    const auto variables = ReadCsv(strLong + "\nNext;MW2\n" + strExact + "\r\nLast;MW4");
    EXPECT_EQ(Names(*variables), (std::vector<std::string>{"Exact", "Last", "Long", "Next"}));
    const std::string strLog = LogText();
    EXPECT_NE(strLog.find("Line " + strLong.substr(0, 299) + " in File " + FullName("Tags.csv") +
                          " to long"),
              std::string::npos);
    // A line of exactly 299 characters is not reported as too long.
    EXPECT_EQ(strLog.find("Line Exact"), std::string::npos);
}

TEST_F(VariablesTest, IniFormReadsTheVariablesSection)
{
    // Only keys of [Variables] become tags: X in [General] is not read. A value has the CSV fields
    // after the name, so the empty fields in "B=;MW2;;RW" are skipped. "D=" has no source and
    // gives no tag, and a repeated A keeps its first value.
    WriteTagFile("Tags.ini", "[General]\nX=MW0\n[Variables]\nA=MW0;ro;TST=5\nB=;MW2;;RW\n"
                             "C=MW4\nD=\nE=XW0\nA=MW6\n");
    const auto variables = Read("Tags.ini");
    EXPECT_TRUE(variables->IsInitOk());
    EXPECT_EQ(Names(*variables), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_FALSE(variables->GetVariable("A")->IsWritable());
    // In the INI form TST=5 gives no simulation value: the quality stays 0.
    EXPECT_EQ(variables->GetVariable("A")->GetSimulationQuality(), 0);
    EXPECT_TRUE(variables->GetVariable("B")->IsWritable());
    const std::string strLog = LogText();
    EXPECT_NE(strLog.find("Syntaxerror (Source) in File " + FullName("Tags.ini") + ", Line: E=XW0"),
              std::string::npos);
    // Each line keeps its own value, also a repeated name's.
    EXPECT_NE(strLog.find("Tag A always exist! File: " + FullName("Tags.ini") + ", Line: A=MW6"),
              std::string::npos);
}

TEST_F(VariablesTest, IniFormNamesDifferingInCaseKeepTheirOwnSources)
{
    // Under CaseSensitive the two keys stay separate tags, each with its own source and rights.
    WriteTagFile("Tags.ini", "[Variables]\nLevel=MW0\nlevel=MW2;ro\n");
    const auto variables = Read("Tags.ini", kMpiCaseSensitive);
    EXPECT_EQ(Names(*variables), (std::vector<std::string>{"Level", "level"}));
    EXPECT_EQ(variables->GetVariable("level")->GetSource().ByteNumber(), 2u);
    EXPECT_FALSE(variables->GetVariable("level")->IsWritable());
}

TEST_F(VariablesTest, IniFormWithoutEntriesOrTooBigFails)
{
    // A [Variables] section with no entries is logged as "not found" and fails, the same as a
    // missing file.
    WriteTagFile("Empty.ini", "[Variables]\n[Other]\nA=MW0\n");
    std::string strBig = "[Variables]\n";
    // 10000 entries of about 10 bytes each go past the section limit, so the file is logged as too
    // big.
    for (int i = 0; i < 10000; ++i)
        strBig += "Tag" + std::to_string(i) + "=MW0\n"; // about 10 bytes each
    WriteTagFile("Big.ini", strBig);

    EXPECT_FALSE(Read("Empty.ini")->IsInitOk());
    EXPECT_FALSE(Read("Missing.ini")->IsInitOk());
    const auto big = Read("Big.ini");
    EXPECT_FALSE(big->IsInitOk());
    const std::string strLog = LogText();
    EXPECT_NE(strLog.find("File " + FullName("Empty.ini") + " not found"), std::string::npos);
    EXPECT_NE(strLog.find("File " + FullName("Missing.ini") + " not found"), std::string::npos);
    EXPECT_NE(strLog.find("File " + FullName("Big.ini") + " to big"), std::string::npos);
}

// The limit is the profile call's buffer: on the section, not on the file.
TEST_F(VariablesTest, IniFormLimitIsOnTheSection)
{
    std::size_t nTags = 0;
    // The 200000 bytes in [Other] do not count toward the limit. A section of 99997 bytes,
    // counting each entry with its NUL, fits, and 99998 bytes is refused.
    WriteTagFile("Fits.ini", "[Other]\n" + std::string(200000, ';') + "\n" +
                                 tagserver::test::IniSectionOfBytes(99997, nTags));
    const auto fits = Read("Fits.ini");
    EXPECT_TRUE(fits->IsInitOk());
    EXPECT_EQ(Names(*fits).size(), nTags);
    EXPECT_TRUE(fits->IsTagName("Pad"));

    WriteTagFile("Full.ini", tagserver::test::IniSectionOfBytes(99998, nTags));
    EXPECT_FALSE(Read("Full.ini")->IsInitOk());
    EXPECT_NE(LogText().find("File " + FullName("Full.ini") + " to big"), std::string::npos);
}

// A stop ends the reading between lines and leaves the list not initialised.
TEST_F(VariablesTest, StopEndsTheReadingBetweenLines)
{
    WriteTagFile("Tags.csv", "A;MW0\nB;MW2\nC;MW4\nD;MW6\n");
    WriteTagFile("Tags.ini", "[Variables]\nA=MW0\nB=MW2\nC=MW4\nD=MW6\n");
    for (const char* szFile : {"Tags.csv", "Tags.ini"})
    {
        // With the stop built with 3, both readers end after two tags and leave the list not
        // initialised, yet the tags already read stay listed.
        const tagserver::test::CStopAt stop(3);
        SVariablesStation station = kMpiStation;
        station.pStop = &stop;
        const auto variables = Read(szFile, station);
        EXPECT_FALSE(variables->IsInitOk()) << szFile;
        EXPECT_EQ(Names(*variables), (std::vector<std::string>{"A", "B"})) << szFile;
    }
}

// A name with a control character cannot be named by a client and would
// break the lines of a browse: its line is refused like a syntax error, shown
// escaped in one log line, and the other tags load. '/' stays allowed, since
// the tag part of an item ID may hold separators.
TEST_F(VariablesTest, NamesWithControlCharactersAreRefusedAndShownEscaped)
{
    // The literal is split after "N\0" so that "\02" is not read as one octal escape, and the
    // length 3 keeps the NUL in the string.
    const std::string strNul("N\0"
                             "2",
                             3);
    // The control byte lies past the 32-character cut, and it is still refused: the check covers
    // the whole name field, and the log shows the full escaped name.
    const std::string strTail = "Tail" + std::string(40, 'x') + "\x01"; // beyond the cut
    // A lone CR inside a line is part of the name, not a line end.
    WriteTagFile("Tags.csv", "Good;MW0\r\n" + strNul +
                                 ";MW2;RW\r\nEsc\x1B[2J;MW4\r\n"
                                 "Tab\tName;MW6\r\nDel\x7F;MW8\r\na/b;MW10;RW\r\n" +
                                 strTail + ";MW12\r\nCr\rLf;MW14\r\n");
    WriteTagFile("Tags.ini", "[Variables]\r\nGood=MW0\r\n" + strNul +
                                 "=MW2;RW\r\n"
                                 "Esc\x1B[2J=MW4\r\na/b=MW10;RW\r\n");
    const struct
    {
        const char* szFile;
        std::vector<const char*> refused; // each line as the log shows it
    } cases[] = {
        {"Tags.csv",
         {"N\\x002;MW2;RW", "Esc\\x1B[2J;MW4", "Tab\\x09Name;MW6", "Del\\x7F;MW8",
          "Tailxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\\x01;MW12", "Cr\\x0DLf;MW14"}},
        {"Tags.ini", {"N\\x002=MW2;RW", "Esc\\x1B[2J=MW4"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szFile);
        fs::remove(m_Folder.Path() / "LOG" / "Log1.txt");
        const auto variables = Read(c.szFile);
        EXPECT_TRUE(variables->IsInitOk());
        // The 'a' of a/b sorts before the 'G' of Good when case is ignored, and the '/' kept in
        // the name does not change that.
        EXPECT_EQ(Names(*variables, "Line/"), (std::vector<std::string>{"Line/a/b", "Line/Good"}));
        EXPECT_EQ(variables->GetVariable("a/b")->GetSource().ByteNumber(), 10u);
        const std::string strLog = LogText();
        std::size_t nErrors = 0;
        for (const std::string& strLine : platform::test::SplitLines(strLog))
        {
            if (strLine.find("-E-; ") == std::string::npos)
                continue;
            ASSERT_LT(nErrors, c.refused.size()) << strLine;
            // Each control byte appears as \x followed by two hex digits, and the trailing "\r"
            // shows that log lines end in CR LF.
            EXPECT_TRUE(strLine.ends_with("Syntaxerror (Tagname) in File " + FullName(c.szFile) +
                                          ", Line: " + c.refused[nErrors] + "\r"))
                << strLine;
            ++nErrors;
        }
        EXPECT_EQ(nErrors, c.refused.size());
    }
}

// Junk in a tag file reaches the log only as text: no byte of it is a control
// character but the line ends.
TEST_F(VariablesTest, BinaryJunkLeavesNoControlByteInTheLog)
{
    std::string strJunk;
    // Every byte value except LF, so that each piece of junk stays on one line of the file.
    for (int i = 0; i < 256; ++i)
        if (i != '\n')
            strJunk.push_back(static_cast<char>(i));
    // The junk lands as a whole line, as a source, as a field after the rights place, and as a
    // name, so only Good loads.
    WriteTagFile("Tags.csv", "Good;MW0\n" + strJunk.substr(0, 40) + "\nA;" + strJunk.substr(0, 60) +
                                 ";RW\nB;MW2;" + strJunk.substr(100) + "\n" + strJunk + ";MW4\n");
    const auto variables = Read("Tags.csv");
    EXPECT_EQ(Names(*variables), std::vector<std::string>{"Good"});
    std::string strLog = LogText();
    EXPECT_NE(strLog.find("Syntaxerror (Source)"), std::string::npos);
    // The CR LF line ends are removed first, so any control byte still counted came from the
    // file's text.
    for (std::size_t nAt = 0; (nAt = strLog.find("\r\n", nAt)) != std::string::npos;)
        strLog.erase(nAt, 2);
    EXPECT_EQ(std::count_if(strLog.begin(), strLog.end(), platform::IsControlCharacter), 0)
        << strLog;
}
