/*
 * Checks the 3964R frame layer without a port. Receive feeds the bytes after STX into a fresh
 * receiver until it reports an end, and collects each data byte and how and where the frame ended.
 * The table covers doubled DLE, a leading STX, STX as data, an empty body, a wrong BCC and DLE
 * followed by another byte. Further tests check what is reported on a failed end, that Begin drops
 * a half frame, and StuffBody's output and block check.
 */
#include "comserver/serial/Tov3964RFrame.h"

#include <gtest/gtest.h>

#include <vector>

using Bytes = std::vector<std::uint8_t>;
using EResult = C3964RReceiver::EResult;

namespace
{
struct SReceived
{
    Bytes body;
    EResult end = EResult::eNone; // how the frame ended, eNone while it goes on
    std::uint8_t byte = 0;        // the byte that ended it
    std::uint8_t expected = 0;    // the accumulator at the end
    std::size_t consumed = 0;     // bytes fed up to the end
};

SReceived Receive(const Bytes& wire)
{
    C3964RReceiver receiver;
    receiver.Begin();
    SReceived r;
    for (const std::uint8_t byte : wire)
    {
        // Counted before Feed, so the byte that ends the frame is included. For 01 10 41, the
        // count is 3.
        ++r.consumed;
        const C3964RReceiver::SStep step = receiver.Feed(byte);
        if (step.result == EResult::eData)
            r.body.push_back(step.byte);
        else if (step.result != EResult::eNone)
        {
            r.end = step.result;
            r.byte = step.byte;
            // Read at the end, this is the block check the receiver computed over the frame.
            r.expected = receiver.GetBcc();
            break;
        }
    }
    return r;
}
} // namespace

TEST(C3964RReceiver, DecodesFramesByteByByte)
{
    struct
    {
        const char* what;
        Bytes wire; // the bytes after STX
        EResult end;
        Bytes body;
    } cases[] = {
        {"doubled DLE",
         {0x05, 0x10, 0x10, 0x06, 0x10, 0x03, 0x10},
         EResult::eGoodBcc,
         {5, 0x10, 6}},
        {"repeated leading STX", {0x02, 0x02, 0x01, 0x10, 0x03, 0x12}, EResult::eGoodBcc, {1}},
        {"STX inside the body", {0x01, 0x02, 0x10, 0x03, 0x10}, EResult::eGoodBcc, {1, 2}},
        {"ETX without DLE", {0x03, 0x10, 0x03, 0x10}, EResult::eGoodBcc, {3}},
        {"empty body", {0x10, 0x03, 0x13}, EResult::eGoodBcc, {}},
        {"wrong BCC", {0x01, 0x10, 0x03, 0x00}, EResult::eBadBcc, {1}},
        {"DLE and a letter", {0x01, 0x10, 0x41, 0x10, 0x03}, EResult::eBadDle, {1}},
        {"not ended", {0x01, 0x10, 0x10}, EResult::eNone, {1, 0x10}},
    };
    for (const auto& c : cases)
    {
        const SReceived r = Receive(c.wire);
        EXPECT_EQ(r.end, c.end) << c.what;
        EXPECT_EQ(r.body, c.body) << c.what;
    }
}

TEST(C3964RReceiver, ReportsTheBytesOfAFailedEnd)
{
    const SReceived badBcc = Receive({0x01, 0x10, 0x03, 0x00});
    EXPECT_EQ(badBcc.byte, 0x00);
    // 0x12 is 01^10^03, the check over the frame that was received.
    EXPECT_EQ(badBcc.expected, 0x12);
    const SReceived badDle = Receive({0x01, 0x10, 0x41, 0x10, 0x03, 0x41});
    EXPECT_EQ(badDle.byte, 0x41);
    // The receiver stops at the 0x41 after the DLE, so the DLE, ETX and 0x41 after it are never
    // fed.
    EXPECT_EQ(badDle.consumed, 3u);
}

TEST(C3964RReceiver, BeginForgetsTheLastFrame)
{
    C3964RReceiver receiver;
    receiver.Begin();
    receiver.Feed(0x07);
    receiver.Feed(tov3964r::DLE); // half a pair
    receiver.Begin();
    // Begin also clears the accumulator that 0x07 and the DLE had changed.
    EXPECT_EQ(receiver.GetBcc(), 0);
    EXPECT_EQ(receiver.Feed(tov3964r::STX).result, EResult::eNone); // leading again
    EXPECT_EQ(receiver.Feed(tov3964r::DLE).result, EResult::eNone); // a new pair starts
    EXPECT_EQ(receiver.Feed(tov3964r::DLE).result, EResult::eData);
}

TEST(StuffBody, DoublesDleAndChecksWhatIsSent)
{
    const Bytes body = {0x01, 0x10, 0x03};
    Bytes out(body.size() * 2);
    std::uint8_t bcc = 0;
    const std::size_t n = tov3964r::StuffBody(body.data(), body.size(), out.data(), bcc);
    out.resize(n);
    EXPECT_EQ(out, (Bytes{0x01, 0x10, 0x10, 0x03}));
    // StuffBody's check covers only the stuffed body, so the caller adds the trailer's DLE and
    // ETX.
    bcc ^= tov3964r::DLE ^ tov3964r::ETX;
    EXPECT_EQ(bcc, 0x11); // XOR of 01 10 10 03 10 03
}
