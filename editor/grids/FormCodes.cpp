/*
 * Translates Qt key, modifier and mouse-button values into the numeric codes the editor's event
 * handlers take. Each function is a lookup with no shared state, and 0 stands for anything without
 * a code.
 */
#include "editor/grids/FormCodes.h"

#include <QKeyEvent>

namespace editor
{
int FormKeyCode(int nQtKey)
{
    // Qt's codes for A to Z and 0 to 9 are their ASCII values, which the form codes share, so they
    // pass through unchanged.
    if ((nQtKey >= Qt::Key_A && nQtKey <= Qt::Key_Z) ||
        (nQtKey >= Qt::Key_0 && nQtKey <= Qt::Key_9))
        return nQtKey; // the same codes
    // F1 to F24 are consecutive in Qt, so the offset from F1 is added to 112: F2 gives 113, F24
    // gives 135.
    if (nQtKey >= Qt::Key_F1 && nQtKey <= Qt::Key_F24)
        return 112 + (nQtKey - Qt::Key_F1);
    switch (nQtKey)
    {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
        return 18;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Space:
        return 32;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    default:
        return 0;
    }
}

int FormShift(Qt::KeyboardModifiers modifiers)
{
    // Each modifier sets its own bit, so combinations add up: Shift with Ctrl gives 3, and all
    // three give 7.
    return (modifiers.testFlag(Qt::ShiftModifier) ? 1 : 0) |
           (modifiers.testFlag(Qt::ControlModifier) ? 2 : 0) |
           (modifiers.testFlag(Qt::AltModifier) ? 4 : 0);
}

int FormButton(Qt::MouseButton button)
{
    switch (button)
    {
    case Qt::LeftButton:
        return 1;
    case Qt::RightButton:
        return 2;
    case Qt::MiddleButton:
        return 4;
    default:
        return 0;
    }
}

bool IsEnterKey(const QKeyEvent& event)
{
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter ||
           event.text() == QStringLiteral("\n");
}
} // namespace editor
