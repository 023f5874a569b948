#pragma once
// The status dialog: renders the status model (LED squares, key-switch
// picture, versions, RUN/STOP/M-RES) and carries the tool's menu. Control
// ids are the widgets' object names ("led1018", "ctl1012", "btn1004",
// "menu40006"), so tests and pictures find them.

#include "cpubench/core/CpubenchApp.h"

#include <QDialog>
#include <QPointer>

#include <array>
#include <map>

class QAction;
class QLabel;
class QPushButton;
class QTimer;

namespace cpubench
{
class CDlgCPU : public QDialog
{
public:
    CDlgCPU(CCpubenchApp& app, std::uint16_t nLangId);

    CStatusModel& Model() { return m_Model; }
    void Render();
    bool IsTopmost() const;
    void SetTopmost(bool bTopmost);
    // One step of the flashing timer (the timer calls it every 250 ms).
    void FlashTick(CFlashCounters& counters);

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;

private:
    void BuildControls();
    void BuildMenu();
    void ShowHelp();
    void NewConnection();
    QString Menu(const char* pszEnglish, const char* pszGerman) const;

    CCpubenchApp& m_App;
    const std::uint16_t m_nLangId;
    CStatusModel m_Model;
    std::map<std::int32_t, QWidget*> m_Controls;
    QAction* m_pTopmost = nullptr;
    QTimer* m_pFlashTimer = nullptr;
};

// What the application holds of the dialog; letting go closes it later, so
// a command of the dialog itself may close it.
class CStatusViewHandle : public IStatusView
{
public:
    explicit CStatusViewHandle(CDlgCPU* pDialog) : m_pDialog(pDialog) {}
    ~CStatusViewHandle() override;
    CStatusModel& Model() override { return m_pDialog->Model(); }
    void ModelChanged() override;
    void SetTitle(const std::string& strTitle) override;
    void SetTopmost(bool bTopmost) override;
    void ShowMinimized() override;
    void Activate() override;
    CDlgCPU* Dialog() const { return m_pDialog; }

private:
    QPointer<CDlgCPU> m_pDialog;
};
} // namespace cpubench
