/*
 * Keeps one program state object behind Main(), made on first use by a function-local static and
 * replaced whole by ResetMain(). Its two warning lists are made lazily. Notifier() and
 * GridSwitcher() hand out do-nothing objects while no window has registered one.
 */
#include "editor/model/ProgramState.h"

namespace editor
{
namespace
{
class CSilentNotifier final : public IUserNotifier
{
public:
    void ShowMessage(std::string_view) override {}
    // Answers No to every question, so a model step that asks for confirmation declines while no
    // window is set.
    bool AskYesNo(std::string_view, EDefaultAnswer) override { return false; }
    void SetWaitCursor(bool) override {}
};

class CNoGridSwitcher final : public IGridSwitcher
{
public:
    void SetVisible(IGrid*) override {}
};

std::unique_ptr<CProgramState>& State()
{
    static std::unique_ptr<CProgramState> s_State = std::make_unique<CProgramState>();
    return s_State;
}
} // namespace

cWarnings& CProgramState::gLoadWarnings()
{
    if (!m_LoadWarnings)
        NewLoadWarnings();
    return *m_LoadWarnings;
}

cWarnings& CProgramState::gSaveWarnings()
{
    if (!m_SaveWarnings)
        NewSaveWarnings();
    return *m_SaveWarnings;
}

void CProgramState::NewLoadWarnings()
{
    m_LoadWarnings = std::make_unique<cWarnings>();
}

void CProgramState::NewSaveWarnings()
{
    m_SaveWarnings = std::make_unique<cWarnings>();
}

CProgramState& Main()
{
    return *State();
}

void ResetMain()
{
    // Replacing the pointer destroys the old state, so references taken from Main() before the
    // call must not be used after it.
    State() = std::make_unique<CProgramState>();
}

IUserNotifier& Notifier()
{
    static CSilentNotifier s_Silent;
    IUserNotifier* pNotifier = Main().pNotifier;
    return pNotifier != nullptr ? *pNotifier : s_Silent;
}

IGridSwitcher& GridSwitcher()
{
    static CNoGridSwitcher s_None;
    IGridSwitcher* pSwitcher = Main().pGridSwitcher;
    return pSwitcher != nullptr ? *pSwitcher : s_None;
}
} // namespace editor
