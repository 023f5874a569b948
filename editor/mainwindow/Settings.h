#pragma once
// How the main window reads its settings and its language list: the
// conversions of the settings' texts, the language menu's entries from the
// list file's section, and the settings store on the user's registry file.

#include "editor/mainwindow/MainWindowInterfaces.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace editor
{
// The number the text begins with, "." as the decimal point, made whole with
// halves to even ("8,25" 8, "11.6" 12, "abc" 0); error 6 beyond 32 bits.
std::int32_t LeadingWhole(std::string_view szText);
// The whole text as a number, made whole; error 13 for any other text.
std::int32_t WholeNumber(std::string_view szText);
// "True" or "False" in any case, or a number (0 is false); error 13 for any
// other text.
bool TruthValue(std::string_view szText);
const char* TruthText(bool bValue);

struct SLanguageItem
{
    std::string szCaption;
    std::string szTag;
    bool operator==(const SLanguageItem&) const = default;
};

// The language menu's items from the section block (entries ending in NUL,
// one more NUL closing the list): without a single piece the two defaults
// (German "7", English "9"); else one item per "caption=tag" piece in order,
// other pieces skipped. Error 5 for a block of blanks only.
std::vector<SLanguageItem> LanguageItems(std::string_view szBlock, std::string_view szGerman,
                                         std::string_view szEnglish);

// The settings of an application under "Software\<app>\<section>" of the
// user's registry file, as text values.
class CRegistrySettings final : public ISettingsStore
{
public:
    std::string GetSetting(std::string_view szApp, std::string_view szSection,
                           std::string_view szKey, std::string_view szDefault) const override;
    void SaveSetting(std::string_view szApp, std::string_view szSection, std::string_view szKey,
                     std::string_view szValue) override;
};
} // namespace editor
