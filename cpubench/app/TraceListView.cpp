/*
 * Shows a trace object's items as rows of a five-column tree widget without branches. Fill formats
 * the items with date and time functions built on the system locale. It then rewrites existing
 * rows in place, adds rows where needed and deletes extra rows from the end. Column widths are
 * fitted only when the list was empty before the fill, so later refills keep the widths the user
 * set. The pictures for the levels and for the code row are drawn once and cached.
 */
#include "cpubench/app/TraceListView.h"

#include "cpubench/app/DialogText.h"
#include "cpubench/app/Pictures.h"
#include "cpubench/core/TraceRows.h"

#include <QDate>
#include <QHeaderView>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTime>

#include <array>

namespace cpubench
{
namespace
{
constexpr int kColumns = 5;

// The pictures of the levels 0 (error) to 3 (warning) and of a code row.
QIcon TraceImage(int nImage)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The disc is inset so its 1-pixel edge stays within the 16 x 16 pixmap.
    const QRectF disc(1.5, 1.5, 13, 13);
    switch (nImage)
    {
    case kTraceError:
        DrawDisc(painter, disc, QPen(QColor(0x90, 0, 0), 1), QColor(0xD0, 0x20, 0x20));
        painter.setPen(QPen(Qt::white, 2));
        painter.drawLine(QPointF(5, 5), QPointF(11, 11));
        painter.drawLine(QPointF(11, 5), QPointF(5, 11));
        break;
    case kTraceInfo:
        DrawDisc(painter, disc, QPen(QColor(0, 0x40, 0x90), 1), QColor(0x30, 0x70, 0xD0));
        painter.setPen(QPen(Qt::white, 2));
        // A white dot over a short bar on the blue disc.
        painter.drawPoint(QPointF(8, 4.5));
        painter.drawLine(QPointF(8, 7), QPointF(8, 12));
        break;
    case kTraceSuccess:
        DrawDisc(painter, disc, QPen(QColor(0, 0x70, 0), 1), QColor(0x20, 0xA0, 0x20));
        painter.setPen(QPen(Qt::white, 2));
        painter.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 10.5), QPointF(11.5, 5)}));
        break;
    case kTraceWarning:
    {
        // A yellow triangle outline built as a closed path, with a black bar and dot drawn on top.
        QPainterPath triangle;
        triangle.moveTo(8, 1.5);
        triangle.lineTo(14.5, 14);
        triangle.lineTo(1.5, 14);
        triangle.closeSubpath();
        painter.setPen(QPen(QColor(0x80, 0x60, 0), 1));
        painter.setBrush(QColor(0xF0, 0xC0, 0x20));
        painter.drawPath(triangle);
        painter.setPen(QPen(Qt::black, 2));
        painter.drawLine(QPointF(8, 5.5), QPointF(8, 9.5));
        painter.drawPoint(QPointF(8, 12));
        break;
    }
    default: // a code row: an arrow pointing at the code
        painter.setPen(QPen(QColor(0x50, 0x50, 0x50), 2));
        painter.drawLine(QPointF(3, 3), QPointF(3, 9));
        painter.drawLine(QPointF(3, 9), QPointF(12, 9));
        painter.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(12, 9), QPointF(9, 12)}));
        break;
    }
    return QIcon(pixmap);
}

QIcon Image(int nImage)
{
    // Numbers 0 to 4 are drawn once, on the first call. A number outside that range gives an empty
    // icon.
    static const std::array<QIcon, 5> images = {TraceImage(0), TraceImage(1), TraceImage(2),
                                                TraceImage(3), TraceImage(4)};
    return nImage >= 0 && nImage < static_cast<int>(images.size()) ? images[nImage] : QIcon();
}

// The user's time format with seconds; the times are UTC, so no zone name.
QString TimeFormat()
{
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    // Removes each run of t letters, the zone name, along with any whitespace before it. For
    // example, "HH:mm:ss t" becomes "HH:mm:ss", and trimmed() then clears leftover edges.
    format.remove(QRegularExpression(QStringLiteral("\\s*t+")));
    return format.trimmed();
}

