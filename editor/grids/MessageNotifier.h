#pragma once
// Message boxes and the wait cursor of the editor's windows.

#include "editor/model/Interfaces.h"

#include <QString>

class QWidget;

namespace editor
{
class CMessageNotifier final : public IUserNotifier
{
public:
    // szTitle is the caption of the OK boxes (the program's name).
    CMessageNotifier(QWidget* pParent, QString szTitle);
    ~CMessageNotifier() override;

    void ShowMessage(std::string_view szText) override;
    bool AskYesNo(std::string_view szQuestion,
                  EDefaultAnswer eDefault = EDefaultAnswer::Yes) override;
    void SetWaitCursor(bool bWait) override;

private:
    // The wait cursor gives way to the normal one while a box is open.
    class CNormalCursor;

    QWidget* m_pParent;
    QString m_szTitle;
    bool m_bWait = false;
};
} // namespace editor
