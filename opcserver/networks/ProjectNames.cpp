#include "opcserver/networks/ProjectNames.h"

#include "platform/Cp1252.h"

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
    if (strName.find_first_of("/\\") != std::string_view::npos ||
        strName.find("..") != std::string_view::npos)
        return "it holds '/', '\\' or '..'";
    if (std::any_of(strName.begin(), strName.end(), IsControl))
        return "it holds control characters";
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
