/*
 * Implements IToolWindows over Qt. Each Show method builds its dialog on the stack with the owner
 * as parent, so every showing gets a new instance. OpenDocument hands the path and the stored
 * opener to desktop::OpenDocument.
 */
#include "editor/mainwindow/ToolWindows.h"

#include "desktop/TextWindow.h"
#include "editor/forms/FileInfoDialog.h"
#include "editor/forms/InfoDialog.h"
#include "editor/forms/OptionsDialog.h"
#include "editor/forms/ReconfigDialog.h"
#include "editor/forms/SettleDialog.h"

#include <QStringList>

namespace editor
{
CToolWindows::CToolWindows(QWidget* pOwner)
    : m_pOwner(pOwner), m_Opener(desktop::DesktopViewer)
{
}

void CToolWindows::ShowReconfig()
{
    frmReconfig(m_pOwner).Show();
}

void CToolWindows::ShowSettle()
{
    frmSettle(m_pOwner).Show();
}

void CToolWindows::ShowOptions()
{
    frmOptions(m_pOwner).Show();
}

void CToolWindows::ShowInfo()
{
    frmInfo(m_pOwner).Show();
}

void CToolWindows::ShowFileInfo()
{
    frmFileInfo(m_pOwner).Show();
}

bool CToolWindows::OpenDocument(const std::string& szPath)
{
    return desktop::OpenDocument(m_pOwner, QString::fromStdString(szPath), m_Opener);
}

void CToolWindows::ShowCommandOutput(const std::vector<std::string>& command)
{
    QStringList words;
    for (const std::string& szWord : command)
        words << QString::fromStdString(szWord);
    // Made with new and the owner as parent, so Qt's parent-child ownership, not this method, ends
    // its life.
    auto* pWindow = new desktop::CTextWindow(m_pOwner);
    pWindow->ShowCommandOutput(words);
    pWindow->show();
}
} // namespace editor
