#include "sim/FetchWriteSession.h"

#include <cstddef>
#include <cstdint>

// Feeds the bytes as a TCP stream, in two pieces, into a connection of each
// port on a fresh CPU; every answer must be a header, with a fetch's data.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const sim::ByteSpan bytes(data, size);
    sim::CSimCpu cpu;
    sim::CSimFaults faults;
    const std::size_t split = size ? data[0] % (size + 1) : 0;
    for (sim::EFwPort port : {sim::EFwPort::Fetch, sim::EFwPort::Write})
    {
        sim::CFetchWriteSession session(cpu, faults, port,
                                        {.bWordAddressedBlocks = size > 1 && data[1] & 1});
        for (sim::ByteSpan piece : {bytes.first(split), bytes.subspan(split)})
            for (const sim::SSendAction& action : session.Feed(piece))
                if (!action.bClose && action.bytes.size() < sim::kFwHeaderSize)
                    __builtin_trap();
    }
    return 0;
}
