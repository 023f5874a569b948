#include "platform/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::CIniFile ini = platform::CIniFile::Parse(text);
    for (const auto& section : ini.SectionNames())
        for (const auto& key : ini.KeyNames(section))
            (void)ini.GetInt(section, key, 0);
    ini.SetValue("General", "Key", "Value");
    const platform::CIniFile again = platform::CIniFile::Parse(ini.ToText());
    if (again.GetString("General", "Key", "") != "Value")
        __builtin_trap();
    return 0;
}
