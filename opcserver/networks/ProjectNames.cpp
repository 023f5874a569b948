/*
 * Checks a network or station name against the character rule and the size limit, and shortens
 * names for log lines.
 */
#include "opcserver/networks/ProjectNames.h"

#include "platform/Cp1252.h"
#include "platform/EscapedText.h"
#include "platform/NameRule.h"

namespace tagserver
{
namespace
{
constexpr std::size_t kPrintableLength = 64;
} // namespace

const char* RefusedNameReason(std::string_view strName)
{
    if (!platform::HasOnlyNameCharacters(strName))
        return "it holds '/' or control characters";
    // The limit is measured after converting to UTF-8, where a single Windows-1252 byte may become
    // up to three bytes.
    if (platform::Cp1252ToUtf8(strName).size() > MaxProjectNameBytes)
        return "it is too long for the OPC protocol";
    return nullptr;
}

std::string PrintableName(std::string_view strName)
{
    std::string strPrintable = platform::EscapedText(strName.substr(0, kPrintableLength));
    // The length test counts bytes of the input, before escaping, so the "..." marks a real cut.
    if (strName.size() > kPrintableLength)
        strPrintable += "...";
    return strPrintable;
}
} // namespace tagserver
