// Calls per second through the whole RPC stack (client library, frames, Unix
// socket, listener thread, dispatch) for operation 34, against a raw echo over
// a Unix socket pair with the same request and answer sizes.

#include "comclient/TovcomClt.h"
#include "common/rpc/RpcListener.h"
#include "common/rpc/RpcSocket.h"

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

void BM_RpcGetListOfClients(benchmark::State& state)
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
    TovContextHandle context = nullptr;
    std::int32_t hClient = 0;
    if (TovServerOpen("bench", &context, &hClient) != 0)
        state.SkipWithError("cannot open a session");
    std::vector<std::uint8_t> buffer(kListLength);
    std::int32_t length = 0;
    for (auto _ : state)
    {
        if (TovGetListOfClients(&context, kListLength, &length, buffer.data()) != 0)
        {
            state.SkipWithError("call failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    TovServerClose(&context);
    listener.Stop();
    server.join();
}
BENCHMARK(BM_RpcGetListOfClients)->UseRealTime();

void BM_RawSocketEcho(benchmark::State& state)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
    {
        state.SkipWithError("no socket pair");
        return;
    }
    std::thread echo(
        [fd = fds[1]]
        {
            std::vector<std::uint8_t> request(kRequestBytes);
            const std::vector<std::uint8_t> answer(kAnswerBytes, 1);
            for (;;)
            {
                std::size_t got = 0;
                while (got < request.size())
                {
                    const ssize_t n = recv(fd, request.data() + got, request.size() - got, 0);
                    if (n <= 0)
                        return;
                    got += static_cast<std::size_t>(n);
                }
                if (!tov::rpc::WriteAll(fd, answer.data(), answer.size()))
                    return;
            }
        });
    const std::vector<std::uint8_t> request(kRequestBytes, 2);
    std::vector<std::uint8_t> answer(kAnswerBytes);
    for (auto _ : state)
    {
        tov::rpc::WriteAll(fds[0], request.data(), request.size());
        std::size_t got = 0;
        while (got < answer.size())
        {
            const ssize_t n = recv(fds[0], answer.data() + got, answer.size() - got, 0);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
    }
    state.SetItemsProcessed(state.iterations());
    close(fds[0]);
    echo.join();
    close(fds[1]);
}
BENCHMARK(BM_RawSocketEcho)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
