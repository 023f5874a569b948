/*
 * Converts settings text into whole numbers, truth values and language items, and stores settings
 * as strings in the current user's registry. Each application and section gets its own key under
 * Software.
 */
#include "editor/mainwindow/Settings.h"

#include "editor/model/Numbers.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/TextRules.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"

namespace editor
{
namespace
{
std::string KeyPath(std::string_view szApp, std::string_view szSection)
{
    // For example, app "A" and section "B" give the key path Software\A\B.
    return "Software\\" + std::string(szApp) + "\\" + std::string(szSection);
}
} // namespace

std::int32_t LeadingWhole(std::string_view szText)
{
    // Val reads the text's leading number before CLng makes it whole; WholeNumber hands the whole
    // text to CLng directly.
    return CLng(Val(szText));
}

std::int32_t WholeNumber(std::string_view szText)
{
    return CLng(szText);
}

bool TruthValue(std::string_view szText)
{
    const std::string_view szTrimmed = Trim(szText);
    // "True" and "False" match in any letter case after trimming. Any other text counts as true
    // when CLng of the untrimmed text is not 0.
    if (platform::EqualsNoCase(szTrimmed, "True"))
        return true;
    if (platform::EqualsNoCase(szTrimmed, "False"))
        return false;
    return CLng(szText) != 0;
}

const char* TruthText(bool bValue)
{
    return bValue ? "True" : "False";
}

std::vector<SLanguageItem> LanguageItems(std::string_view szBlock, std::string_view szGerman,
                                         std::string_view szEnglish)
{
    std::string_view szRest = Trim(szBlock);
    // A block that is empty after trimming raises errInvalidCall.
    if (szRest.empty())
        Raise(errInvalidCall);
    // Drops the block's last character, its closing terminator. A block of that character alone
    // yields the two default items, German "7" and English "9".
    szRest.remove_suffix(1);
    if (szRest.empty())
        return {{std::string(szGerman), "7"}, {std::string(szEnglish), "9"}};
    std::vector<SLanguageItem> items;
    while (true)
    {
        const std::size_t nEnd = szRest.find('\0');
        const std::string_view szPiece = szRest.substr(0, nEnd);
        const std::size_t nEquals = szPiece.find('=');
        // Exactly two parts: one "=" only.
        if (nEquals != std::string_view::npos &&
            szPiece.find('=', nEquals + 1) == std::string_view::npos)
            items.push_back({std::string(szPiece.substr(0, nEquals)),
                             std::string(szPiece.substr(nEquals + 1))});
        if (nEnd == std::string_view::npos)
            break;
        szRest.remove_prefix(nEnd + 1);
    }
    return items;
}

std::string CRegistrySettings::GetSetting(std::string_view szApp, std::string_view szSection,
                                          std::string_view szKey, std::string_view szDefault) const
{
    platform::CRegistry registry;
    if (registry.Open(platform::ERegistryRoot::CurrentUser, KeyPath(szApp, szSection)) &&
        registry.Query(std::string(szKey)))
        return registry.GetValue();
    return std::string(szDefault);
}

void CRegistrySettings::SaveSetting(std::string_view szApp, std::string_view szSection,
                                    std::string_view szKey, std::string_view szValue)
{
    if (!platform::SetRegistryString(platform::ERegistryRoot::CurrentUser,
                                     KeyPath(szApp, szSection), std::string(szKey),
                                     std::string(szValue)))
        Raise(errPathAccess);
}
} // namespace editor
