#include "editor/mainwindow/ToolWindows.h"

#include "editor/forms/FileInfoDialog.h"
#include "editor/forms/InfoDialog.h"
#include "editor/forms/OptionsDialog.h"
#include "editor/forms/ReconfigDialog.h"
#include "editor/forms/SettleDialog.h"

#include <QDesktopServices>

namespace editor
{
CToolWindows::CToolWindows(QWidget* pOwner)
    : m_pOwner(pOwner), m_Opener([](const QUrl& url) { return QDesktopServices::openUrl(url); })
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
    return m_Opener(QUrl::fromLocalFile(QString::fromStdString(szPath)));
}
} // namespace editor
