// The client's side: what a server process sends.

#include "opcda/tests/FrameFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace opcda::wire;
    return FuzzFrames<CServerMessage>(data, size, DecodeServerMessage);
}
