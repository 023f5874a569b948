#pragma once
// Drawing shared by Cpubench's pictures (trace levels, tray states, the key
// switch).

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QRectF>

namespace cpubench
{
// A filled disc in rect with its edge; leaves the painter's pen and brush so.
inline void DrawDisc(QPainter& painter, const QRectF& rect, const QPen& edge, const QColor& fill)
{
    painter.setPen(edge);
    painter.setBrush(fill);
    painter.drawEllipse(rect);
}
} // namespace cpubench
