// Reading a station's INI tag file: a section just within the profile call's
// buffer, and files far beyond it, which are refused. The refusal must not
// grow with the file's entries beyond the reading of the file itself.

#include "opcserver/base/Log.h"
#include "opcserver/networks/Variables.h"
#include "opcserver/networks/tests/TagFiles.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

using namespace tagserver;

namespace
{
constexpr SVariablesStation kStation{S7RuleSetMPI, PLCTypeS7, false};

// One folder for the whole run, with the log beside the files; removed at the end.
class CBenchFolder
{
public:
    CBenchFolder()
    {
        std::string strTemplate =
            (std::filesystem::temp_directory_path() / "tag-file-bench-XXXXXX").string();
        if (::mkdtemp(strTemplate.data()) != nullptr)
            m_Path = strTemplate;
        std::filesystem::create_directories(m_Path / "LOG");
        SetLogFolder(m_Path / "LOG");
    }
    ~CBenchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
    }
    CBenchFolder(const CBenchFolder&) = delete;
    CBenchFolder& operator=(const CBenchFolder&) = delete;
    const std::filesystem::path& Path() const { return m_Path; }

private:
    std::filesystem::path m_Path;
};

const std::filesystem::path& Folder()
{
    static const CBenchFolder folder;
    return folder.Path();
}

void ReadTagFile(benchmark::State& state, const std::string& strName, const std::string& strText)
{
    std::ofstream(Folder() / strName, std::ios::binary) << strText;
    std::size_t nTags = 0;
    bool bInitOk = false;
    for (auto _ : state)
    {
        const CVariables variables(Folder(), strName, S7ByteLimitMPI, kStation);
        std::vector<std::string> names;
        variables.AddTagNames("", names);
        nTags = names.size();
        bInitOk = variables.IsInitOk();
        benchmark::DoNotOptimize(nTags);
    }
    state.counters["file_kB"] = static_cast<double>(strText.size()) / 1024.0;
    state.counters["tags"] = static_cast<double>(nTags);
    state.counters["refused"] = bInitOk ? 0 : 1;
}

// The largest section that fits: about 9,000 tags, all loaded.
void BM_IniSectionJustWithinTheLimit(benchmark::State& state)
{
    std::size_t nTags = 0;
    ReadTagFile(state, "Fits.ini", test::IniSectionOfBytes(99997, nTags));
}
BENCHMARK(BM_IniSectionJustWithinTheLimit)->Unit(benchmark::kMillisecond);

// Entries "T<n>=DB20,W0;RO", 17 bytes each: refused from about 6,000 on.
void BM_IniSectionBeyondTheLimit(benchmark::State& state)
{
    const auto nEntries = static_cast<std::size_t>(state.range(0));
    ReadTagFile(state, "Big" + std::to_string(nEntries) + ".ini",
                test::IniSectionOfEntries(nEntries));
}
BENCHMARK(BM_IniSectionBeyondTheLimit)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
