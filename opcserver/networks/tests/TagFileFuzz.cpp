#include "opcserver/base/Log.h"
#include "opcserver/networks/Variables.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

// The input is the text of a tag file; its first byte picks the station's rules and
// whether the text is read as CSV lines or as an INI file's [Variables] section.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool bQuiet = []
    {
        // The log goes to a folder that does not exist, so nothing is written.
        tagserver::SetLogFolder(std::filesystem::temp_directory_path() / "fuzz-tag-file-no-log");
        return true;
    }();
    (void)bQuiet;
    if (size < 1)
        return 0;
    const bool bFetchWrite = (data[0] & 1) != 0;
    const tagserver::SVariablesStation station{bFetchWrite ? S7RuleSetFetchWrite : S7RuleSetMPI,
                                               (data[0] & 2) ? PLCTypeS5 : PLCTypeS7,
                                               (data[0] & 4) != 0};
    tagserver::CVariables variables("/nonexistent-project", "none.csv",
                                    bFetchWrite ? S7ByteLimitFetchWrite : S7ByteLimitMPI, station);
    const std::string strText(reinterpret_cast<const char*>(data + 1), size - 1);
    // A CSV line splits at ';', so only there can no name hold one; an INI
    // key may.
    const bool bIni = (data[0] & 8) != 0;
    if (bIni)
        variables.ReadIniSection(strText);
    else
    {
        std::istringstream in(strText);
        variables.ReadCsvLines(in);
    }

    std::vector<std::string> names;
    variables.AddTagNames("", names);
    for (const std::string& strName : names)
    {
        const tagserver::CVariable* pVariable = variables.GetVariable(strName);
        if (!pVariable || strName.size() > tagserver::VariableNameLength ||
            (!bIni && strName.find(';') != std::string::npos))
            __builtin_trap();
    }
    return 0;
}
