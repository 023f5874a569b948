// The server's side: what a client process sends.

#include "opcda/tests/FrameFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace opcda::wire;
    return FuzzFrames<CClientMessage>(data, size, DecodeClientMessage);
}
