/*
 * Tests the RPC wire layer: wrapping a payload with BeginFrame and EndFrame, reassembling frames
 * with CFrameDecoder from byte pieces of any size, refusing bad lengths, bounds-checked reading
 * with CReader, the bind check and token creation. The decoder is driven by Feed, queried with
 * State, read through Payload and moved on with Next after each whole frame.
 */
#include "common/rpc/RpcWire.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tov::rpc;

namespace
{
// Wraps the payload in one frame; EndFrame must succeed because every payload given here is
// non-empty and small.
std::vector<std::uint8_t> Frame(std::vector<std::uint8_t> payload)
{
    std::vector<std::uint8_t> frame;
    BeginFrame(frame);
    frame.insert(frame.end(), payload.begin(), payload.end());
    EXPECT_TRUE(EndFrame(frame));
    return frame;
}
} // namespace

TEST(FrameDecoder, ReassemblesFramesFedInAnyPieces)
{
    const std::vector<std::uint8_t> a = Frame({1, 2, 3});
    const std::vector<std::uint8_t> b = Frame({9});
    std::vector<std::uint8_t> stream = a;
    stream.insert(stream.end(), b.begin(), b.end());

    // Pieces of 1, 2 and 5 bytes split the header and payload at different points; the
    // whole-stream piece holds both frames, so the decoder must stop at the first frame's end and
    // report how much of the piece it took.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{5}, stream.size()})
    {
        CFrameDecoder decoder;
        std::vector<std::vector<std::uint8_t>> frames;
        std::size_t pos = 0;
        while (pos < stream.size())
        {
            const std::size_t n = std::min(piece, stream.size() - pos);
            std::size_t used = 0;
            // Feed may take fewer bytes than offered, stopping where a frame ends, so the rest of
            // the same piece is fed again after each frame is taken.
            while (used < n)
            {
                used += decoder.Feed(std::span(stream).subspan(pos + used, n - used));
                if (decoder.State() == CFrameDecoder::EState::Frame)
                {
                    frames.emplace_back(decoder.Payload().begin(), decoder.Payload().end());
                    // Without Next the decoder stays in the Frame state, and the remaining bytes
                    // of the piece would never be consumed.
                    decoder.Next();
                }
            }
            pos += n;
        }
        ASSERT_EQ(frames.size(), 2u) << "piece " << piece;
        EXPECT_EQ(frames[0], (std::vector<std::uint8_t>{1, 2, 3}));
        EXPECT_EQ(frames[1], (std::vector<std::uint8_t>{9}));
    }
}

