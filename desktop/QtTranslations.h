#pragma once
// Qt's own texts (the buttons of message boxes, the file dialogs) in the
// language of the program's interface, from the translations that Debian
// installs beside Qt.

#include <cstdint>

namespace desktop
{
// By the primary language of the Windows language id (German, English,
// Italian); any other language keeps Qt's English. Replaces the translation
// installed before. False when the language has one that could not be read.
bool InstallQtTranslations(std::uint16_t nLanguageId);
} // namespace desktop
