#pragma once
// A label of the editor's windows whose caption the model writes: a tag's
// name, address or comment, a warning line, shown as written.

#include "editor/grids/QtText.h"
#include "editor/model/Interfaces.h"

#include <QLabel>

namespace editor
{
class CFormLabel final : public QLabel, public ILabel
{
public:
    explicit CFormLabel(QWidget* pParent = nullptr) : QLabel(pParent)
    {
        setTextFormat(Qt::PlainText);
    }

    void SetCaption(std::string_view szCaption) override { setText(FromUtf8(szCaption)); }
};
} // namespace editor
