/*
 * Qt dialog for frmTest that owns a CTestForm and serves as its ITestWindow: the form reads and
 * sets the edits, check boxes, value labels, buttons, grid and timer only through the private
 * overrides here. The constructor lays the controls out in twips turned into pixels. It wires the
 * Start and Stop buttons, the user's edits of the interval and the timer ticks to the form's
 * handlers. Show runs Form_Load before the modal loop, done unloads the form before the dialog
 * closes, and resizeEvent keeps the grid filling the window below kGridTop with both buttons at
 * the right edge.
 */
#include "editor/forms/TestDialog.h"

#include "editor/forms/QtOPCDataControl.h"
#include "editor/grids/FlexGrid.h"
#include "editor/grids/FormCodes.h"
#include "platform/ProgramFolder.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>

namespace editor
{
namespace
{
// Each value is divided by kTwipsPerPixel with integer division, so any remainder is dropped.
QRect Twips(int nLeft, int nTop, int nWidth, int nHeight)
{
    return {nLeft / kTwipsPerPixel, nTop / kTwipsPerPixel, nWidth / kTwipsPerPixel,
            nHeight / kTwipsPerPixel};
}

// The top of the grid, in twips.
constexpr int kGridTop = 1800;
} // namespace

// Builds the program's defaults and hands them to the full constructor; the factory makes a new
// control on each call.
frmTest::frmTest(QWidget* pOwner)
    : frmTest(
          pOwner, [] { return std::make_unique<forms::COPCDataControl>(); },
          CRegionalFormats::User(), platform::GetProgramFolder("TAGFORGE_ROOT"), platform::Clock())
{
}

// m_Form is declared last, so it is built after every widget and the timer that it reaches through
// this window.
frmTest::frmTest(QWidget* pOwner, forms::CTestForm::FMakeControl makeControl,
                 const CRegionalFormats& formats, const std::filesystem::path& programFolder,
                 platform::IClock& clock)
    : CFormDialog(pOwner, "frmTest"), m_pSollRuns(new QLineEdit(this)),
      m_pInterval(new QLineEdit(this)), m_pDoAbo(new QCheckBox(this)),
      m_pDoCheck(new QCheckBox(this)), m_pStart(new QPushButton(this)),
      m_pStop(new QPushButton(this)), m_pGrid(new CFlexGrid("frmTest.vsgTest", this)),
      m_Form(*this, std::move(makeControl), formats, programFolder, clock)
{
    setWindowTitle(QStringLiteral("Testform (intern)"));
    // Resizable: the grid and the buttons follow the window.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // Pairs of the number used in the object name Label1_n and the caption; places holds each
    // caption's rectangle at the same index, so both arrays must keep the same length and order.
    const std::pair<int, const char*> captions[] = {
        {0, "Anzahl Testdurchläufe"}, {1, "Ausgewähltes Device"}, {2, "Devicetyp"},
        {3, "Aktueller Durchgang"},   {5, "Letzte Aktion"},       {6, "Intervall (in Millisek.)"}};
    const QRect places[] = {Twips(3000, 150, 2300, 285), Twips(120, 150, 2700, 285),
                            Twips(120, 870, 2700, 285),  Twips(3000, 510, 2300, 285),
                            Twips(6600, 150, 1800, 285), Twips(3000, 870, 2300, 285)};
    for (std::size_t i = 0; i < std::size(captions); ++i)
    {
        auto* pLabel = new QLabel(QString::fromUtf8(captions[i].second), this);
        pLabel->setObjectName(QStringLiteral("Label1_%1").arg(captions[i].first));
        pLabel->setGeometry(places[i]);
    }
    // Value() indexes m_pValues by the ETestLabel number, so these names must follow that order
    // for each label to carry the right name.
    const char* const kValueNames[] = {"lblDVCName", "lblDVCType", "lblCurrRun", "lblLastCommand"};
    const QRect valuePlaces[] = {Twips(120, 420, 2700, 285), Twips(120, 1140, 2700, 285),
                                 Twips(5400, 510, 900, 285), Twips(6600, 420, 1800, 285)};
    QFont bold = font();
    bold.setBold(true);
    for (std::size_t i = 0; i < m_pValues.size(); ++i)
    {
        m_pValues[i] = new QLabel(this);
        m_pValues[i]->setObjectName(QString::fromLatin1(kValueNames[i]));
        // Plain text, so values read from the device show as written and are never taken as rich
        // text.
        m_pValues[i]->setTextFormat(Qt::PlainText);
        m_pValues[i]->setGeometry(valuePlaces[i]);
        // Every value label but lblLastCommand is bold.
        if (i != static_cast<std::size_t>(forms::ETestLabel::lblLastCommand))
            m_pValues[i]->setFont(bold);
    }
    m_pSollRuns->setObjectName(QStringLiteral("txtSollRuns"));
    m_pSollRuns->setGeometry(Twips(5400, 120, 900, 315));
    m_pInterval->setObjectName(QStringLiteral("txtInterval"));
    m_pInterval->setGeometry(Twips(5400, 840, 900, 315));
    m_pDoAbo->setObjectName(QStringLiteral("chkDoAbo"));
    m_pDoAbo->setText(QStringLiteral("inkl. Abonnement"));
    m_pDoAbo->setGeometry(Twips(3000, 1200, 2300, 285));
    m_pDoCheck->setObjectName(QStringLiteral("chkDoCheck"));
    m_pDoCheck->setText(QString::fromUtf8("inkl. Prüfung"));
    m_pDoCheck->setGeometry(Twips(3000, 1470, 2300, 285));
    m_pStart->setObjectName(QStringLiteral("cmdStart"));
    m_pStart->setText(QStringLiteral("Start"));
    // Only the size is set here; resizeEvent places both buttons.
    m_pStart->resize(1215 / kTwipsPerPixel, 375 / kTwipsPerPixel);
    m_pStop->setObjectName(QStringLiteral("cmdStop"));
    m_pStop->setText(QStringLiteral("Stop"));
    m_pStop->resize(m_pStart->size());
    // Stop stays off until cmdStart_Click enables it; Form_Load sets both buttons again anyway.
    m_pStop->setEnabled(false);
    m_pGrid->setObjectName(QStringLiteral("vsgTest"));
    // The grid's left and top are fixed; resizeEvent gives it its size.
    m_pGrid->move(120 / kTwipsPerPixel, kGridTop / kTwipsPerPixel);
    m_pGrid->SetEditable(false);
    // Seven columns with one fixed header row and no fixed column, the same shape that
    // CTestForm::InitGrid sets.
    m_pGrid->SetColCount(7);
    m_pGrid->SetRowCount(1);
    m_pGrid->SetFixedRows(1);
    m_pGrid->SetFixedCols(0);
    m_Timer.setObjectName(QStringLiteral("Timer1"));
    resize(10230 / kTwipsPerPixel, 7905 / kTwipsPerPixel);

    connect(m_pStart, &QPushButton::clicked, this, [this] { m_Form.cmdStart_Click(); });
    connect(m_pStop, &QPushButton::clicked, this, [this] { m_Form.cmdStop_Click(); });
    // textEdited fires only for the user's typing, not for setText, which is why Form_Load calls
    // txtInterval_Change itself after SetInterval.
    connect(m_pInterval, &QLineEdit::textEdited, this, [this] { m_Form.txtInterval_Change(); });
    connect(&m_Timer, &QTimer::timeout, this, [this] { m_Form.Timer1_Timer(); });
}

void frmTest::Show()
{
    // The form fills the labels and sends its first command before the window appears; exec
    // returns only when done ends the dialog.
    m_Form.Form_Load();
    exec();
}

void frmTest::done(int nResult)
{
    // Stops the timer and disconnects the control; after this the form ignores ticks and data
    // changes.
    m_Form.Form_Unload();
    // The events of the ended connection go before the window does.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    // Ends exec and hides the dialog.
    QDialog::done(nResult);
}

void frmTest::resizeEvent(QResizeEvent* pEvent)
{
    QDialog::resizeEvent(pEvent);
    const int nWidth = width();
    const int nHeight = height();
    // The width leaves 240 twips of margin, the height leaves kGridTop above and 180 twips below;
    // both are clamped at 0 for a very small window.
    m_pGrid->resize(std::max(nWidth - 240 / kTwipsPerPixel, 0),
                    std::max(nHeight - kGridTop / kTwipsPerPixel - 180 / kTwipsPerPixel, 0));
    // Start keeps 90 twips from the right and top edges, and Stop sits 60 twips below it.
    m_pStart->move(nWidth - m_pStart->width() - 90 / kTwipsPerPixel, 90 / kTwipsPerPixel);
    m_pStop->move(m_pStart->x(), m_pStart->y() + m_pStart->height() + 60 / kTwipsPerPixel);
}

std::string frmTest::txtSollRuns() const
{
    // QString::toStdString returns UTF-8 bytes.
    return m_pSollRuns->text().toStdString();
}

void frmTest::SetSollRuns(std::string_view szText)
{
    m_pSollRuns->setText(FromUtf8(szText));
}

std::string frmTest::txtInterval() const
{
    return m_pInterval->text().toStdString();
}

void frmTest::SetInterval(std::string_view szText)
{
    m_pInterval->setText(FromUtf8(szText));
}

bool frmTest::chkDoAbo() const
{
    return m_pDoAbo->isChecked();
}

void frmTest::SetDoAbo(bool bChecked)
{
    m_pDoAbo->setChecked(bChecked);
}

bool frmTest::chkDoCheck() const
{
    return m_pDoCheck->isChecked();
}

void frmTest::SetDoCheck(bool bChecked)
{
    m_pDoCheck->setChecked(bChecked);
}

QLabel* frmTest::Value(forms::ETestLabel label) const
{
    return m_pValues[static_cast<std::size_t>(label)];
}

void frmTest::SetLabel(forms::ETestLabel label, std::string_view szText)
{
    Value(label)->setText(FromUtf8(szText));
}

void frmTest::SetTimerInterval(int nMilliseconds)
{
    m_Timer.setInterval(nMilliseconds);
    // Reapplies the wanted state, so that a period of 0 stops a running timer and a positive one
    // starts it if the form asked for it.
    SetTimerEnabled(m_bTimerEnabled);
}

void frmTest::SetTimerEnabled(bool bEnabled)
{
    // Kept even when the timer cannot start, so a later positive period from SetTimerInterval
    // starts it.
    m_bTimerEnabled = bEnabled;
    // A period of 0 stops the timer, as the form runtime's does.
    if (bEnabled && m_Timer.interval() > 0)
    {
        // An active timer is left alone, so its current period runs on instead of restarting.
        if (!m_Timer.isActive())
            m_Timer.start();
    }
    else
        m_Timer.stop();
}

void frmTest::SetStartEnabled(bool bEnabled)
{
    m_pStart->setEnabled(bEnabled);
}

void frmTest::SetStopEnabled(bool bEnabled)
{
    m_pStop->setEnabled(bEnabled);
}

IGrid& frmTest::vsgTest()
{
    // The form fills this grid through the IGrid interface.
    return *m_pGrid;
}
} // namespace editor
