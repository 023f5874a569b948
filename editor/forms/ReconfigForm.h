#pragma once
// The rules of frmReconfig, the form that restarts the OPC server's service
// so that it reads the saved project: stop, then start, each step and its
// outcome appended to the form's list in the interface language. The
// service calls block the user-interface thread; the window (Qt) is thin
// over this class.

#include <cstdint>
#include <optional>
#include <string>

namespace editor
{
// The parser library's two service commands (Tagparse.so).
class IServiceCommands
{
public:
    virtual ~IServiceCommands() = default;
    // 0 stopped, 3 another final state, 4 refused (not running), 5 no
    // service, 6 no service manager.
    virtual std::int32_t CmdStopServiceEx() = 0;
    // 0 running, 1 already running, 4 another final state, 5 refused, 6 no
    // service, 7 no service manager.
    virtual std::int32_t CmdStartServiceEx() = 0;
};

// The commands of the editor's binding of the library.
IServiceCommands& ParserServiceCommands();

// What the restart does to the window.
class IReconfigView
{
public:
    virtual ~IReconfigView() = default;
    // Appends a line to List1.
    virtual void AddLine(const std::string& szLine) = 0;
    // Delivers the pending window events once, so the list repaints.
    virtual void ProcessEvents() = 0;
    // While busy both buttons are off and the close box does nothing: the
    // events between the steps would otherwise start a second restart inside
    // the running one, or destroy the form under it.
    virtual void SetBusy(bool bBusy) = 0;
};

struct SReconfigCaptions
{
    std::string szTitle;
    std::string szReconfigure;
    std::string szClose;
};

// The line for a result of the stop or the start: the text alone for 0, the
// text and " (<result>)" for another listed result, nothing for a result the
// table does not list.
std::optional<std::string> StopResultLine(std::int32_t nResult);
std::optional<std::string> StartResultLine(std::int32_t nResult);

class CReconfigForm
{
public:
    CReconfigForm(IServiceCommands& commands, IReconfigView& view);

    // The captions; a run-time error is reported under "frmReconfig.GUI_Init".
    std::optional<SReconfigCaptions> GUI_Init() const;
    // 0 runs the restart; 1 (close) only sets the cursor back. A run-time
    // error is reported under "frmReconfig.cmdAction_Click"; the cursor and
    // the buttons come back on every way out.
    void cmdAction_Click(int nIndex);

private:
    void Restart();

    IServiceCommands& m_Commands;
    IReconfigView& m_View;
};
} // namespace editor
