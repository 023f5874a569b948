// Feeds bytes to the server's side of a connection: frame decoder, bind check,
// request header and the unmarshalling of every operation.

#include "common/rpc/RpcManager.h"
#include "common/rpc/tests/FrameLoop.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Each input is one connection: the first frame goes to the bind check, and every later one is
// decoded as a request and dispatched.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tov::rpc;
    // Built once and shared by all inputs, while the stub and the context are new for each input.
    static CTovRpcManager manager;
    CRpcServerStub stub(manager);
    TovContextHandle context = nullptr;
    std::vector<std::uint8_t> out;
    bool bound = false;
    // A 64 KiB cap keeps each frame's payload small.
    test::ForEachFrame({data, size}, 64 * 1024,
                       [&](std::span<const std::uint8_t> payload)
                       {
                           if (!bound)
                           {
                               bound = true;
                               (void)CheckBind(payload);
                               return;
                           }
                           CReader r(payload);
                           SRequestHeader header;
                           if (!DecodeRequestHeader(r, header) ||
                               header.operation >= kOperationCount)
                               return;
                           out.clear();
                           // A token counts as presented when its first byte is non-zero. A
                           // refused call must leave out empty, or the run traps.
                           if (stub.Dispatch(header.operation, context, header.token[0] != 0, r,
                                             out) != ECallStatus::Ok &&
                               !out.empty())
                               __builtin_trap(); // a refused call leaves no answer behind
                       });
    return 0;
}
