/*
 * Fuzzes the INI parser: each input is parsed, every value of every section is read as an integer,
 * and each section's entries are compared with a pass straight over the raw text. A written value
 * must also survive ToText and a second Parse. Any disagreement traps, so the fuzzer keeps the
 * input.
 */
#include "platform/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::CIniFile ini = platform::CIniFile::Parse(text);
    for (const auto& section : ini.SectionNames())
    {
        for (const auto& key : ini.KeyNames(section))
            (void)ini.GetInt(section, key, 0);
        // Read straight from the text, the section is the document's.
        const std::vector<std::string> entries = ini.SectionEntries(section);
        std::size_t nEntry = 0;
        platform::CIniFile::ForEachSectionEntry(
            text, section,
            [&](std::string_view key, std::string_view value)
            {
                // Traps when the text pass gives more entries than the document, or a different
                // entry at the same place.
                if (nEntry >= entries.size() ||
                    entries[nEntry++] != std::string(key) + "=" + std::string(value))
                    __builtin_trap();
                return true;
            });
        if (nEntry != entries.size())
            __builtin_trap();
    }
    ini.SetValue("General", "Key", "Value");
    const platform::CIniFile again = platform::CIniFile::Parse(ini.ToText());
    if (again.GetString("General", "Key", "") != "Value")
        __builtin_trap();
    return 0;
}
