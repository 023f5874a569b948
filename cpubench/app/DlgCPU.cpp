/*
 * Shows the status model as a fixed-size dark panel of LED squares, key-switch pictures, version
 * labels and RUN, STOP and M-RES buttons, with the tool's menu above it. The constructor builds
 * the widgets into m_Controls, keyed by id, then builds the menu, starts a 250 ms flash timer and
 * renders once. After that, Render and FlashTick only look up controls by id and read the model.
 * Buttons and menu commands go to CCpubenchApp, and a close request is handed to its Shutdown.
 * CStatusViewHandle forwards the application's calls through a QPointer, so each call does nothing
 * once the dialog has been deleted.
 */
#include "cpubench/app/DlgCPU.h"

#include "cpubench/app/DlgAbout.h"
#include "cpubench/app/DlgCreateAdapter.h"
#include "cpubench/app/DlgCreateLink.h"
#include "cpubench/app/Pictures.h"
#include "cpubench/app/TransferDialogs.h"
#include "cpubench/core/Texts.h"
#include "desktop/PlainText.h"
#include "desktop/TextWindow.h"
#include "platform/ProgramFolder.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

namespace cpubench
{
namespace
{
// Dialog units of the original layout to pixels at the font we use.
constexpr double kUnitX = 1.75;
constexpr double kUnitY = 1.75;

// Scales a layout rectangle by kUnitX and kUnitY, truncating each value: Place(5, 5, 109, 8) gives
// x 8, y 8, width 190, height 14 pixels.
QRect Place(int x, int y, int w, int h)
{
    return QRect(static_cast<int>(x * kUnitX), static_cast<int>(y * kUnitY),
                 static_cast<int>(w * kUnitX), static_cast<int>(h * kUnitY));
}

// Colours are Windows colour values, 0x00BBGGRR.
QColor FromColorRef(std::uint32_t dwColor)
{
    // Reverses the byte order into RGB: 0x00A5FF gives red 0xFF, green 0xA5, blue 0x00.
    return QColor(dwColor & 0xFF, (dwColor >> 8) & 0xFF, (dwColor >> 16) & 0xFF);
}

// The panel is dark grey. A lit LED takes its colour from OnColour and an unlit one kOff, while an
// out-of-range state is hatched in kUnknown.
const QColor kBackground = FromColorRef(0x404040);
const QColor kOff = FromColorRef(0xC0C0C0);
const QColor kUnknown = FromColorRef(0x848484);

QColor OnColour(ELedColour colour)
{
    // Red and Orange get their own colours; every other value draws green.
    switch (colour)
    {
    case ELedColour::Red:
        return FromColorRef(0x0000FF);
    case ELedColour::Orange:
        return FromColorRef(0x00A5FF);
    default:
        return FromColorRef(0x00FF00);
    }
}

// One LED: a square in the brush of its state and phase.
class CLedWidget : public QWidget
{
public:
    // Holds the model by reference and keeps only the LED id, so each paint reads the LED's
    // current state and phase from the model.
    CLedWidget(QWidget* pParent, const CStatusModel& model, std::int32_t nLedId)
        : QWidget(pParent), m_Model(model), m_nLedId(nLedId)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const SStatusLed* pLed = m_Model.FindLed(m_nLedId);
        QPainter painter(this);
        // Lit means steady on, or either flashing state while in phase 1; in any other phase a
        // flashing LED draws as off.
        const bool bLit =
            pLed->nState == kLedOn ||
            ((pLed->nState == kLedFlashingSlowly || pLed->nState == kLedFlashingFast) &&
             pLed->nPhase == 1);
        // A state below kLedOff or above kLedFlashingFast gets diagonal grey hatching on white
        // instead of a colour.
        if (pLed->nState < kLedOff || pLed->nState > kLedFlashingFast)
        {
            painter.fillRect(rect(), Qt::white);
            painter.fillRect(rect(), QBrush(kUnknown, Qt::BDiagPattern));
        }
        else
            painter.fillRect(rect(), bLit ? OnColour(pLed->colour) : kOff);
    }

private:
    const CStatusModel& m_Model;
    const std::int32_t m_nLedId;
};

// The key switch: a round knob, its lever up (RUN), level (STOP), down
// (M-RES) or missing (unknown).
QPixmap KeySwitchPicture(std::int32_t nIcon)
{
    // A transparent 32 by 32 pixmap, so only the disc and lever cover the dark panel.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    DrawDisc(painter, QRectF(3, 3, 26, 26), QPen(Qt::black, 1.5), QColor(0xD0, 0xD0, 0xD0));
    const QPointF centre(16, 16);
    QPointF tip;
    // 1067 points the lever up, 1066 to the right and 1068 down; any other id returns the knob
    // alone, with no lever.
    switch (nIcon)
    {
    case 1067:
        tip = QPointF(16, 4);
        break;
    case 1066:
        tip = QPointF(28, 16);
        break;
    case 1068:
        tip = QPointF(16, 28);
        break;
    default:
        return pixmap;
    }
    painter.setPen(QPen(Qt::black, 5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre, tip);
    return pixmap;
}

QLabel* MakeLabel(QWidget* pParent, const QString& text, const QRect& place,
                  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    // Plain text stops QLabel from guessing rich text from what the PLC sends.
    auto* pLabel = new QLabel(text, pParent);
    // The identification, firmware and hardware texts come from the PLC.
    pLabel->setTextFormat(Qt::PlainText);
    pLabel->setGeometry(place);
    pLabel->setAlignment(align);
    return pLabel;
}
} // namespace

CDlgCPU::CDlgCPU(CCpubenchApp& app, std::uint16_t nLangId) : m_App(app), m_nLangId(nLangId)
{
    setWindowTitle(QStringLiteral("Cpubench"));
    setObjectName(QStringLiteral("dlg102"));
    // A copy of the palette with a dark window and white text; buttons and the menu bar later
    // reset their own palettes to the default.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
    // BuildMenu must follow BuildControls, because it calls layout(), which exists only once
    // BuildControls has made the QVBoxLayout. Render needs m_Controls filled by BuildControls.
    BuildControls();
    BuildMenu();
    m_pFlashTimer = new QTimer(this);
    // Each timeout passes the counters from ProcessFlashCounters to FlashTick, which advances them
    // and repaints the LEDs when the model reports a change.
    connect(m_pFlashTimer, &QTimer::timeout, this, [this] { FlashTick(ProcessFlashCounters()); });
    m_pFlashTimer->start(250);
    m_Model.ResetDisplay();
    Render();
}

QString CDlgCPU::Menu(const char* pszEnglish, const char* pszGerman) const
{
    return QString::fromUtf8(TextLanguageOf(m_nLangId) == kLangGerman ? pszGerman : pszEnglish);
}

void CDlgCPU::BuildControls()
{
    auto* pClient = new QWidget(this);
    // The client area is fixed at 208 by 276 pixels (119 by 158 units). SetFixedSize keeps the
    // dialog exactly client plus menu bar, so it cannot be resized.
    pClient->setFixedSize(Place(0, 0, 119, 158).size());
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(pClient);
    pLayout->setSizeConstraint(QLayout::SetFixedSize);

    // Names each control prefix plus id (such as "led1018" or "btn1004") and records it in
    // m_Controls; a repeated id overwrites the earlier map entry.
    auto remember = [this](std::int32_t nId, QWidget* pWidget, const char* pszPrefix)
    {
        pWidget->setObjectName(QString::fromLatin1(pszPrefix) + QString::number(nId));
        m_Controls[nId] = pWidget;
    };
    remember(kIdIdentification,
             MakeLabel(pClient, {}, Place(5, 5, 109, 8), Qt::AlignRight | Qt::AlignVCenter), "ctl");
    MakeLabel(pClient, QStringLiteral("PLC"), Place(5, 21, 13, 8));
    remember(kIdPbmHeading, MakeLabel(pClient, QStringLiteral("PB-M"), Place(64, 21, 17, 8)),
             "ctl");
    int nCpuRow = 0;
    int nPbmRow = 0;
    for (const SStatusLed& led : m_Model.Leds())
    {
        // LED ids 1013 to 1016 go into the right column at x 64 with labels at x 72, and all
        // others into the left column at x 5 with labels at x 15. Each column counts its own rows,
        // so the third left LED (row 2) sits at y 33 + 18 = 51 units, which is 89 pixels.
        const bool bPbm = led.nLedId >= 1013 && led.nLedId <= 1016;
        const int nRow = bPbm ? nPbmRow++ : nCpuRow++;
        const int x = bPbm ? 64 : 5;
        auto* pLed = new CLedWidget(pClient, m_Model, led.nLedId);
        pLed->setGeometry(Place(x, 33 + 9 * nRow, 6, 6));
        remember(led.nLedId, pLed, "led");
        remember(led.nLabelId,
                 MakeLabel(pClient, QString::fromLatin1(led.pszLabel),
                           Place(bPbm ? 72 : 15, 32 + 9 * nRow, 30, 8)),
                 "ctl");
    }
    remember(kIdHardwareLabel, MakeLabel(pClient, QStringLiteral("HW:"), Place(63, 70, 16, 8)),
             "ctl");
    remember(kIdHardware, MakeLabel(pClient, {}, Place(78, 70, 21, 8)), "ctl");
    remember(kIdFirmwareLabel, MakeLabel(pClient, QStringLiteral("FW:"), Place(63, 78, 14, 8)),
             "ctl");
    remember(kIdFirmware, MakeLabel(pClient, {}, Place(78, 78, 36, 8)), "ctl");
    // All four key-switch pictures share one place; Render shows at most one of them.
    for (std::int32_t nIcon : {1066, 1067, 1068, 1069})
    {
        auto* pIcon = new QLabel(pClient);
        pIcon->setPixmap(KeySwitchPicture(nIcon));
        pIcon->setGeometry(Place(5, 107, 20, 20));
        pIcon->setAlignment(Qt::AlignCenter);
        remember(nIcon, pIcon, "ctl");
    }
    MakeLabel(pClient, QStringLiteral("RUN"), Place(28, 100, 30, 8));
    MakeLabel(pClient, QStringLiteral("STOP"), Place(28, 111, 30, 8));
    MakeLabel(pClient, QStringLiteral("M-RES"), Place(28, 122, 30, 8));

    struct SButton
    {
        std::int32_t nId;
        const char* pszCaption;
        int y;
        std::int32_t nQuestion;
        std::int32_t nMode;
    };
    const SButton buttons[] = {{kIdButtonRun, "RUN", 100, kTextAskRun, kModeRun},
                               {kIdButtonStop, "STOP", 115, kTextAskStop, kModeStop},
                               {kIdButtonMres, "M-RES", 136, kTextAskMres, kModeMres}};
    for (const SButton& button : buttons)
    {
        auto* pButton = new QPushButton(QString::fromLatin1(button.pszCaption), pClient);
        pButton->setGeometry(Place(63, button.y, 51, 15));
        // Not auto-default, so Enter never presses a mode button.
        pButton->setAutoDefault(false);
        // A default palette undoes the dark window palette inherited from the dialog, so the
        // buttons keep the standard look.
        pButton->setPalette(QPalette());
        remember(button.nId, pButton, "btn");
        // The lambda copies button, because the buttons array ends with this function. A click
        // hands the question text id and the mode to RequestModeChange.
        connect(pButton, &QPushButton::clicked, this,
                [this, button] { m_App.RequestModeChange(button.nQuestion, button.nMode); });
    }
}

void CDlgCPU::BuildMenu()
{
    auto* pMenuBar = new QMenuBar(this);
    pMenuBar->setPalette(QPalette());
    pMenuBar->setAutoFillBackground(true);
    // setMenuBar puts the bar above the client widget, outside the layout's own items.
    layout()->setMenuBar(pMenuBar);
    auto add = [this](QMenu* pMenu, std::int32_t nId, const char* pszEnglish, const char* pszGerman)
    {
        // Each action's object name is "menu" plus its id, which is how tests find it.
        QAction* pAction = pMenu->addAction(Menu(pszEnglish, pszGerman));
        pAction->setObjectName(QStringLiteral("menu") + QString::number(nId));
        return pAction;
    };
    QMenu* pFile = pMenuBar->addMenu(Menu("&File", "&Datei"));
    connect(add(pFile, 40001, "Minimize (tray icon)", "Minimieren (Tray-Symbol)"),
            &QAction::triggered, this, [this] { m_App.MinimizeToTray(); });
    pFile->addSeparator();
    connect(add(pFile, 57665, "Exit", "Beenden"), &QAction::triggered, this,
            [this] { m_App.Shutdown(); });

    QMenu* pCpu = pMenuBar->addMenu(Menu("&CPU", "&CPU"));
    connect(add(pCpu, 40003, "&New connection ...", "&Neue Verbindung ..."), &QAction::triggered,
            this, [this] { NewConnection(); });
    pCpu->addSeparator();
    connect(add(pCpu, 40015, "&Connection diagnosis ...", "&Verbindungsdiagnose..."),
            &QAction::triggered, this, [this] { m_App.ShowConnectionDiagnosis(false); });
    connect(add(pCpu, 40016, "Copy RAM -> ROM", "Copy RAM -> ROM"), &QAction::triggered, this,
            [this]
            {
                // Each command runs its dialog modally on the stack, so the dialog is gone when
                // the lambda returns.
                CDlgCopyProgram dialog(this, m_App);
                dialog.exec();
            });
    connect(add(pCpu, 40017, "&Download WLD file", "Bausteine in SPS übertragen"),
            &QAction::triggered, this,
            [this]
            {
                CDlgBausteineUebertragen dialog(this, m_App, m_App.GetLanguage());
                RunTransfer(dialog);
            });
    connect(add(pCpu, 40018, "&Upload WLD file", "Bausteine aus SPS lesen"), &QAction::triggered,
            this,
            [this]
            {
                CDlgBausteineLesen dialog(this, m_App, m_App.GetLanguage());
                RunTransfer(dialog);
            });

    QMenu* pOptions = pMenuBar->addMenu(Menu("&Options", "&Optionen"));
    BuildLanguageMenu(pOptions->addMenu(Menu("&Language", "&Sprache")));
    pOptions->addSeparator();
    connect(add(pOptions, 40004, "&Create link ...", "Link &erstellen..."), &QAction::triggered,
            this, [this] { CreateLink(); });
    pOptions->addSeparator();
    m_pTopmost = add(pOptions, 40006, "Always &on top", "Immer &oben");
    m_pTopmost->setCheckable(true);
    connect(m_pTopmost, &QAction::triggered, this,
            [this](bool bChecked)
            {
                // QAction has already flipped its check by the time triggered fires. Restoring the
                // old state lets SetTopmost see a change; otherwise its equality test would return
                // at once and the window flag would never change.
                m_pTopmost->setChecked(!bChecked);
                SetTopmost(bChecked);
            });

    QMenu* pHelp = pMenuBar->addMenu(QStringLiteral("&?"));
    connect(add(pHelp, 57670, "Con&tent", "In&halt"), &QAction::triggered, this,
            [this] { ShowHelp(); });
    pHelp->addSeparator();
    connect(add(pHelp, 57664, "&Info", "&Info"), &QAction::triggered, this,
            [this]
            {
                CDlgAbout about(this, m_nLangId);
                about.exec();
            });
}

void CDlgCPU::BuildLanguageMenu(QMenu* pMenu)
{
    pMenu->setObjectName(QStringLiteral("menuLanguage"));
    // The map is ordered by its texts, byte by byte.
    for (const auto& [strText, nLangId] : EnumUiLanguages(StartTextLanguage()))
    {
        QAction* pAction = pMenu->addAction(QString::fromStdString(strText));
        // Packs the language above the marker: language 7 gives 7 << 16 | 4711 = 463463, so the
        // low 16 bits mark a language item and the high 16 bits give the language back.
        pAction->setData(static_cast<qint64>(nLangId) << 16 | kLanguageItemMarker);
        pAction->setObjectName(QStringLiteral("language") + QString::number(nLangId));
        // Every listed language appears in the menu, but only those that IsCpubenchLanguage
        // accepts can be chosen.
        pAction->setEnabled(IsCpubenchLanguage(nLangId));
        const std::uint16_t nId = nLangId;
        // Queued: the switch closes this dialog.
        connect(pAction, &QAction::triggered, this,
                [this, nId]
                {
                    // The queued call runs SetLanguage from the event loop after the triggered
                    // handler has returned.
                    QMetaObject::invokeMethod(
                        this, [this, nId] { m_App.SetLanguage(nId); }, Qt::QueuedConnection);
                });
    }
}

void CDlgCPU::RunTransfer(CDlgBausteine& dialog)
{
    // The dialog gets m_UiCaller before exec, so it has the caller for the whole of its modal
    // loop.
    dialog.SetUiCaller(m_UiCaller);
    dialog.exec();
}

void CDlgCPU::NewConnection()
{
    // ports is local to this call and lives only as long as the adapter dialog uses it.
    CSystemComPorts ports;
    CDlgCreateAdapter dialog(this, m_nLangId, ports);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A link is created only when the dialog was accepted, OpenConnection returned true and the
    // dialog's input asked for one.
    if (m_App.OpenConnection(AdapterParameters(dialog.Input())) && dialog.Input().bCreateLink)
        CreateLink();
}

void CDlgCPU::CreateLink()
{
    CDlgCreateLink dialog(this, m_App);
    dialog.exec();
}

void CDlgCPU::ShowHelp()
{
    // The page follows the application's current language, not the m_nLangId fixed at
    // construction.
    const char* pszPage =
        TextLanguageOf(m_App.GetLanguage()) == kLangGerman ? "cpubench_d.html" : "cpubench_e.html";
    const std::filesystem::path page = platform::GetProgramFolder("CPUBENCH_ROOT") / pszPage;
    // The desktop's viewer, else the help window of our own.
    if (desktop::OpenDocument(this, QString::fromStdString(page.string()), desktop::DesktopViewer))
        return;
    // When no viewer opens the page, a warning inserts the page's full path into the help-missing
    // text.
    desktop::CMessageBox box(
        QMessageBox::Warning, QString::fromStdString(m_App.Text(kTextApplicationTitle)),
        QString::fromStdString(InsertArgs(m_App.Text(kTextHelpMissing), {page.string()})),
        QMessageBox::Ok, this);
    box.exec();
}

void CDlgCPU::Render()
{
    // Casts to QLabel, so it serves only the identification, firmware and hardware ids, which
    // MakeLabel created as labels.
    auto text = [this](std::int32_t nId, const std::string& strText)
    { static_cast<QLabel*>(m_Controls[nId])->setText(QString::fromStdString(strText)); };
    text(kIdIdentification, m_Model.GetIdentification());
    text(kIdFirmware, m_Model.GetFirmware());
    text(kIdHardware, m_Model.GetHardware());
    m_Controls[kIdFirmwareLabel]->setVisible(m_Model.IsFirmwareLabelVisible());
    m_Controls[kIdHardwareLabel]->setVisible(m_Model.IsHardwareLabelVisible());
    m_Controls[kIdPbmHeading]->setVisible(m_Model.IsPbmHeadingVisible());
    for (const SStatusLed& led : m_Model.Leds())
    {
        // An LED and its label are shown or hidden together; update() repaints the square even
        // when only its state changed.
        m_Controls[led.nLedId]->setVisible(led.bVisible);
        m_Controls[led.nLabelId]->setVisible(led.bVisible);
        m_Controls[led.nLedId]->update();
    }
    const std::int32_t nKeyIcon = KeySwitchIcon(m_Model.GetKeySwitch());
    // Only the picture whose id equals KeySwitchIcon's result is shown; any other result hides all
    // four.
    for (std::int32_t nIcon : {1066, 1067, 1068, 1069})
        m_Controls[nIcon]->setVisible(nIcon == nKeyIcon);
    m_Controls[kIdButtonRun]->setEnabled(m_Model.IsRunEnabled());
    m_Controls[kIdButtonStop]->setEnabled(m_Model.IsStopEnabled());
    m_Controls[kIdButtonMres]->setEnabled(m_Model.IsMresEnabled());
}

void CDlgCPU::FlashTick(CFlashCounters& counters)
{
    // The counters advance before the model reads them. The LED squares are repainted only when
    // ApplyFlash reports a change.
    counters.Tick();
    if (m_Model.ApplyFlash(counters))
        for (const SStatusLed& led : m_Model.Leds())
            m_Controls[led.nLedId]->update();
}

bool CDlgCPU::IsTopmost() const
{
    return m_pTopmost->isChecked();
}

void CDlgCPU::SetTopmost(bool bTopmost)
{
    // Returns early when the state already matches; the menu check is the one record of the
    // current state.
    if (bTopmost == IsTopmost())
        return;
    m_pTopmost->setChecked(bTopmost);
    const bool bVisible = isVisible();
    const QPoint position = pos();
    // Changing a window flag hides a shown window, so the position is saved first. If the window
    // was visible, it is moved back and shown again.
    setWindowFlag(Qt::WindowStaysOnTopHint, bTopmost);
    if (bVisible)
    {
        move(position);
        show();
    }
}

void CDlgCPU::keyPressEvent(QKeyEvent* pEvent)
{
    // Enter and Escape neither accept nor close this dialog.
    switch (pEvent->key())
    {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // QDialog would otherwise reject on Escape and press the default button on Enter.
        pEvent->accept();
        return;
    default:
        QDialog::keyPressEvent(pEvent);
    }
}

void CDlgCPU::closeEvent(QCloseEvent* pEvent)
{
    // Ignoring the event keeps the window open here; what follows is left to m_App.Shutdown.
    pEvent->ignore();
    m_App.Shutdown();
}

CStatusViewHandle::~CStatusViewHandle()
{
    // QPointer turns null once the dialog is deleted elsewhere. Otherwise the dialog is hidden at
    // once and deleted from the event loop, so a dialog command that led here can finish first.
    if (m_pDialog)
    {
        m_pDialog->hide();
        m_pDialog->deleteLater();
    }
}

void CStatusViewHandle::ModelChanged()
{
    if (m_pDialog)
        m_pDialog->Render();
}

void CStatusViewHandle::SetTitle(const std::string& strTitle)
{
    if (m_pDialog)
        m_pDialog->setWindowTitle(QString::fromStdString(strTitle));
}

void CStatusViewHandle::SetTopmost(bool bTopmost)
{
    if (m_pDialog)
        m_pDialog->SetTopmost(bTopmost);
}

void CStatusViewHandle::ShowMinimized()
{
    if (m_pDialog)
        m_pDialog->showMinimized();
}

SRect CStatusViewHandle::Geometry() const
{
    if (!m_pDialog)
        return {};
    const QRect rect = m_pDialog->geometry();
    // Qt's right and bottom are inclusive, so one is added: a 100 by 50 rectangle at (10, 20)
    // gives right 110 and bottom 70. SetGeometry subtracts back to 100 by 50, and a deleted dialog
    // gives an empty SRect.
    return {rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
}

void CStatusViewHandle::SetGeometry(const SRect& rect)
{
    if (m_pDialog)
        m_pDialog->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

void CStatusViewHandle::Activate()
{
    if (!m_pDialog)
        return;
    // A dialog left far outside the desktop (a screen that has gone) comes back centred.
    const QRect frame = m_pDialog->frameGeometry();
    const QScreen* pScreen = QGuiApplication::primaryScreen();
    const QRect desktop = pScreen->virtualGeometry();
    // Both rectangles are passed with exclusive right and bottom, converted the same way as in
    // Geometry.
    if (IsOffDesktop({frame.left(), frame.top(), frame.right() + 1, frame.bottom() + 1},
                     {desktop.left(), desktop.top(), desktop.right() + 1, desktop.bottom() + 1}))
        m_pDialog->move(pScreen->availableGeometry().center() - frame.center() + frame.topLeft());
    // showNormal also undoes a minimized state before raise and activateWindow bring the dialog
    // forward.
    m_pDialog->showNormal();
    m_pDialog->raise();
    m_pDialog->activateWindow();
}
} // namespace cpubench
