#pragma once
// frmReconfig: restarts the OPC server's service and lists each step. The
// main window shows it modally; Reconfigure may run any number of times,
// each run appending its lines.

#include "editor/forms/FormDialog.h"
#include "editor/forms/ReconfigForm.h"

class QListWidget;
class QPushButton;

namespace editor
{
class frmReconfig final : public CFormDialog, private IReconfigView
{
public:
    // The parser library's commands unless others are given (tests).
    explicit frmReconfig(QWidget* pOwner = nullptr,
                         IServiceCommands& commands = ParserServiceCommands());
    // Form_Load and the modal showing.
    void Show();

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    void reject() override;

private:
    void AddLine(const std::string& szLine) override;
    void ProcessEvents() override;
    void SetBusy(bool bBusy) override;

    CReconfigForm m_Form;
    QListWidget* m_pList;
    QPushButton* m_pReconfigure;
    QPushButton* m_pClose;
    bool m_bBusy = false;
};
} // namespace editor
