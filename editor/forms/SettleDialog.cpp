/*
 * Builds the frmSettle window around CSettleForm. Show sets the captions, loads the form and fills
 * the tree list with one checkable row per entry. Each row has a drawn check-mark or cross icon
 * and a tooltip of the full path. A check change goes back to the form by row index, and the form
 * decides whether Delete is enabled after every fill and every change. Delete runs the form's
 * action 1 and refills the list when that action returns true.
 */
#include "editor/forms/SettleDialog.h"

#include "desktop/PlainText.h"
#include "editor/grids/FormCodes.h"
#include "platform/Cp1252.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace editor
{
namespace
{
QLabel* LegendImage(QWidget* pParent, bool bOk, const char* szName)
{
    // The legend images come from the same Image drawing as the list icons.
    auto* pPicture = new QLabel(pParent);
    pPicture->setObjectName(QString::fromLatin1(szName));
    pPicture->setPixmap(frmSettle::Image(bOk));
    pPicture->setFixedSize(16, 16);
    return pPicture;
}

// Each part of a path read as a name on disk, so that a Windows-named file in
// a folder with a UTF-8 name shows both right.
std::string ShownPath(const std::string& szPath)
{
    std::string shown;
    // Example: "a/b/c" splits into "a", "b" and "c", each passed through ShownFileName, and the
    // slashes are put back between them.
    for (std::size_t nStart = 0; nStart <= szPath.size();)
    {
        // find returns npos after the last slash; min turns that into the end of the string.
        const std::size_t nEnd = std::min(szPath.find('/', nStart), szPath.size());
        shown += platform::ShownFileName(std::string_view(szPath).substr(nStart, nEnd - nStart));
        if (nEnd < szPath.size())
            shown += '/';
        nStart = nEnd + 1;
    }
    return shown;
}
} // namespace

frmSettle::frmSettle(QWidget* pOwner)
    : CFormDialog(pOwner, "frmSettle"), m_pList(new QTreeWidget(this)), m_pUsed(new QLabel(this)),
      m_pUnused(new QLabel(this)), m_pClose(new QPushButton(this)), m_pDelete(new QPushButton(this))
{
    // InitListView: report view, entries not editable, the selection shown
    // without the focus too.
    m_pList->setObjectName(QStringLiteral("ListView1"));
    m_pList->setColumnCount(1);
    m_pList->setRootIsDecorated(false);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setIconSize(QSize(16, 16));
    m_pList->header()->setStretchLastSection(false);
    m_pList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette palette = m_pList->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    m_pList->setPalette(palette);
    m_pList->setFixedSize(600, 260);
    m_pUsed->setObjectName(QStringLiteral("Label10"));
    m_pUnused->setObjectName(QStringLiteral("Label11"));
    m_pClose->setObjectName(QStringLiteral("cmdAction0"));
    m_pDelete->setObjectName(QStringLiteral("cmdAction1"));

    auto* pLayout = new QVBoxLayout(this);
    pLayout->setSizeConstraint(QLayout::SetFixedSize);
    pLayout->addWidget(m_pList);
    auto* pLegend = new QHBoxLayout;
    pLegend->addWidget(LegendImage(this, true, "Picture2"));
    pLegend->addWidget(m_pUsed);
    pLegend->addSpacing(16);
    pLegend->addWidget(LegendImage(this, false, "Picture1"));
    pLegend->addWidget(m_pUnused);
    pLegend->addStretch();
    pLayout->addLayout(pLegend);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(m_pDelete);
    pButtons->addWidget(m_pClose);
    pLayout->addLayout(pButtons);

    // itemChanged fires on check clicks; FillList blocks it while it builds the rows.
    connect(m_pList, &QTreeWidget::itemChanged, this, &frmSettle::ItemChanged);
    connect(m_pClose, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(m_pDelete, &QPushButton::clicked, this,
            [this]
            {
                // The list is refilled only on true; on false the rows and checks stay as the user
                // left them.
                if (m_Form.cmdAction_Click(1))
                    FillList();
            });
}

void frmSettle::Show()
{
    GUI_Init();
    // Form_Load runs before FillList, which reads Entries, ColumnHeader and DeleteEnabled from the
    // form.
    m_Form.Form_Load();
    FillList();
    m_pClose->setFocus();
    exec();
}

QPixmap frmSettle::Image(bool bOk)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Antialiasing smooths the 2.6-pixel, round-capped strokes in the small image.
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(bOk ? QColor(0, 150, 0) : QColor(210, 0, 0), 2.6, Qt::SolidLine, Qt::RoundCap,
             Qt::RoundJoin);
    painter.setPen(pen);
    if (bOk)
    {
        QPainterPath mark;
        mark.moveTo(2.5, 8.5);
        mark.lineTo(6.5, 12.5);
        mark.lineTo(13.5, 3.5);
        painter.drawPath(mark);
    }
    else
    {
        painter.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        painter.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
    }
    return pixmap;
}

void frmSettle::GUI_Init()
{
    const auto captions = m_Form.GUI_Init();
    if (!captions)
        return;
    setWindowTitle(FromUtf8(captions->szTitle));
    m_pClose->setText(FromUtf8(captions->szClose));
    m_pDelete->setText(FromUtf8(captions->szDelete));
    m_pUsed->setText(FromUtf8(captions->szUsed));
    m_pUnused->setText(FromUtf8(captions->szUnused));
}

void frmSettle::FillList()
{
    // Without the blocker, clear() and each setCheckState would reach ItemChanged and hand the
    // form check states it already holds.
    const QSignalBlocker blocker(m_pList);
    m_pList->clear();
    m_pList->setHeaderLabels({FromUtf8(m_Form.ColumnHeader())});
    // The width is converted to twips to subtract the margin constant, then converted back to
    // pixels for the column.
    const int nWidthTwips = m_pList->width() * kTwipsPerPixel;
    m_pList->setColumnWidth(0, (nWidthTwips - kSettleColumnMarginTwips) / kTwipsPerPixel);
    // Both images are drawn once per fill and shared by all rows.
    const QPixmap used = Image(true), unused = Image(false);
    for (const SSettleEntry& entry : m_Form.Entries())
    {
        auto* pItem =
            new QTreeWidgetItem(m_pList, {FromUtf8(platform::ShownFileName(entry.szName))});
        pItem->setIcon(0, entry.bUsed ? used : unused);
        // The row is checkable and selectable but not editable, in line with NoEditTriggers.
        pItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        pItem->setCheckState(0, entry.bChecked ? Qt::Checked : Qt::Unchecked);
        // The tooltip gives the whole path, each part shown as a name on disk through ShownPath.
        pItem->setToolTip(0, desktop::PlainToolTip(FromUtf8(ShownPath(entry.szPath))));
    }
    m_pDelete->setEnabled(m_Form.DeleteEnabled());
}

void frmSettle::ItemChanged(QTreeWidgetItem* pItem)
{
    // Rows are built in Entries() order, so the top-level index is the form's entry index; an item
    // that is not top level gives -1 and ends the call here.
    const int nIndex = m_pList->indexOfTopLevelItem(pItem);
    if (nIndex < 0)
        return;
    m_Form.ListView1_ItemCheck(static_cast<std::size_t>(nIndex),
                               pItem->checkState(0) == Qt::Checked);
    m_pDelete->setEnabled(m_Form.DeleteEnabled());
}
} // namespace editor
