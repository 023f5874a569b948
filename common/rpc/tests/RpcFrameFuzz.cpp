// Feeds bytes to the server's side of a connection: frame decoder, bind check,
// request header and the unmarshalling of every operation.

#include "common/rpc/RpcManager.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tov::rpc;
    static CTovRpcManager manager;
    CRpcServerStub stub(manager);
    CFrameDecoder decoder(64 * 1024);
    TovContextHandle context = nullptr;
    std::vector<std::uint8_t> out;
    std::span<const std::uint8_t> bytes(data, size);
    bool bound = false;
    while (!bytes.empty() && decoder.State() != CFrameDecoder::EState::Broken)
    {
        bytes = bytes.subspan(decoder.Feed(bytes));
        if (decoder.State() != CFrameDecoder::EState::Frame)
            continue;
        if (!bound)
            bound = true, (void)CheckBind(decoder.Payload());
        else
        {
            CReader r(decoder.Payload());
            SRequestHeader header;
            if (DecodeRequestHeader(r, header) && header.operation < kOperationCount)
            {
                out.clear();
                if (stub.Dispatch(header.operation, context, header.token[0] != 0, r, out) !=
                        ECallStatus::Ok &&
                    !out.empty())
                    __builtin_trap(); // a refused call leaves no answer behind
            }
        }
        decoder.Next();
    }
    return 0;
}
