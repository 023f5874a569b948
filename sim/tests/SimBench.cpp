/*
 * Benchmarks the largest read request along two paths: the S7 responder taking the request bytes
 * directly, and the ISO session taking it inside the first frame from BuildDataTpdus. Both feed
 * their setup messages once before the timed loop, so the loop measures only the repeated read.
 */
#include "sim/IsoSession.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace sim;

ByteVector SetupRequest()
{
    return {0x32, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00,
            0x00, 0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x03, 0xC0};
}

// The tag server's largest read: 78 items of 8 bytes of one DB at PDU 960.
ByteVector ReadOf78Items()
{
    ByteVector message = {0x32, 0x01, 0x00, 0x00, 0x02, 0x00};
    // The length covers each item's 12 bytes, nine fixed plus three address bytes, and the
    // function code and item count: 12 * 78 + 2 = 938.
    PutU16(message, 12 * 78 + 2);
    PutU16(message, 0);
    message.insert(message.end(), {kFuncReadVar, 78});
    for (std::uint32_t i = 0; i < 78; ++i)
    {
        message.insert(message.end(),
                       {0x12, 0x0A, kSyntaxAny, kTypeByte, 0x00, 0x08, 0x00, 0x02, 0x84});
        // Item i starts at byte i * 8 and the address counts bits, so item 1 sits at 64 and item
        // 77 at 4928, sent as three bytes, most significant first.
        const std::uint32_t bit = i * 8 * 8;
        message.insert(message.end(),
                       {static_cast<std::uint8_t>(bit >> 16), static_cast<std::uint8_t>(bit >> 8),
                        static_cast<std::uint8_t>(bit)});
    }
    return message;
}

void BM_ResponderRead78Items(benchmark::State& state)
{
    CSimCpu cpu;
    CS7Responder responder(cpu);
    responder.Handle(SetupRequest());
    const ByteVector request = ReadOf78Items();
    for (auto _ : state)
        benchmark::DoNotOptimize(responder.Handle(request));
}
BENCHMARK(BM_ResponderRead78Items);

void BM_SessionReadInDtFrames(benchmark::State& state)
{
    CSimCpu cpu;
    CSimFaults faults;
    CIsoSession session(cpu, faults);
    session.Feed(ByteVector{0x03, 0x00, 0x00, 0x16, 0x11, 0xE0, 0x00, 0x00, 0x00, 0x01, 0x00,
                            0xC1, 0x02, 0x01, 0x00, 0xC2, 0x02, 0x01, 0x02, 0xC0, 0x01, 0x0A});
    session.Feed(BuildDataTpdus(SetupRequest(), 1017)[0]);
    const ByteVector frame = BuildDataTpdus(ReadOf78Items(), 1017)[0];
    for (auto _ : state)
        benchmark::DoNotOptimize(session.Feed(frame));
}
BENCHMARK(BM_SessionReadInDtFrames);
} // namespace

BENCHMARK_MAIN();
