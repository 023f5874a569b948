/*
 * Tests the editor's tag model: cTag setters that refuse bad values and report them, the file line
 * and grid row a tag produces, and cTags reading a tag file into tags and load warnings, writing
 * it back, filling a grid and finding tags by name. Each test starts from a new project made by
 * the fixture, whose folder holds the tag files and whose Main() carries the OPC settings, such as
 * uppercase saving and case sensitivity, that change how files are read and written. Warnings are
 * compared as lines of level|file|text, and message boxes as the texts the fixture's notifier
 * showed.
 */
#include "editor/model/Tags.h"
#include "editor/model/ProgramState.h"
#include "editor/model/tests/ProjectFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace editor
{
namespace
{
using test::CProjectFixture;
using Strings = std::vector<std::string>;

// Setters that check a value against a list or range show their message with this prefix, followed
// by the values they allow.
const std::string kRange = "Error setting value. The valid range for this Value is:";

class TagsTest : public CProjectFixture
{
protected:
    TagsTest() { NewProject(); }

    // Every tag as its file line with its changed mark.
    static Strings Summary(const cTags& tags)
    {
        Strings lines;
        // Fields are joined in the order name, address, access, lower and upper hysteresis, lower
        // and upper bound, test value and comment, so an empty field shows as two bars side by
        // side.
        for (const auto& pTag : tags)
            lines.push_back(pTag->szTag() + "|" + pTag->szData() + "|" + pTag->szRW() + "|" +
                            pTag->szHystLB() + "|" + pTag->szHystUB() + "|" + pTag->szLB() + "|" +
                            pTag->szUB() + "|" + pTag->szTest() + "|" + pTag->szComment());
        return lines;
    }
    // The texts the fake notifier showed, oldest first; tests read back() to get the last one.
    const Strings& Messages() const { return m_Windows.notifier.Messages(); }
};

TEST_F(TagsTest, Setters)
{
    cTag tag;
    tag.szTag("Motor1");
    tag.szData("DB1,W0");
    tag.szRW("RO");
    // The dirty mark is cleared here so the end of the test can show that refused setters leave it
    // clear.
    tag.bDataDirty(false);
    // Each case calls one setter with a value it must refuse, and gives the exact text the
    // notifier must show last; texts are compared as they stand, spelling included.
    const struct
    {
        const char* what;
        std::function<bool()> set;
        std::string message; // empty: accepted
    } cases[] = {
        {"name of 33 characters", [&] { return tag.szTag(std::string(33, 'a')); },
         "The description may only be 32 characters long"},
        {"name with /", [&] { return tag.szTag("a/b"); },
         "The description contains invalid characters"},
        {"empty name", [&] { return tag.szTag(""); }, "The desciption may nt be empty"},
        {"name with ;", [&] { return tag.szTag("a;b"); },
         "The description contains invalid characters"},
        {"name Windows-1252 cannot hold", [&] { return tag.szTag("Ofen✓"); },
         "The description contains invalid characters"},
        {"empty address", [&] { return tag.szData(""); }, "The target is empty"},
        {"address with ;", [&] { return tag.szData("DB1;W0"); },
         "The description contains invalid characters"},
        {"access R", [&] { return tag.szRW("R"); }, kRange + " RO / RW"},
        {"comment with ;", [&] { return tag.szComment("a;b"); },
         "The description contains invalid characters"},
        {"test value with ;", [&] { return tag.szTest("1;2"); },
         "The description contains invalid characters"},
        {"file name of 33 characters", [&] { return tag.szFileName(std::string(33, 'f')); },
         kRange + " The description may only be 32 characters long"},
        {"empty file name", [&] { return tag.szFileName(""); }, kRange + " non-empty string"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // bLetError is reset before each case, so a set flag proves that this setter raised it,
        // not an earlier one.
        tag.bLetError(false);
        EXPECT_FALSE(c.set());
        EXPECT_TRUE(tag.bLetError());
        ASSERT_FALSE(Messages().empty());
        EXPECT_EQ(Messages().back(), c.message);
    }
    // After all the refusals the tag still holds its first three values and is not dirty, so a
    // refused set changes nothing.
    EXPECT_EQ(tag.szComplete(), "Motor1;DB1,W0;RO");
    EXPECT_FALSE(tag.bDataDirty());

    // Access text is trimmed and uppercased: " rw " is stored as "RW", which clears the error flag
    // and marks the tag dirty.
    EXPECT_TRUE(tag.szRW(" rw "));
    EXPECT_EQ(tag.szRW(), "RW");
    EXPECT_FALSE(tag.bLetError());
    EXPECT_TRUE(tag.bDataDirty());
    EXPECT_TRUE(tag.szFileName(std::string(32, 'f')));
    EXPECT_TRUE(tag.szComment("Ofen °C"));
    // Unlike the fields above, szTest2 and nQuality leave the dirty mark clear.
    tag.bDataDirty(false);
    tag.szTest2("x");
    tag.nQuality(192);
    EXPECT_FALSE(tag.bDataDirty());
}

TEST_F(TagsTest, LinesAndGridRows)
{
    cTag tag;
    // An empty tag gives an empty file line and a grid row of ten empty cells, joined by nine
    // tabs.
    EXPECT_EQ(tag.szComplete(), "");
    EXPECT_EQ(tag.szTagGridLine(), std::string(9, '\t'));
    tag.szTag("Motor1");
    tag.szHystLB("1");
    tag.szTest("5");
    // The line holds only the leading fields set so far; the hysteresis and test values already
    // given appear only once name, address and access are all present.
    EXPECT_EQ(tag.szComplete(), "Motor1");
    tag.szData("DB1,W0");
    EXPECT_EQ(tag.szComplete(), "Motor1;DB1,W0");
    tag.szRW("ro");
    tag.szComment("Speed");
    EXPECT_EQ(tag.szComplete(), "Motor1;DB1,W0;RO;HYL=1;TST=5;CMT=Speed");
    // With uppercase saving on, the file line uppercases the name but the grid row keeps it as
    // typed; the row holds the name twice, then address, access, two hysteresis cells, two bound
    // cells, test and comment.
    Main().gOPC->nSaveTagsUppercase(1);
    EXPECT_EQ(tag.szComplete(), "MOTOR1;DB1,W0;RO;HYL=1;TST=5;CMT=Speed");
    EXPECT_EQ(tag.szTagGridLine(), "Motor1\tMotor1\tDB1,W0\tRO\t1\t\t\t\t5\tSpeed");
}

// Tag files in, tags and load warnings out.
TEST_F(TagsTest, Reading)
{
    // Each case writes Oven.csv and reads it with Refresh(0, 1). For example, "B;MB2;RX" keeps
    // name and address, leaves access empty and warns that the tag is incomplete; an unknown or
    // lowercase field such as hyl or XYZ is warned, and the last TST wins. nCaseSensitive sets
    // whether names that differ only in case clash.
    const struct
    {
        const char* what;
        std::int32_t nCaseSensitive;
        std::string text;
        Strings tags;
        Strings warnings;
    } cases[] = {
        {"lines, blanks, empty lines",
         0,
         "MOTOR1;DB1,W0;RO\r\n\r\n  \t \r\nmotor2 ; db1,w2 ; rw ;TST=5\n",
         {"MOTOR1|DB1,W0|RO||||||", "motor2|DB1,W2|RW|||||5|"},
         {}},
        {"two fields, a bad access right",
         0,
         "A;MB1\r\nB;MB2;RX\r\n",
         {"A|MB1|||||||", "B|MB2|||||||"},
         {"3|Oven.csv|The following tag is incomplete: (A;MB1)",
          "3|Oven.csv|The following tag is incomplete: (B;MB2;RX)"}},
        {"named fields",
         0,
         "A;MB1;RO;hyl=3;HYL= 3;HYU=4;LB=1;UB=9;TST=2;CMT=x;XYZ=1;TST=7\r\n",
         {"A|MB1|RO| 3|4|1|9|7|x"},
         {"3|Oven.csv|The following tag is incomplete: "
          "(A;MB1;RO;hyl=3;HYL= 3;HYU=4;LB=1;UB=9;TST=2;CMT=x;XYZ=1;TST=7)"}},
        {"duplicates without regard to case",
         0,
         "Motor1;MB1;RO\r\nMotor1;MB2;RO\r\nMOTOR1;MB3;RO\r\n",
         {"Motor1|MB1|RO||||||", "MOTOR1|MB3|RO||||||"},
         {"3|Oven.csv|The tag already exists (Motor1)",
          "3|Oven.csv|Duplicate tag found, only the first is displayed (Motor1;MB2;RO)",
          "3|Oven.csv|The tag already exists (MOTOR1)"}},
        {"case-sensitive names",
         1,
         "Motor1;MB1;RO\r\nMOTOR1;MB3;RO\r\n",
         {"Motor1|MB1|RO||||||", "MOTOR1|MB3|RO||||||"},
         {}},
        {"bad names and addresses; a refused name makes no tag",
         0,
         "a/b;MB1;RO\r\n;MB2;RO\r\nC;XX;RO\r\nD;;RO\r\n",
         {"C|XX|RO||||||", "D||RO||||||"},
         {"3|Oven.csv|The description contains invalid characters (a/b;MB1;RO)",
          "3|Oven.csv|The desciption may nt be empty (;MB2;RO)",
          "3|Oven.csv|The target is invalid (C;XX;RO)", "3|Oven.csv|The target is empty (D;;RO)"}},
        {"Windows-1252 and a tab in the line",
         0,
         "\xD6"
         "fen;MB1;RO;CMT=\xB0"
         "C\tx\r\n",
         {"Öfen|MB1|RO||||||°C x"},
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Main().NewLoadWarnings();
        Main().gOPC->nCaseSensitive(c.nCaseSensitive);
        WriteFile("Oven.csv", c.text);
        cTags tags;
        tags.szFileName("Oven.csv");
        // Refresh returns false for each of these files, whether or not it warned.
        EXPECT_FALSE(tags.Refresh(0, 1));
        EXPECT_EQ(Summary(tags), c.tags);
        EXPECT_EQ(Lines(Main().gLoadWarnings()), c.warnings);
        // Tags loaded from a file are not dirty.
        EXPECT_FALSE(tags.bDataDirty());
    }
    // The warnings tell of the bad names: no box for a line.
    EXPECT_EQ(Messages(), Strings{});
}

// Lines with fields the tags cannot hold are warned and written back as
// read, as are lines of a refused name; a tag that is edited writes its own
// line again.
TEST_F(TagsTest, HandEditedLinesSurviveASave)
{
    // Besides the plain B, each line here is refused or held only in part: a comment cut by ';', a
    // name with '/', an empty name, a second B, an unknown lowercase field and a 40-character
    // name.
    const std::string szFile = "A;MB1;RO;CMT=a;b\r\n"
                               "x/y;MB2;RO\r\n"
                               "B;MB3;RW;TST=1\r\n"
                               ";MB4;RO\r\n"
                               "B;MB5;RO\r\n"
                               "E;MB7;RO;HYL=1;hyl=2\r\n" +
                               std::string(40, 'L') + ";MB8;RO\r\n";
    WriteFile("Oven.csv", szFile);
    cTags tags;
    tags.szFileName("Oven.csv");
    tags.Refresh(0, 1);
    // Only A, the first B and E become tags: A's comment stops at the ';', and E keeps HYL=1 and
    // drops hyl=2.
    EXPECT_EQ(Summary(tags), (Strings{"A|MB1|RO||||||a", "B|MB3|RW|||||1|", "E|MB7|RO|1|||||"}));
    const std::string w = "3|Oven.csv|";
    EXPECT_EQ(Lines(Main().gLoadWarnings()),
              (Strings{w + "The following tag is incomplete: (A;MB1;RO;CMT=a;b)",
                       w + "The description contains invalid characters (x/y;MB2;RO)",
                       w + "The desciption may nt be empty (;MB4;RO)",
                       w + "The tag already exists (B)",
                       w + "Duplicate tag found, only the first is displayed (B;MB5;RO)",
                       w + "The following tag is incomplete: (E;MB7;RO;HYL=1;hyl=2)",
                       w + "The description may only be 32 characters long (" +
                           std::string(40, 'L') + ";MB8;RO)"}));
    EXPECT_EQ(Messages(), Strings{});
    // Since nothing was edited, the save writes back exactly the text that was read, warned lines
    // included.
    EXPECT_TRUE(tags.Update(false));
    EXPECT_EQ(ReadFile("Oven.csv"), szFile);

    // An edited tag writes its own line; refused lines stay when tags go.
    tags.Tag("A")->szComment("new");
    tags.Remove("B");
    tags.Remove("E");
    EXPECT_TRUE(tags.Update(false));
    EXPECT_EQ(ReadFile("Oven.csv"), "A;MB1;RO;CMT=new\r\nx/y;MB2;RO\r\n;MB4;RO\r\n"
                                    "B;MB5;RO\r\n" +
                                        std::string(40, 'L') + ";MB8;RO\r\n");
}

TEST_F(TagsTest, AMissingFileAndATooLongFileName)
{
    cTags tags;
    tags.szFileName("Missing.csv");
    // A missing file gives one load warning with the full path (the project folder followed by the
    // name) and leaves the list empty.
    tags.Refresh(0, 1);
    EXPECT_EQ(
        Lines(Main().gLoadWarnings()),
        Strings{"3|Missing.csv|The following file does not exist: " + Folder() + "Missing.csv"});
    EXPECT_EQ(tags.Count(), 0);

    // At 33 characters the name is over the 32-character limit for a tag's file name. The tags
    // still load, one message box is shown for the whole file rather than one per tag, and each
    // tag keeps an empty file name.
    const std::string szLong = std::string(29, 'D') + ".csv";
    WriteFile(szLong, "A;MB1;RO\r\nB;MB2;RO\r\nC;MB3;RO\r\n");
    cTags many;
    many.szFileName(szLong);
    many.Refresh(0, 1);
    EXPECT_EQ(many.Count(), 3);
    EXPECT_EQ(Messages(), Strings{kRange + " The description may only be 32 characters long"});
    EXPECT_EQ(many.Tag("C")->szFileName(), "");
}

TEST_F(TagsTest, WrittenAndReadBack)
{
    Main().gOPC->nSaveTagsUppercase(1);
    cTags tags;
    tags.szFileName("Oven.csv");
    for (const char* name : {"Motor1", "Temp"})
    {
        auto pTag = std::make_shared<cTag>();
        pTag->szTag(name);
        pTag->szData("MW2");
        pTag->szRW("RW");
        tags.AddItem(pTag);
    }
    // The refused comment leaves the tag's comment as it was, so the next set starts from empty.
    EXPECT_FALSE(tags.Tag("Temp")->szComment("a;b"));
    tags.Tag("Temp")->szComment("Ofen °C");
    tags.Tag("Temp")->szTest("21");
    EXPECT_TRUE(tags.Update(false));
    // The file is written in Windows-1252, so '°' becomes byte 0xB0. Names are uppercased, empty
    // named fields are left out and each line ends with CR LF.
    EXPECT_EQ(ReadFile("Oven.csv"), "MOTOR1;MW2;RW\r\nTEMP;MW2;RW;TST=21;CMT=Ofen \xB0"
                                    "C\r\n");
    EXPECT_FALSE(tags.bDataDirty());

    cTags again;
    // The file is found although its name is given in another case than it was written in, and
    // reading turns 0xB0 back into '°'.
    again.szFileName("OVEN.CSV");
    again.Refresh(0, 1);
    EXPECT_EQ(Summary(again), (Strings{"MOTOR1|MW2|RW||||||", "TEMP|MW2|RW|||||21|Ofen °C"}));

    cTags empty;
    empty.szFileName("Empty.csv");
    // A list with no tags still writes an empty file and records no save warning.
    EXPECT_TRUE(empty.Update(false));
    EXPECT_EQ(ReadFile("Empty.csv"), "");
    EXPECT_EQ(Main().gSaveWarnings().Count(), 0);
}

TEST_F(TagsTest, SavingWithoutAFileNameOrFolderOrIntoSomethingElse)
{
    cTags tags;
    // Without a file name, and again without a project path, Update returns true but records a
    // save warning; only the directory made below in the file's place makes it return false.
    EXPECT_TRUE(tags.Update(false));
    tags.szFileName("Oven.csv");
    Main().gszProjectPath.clear();
    EXPECT_TRUE(tags.Update(false));
    Main().gszProjectPath = m_Folder.Path().string() + "/";
    std::filesystem::create_directories(m_Folder.Path() / "Oven.csv");
    EXPECT_FALSE(tags.Update(false));
    // The failed write into the directory adds no save warning of its own: only the two earlier
    // warnings are listed.
    EXPECT_EQ(Lines(Main().gSaveWarnings()),
              (Strings{"3||Before you save, please enter a filename for the tags ",
                       "3|Oven.csv|You did not select a project path yet, please use 'save "
                       "project as' "}));
}

TEST_F(TagsTest, ShowFillsTheTagGrid)
{
    cTags tags;
    auto pTag = std::make_shared<cTag>();
    pTag->szTag("Motor1");
    pTag->szData("MW2");
    tags.AddItem(pTag);
    // Device types 0 and 4 differ only in their column widths: type 4 narrows the name column and
    // shows both hysteresis columns at 900, while type 0 hides them.
    for (const std::int32_t nType : {0, 4})
    {
        SCOPED_TRACE(nType);
        test::CFakeGrid grid("tags", Strings(10));
        // The grid starts with 5 rows and Show leaves 3: row 0, the one tag in row 1 and an empty
        // row 2.
        grid.SetRowCount(5);
        tags.Show(grid, nType);
        EXPECT_EQ(grid.RowCount(), 3);
        EXPECT_EQ(grid.RowText(1), "Motor1|Motor1|MW2|||||||");
        EXPECT_EQ(grid.RowText(2), "|||||||||");
        EXPECT_EQ(grid.SelectedRow(), 0);
        EXPECT_EQ(grid.SelectedCol(), 0);
        // Show turns redraw off before anything else, turns it on again at the end and selects
        // cell 0,0.
        EXPECT_TRUE(grid.Redraw());
        EXPECT_EQ(grid.Calls().front(), "SetRedraw(0)");
        const Strings widths =
            nType == 4 ? Strings{"0", "1800", "2100", "1500", "900", "900", "0", "0", "1200"}
                       : Strings{"0", "3000", "2100", "1500", "0", "0", "0", "0", "1200"};
        for (int nCol = 0; nCol <= 8; ++nCol)
            EXPECT_EQ(std::to_string(grid.ColumnWidth(nCol)), widths[nCol]) << nCol;
    }
}

TEST_F(TagsTest, LookupFollowsTheCurrentName)
{
    cTags tags;
    // Both names are accepted because keys tell case apart: TagKey marks each character by its
    // case, so "Ab1" becomes "A+b-1*".
    for (const char* name : {"Motor1", "MOTOR1"})
    {
        auto pTag = std::make_shared<cTag>();
        pTag->szTag(name);
        EXPECT_TRUE(tags.AddItem(pTag));
    }
    auto pTaken = std::make_shared<cTag>();
    pTaken->szTag("Motor1");
    // A second Motor1 is refused without a message box.
    EXPECT_FALSE(tags.AddItem(pTaken));
    EXPECT_TRUE(Messages().empty());

    auto pMotor = tags.Tag("Motor1");
    // Renaming through the tag moves it to its new key, so Pump finds it and Motor1 is free again
    // for pTaken.
    pMotor->szTag("Pump");
    EXPECT_EQ(tags.Tag("Pump"), pMotor);
    EXPECT_TRUE(tags.AddItem(pTaken));
    EXPECT_EQ(tags.Tag("Motor1"), pTaken);

    // An unknown name returns null and shows a runtime error message; lookup here does not ignore
    // case.
    EXPECT_EQ(tags.Tag("motor1"), nullptr);
    EXPECT_EQ(Messages(),
              Strings{"Runtime error 5 in procedure cTags.Get_Tag : Invalid procedure call or "
                      "argument"});

    // Removing Motor1 leaves Pump and MOTOR1.
    tags.Remove("Motor1");
    EXPECT_EQ(tags.Count(), 2);
    EXPECT_NE(tags.Tag("MOTOR1"), nullptr);
    // QualityOK holds for an empty list but not for this one.
    EXPECT_TRUE(tags.QualityOK() == false);
    EXPECT_TRUE(cTags().QualityOK());
    EXPECT_EQ(TagKey("Ab1"), "A+b-1*");
}
} // namespace
} // namespace editor
