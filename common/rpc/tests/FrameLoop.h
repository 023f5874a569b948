#pragma once
// The frame loop of the fuzz targets that read a connection's byte stream:
// the bytes cut into frames as a connection's reader cuts them, each
// complete payload handed on, until the bytes end or the stream breaks.

#include "common/rpc/RpcWire.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace tov::rpc::test
{
template <class FFrame>
void ForEachFrame(std::span<const std::uint8_t> bytes, std::uint32_t maxPayload, FFrame onFrame)
{
    CFrameDecoder decoder(maxPayload);
    while (!bytes.empty() && decoder.State() != CFrameDecoder::EState::Broken)
    {
        bytes = bytes.subspan(decoder.Feed(bytes));
        if (decoder.State() != CFrameDecoder::EState::Frame)
            continue;
        onFrame(decoder.Payload());
        decoder.Next();
    }
}
} // namespace tov::rpc::test
