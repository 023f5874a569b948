// The tag server reads the tag files that the editor writes.

#include "editor/model/Parser.h"
#include "editor/model/TextRules.h"
#include "editor/model/tests/ProjectFixture.h"
#include "opcserver/base/Log.h"
#include "opcserver/networks/Variables.h"

#include <gtest/gtest.h>

namespace editor
{
namespace
{
using ServerTagsTest = test::CProjectFixture;

TEST_F(ServerTagsTest, TheTagServerReadsTheWrittenTagFiles)
{
    std::filesystem::create_directories(m_Folder.Path() / "LOG");
    tagserver::SetLogFolder(m_Folder.Path() / "LOG");
    // Tag names are saved uppercase, so each variable is looked up and compared under UCase of its
    // name.
    NewProject().nSaveTagsUppercase(1);
    // Each device type is paired with the S7 rule set and byte limit the server is built with, so
    // that editor and server read every address under the same rules; types 0 and 2 share the MPI
    // byte limit but not the rule set.
    const struct
    {
        std::int32_t nDeviceType;
        S7ItemRuleSet eRuleSet;
        std::uint32_t dwByteLimit;
    } kinds[] = {{0, S7RuleSetMPI, S7ByteLimitMPI},
                 {2, S7RuleSetISOonTCP, S7ByteLimitMPI},
                 {3, S7RuleSetFetchWrite, S7ByteLimitFetchWrite}};
    // An empty test field means the tag has no test value, and the checks below then expect a
    // simulation quality of 0 instead of a value.
    const struct
    {
        const char* name;
        const char* address;
        const char* access;
        const char* test;
    } tags[] = {{"Motor1", "MW2", "RW", "21"},
                {"Level", "DB1,REAL8", "RO", ""},
                {"Lamp", "MX3.1", "RO", "1"}};
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE(kind.nDeviceType);
        cTags list;
        list.szFileName("Tags.csv");
        for (const auto& t : tags)
        {
            auto pTag = std::make_shared<cTag>();
            pTag->szTag(t.name);
            pTag->szData(t.address);
            pTag->szRW(t.access);
            pTag->szTest(t.test);
            list.AddItem(pTag);
        }
        // Update(false) writes Tags.csv, and Refresh reads it back as the editor would for this
        // device type; a load warning count of zero shows the editor accepts the file it just
        // wrote.
        ASSERT_TRUE(list.Update(false));
        Main().NewLoadWarnings();
        cTags check;
        check.szFileName("Tags.csv");
        check.Refresh(kind.nDeviceType, 1);
        EXPECT_EQ(Main().gLoadWarnings().Count(), 0);

        // The server's variables are checked against a CS7Parser result for the same address, byte
        // limit and rule set, not against fixed numbers, so each device type is checked under its
        // own rules.
        const tagserver::SVariablesStation station{kind.eRuleSet, PLCTypeS7, false};
        tagserver::CVariables variables(m_Folder.Path(), "Tags.csv", kind.dwByteLimit, station);
        ASSERT_TRUE(variables.IsInitOk());
        for (const auto& t : tags)
        {
            SCOPED_TRACE(t.name);
            const tagserver::CVariable* pVariable = variables.GetVariable(UCase(t.name));
            ASSERT_NE(pVariable, nullptr);
            EXPECT_EQ(pVariable->GetName(), UCase(t.name));
            CS7Parser expected;
            ASSERT_TRUE(expected.Parse(t.address, kind.dwByteLimit, kind.eRuleSet, PLCTypeS7));
            EXPECT_EQ(pVariable->GetSource().Area(), expected.Area());
            EXPECT_EQ(pVariable->GetSource().DBNumber(), expected.DBNumber());
            EXPECT_EQ(pVariable->GetSource().ByteNumber(), expected.ByteNumber());
            EXPECT_EQ(pVariable->GetSource().Type(), expected.Type());
            // Only the access text "RW" makes a variable writable; "RO" does not.
            EXPECT_EQ(pVariable->IsWritable(), std::string(t.access) == "RW");
            if (*t.test != '\0')
                EXPECT_EQ(pVariable->GetSimulationValue(),
                          tagserver::MakeSimulationValue(expected, t.test));
            else
                EXPECT_EQ(pVariable->GetSimulationQuality(), 0);
        }
    }
}
} // namespace
} // namespace editor
