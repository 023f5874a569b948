#pragma once
// Test support: the forms, the document viewer and the programs that the
// tools, help and log commands call, recorded in order instead
// ("frmOptions", "open <path>", "normal: journalctl ...", "output: systemctl ...").

#include "editor/mainwindow/ToolCommands.h"

#include <string>
#include <utility>
#include <vector>

namespace editor::test
{
class CRecordingTools final : public IToolWindows, public IProgramLauncher
{
public:
    void ShowReconfig() override { calls.push_back("frmReconfig"); }
    void ShowSettle() override { calls.push_back("frmSettle"); }
    void ShowOptions() override { calls.push_back("frmOptions"); }
    void ShowInfo() override { calls.push_back("frmInfo"); }
    void ShowFileInfo() override { calls.push_back("frmFileInfo"); }
    bool OpenDocument(const std::string& szPath) override
    {
        calls.push_back("open " + szPath);
        return bOpens;
    }
    void ShowCommandOutput(const std::vector<std::string>& command) override
    {
        std::string szCall = "output:";
        for (const std::string& szWord : command)
            szCall += " " + szWord;
        calls.push_back(szCall);
    }
    bool Start(const std::vector<std::string>& argv, EWindowStyle eStyle) override
    {
        std::string szCall = eStyle == EWindowStyle::NormalFocus ? "normal:" : "minimized:";
        for (const std::string& szArg : argv)
            szCall += " " + szArg;
        calls.push_back(szCall);
        return bStarts;
    }
    std::vector<std::string> Take() { return std::exchange(calls, {}); }

    std::vector<std::string> calls;
    bool bOpens = true;
    bool bStarts = true;
};
} // namespace editor::test
