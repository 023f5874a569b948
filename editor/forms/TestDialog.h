#pragma once
// frmTest: the internal test form ("Testform (intern)") for the device
// selected in the tree. The main window makes one per opening and shows it
// modally without an owner; closing it disconnects and ends the sequence:
//     frmTest().Show();

#include "editor/forms/FormDialog.h"
#include "editor/forms/TestForm.h"

#include <QTimer>

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace editor
{
class CFlexGrid;

class frmTest final : public CFormDialog, private forms::ITestWindow
{
public:
    // The program's: the OPC client control on the client library, the
    // user's formats, LOG/TESTPROT.TXT in the program folder, the system clock.
    explicit frmTest(QWidget* pOwner = nullptr);
    frmTest(QWidget* pOwner, forms::CTestForm::FMakeControl makeControl,
            const CRegionalFormats& formats, const std::filesystem::path& programFolder,
            platform::IClock& clock);

    // Form_Load, then the modal showing.
    void Show();
    forms::CTestForm& Form() { return m_Form; }
    CFlexGrid& Grid() const { return *m_pGrid; }
    QTimer& Timer() { return m_Timer; }

    // The close box unloads the form first.
    void done(int nResult) override;

protected:
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    std::string txtSollRuns() const override;
    void SetSollRuns(std::string_view szText) override;
    std::string txtInterval() const override;
    void SetInterval(std::string_view szText) override;
    bool chkDoAbo() const override;
    void SetDoAbo(bool bChecked) override;
    bool chkDoCheck() const override;
    void SetDoCheck(bool bChecked) override;
    void SetLabel(forms::ETestLabel label, std::string_view szText) override;
    void SetTimerInterval(int nMilliseconds) override;
    void SetTimerEnabled(bool bEnabled) override;
    void SetStartEnabled(bool bEnabled) override;
    void SetStopEnabled(bool bEnabled) override;
    IGrid& vsgTest() override;

    QLabel* Value(forms::ETestLabel label) const;

    QLineEdit* m_pSollRuns;
    QLineEdit* m_pInterval;
    QCheckBox* m_pDoAbo;
    QCheckBox* m_pDoCheck;
    QPushButton* m_pStart;
    QPushButton* m_pStop;
    std::array<QLabel*, 4> m_pValues{};
    CFlexGrid* m_pGrid;
    QTimer m_Timer;
    bool m_bTimerEnabled = false;
    forms::CTestForm m_Form;
};
} // namespace editor
