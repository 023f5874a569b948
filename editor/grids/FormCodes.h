#pragma once
// Qt's keys, modifiers, buttons and pixels in the codes the editor's handlers
// were written for: key codes of the form runtime (Delete 46, F2 113), shift
// state bits 1 Shift, 2 Ctrl, 4 Alt, buttons 1 left, 2 right, 4 middle, and
// twips at a fixed 15 per pixel.

#include <Qt>

class QKeyEvent;

namespace editor
{
constexpr int kTwipsPerPixel = 15;

// 0 for a key without a code of its own.
int FormKeyCode(int nQtKey);
int FormShift(Qt::KeyboardModifiers modifiers);
int FormButton(Qt::MouseButton button);
// Return, Enter, or a line feed, which some tools send for a new line.
bool IsEnterKey(const QKeyEvent& event);
} // namespace editor