TEST(FrameDecoder, RefusesBadLengthsBeforeAllocating)
{
    struct SCase
    {
        const char* what;
        std::vector<std::uint8_t> header;
    };
    // The header alone decides each case; the at-cap header further down differs from the
    // one-above header only in its first byte.
    const SCase cases[] = {
        {"zero length", {0, 0, 0, 0}},
        {"one above the cap", {0x01, 0x00, 0x40, 0x00}},
        {"largest length", {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const SCase& c : cases)
    {
        CFrameDecoder decoder;
        decoder.Feed(c.header);
        EXPECT_EQ(decoder.State(), CFrameDecoder::EState::Broken) << c.what;
        // Once broken, the decoder asks for no more bytes and holds no payload.
        EXPECT_TRUE(decoder.Want().empty()) << c.what;
        EXPECT_EQ(decoder.Payload().size(), 0u) << c.what;
    }
    // A length at the cap is taken, but its memory comes with its bytes.
    CFrameDecoder atCap;
    atCap.Feed(std::vector<std::uint8_t>{0x00, 0x00, 0x40, 0x00});
    EXPECT_EQ(atCap.State(), CFrameDecoder::EState::Incomplete);
    // At the cap the decoder asks for at most 4096 bytes at a time, so its memory grows with the
    // bytes that arrive and not with the announced length.
    EXPECT_GT(atCap.Want().size(), 0u);
    EXPECT_LE(atCap.Want().size(), 4096u);
    std::vector<std::uint8_t> payload(kMaxFramePayload);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 7);
    // Slices of 1000 bytes, the last one shorter, so the frame completes only with its final byte.
    for (std::size_t at = 0; at < payload.size(); at += 1000)
        atCap.Feed(
            std::span(payload).subspan(at, std::min<std::size_t>(1000, payload.size() - at)));
    ASSERT_EQ(atCap.State(), CFrameDecoder::EState::Frame);
    EXPECT_TRUE(
        std::equal(payload.begin(), payload.end(), atCap.Payload().begin(), atCap.Payload().end()));
}

TEST(FrameEncoder, RefusesEmptyAndOversizedPayloads)
{
    std::vector<std::uint8_t> frame;
    BeginFrame(frame);
    // A frame holding only its header has an empty payload, which EndFrame refuses.
    EXPECT_FALSE(EndFrame(frame));
    // Exactly kMaxFramePayload bytes after the header are accepted; the byte pushed next makes it
    // one too many.
    frame.resize(kFrameHeaderSize + kMaxFramePayload);
    EXPECT_TRUE(EndFrame(frame));
    frame.push_back(0);
    EXPECT_FALSE(EndFrame(frame));
}

TEST(Reader, StopsAtTheEndAndStaysFailed)
{
    const std::vector<std::uint8_t> bytes = {0x34, 0x12, 0xFF};
    CReader r(bytes);
    std::uint16_t v = 0;
    std::uint32_t w = 0;
    std::uint8_t b = 0;
    // The bytes 0x34 then 0x12 read as 0x1234, so U16 is little-endian.
    EXPECT_TRUE(r.U16(v));
    EXPECT_EQ(v, 0x1234);
    // Only one byte is left, so U32 fails, and from then on the reader refuses every read.
    EXPECT_FALSE(r.U32(w));
    EXPECT_FALSE(r.U8(b)); // the byte is there, but the reader has failed
    EXPECT_FALSE(r.Ok());
    const std::uint8_t* p = nullptr;
    CReader huge(bytes);
    // The largest size_t length is refused even by a fresh reader with bytes left.
    EXPECT_FALSE(huge.Bytes(static_cast<std::size_t>(-1), p));
}

TEST(Bind, AcceptsOnlyThisInterfaceAndVersion)
{
    struct SCase
    {
        const char* what;
        std::array<std::uint8_t, 16> uuid;
        std::uint16_t major, minor;
        EBindStatus expected;
    };
    // Flipping one bit of the last byte gives a different interface id of the same size.
    std::array<std::uint8_t, 16> other = kInterfaceUuid;
    other[15] ^= 1;
    // Only version 1.0 of this UUID is accepted; a newer major, a newer minor and an older version
    // are all refused, and any other UUID is unknown.
    const SCase cases[] = {
        {"this interface 1.0", kInterfaceUuid, 1, 0, EBindStatus::Accepted},
        {"another interface", other, 1, 0, EBindStatus::UnknownInterface},
        {"version 2.0", kInterfaceUuid, 2, 0, EBindStatus::UnsupportedVersion},
        {"version 1.1", kInterfaceUuid, 1, 1, EBindStatus::UnsupportedVersion},
        {"version 0.9", kInterfaceUuid, 0, 9, EBindStatus::UnsupportedVersion},
    };
    for (const SCase& c : cases)
    {
        std::vector<std::uint8_t> frame;
        EncodeBind(frame, c.uuid, c.major, c.minor);
        CFrameDecoder decoder;
        decoder.Feed(frame);
        ASSERT_EQ(decoder.State(), CFrameDecoder::EState::Frame) << c.what;
        EXPECT_EQ(CheckBind(decoder.Payload()), c.expected) << c.what;
        // Any cut of the message is refused too.
        for (std::size_t cut = 0; cut < decoder.Payload().size(); ++cut)
            EXPECT_EQ(CheckBind(decoder.Payload().first(cut)), EBindStatus::UnknownInterface);
    }
}

TEST(Token, NewTokensAreNeverNullAndDiffer)
{
    // Two fresh tokens must differ, and neither may equal a value-initialised CToken, which counts
    // as null.
    const CToken a = NewToken();
    const CToken b = NewToken();
    EXPECT_FALSE(IsNullToken(a));
    EXPECT_NE(a, b);
    EXPECT_TRUE(IsNullToken(CToken{}));
}
