// The service forms on a real project folder: the clean-up deletes exactly
// the stray files of a copy of examples/simulation opened in the editor, and
// the restart goes through the real Tagparse.so to a stand-in service manager
// that stops and starts a real "tagserver -debug" on that folder, which then
// serves a tag saved before the restart.

#include "editor/forms/ReconfigForm.h"
#include "editor/forms/SettleForm.h"
#include "editor/model/Device.h"
#include "editor/model/Network.h"
#include "editor/model/Parser.h"
#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"
#include "editor/model/tests/FakeWindows.h"
#include "opcserver/tests/TagServerProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace editor::test
{
namespace
{
using tagserver::test::CTagServerProcess;
using tagserver::test::RunOpcClient;
using tagserver::test::WaitUntil;
using tagserver::test::WaitUntilReadable;
using ::testing::ElementsAre;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// systemctl for RuviOpcServer.service: "start" runs tagserver -debug in the
// background (pid in the folder), "stop" sends it Ctrl-C, "show" tells
// activating, active, deactivating or inactive as a service manager would.
constexpr const char* kStandIn = R"(#!/bin/sh
pid=$(cat "$STANDIN_DIR/pid" 2>/dev/null)
alive() { [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && ! grep -q "^State:.*Z" "/proc/$pid/status"; }
case "$1" in
show)
  echo LoadState=loaded
  if alive; then
    if [ -f "$STANDIN_DIR/stopping" ]; then echo ActiveState=deactivating
    elif grep -q "Press q to exit" "$STANDIN_DIR/out" 2>/dev/null; then echo ActiveState=active
    else echo ActiveState=activating; fi
  else echo ActiveState=inactive; fi ;;
stop)
  alive || exit 5
  touch "$STANDIN_DIR/stopping"; kill -INT "$pid" ;;
start)
  rm -f "$STANDIN_DIR/stopping"
  "$STANDIN_TAGSERVER" -debug >"$STANDIN_DIR/out" 2>&1 </dev/null &
  echo $! >"$STANDIN_DIR/pid" ;;
esac
)";

// Records each status line the reconfiguration form reports, in order; the event and busy calls
// are ignored, so the test sees only the text.
class CFakeReconfigView final : public IReconfigView
{
public:
    void AddLine(const std::string& szLine) override { lines.push_back(szLine); }
    void ProcessEvents() override {}
    void SetBusy(bool) override {}
    Strings lines;
};

// Copies SIMULATION_EXAMPLE into the server's ini folder and loads its TAGSERVER.ini as the open
// project. The destructor kills any tagserver the script started and clears the variables the
// restart test sets.
class ServiceFormsEndToEnd : public ::testing::Test
{
protected:
    ServiceFormsEndToEnd()
    {
        fs::copy(SIMULATION_EXAMPLE, m_Server.IniFolder());
        Main().gszProjectPath = m_Server.IniFolder().string() + "/";
        Main().gOPC = std::make_shared<cOPC>();
        Main().gOPC->szFileName("TAGSERVER.ini");
        // Refresh must come after szFileName; the settle test relies on it having read the
        // example's two networks.
        Main().gOPC->Refresh();
    }
    ~ServiceFormsEndToEnd() override
    {
        // The pid file exists only after the script's "start"; in the settle test it is empty, pid
        // stays -1 and nothing is killed.
        const std::string szPid = platform::test::ReadFile(m_Folder.Path() / "pid");
        pid_t pid = szPid.empty() ? -1 : std::stoi(szPid);
        if (pid > 0)
            ::kill(pid, SIGKILL);
        // Unsetting these keeps later tests in the same process from reaching the script or the
        // short timeouts.
        for (const char* szName :
             {"RUVI_SYSTEMCTL", "STANDIN_DIR", "STANDIN_TAGSERVER", "RUVI_TIMEOUTS"})
            ::unsetenv(szName);
    }
    void WriteFile(const std::string& szName, const std::string& szText) const
    {
        // Binary mode keeps "\r\n" in the written text byte for byte.
        std::ofstream(m_Server.IniFolder() / szName, std::ios::binary) << szText;
    }
    Strings Names() const
    {
        Strings names;
        for (const auto& entry : fs::directory_iterator(m_Server.IniFolder()))
            names.push_back(entry.path().filename().string());
        // Sorting by byte value makes the comparison independent of directory order and puts
        // upper-case names first, e.g. "TAGSERVER.ini" before "archive".
        std::sort(names.begin(), names.end());
        return names;
    }

    CFakeWindows m_Windows;
    platform::test::CTestFolder m_Folder{"editor-service-forms"};
    // Members are built in declaration order, so m_Folder must be declared before m_Server, which
    // is constructed from its path.
    CTagServerProcess m_Server{m_Folder.Path()};
};

