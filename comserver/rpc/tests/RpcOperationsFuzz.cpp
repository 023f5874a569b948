// Feeds bytes to the server's operations through the real operation table, as
// the calls of one client connection: the frames cut by the decoder, the bind,
// the request headers, each operation's unmarshalling and its body with the
// server's checks and log lines. Operations that reach outside the process
// are not called: the shutdown (33), the serial ports (2, 3) and the MPI
// lines on them (5, 38), the ISO-on-TCP connect that dials a PLC (52) and the
// memory-card files (28, 29). No line can exist then, so no call waits.

#include "common/rpc/RpcManager.h"
#include "common/rpc/tests/FrameLoop.h"
#include "comserver/core/TovListener.h"
#include "comserver/core/TovLog.h"
#include "comserver/core/TovServer.h"
#include "comserver/rpc/RpcOperations.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace
{
constexpr std::array<std::uint16_t, 8> kOutside{2, 3, 5, 28, 29, 33, 38, 52};

// The process's server with its operations, made once for all inputs.
struct SServer
{
    SServer()
    {
        // The log in a folder of its own, with every level on, so that each
        // line's format runs with the bytes it is given.
        std::string folder = (std::filesystem::temp_directory_path() / "rpcfuzz-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr)
            std::abort();
        m_Root = folder;
        std::filesystem::create_directories(m_Root / "LOG");
        std::ofstream(m_Root / "TovcomSrv.ini")
            << "[General]\r\nLogTrace=1\r\nLogError=1\r\nLogInfo=1\r\nLogState=1\r\n";
        SetLogPaths(m_Root / "TovcomSrv.ini", m_Root / "LOG");
        SetTovServer(&server);
    }
    ~SServer()
    {
        SetTovServer(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(m_Root, ec);
    }
    SServer(const SServer&) = delete;
    SServer& operator=(const SServer&) = delete;

    std::filesystem::path m_Root;

    CTovServer server{std::make_unique<CIdleListener>()};
    CTovRpcOperations operations{[] {}};
    tov::rpc::CRpcServerStub stub{operations};
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tov::rpc;
    static SServer s;
    TovContextHandle context = nullptr;
    std::vector<std::uint8_t> out;
    bool bound = false;
    test::ForEachFrame(
        {data, size}, 64 * 1024,
        [&](std::span<const std::uint8_t> payload)
        {
            if (!bound)
            {
                bound = CheckBind(payload) == EBindStatus::Accepted;
                return;
            }
            CReader r(payload);
            SRequestHeader header;
            if (!DecodeRequestHeader(r, header) || header.operation >= kOperationCount ||
                std::find(kOutside.begin(), kOutside.end(), header.operation) != kOutside.end())
                return;
            out.clear();
            s.stub.Dispatch(header.operation, context, header.token[0] != 0, r, out);
        });
    // The connection ends: its session goes with whatever it opened.
    if (context != nullptr)
        s.stub.Rundown(context);
    return 0;
}
