#pragma once
// The forms of the Extras and Help menus, each modal over the main window
// and made anew at each showing, and the desktop's document viewer.

#include "editor/mainwindow/ToolCommands.h"

#include <QUrl>

#include <functional>

class QWidget;

namespace editor
{
class CToolWindows final : public IToolWindows
{
public:
    explicit CToolWindows(QWidget* pOwner);

    void ShowReconfig() override;
    void ShowSettle() override;
    void ShowOptions() override;
    void ShowInfo() override;
    void ShowFileInfo() override;
    bool OpenDocument(const std::string& szPath) override;
    void ShowCommandOutput(const std::vector<std::string>& command) override;

    // The desktop's viewer (desktop::DesktopViewer unless tests record it);
    // where it answers false the document opens in the text window.
    void SetOpener(std::function<bool(const QUrl&)> opener) { m_Opener = std::move(opener); }

private:
    QWidget* m_pOwner;
    std::function<bool(const QUrl&)> m_Opener;
};
} // namespace editor
