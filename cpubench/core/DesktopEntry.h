#pragma once
// Cpubench's shortcuts as freedesktop desktop entries: an application entry
// that starts the program with one connection's command line. The command
// is built from the connection's parameters, each argument quoted and
// escaped by the Desktop Entry rules, so no text of a name or description
// can change what is started.

#include "cpubench/core/ConnectionParameters.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cpubench
{
constexpr std::int32_t kTextLinkDescription = 137;
constexpr std::int32_t kTextNoLinkName = 172;
constexpr std::int32_t kTextNoConnectionForLink = 176;

// The command-line arguments of a shortcut: the connection's
// (ConnectionArguments), then -H, -L:<abbreviation> (nLangId 0: none) and -T.
std::vector<std::string> ShortcutArguments(const SConnectionParameters& parameters, bool bHidden,
                                           std::uint16_t nLangId, bool bTopmost);

// One argument of an Exec key, quoted where a reserved character needs it;
// "%" doubled. Without the value-level escaping.
std::string QuoteExecArgument(std::string_view argument);
// A value of a desktop entry key: "\" doubled, line ends and tabs escaped.
std::string EscapeEntryValue(std::string_view value);

// The whole entry.
std::string DesktopEntryText(const std::string& strName, const std::filesystem::path& program,
                             const std::vector<std::string>& arguments);

// The file name of a description: "/" and NUL replaced, a leading "."
// too, so the entry stays in its folder; then ".desktop".
std::string DesktopFileName(std::string_view description);

struct SShortcutResult
{
    bool bWritten = false;
    std::int32_t nTextId = 0; // a text of the string table to show, or 0
    std::string strError;     // else the system's error text, or empty
    std::filesystem::path file;
};

// Writes the entry into folder as "<description>.desktop" (mode 0755); when
// that exists, as the first free "cpubench (n).desktop" from n = 2 to 99.
SShortcutResult WriteShortcut(const std::filesystem::path& folder,
                              const std::string& strDescription, const std::string& strText);
} // namespace cpubench
