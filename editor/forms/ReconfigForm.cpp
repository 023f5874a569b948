/*
 * Runs the stop-then-start of the service through IServiceCommands and turns each numeric result
 * into a list line through the two result tables. Errors are reported through RunGuarded.
 * CBusyGuard wraps the whole run, so the wait cursor and the view's busy state are set back
 * however Restart ends.
 */
#include "editor/forms/ReconfigForm.h"

#include "editor/model/Parser.h"
#include "editor/model/ProgramState.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/Texts.h"

namespace editor
{
namespace
{
class CParserServiceCommands final : public IServiceCommands
{
public:
    std::int32_t CmdStopServiceEx() override { return ParserLibrary().StopService(); }
    std::int32_t CmdStartServiceEx() override { return ParserLibrary().StartService(); }
};

struct SResultText
{
    std::int32_t nResult;
    std::int32_t nTextId;
};

// Each pair is a result code and the text id of its line; a code absent from a table produces no
// line.
constexpr SResultText kStopTexts[] = {{0, 86}, {3, 88}, {4, 89}, {5, 90}, {6, 91}};
constexpr SResultText kStartTexts[] = {{0, 93}, {1, 94}, {4, 96}, {5, 97}, {6, 90}, {7, 91}};

template <std::size_t N>
std::optional<std::string> ResultLine(const SResultText (&table)[N], std::int32_t nResult)
{
    // Example: StopResultLine(3) gives GetText(88) + " (3)", StopResultLine(0) gives GetText(86)
    // alone, and StopResultLine(2) finds no entry and gives nullopt.
    for (const SResultText& entry : table)
        if (entry.nResult == nResult)
            return nResult == 0 ? GetText(entry.nTextId)
                                : GetText(entry.nTextId) + " (" + std::to_string(nResult) + ")";
    return std::nullopt;
}

// The wait cursor and the busy window for the restart, given back on every
// way out of it.
class CBusyGuard
{
public:
    explicit CBusyGuard(IReconfigView& view) : m_View(view)
    {
        // The destructor undoes these two steps in reverse order.
        Notifier().SetWaitCursor(true);
        m_View.SetBusy(true);
    }
    ~CBusyGuard()
    {
        m_View.SetBusy(false);
        Notifier().SetWaitCursor(false);
    }
    CBusyGuard(const CBusyGuard&) = delete;
    CBusyGuard& operator=(const CBusyGuard&) = delete;

private:
    IReconfigView& m_View;
};
} // namespace

IServiceCommands& ParserServiceCommands()
{
    // One shared instance, built on the first call.
    static CParserServiceCommands s_Commands;
    return s_Commands;
}

std::optional<std::string> StopResultLine(std::int32_t nResult)
{
    return ResultLine(kStopTexts, nResult);
}

std::optional<std::string> StartResultLine(std::int32_t nResult)
{
    return ResultLine(kStartTexts, nResult);
}

CReconfigForm::CReconfigForm(IServiceCommands& commands, IReconfigView& view)
    : m_Commands(commands), m_View(view)
{
}

std::optional<SReconfigCaptions> CReconfigForm::GUI_Init() const
{
    SReconfigCaptions captions;
    // captions is returned only when the lambda ran without error; otherwise the result is
    // nullopt.
    if (!RunGuarded("frmReconfig.GUI_Init",
                    [&] {
                        captions = {GetText(160), GetText(161), GetText(28)};
                    }))
        return std::nullopt;
    return captions;
}

void CReconfigForm::cmdAction_Click(int nIndex)
{
    // The restart's guard gives the cursor back before an error is reported.
    RunGuarded("frmReconfig.cmdAction_Click",
               [&]
               {
                   if (nIndex == 0)
                       Restart();
                   else if (nIndex == 1)
                       Notifier().SetWaitCursor(false);
               });
}

void CReconfigForm::Restart()
{
    const CBusyGuard busy(m_View);
    const auto addLine = [this](const std::optional<std::string>& szLine)
    {
        if (szLine)
            m_View.AddLine(*szLine);
    };
    addLine(GetText(85));
    // Each ProcessEvents lets the list repaint before the next blocking service call.
    m_View.ProcessEvents();
    const std::int32_t nStop = m_Commands.CmdStopServiceEx();
    // With nStop 5 the line is GetText(90) and " (5)", and the check below then ends the run
    // without a start.
    addLine(StopResultLine(nStop));
    m_View.ProcessEvents();
    // Stopped, or not running: either way the start follows.
    if (nStop != 0 && nStop != 4)
        return;
    addLine(GetText(92));
    m_View.ProcessEvents();
    addLine(StartResultLine(m_Commands.CmdStartServiceEx()));
}
} // namespace editor
