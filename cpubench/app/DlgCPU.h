#pragma once
// The status dialog: renders the status model (LED squares, key-switch
// picture, versions, RUN/STOP/M-RES) and carries the tool's menu. Control
// ids are the widgets' object names ("led1018", "ctl1012", "btn1004",
// "menu40006"), so tests and pictures find them.

#include "cpubench/core/CpubenchApp.h"

#include <QDialog>
#include <QPointer>

#include <array>
#include <functional>
#include <map>

class QAction;
class QMenu;
class QLabel;
class QPushButton;
class QTimer;

namespace cpubench
{
// The low 16 bits of a language item's data; the high 16 bits are its language.
constexpr int kLanguageItemMarker = 4711;

class CDlgCPU : public QDialog
{
public:
    CDlgCPU(CCpubenchApp& app, std::uint16_t nLangId);

    CStatusModel& Model() { return m_Model; }
    // How the transfer dialogs' worker calls reach this thread.
    void SetUiCaller(std::function<void(const std::function<void()>&)> caller)
    {
        m_UiCaller = std::move(caller);
    }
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
    void CreateLink();
    void BuildLanguageMenu(QMenu* pMenu);
    void RunTransfer(class CDlgBausteine& dialog);
    QString Menu(const char* pszEnglish, const char* pszGerman) const;

    CCpubenchApp& m_App;
    const std::uint16_t m_nLangId;
    CStatusModel m_Model;
    std::map<std::int32_t, QWidget*> m_Controls;
    QAction* m_pTopmost = nullptr;
    std::function<void(const std::function<void()>&)> m_UiCaller;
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
    bool IsTopmost() const override { return m_pDialog && m_pDialog->IsTopmost(); }
    SRect Geometry() const override;
    void SetGeometry(const SRect& rect) override;
    CDlgCPU* Dialog() const { return m_pDialog; }

private:
    QPointer<CDlgCPU> m_pDialog;
};
} // namespace cpubench
