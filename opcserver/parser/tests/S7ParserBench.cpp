/*
 * Times Parse over a generated project of 100,000 addresses and over three single addresses,
 * reusing one parser object for every call.
 */
#include "opcserver/parser/S7Parser.h"

#include <benchmark/benchmark.h>

#include <cstdio>

#include <string>
#include <vector>

namespace
{
// A project of 100,000 tags with the usual mix of addresses.
std::vector<std::string> ProjectAddresses()
{
    static const char* const s_Patterns[] = {
        "DB%u,W%u",
        "DB%u,REAL%u",
        "DB%u,X%u.3",
        "MW%u",
        "MX%u.7",
        "EB%u",
        "AW%u",
        "T%u",
        "Z%u",
        "DB%u,DINT%u,4",
        "DB%u,S7STRING%u,32",
        "db%u,int%u",
    };
    std::vector<std::string> addresses;
    char szText[64];
    for (unsigned n = 0; addresses.size() < 100000; ++n)
    {
        const char* pszPattern = s_Patterns[n % std::size(s_Patterns)];
        // The first argument feeds the first %u, so DB patterns get block 1..500 and an even byte
        // 0..7998, while one-slot patterns such as MW%u get 1..500 and ignore the second: n = 3
        // gives MW4.
        std::snprintf(szText, sizeof(szText), pszPattern, 1 + n % 500, (n * 2) % 8000);
        addresses.emplace_back(szText);
    }
    return addresses;
}

void ParseProject(benchmark::State& state)
{
    const std::vector<std::string> addresses = ProjectAddresses();
    CS7Parser parser;
    std::size_t nValid = 0;
    for (auto _ : state)
    {
        for (const std::string& strAddress : addresses)
            nValid += parser.Parse(strAddress.c_str(), S7ByteLimitMPI, S7RuleSetMPI, PLCTypeS7);
        benchmark::DoNotOptimize(nValid);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * addresses.size()));
    // nValid grows over all iterations, so dividing by them gives the valid addresses per pass.
    state.counters["valid"] = static_cast<double>(nValid) / state.iterations();
}
BENCHMARK(ParseProject)->Unit(benchmark::kMillisecond);

void ParseOne(benchmark::State& state, const char* pszAddress)
{
    CS7Parser parser;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            parser.Parse(pszAddress, S7ByteLimitFetchWrite, S7RuleSetFetchWrite, PLCTypeS7));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(ParseOne, flag_word, "MW10");
BENCHMARK_CAPTURE(ParseOne, string_array, "DB100,S7STRING20,254");
// Under S7 fetch/write a data block needs an even byte and an even size, so a single byte at 3
// fails both.
BENCHMARK_CAPTURE(ParseOne, refused, "DB1,B3");
} // namespace

BENCHMARK_MAIN();
