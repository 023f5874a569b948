#include "opcserver/base/Log.h"
#include "opcserver/project/OPCSrv.h"
#include "platform/tests/FuzzFolder.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

// The input is a project file, then after a NUL byte the text of the
// network files "Net.ini" and "Tags.csv" separated by another NUL.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const platform::test::CFuzzFolder fuzzFolder("fuzz-project");
    static const std::filesystem::path folder = []
    {
        // The log goes to a folder that does not exist, so nothing is written.
        tagserver::SetLogFolder(fuzzFolder.Path() / "no-log");
        return fuzzFolder.Path();
    }();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const char* names[] = {"Tagserver.ini", "Net.ini", "Tags.csv"};
    for (const char* szName : names)
    {
        const std::size_t nEnd = input.find('\0');
        std::ofstream(folder / szName, std::ios::binary | std::ios::trunc) << input.substr(0, nEnd);
        input = nEnd == std::string_view::npos ? std::string_view() : input.substr(nEnd + 1);
    }
    tagserver::COPCSrv server;
    server.ReadNetworks(folder / "Tagserver.ini", (size & 1) != 0);
    std::vector<std::string> stations;
    server.getChildNamesOfNodeName("", 1, stations);
    for (const std::string& strStation : stations)
    {
        if (!server.IsNodeName(strStation))
            __builtin_trap();
        std::vector<std::string> tags;
        server.getChildNamesOfNodeName(strStation, 2, tags);
        for (const std::string& strTag : tags)
            if (!server.IsTagName(strStation, strTag))
                __builtin_trap();
    }
    return 0;
}
