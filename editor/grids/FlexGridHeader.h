#pragma once
// The fixed rows of a CFlexGrid, drawn above its cells as the view's column
// header: they stay in place while the rows scroll, and follow the view's
// column widths, hidden columns and horizontal scrolling as a header does.
// The header only draws; the grid answers the mouse over it.

#include <QHeaderView>

namespace editor
{
class CFlexGridModel;

// A fixed cell as a header section, wherever it is drawn.
void PaintFixedCell(QPainter* pPainter, const QRect& rect, const QString& szText,
                    const QWidget* pWidget);

class CFlexGridHeader final : public QHeaderView
{
public:
    CFlexGridHeader(const CFlexGridModel& model, QWidget* pParent);

    void SetRowHeight(int nPixels);
    // The fixed row at a height in the header's viewport (the nearest one).
    int RowAt(int nY) const;
    // A fixed cell's rectangle in the header's viewport.
    QRect CellRect(int nRow, int nCol) const;
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* pPainter, const QRect& rect, int nLogicalIndex) const override;

private:
    const CFlexGridModel& m_Model;
    int m_nRowHeight = 0;
};
} // namespace editor
