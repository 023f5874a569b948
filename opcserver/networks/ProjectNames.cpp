#include "opcserver/networks/ProjectNames.h"

#include "platform/Cp1252.h"
#include "platform/NameRule.h"

#include <algorithm>

namespace tagserver
{
namespace
{
constexpr std::size_t kPrintableLength = 64;

bool IsControl(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}
} // namespace

const char* RefusedNameReason(std::string_view strName)
{
    if (!platform::HasOnlyNameCharacters(strName))
        return "it holds '/' or control characters";
    if (platform::Cp1252ToUtf8(strName).size() > MaxProjectNameBytes)
        return "it is too long for the OPC protocol";
    return nullptr;
}

std::string PrintableName(std::string_view strName)
{
    std::string strPrintable(strName.substr(0, kPrintableLength));
    std::replace_if(strPrintable.begin(), strPrintable.end(), IsControl, '?');
    if (strName.size() > kPrintableLength)
        strPrintable += "...";
    return strPrintable;
}
} // namespace tagserver
