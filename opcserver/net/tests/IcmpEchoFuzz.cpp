/*
 * Feeds arbitrary datagrams to DecodeReply, with the first 4 bytes as the source address for both
 * the call and the probe, and traps if fewer than 28 bytes are accepted as an answer.
 */
#include "opcserver/net/IcmpEcho.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The first 4 bytes are the source address, the rest the datagram.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    std::uint32_t ulSource = 0;
    std::memcpy(&ulSource, data, 4);
    const tagserver::SEchoProbe probe{0x1234, 7, ulSource};
    const tagserver::EEchoAnswer answer =
        tagserver::DecodeReply(data + 4, size - 4, ulSource, probe);
    if (answer == tagserver::EEchoAnswer::Answer && size < 4 + 28)
        __builtin_trap();
    return 0;
}
