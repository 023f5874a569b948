#include "sim/IsoSession.h"

#include <cstddef>
#include <cstdint>

// Feeds the bytes as a TCP stream into a connection and, once set up, as one
// S7 message into the request parser, on a fresh CPU each time.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const sim::ByteSpan bytes(data, size);
    sim::CSimCpu cpu;
    sim::CSimFaults faults;
    sim::CIsoSession session(cpu, faults);
    const std::size_t split = size ? data[0] % (size + 1) : 0;
    session.Feed(bytes.first(split));
    session.Feed(bytes.subspan(split));

    sim::CS7Responder responder(cpu);
    const std::uint8_t setup[] = {0x32, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00,
                                  0x00, 0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x03, 0xC0};
    responder.Handle(setup);
    for (const sim::ByteVector& message : responder.Handle(bytes).messages)
        if (message.size() > responder.PduSize() + 32u)
            __builtin_trap();
    return 0;
}
