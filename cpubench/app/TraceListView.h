#pragma once
// A trace list shown as a list view: five columns (time, event, module,
// line and one without a title), a picture per level and one for a code
// row. A refill rewrites the rows in place and keeps the column widths.

#include "cpubench/core/TraceObject.h"

#include <QTreeWidget>

#include <cstdint>

namespace cpubench
{
class CTraceListView : public QTreeWidget
{
public:
    CTraceListView(QWidget* pParent, std::uint16_t nLangId);
    void Fill(const CTraceObject& trace);

private:
    void SizeColumns();

    const std::uint16_t m_nLangId;
};
} // namespace cpubench