STraceRowFormats Formats(std::uint16_t nLangId)
{
    STraceRowFormats formats;
    formats.nLangId = TextLanguageOf(nLangId);
    formats.formatDate = [](const SSystemTime& time)
    {
        // The date uses the system locale's short format. QDate is built from the item's year,
        // month and day fields.
        return QLocale::system()
            .toString(QDate(time.wYear, time.wMonth, time.wDay), QLocale::ShortFormat)
            .toStdString();
    };
    formats.formatTime = [](const SSystemTime& time)
    {
        // TimeFormat is recomputed for each row formatted.
        return QLocale::system()
            .toString(QTime(time.wHour, time.wMinute, time.wSecond), TimeFormat())
            .toStdString();
    };
    return formats;
}
} // namespace

CTraceListView::CTraceListView(QWidget* pParent, std::uint16_t nLangId)
    : QTreeWidget(pParent), m_nLangId(nLangId)
{
    setColumnCount(kColumns);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setUniformRowHeights(true);
    header()->setStretchLastSection(false);
    QTreeWidgetItem* pHeader = headerItem();
    // The four titled columns take their titles from the text table. The fifth column stays
    // untitled.
    const std::int32_t titles[] = {120, 121, 122, 123};
    for (int nColumn = 0; nColumn < 4; ++nColumn)
        pHeader->setText(nColumn, TableText(titles[nColumn], nLangId));
    pHeader->setText(4, QString());
    // Columns 0 and 3 are right-aligned in the header to match their cells.
    pHeader->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    pHeader->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
}

void CTraceListView::Fill(const CTraceObject& trace)
{
    // Taken before any rows are added, so column fitting happens only on a fill into an empty
    // list.
    const bool bWasEmpty = topLevelItemCount() == 0;
    const std::vector<STraceRow> rows = FormatTraceRows(trace.GetItems(), Formats(m_nLangId));
    // Repaints are held back so the list is drawn once, after all rows have changed.
    setUpdatesEnabled(false);
    int nRow = 0;
    for (const STraceRow& row : rows)
    {
        QTreeWidgetItem* pItem = topLevelItem(nRow);
        if (pItem == nullptr)
            pItem = new QTreeWidgetItem(this);
        // A code row puts its picture in column 1 instead of column 0 and leaves its line cell
        // empty.
        const bool bCode = row.nImage == kTraceCodeImage;
        pItem->setIcon(0, bCode ? QIcon() : Image(row.nImage));
        pItem->setIcon(1, bCode ? Image(row.nImage) : QIcon());
        pItem->setText(0, QString::fromStdString(row.strTime));
        pItem->setText(1, QString::fromStdString(row.strEvent));
        pItem->setText(2, QString::fromStdString(row.strModule));
        pItem->setText(3, bCode ? QString() : QString::fromStdString(row.strLine));
        pItem->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        pItem->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        ++nRow;
    }
    // Extra rows are removed last first. For example, 10 old rows and 7 new ones delete rows 9, 8
    // and 7.
    while (topLevelItemCount() > nRow)
        delete takeTopLevelItem(topLevelItemCount() - 1);
    if (bWasEmpty)
        SizeColumns();
    setUpdatesEnabled(true);
}

void CTraceListView::SizeColumns()
{
    for (int nColumn = 0; nColumn < 4; ++nColumn)
        resizeColumnToContents(nColumn);
    // The event column takes whatever viewport width the other columns leave. For example, a
    // viewport of 600 with columns of 80, 100, 50 and 20 gives 350, which is used only if it is
    // wider than the column's fitted width.
    const int nLeft =
        viewport()->width() - columnWidth(0) - columnWidth(2) - columnWidth(3) - columnWidth(4);
    if (nLeft > columnWidth(1))
        setColumnWidth(1, nLeft);
}
} // namespace cpubench
