#pragma once
// Feeds bytes to one side's reading of the protocol: the frame decoder, then
// the message decoder for every complete frame. Whatever decodes must encode
// again to the very same payload.

#include "opcda/OpcWire.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace opcda::wire
{
template <class Message, class Decode>
int FuzzFrames(const std::uint8_t* data, std::size_t size, Decode decode)
{
    CFrameDecoder decoder(kMaxFramePayload);
    std::span<const std::uint8_t> bytes(data, size);
    while (!bytes.empty() && decoder.State() != CFrameDecoder::EState::Broken)
    {
        bytes = bytes.subspan(decoder.Feed(bytes));
        if (decoder.State() != CFrameDecoder::EState::Frame)
            continue;
        Message message;
        std::uint32_t requestId = 0;
        if (decode(decoder.Payload(), requestId, message))
        {
            std::vector<std::uint8_t> frame;
            if (!EncodeFrame(message, requestId, frame) ||
                !std::equal(frame.begin() + tov::rpc::kFrameHeaderSize, frame.end(),
                            decoder.Payload().begin(), decoder.Payload().end()))
                __builtin_trap();
        }
        decoder.Next();
    }
    return 0;
}
} // namespace opcda::wire