TEST_F(ServiceFormsEndToEnd, SettleDeletesExactlyTheStrays)
{
    ASSERT_EQ(Main().gOPC->Networks().Count(), 2);
    WriteFile("Line1.ini.bak", "old");
    WriteFile("Kiln.csv", "Heat;MW0;RW\r\n");
    WriteFile("press.CSV", "x");
    fs::create_directory(m_Server.IniFolder() / "archive");
    CSettleForm form;
    form.Form_Load();
    Strings checked;
    for (const SSettleEntry& entry : form.Entries())
        if (entry.bChecked)
            checked.push_back(entry.szName);
    // press.CSV differs from the project's Press.csv only in case and stays unchecked, as does the
    // archive directory; the unused Kiln.csv, the backup and README.md are checked.
    EXPECT_THAT(checked, ElementsAre("Kiln.csv", "Line1.ini.bak", "README.md"));
    // With the question off, the delete button removes the checked files without asking.
    Main().gbQueryOnDelete = false;
    EXPECT_TRUE(form.cmdAction_Click(1));
    EXPECT_EQ(Names(), (Strings{"Line1.ini", "Line2.ini", "Mixer.csv", "Oven.csv", "Press.csv",
                                "TAGSERVER.ini", "archive", "press.CSV"}));
}

TEST_F(ServiceFormsEndToEnd, ReconfigureRestartsTheServerOnTheSavedProject)
{
    // The restart goes through the parser library, so without it the test cannot run.
    ASSERT_TRUE(ParserLibrary().IsLoaded());
    const fs::path standIn = m_Folder.Path() / "systemctl";
    std::ofstream(standIn) << kStandIn;
    // owner_all includes the execute bit, so the script can be run as systemctl.
    fs::permissions(standIn, fs::perms::owner_all);
    ::setenv("RUVI_SYSTEMCTL", standIn.c_str(), 1);
    ::setenv("STANDIN_DIR", m_Folder.Path().c_str(), 1);
    ::setenv("STANDIN_TAGSERVER", TAGSERVER_PATH, 1);
    // The library polls, and the server pauses on its stop, for milliseconds.
    ::setenv("RUVI_TIMEOUTS", "ServicePoll=50,ServerStopPause=10", 1);
    // "start" returns as soon as tagserver is in the background, so readiness is awaited on the
    // next line.
    ASSERT_EQ(std::system((standIn.string() + " start").c_str()), 0);
    ASSERT_TRUE(WaitUntilReadable("Oven/Setpoint"));
    Strings lines;

    // A tag added and saved: the running server does not know it yet.
    cNetwork& line1 = *Main().gOPC->Networks().Network(1);
    Main().gnActNetwork = 1;
    cDevice* pOven = nullptr;
    // Devices are numbered from 1 to Count inclusive; if names repeat, the last match wins.
    for (std::int32_t n = 1; n <= line1.Devices().Count(); ++n)
        if (line1.Devices().Device(n)->szDeviceName() == "Oven")
            pOven = line1.Devices().Device(n).get();
    ASSERT_NE(pOven, nullptr);
    auto pTag = std::make_shared<cTag>();
    ASSERT_TRUE(pTag->szTag("Steam"));
    ASSERT_TRUE(pTag->szData("DB10,W8"));
    ASSERT_TRUE(pTag->szRW("RO"));
    pTag->szTest("3");
    ASSERT_TRUE(pOven->Tags().AddItem(pTag));
    // The tag is saved to the project files, but the running server read its configuration before
    // the tag existed, so the read below must fail.
    ASSERT_TRUE(Main().gOPC->UpdateAll(false));
    EXPECT_NE(RunOpcClient("read Oven/Steam", lines), 0);

    CFakeReconfigView view;
    CReconfigForm form(ParserServiceCommands(), view);
    // Button 0 runs the stop and start through the parser library; the four lines below show their
    // order.
    form.cmdAction_Click(0);
    EXPECT_THAT(view.lines, ElementsAre("Stopping (local) OPC server", "Service stopped",
                                        "Starting (local) OPC server", "Service started"));
    EXPECT_THAT(m_Windows.notifier.Messages(), ::testing::IsEmpty());
    // Browse is retried because the restarted server may still be activating.
    ASSERT_TRUE(WaitUntil([&] { return RunOpcClient("browse Oven", lines) == 0; }));
    Strings tags;
    for (const std::string& szLine : lines)
        tags.push_back(szLine.substr(0, szLine.find('\t')));
    EXPECT_THAT(tags, ::testing::Contains("Steam")) << ::testing::PrintToString(lines);
    EXPECT_EQ(RunOpcClient("read Oven/Steam", lines), 0);
}
} // namespace
} // namespace editor::test
