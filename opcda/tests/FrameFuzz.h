#pragma once
// Feeds bytes to one side's reading of the protocol: the frame decoder, then
// the message decoder for every complete frame. Whatever decodes must encode
// again to the very same payload.

#include "common/rpc/tests/FrameLoop.h"
#include "opcda/OpcWire.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace opcda::wire
{
template <class Message, class Decode>
int FuzzFrames(const std::uint8_t* data, std::size_t size, Decode decode)
{
    tov::rpc::test::ForEachFrame({data, size}, kMaxFramePayload,
                                 [&](std::span<const std::uint8_t> payload)
                                 {
                                     Message message;
                                     std::uint32_t requestId = 0;
                                     if (!decode(payload, requestId, message))
                                         return;
                                     std::vector<std::uint8_t> frame;
                                     if (!EncodeFrame(message, requestId, frame) ||
                                         !std::equal(frame.begin() + tov::rpc::kFrameHeaderSize,
                                                     frame.end(), payload.begin(), payload.end()))
                                         __builtin_trap();
                                 });
    return 0;
}
} // namespace opcda::wire
