#pragma once
// A label of the editor's windows whose caption the model writes.

#include "editor/model/Interfaces.h"

#include <QLabel>

namespace editor
{
class CFormLabel final : public QLabel, public ILabel
{
public:
    explicit CFormLabel(QWidget* pParent = nullptr) : QLabel(pParent) {}

    void SetCaption(std::string_view szCaption) override
    {
        setText(QString::fromUtf8(szCaption.data(), static_cast<qsizetype>(szCaption.size())));
    }
};
} // namespace editor
