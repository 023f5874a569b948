#pragma once
// The model's texts are UTF-8; Qt's are UTF-16.

#include <QString>

#include <string_view>

namespace editor
{
inline QString FromUtf8(std::string_view szText)
{
    return QString::fromUtf8(szText.data(), static_cast<qsizetype>(szText.size()));
}
} // namespace editor
