// Calls per second through the whole RPC stack (client library, frames, Unix
// socket, listener thread, dispatch) for operation 34, against a raw echo over
// a Unix socket pair with the same request and answer sizes, timed call by
// call, interleaved.

#include "comclient/TovcomClt.h"
#include "common/rpc/RpcListener.h"
#include "common/rpc/RpcSocket.h"

#include "platform/tests/BenchBlocks.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using platform::test::BenchClock;
using platform::test::CBlocks;
using platform::test::PerSecond;

constexpr std::int32_t kListLength = 8 + 280; // one client
// Sizes of operation 34 on the wire: length prefix, request header; answer
// header, count, presence flag, record, result.
constexpr std::size_t kRequestBytes = 4 + 1 + 2 + 16;
constexpr std::size_t kAnswerBytes = 4 + 1 + 1 + 16 + 4 + 1 + kListLength + 4;

class CListManager : public tov::rpc::CTovRpcManager
{
public:
    TovResult TovRPC_ServerOpen(TovContextHandle* pContextHandle, const char*,
                                int32_t* phClient) override
    {
        *pContextHandle = this;
        *phClient = 2;
        return 0;
    }
    void TovRPC_ServerClose(TovContextHandle* pContextHandle) override
    {
        *pContextHandle = nullptr;
    }
    TovResult TovRPC_GetListOfClients(TovContextHandle*, int32_t* pn, uint8_t** pp) override
    {
        *pn = kListLength;
        *pp = static_cast<uint8_t*>(std::calloc(kListLength, 1));
        return 0;
    }
};

// A raw echo over a Unix socket pair: a request of the call's size, answered
// by an answer of its size.
class CRawEcho
{
public:
    CRawEcho()
    {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, m_Fds) == 0)
            m_Peer = std::thread([fd = m_Fds[1]] { Serve(fd); });
    }
    ~CRawEcho()
    {
        if (m_Fds[0] >= 0)
            close(m_Fds[0]);
        if (m_Peer.joinable())
            m_Peer.join();
        if (m_Fds[1] >= 0)
            close(m_Fds[1]);
    }
    CRawEcho(const CRawEcho&) = delete;
    CRawEcho& operator=(const CRawEcho&) = delete;
    bool IsOpen() const { return m_Peer.joinable(); }
    bool Exchange()
    {
        return tov::rpc::WriteAll(m_Fds[0], m_Request.data(), m_Request.size()) &&
               ReadAll(m_Fds[0], m_Answer);
    }

private:
    static bool ReadAll(int fd, std::vector<std::uint8_t>& buffer)
    {
        std::size_t got = 0;
        while (got < buffer.size())
        {
            const ssize_t n = recv(fd, buffer.data() + got, buffer.size() - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
    static void Serve(int fd)
    {
        std::vector<std::uint8_t> request(kRequestBytes);
        const std::vector<std::uint8_t> answer(kAnswerBytes, 1);
        while (ReadAll(fd, request) && tov::rpc::WriteAll(fd, answer.data(), answer.size()))
        {
        }
    }

    int m_Fds[2] = {-1, -1};
    std::thread m_Peer;
    const std::vector<std::uint8_t> m_Request = std::vector<std::uint8_t>(kRequestBytes, 2);
    std::vector<std::uint8_t> m_Answer = std::vector<std::uint8_t>(kAnswerBytes);
};

// The call and the raw echo one after the other in every round, so that both
// see the same machine; echo_vs_call is the median of the blocks' ratios of
// echo time to call time.
void BM_RpcGetListOfClientsVersusRawEcho(benchmark::State& state)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("rpc-bench-" + std::to_string(getpid()));
    setenv("TOVCOM_PIPE", path.c_str(), 1);
    CListManager manager;
    tov::rpc::CRpcServerStub stub(manager);
    tov::rpc::CRpcListener listener(stub, nullptr);
    if (listener.Start({path.string()}) != 0)
    {
        state.SkipWithError("cannot listen");
        return;
    }
    std::thread server([&] { listener.Run(); });
    CRawEcho echo;
    TovContextHandle context = nullptr;
    std::int32_t hClient = 0;
    if (!echo.IsOpen())
        state.SkipWithError("no socket pair");
    else if (TovServerOpen("bench", &context, &hClient) != 0)
        state.SkipWithError("cannot open a session");
    std::vector<std::uint8_t> buffer(kListLength);
    std::int32_t length = 0;
    CBlocks blocks(100);
    BenchClock::duration throughCall{}, throughEcho{};
    for (auto _ : state)
    {
        const BenchClock::time_point start = BenchClock::now();
        const bool called = TovGetListOfClients(&context, kListLength, &length, buffer.data()) == 0;
        const BenchClock::time_point afterCall = BenchClock::now();
        const bool echoed = echo.Exchange();
        const BenchClock::duration call = afterCall - start, raw = BenchClock::now() - afterCall;
        if (!called || !echoed)
        {
            state.SkipWithError(called ? "echo failed" : "call failed");
            break;
        }
        throughCall += call;
        throughEcho += raw;
        blocks.Add(call, raw);
    }
    const auto rounds = static_cast<double>(state.iterations());
    state.counters["calls_per_s"] = PerSecond(rounds, throughCall);
    state.counters["echoes_per_s"] = PerSecond(rounds, throughEcho);
    state.counters["echo_vs_call"] = blocks.MedianRatio();
    TovServerClose(&context);
    listener.Stop();
    server.join();
}
BENCHMARK(BM_RpcGetListOfClientsVersusRawEcho)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
