// Cuts the bytes, read as a stream of data TPDUs, into one message as both
// ends' readers do: the communication server's line with its own header
// parser and the tag server's connection with the codec's, each header then
// through the shared cutter and each fragment into a buffer of just the
// limit, so that a fragment that lands past it is caught. The first byte
// picks the limit (its 16-fold, the lines' 2048 among them).

#include "common/IsoS7Codec.h"
#include "comserver/iso/TovRfc1006Frame.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace
{
using isos7::CDtMessageCutter;

template <class FParse>
void Cut(std::span<const std::uint8_t> stream, std::size_t nLimit, FParse parse)
{
    std::vector<std::uint8_t> message(nLimit);
    CDtMessageCutter cutter(nLimit);
    std::size_t at = 0;
    while (stream.size() - at >= isos7::kDtHeaderSize)
    {
        isos7::SDtHeader dt;
        if (!parse(stream.subspan(at, isos7::kDtHeaderSize), dt))
            return;
        at += isos7::kDtHeaderSize;
        switch (cutter.OnHeader(dt))
        {
        case CDtMessageCutter::EStep::Header:
            continue;
        case CDtMessageCutter::EStep::TooLong:
            if (cutter.Received() + dt.nUserData <= nLimit)
                __builtin_trap(); // a fragment that fits was refused
            return;
        case CDtMessageCutter::EStep::Done:
            __builtin_trap(); // a message ends only after its last fragment's bytes
        case CDtMessageCutter::EStep::Data:
            break;
        }
        if (stream.size() - at < cutter.FragmentSize())
            return; // the stream ends inside the fragment
        std::memcpy(message.data() + cutter.Received(), stream.data() + at, cutter.FragmentSize());
        at += cutter.FragmentSize();
        if (cutter.OnData() == CDtMessageCutter::EStep::Done)
            return;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t nLimit = std::size_t{data[0]} * 16;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    Cut(stream, nLimit, rfc1006::ParseDtHeader);
    Cut(stream, nLimit, isos7::ParseDtHeader);
    return 0;
}
