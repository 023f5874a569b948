// The frame layer per telegram: stuffing a body for the line and taking a
// received frame apart byte by byte, both for the longest MPI telegram with
// one byte in eight a DLE.

#include "comserver/serial/Tov3964RFrame.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// Every index that is a multiple of 8 holds a DLE; every other index holds its own low byte, which
// is never a DLE off those indices. A 260-byte body therefore has 33 DLEs, at indices 0, 8 and so
// on up to 256.
std::vector<std::uint8_t> Body(std::size_t length)
{
    std::vector<std::uint8_t> body(length);
    for (std::size_t i = 0; i < length; ++i)
        body[i] = i % 8 == 0 ? tov3964r::DLE : static_cast<std::uint8_t>(i);
    return body;
}

void BM_StuffBody(benchmark::State& state)
{
    const std::vector<std::uint8_t> body = Body(static_cast<std::size_t>(state.range(0)));
    // Twice the body length is the most stuffing can produce, when every byte is a DLE.
    std::vector<std::uint8_t> out(2 * body.size());
    for (auto _ : state)
    {
        std::uint8_t bcc = 0;
        benchmark::DoNotOptimize(tov3964r::StuffBody(body.data(), body.size(), out.data(), bcc));
        benchmark::DoNotOptimize(bcc);
    }
    // Throughput counts body bytes, not the larger stuffed output.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StuffBody)->Arg(260)->Arg(2048);

void BM_ReceiveFrame(benchmark::State& state)
{
    const std::vector<std::uint8_t> body = Body(static_cast<std::size_t>(state.range(0)));
    // Room for the stuffed body plus the DLE, ETX and BCC trailer.
    std::vector<std::uint8_t> wire(2 * body.size() + 3);
    std::uint8_t bcc = 0;
    std::size_t n = tov3964r::StuffBody(body.data(), body.size(), wire.data(), bcc);
    wire[n++] = tov3964r::DLE;
    wire[n++] = tov3964r::ETX;
    // The trailer's DLE and ETX are XORed into the block check after the body.
    wire[n++] = bcc ^ tov3964r::DLE ^ tov3964r::ETX;
    wire.resize(n);
    std::vector<std::uint8_t> received;
    received.reserve(body.size());
    C3964RReceiver receiver;
    for (auto _ : state)
    {
        // Begin resets the receiver on every pass, so each iteration decodes the whole frame from
        // its start.
        receiver.Begin();
        received.clear();
        for (const std::uint8_t byte : wire)
        {
            const C3964RReceiver::SStep step = receiver.Feed(byte);
            if (step.result == C3964RReceiver::EResult::eData)
                received.push_back(step.byte);
        }
        benchmark::DoNotOptimize(received.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReceiveFrame)->Arg(260)->Arg(2048);
} // namespace

BENCHMARK_MAIN();
