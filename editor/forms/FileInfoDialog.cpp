/*
 * Shows the file-version list as a modal Qt dialog: a grid above a Save and a Close button. The
 * dialog owns the widgets and hands the grid to a CFileInfoForm, which lays out, fills and saves
 * the list; the dialog itself supplies captions, widens columns and enables Save. Show must run
 * GUI_Init, then FitColumns, then GetFileVersions, because each step builds on the grid the one
 * before left.
 */
#include "editor/forms/FileInfoDialog.h"

#include "editor/forms/FormDialog.h"
#include "editor/grids/FlexGrid.h"
#include "editor/grids/FormCodes.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>

namespace editor
{
frmFileInfo::frmFileInfo(QWidget* pOwner)
    : frmFileInfo(pOwner, DefaultFileVersionPlaces(), CRegionalFormats::User())
{
}

frmFileInfo::frmFileInfo(QWidget* pOwner, SFileVersionPlaces places,
                         const CRegionalFormats& formats)
    : QDialog(pOwner), m_pGrid(new CFlexGrid(kFileInfoGridName, this)),
      m_Form(*m_pGrid, std::move(places), formats), m_Formats(formats),
      m_pSave(new QPushButton(this)), m_pClose(new QPushButton(this))
{
    setObjectName(QStringLiteral("frmFileInfo"));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    m_pGrid->setObjectName(QStringLiteral("vsgFileInfo"));
    m_pSave->setObjectName(QStringLiteral("cmdAction0"));
    // Stays disabled until Show learns whether the list was filled completely.
    m_pSave->setEnabled(false);
    m_pClose->setObjectName(QStringLiteral("cmdAction1"));

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pGrid);
    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(m_pSave);
    pButtons->addStretch();
    pButtons->addWidget(m_pClose);
    pLayout->addLayout(pButtons);
    resize(560, 380);

    connect(m_pSave, &QPushButton::clicked, this, [this] { m_Form.Save(); });
    connect(m_pClose, &QPushButton::clicked, this, &QDialog::accept);
}

void frmFileInfo::Show()
{
    const SFileInfoCaptions captions = m_Form.GUI_Init();
    FitColumns();
    setWindowTitle(FromUtf8(captions.szTitle));
    m_pSave->setText(FromUtf8(captions.szSave));
    m_pClose->setText(FromUtf8(captions.szClose));
    // Runs after the layout so the rows land below the header row that GUI_Init set up.
    m_Form.GetFileVersions();
    // Save is enabled only when filling ended without a run-time error.
    m_pSave->setEnabled(m_Form.SaveEnabled());
    exec();
}

void frmFileInfo::FitColumns()
{
    // The list's widths were made for a smaller font: here the name column
    // takes at least 32 characters and the date column a whole date.
    const QFontMetrics metrics = m_pGrid->fontMetrics();
    const int nMargin = 2 * metrics.horizontalAdvance(QLatin1Char('x'));
    std::tm sample{};
    sample.tm_year = 100; // 28 December 2000, 22:58:58: two digits everywhere
    sample.tm_mon = 11;
    sample.tm_mday = 28;
    sample.tm_hour = 22;
    sample.tm_min = 58;
    sample.tm_sec = 58;
    const int nName = metrics.horizontalAdvance(QString(32, QLatin1Char('n'))) + nMargin;
    const int nDate =
        metrics.horizontalAdvance(FromUtf8(m_Formats.FormatDateTime(sample))) + nMargin;
    // Widths are in twips; the 3000 and 1800 floors are GUI_Init's widths, so a small font never
    // makes a column narrower than that.
    m_pGrid->SetColumnWidth(0, std::max(3000, nName * kTwipsPerPixel));
    m_pGrid->SetColumnWidth(1, std::max(1800, nDate * kTwipsPerPixel));
    // Widens the window to one and a half times the two columns, e.g. 300 and 160 pixels give at
    // least 690; the height is kept.
    resize(std::max(width(), (nName + nDate) * 3 / 2), height());
}
} // namespace editor
