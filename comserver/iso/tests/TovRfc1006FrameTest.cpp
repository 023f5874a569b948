// The RFC 1006 bytes of the ISO-on-TCP line, fed without a socket.

#include "comserver/iso/TovRfc1006Frame.h"
#include "comserver/iso/tests/CcPacket.h"

#include <gtest/gtest.h>

#include <vector>

using comisotest::Bytes;
using comisotest::Cat;
using comisotest::CC;
using comisotest::kTsaps;

// The expected 22 bytes are the TPKT header with length 0x16, LI 0x11 for the 17 bytes after it,
// the CR code 0xE0, destination reference 0, source reference 1, class 0, then calling TSAP C1 01
// 00, called TSAP C2 01 02 whose last byte is the slot, and the TPDU size parameter C0 01 0A.
TEST(Rfc1006Frame, ConnectRequestToSlot2HasTheExactBytes)
{
    const auto cr = rfc1006::BuildCR(2);
    EXPECT_EQ(Bytes(cr.begin(), cr.end()),
              (Bytes{0x03, 0x00, 0x00, 0x16, 0x11, 0xE0, 0x00, 0x00, 0x00, 0x01, 0x00,
                     0xC1, 0x02, 0x01, 0x00, 0xC2, 0x02, 0x01, 0x02, 0xC0, 0x01, 0x0A}));
}

TEST(Rfc1006Frame, ConnectConfirmCases)
{
    struct SCase
    {
        const char* name;
        Bytes packet;
        TovResult result;
        std::uint32_t tpduSize;
    };
    // Each malformed packet starts from a valid CC and changes one byte: badLi raises the LI at
    // offset 4 so it no longer equals the packet size minus 5, notCc puts the CR code at offset 5,
    // badClass sets class 4 at offset 10.
    Bytes badLi = CC(Cat({0xC0, 0x01, 0x0A}, kTsaps));
    badLi[4] += 1;
    Bytes notCc = CC(Cat({0xC0, 0x01, 0x0A}, kTsaps));
    notCc[5] = 0xE0;
    Bytes badClass = CC(Cat({0xC0, 0x01, 0x0A}, kTsaps));
    badClass[10] = 0x40;
    Bytes badVersion = CC(Cat({0xC0, 0x01, 0x0A}, kTsaps));
    // The fixed part alone is 11 bytes; dropping the last leaves 10 while the TPKT length and LI
    // still claim 11.
    Bytes cut = CC({});
    cut.pop_back();
    badVersion[0] = 0x04;
    // Accepted sizes are 2 to the power of the code (7 gives 128, 9 gives 512), and code 11 yields
    // 1024 like code 10; the tpduSize of a refused case is never compared.
    const std::vector<SCase> cases = {
        {"size 1024", CC(Cat({0xC0, 0x01, 0x0A}, kTsaps)), 0, 1024},
        {"code 11 counts as 10", CC(Cat({0xC0, 0x01, 0x0B}, kTsaps)), 0, 1024},
        {"size 512", CC(Cat({0xC0, 0x01, 0x09}, kTsaps)), 0, 512},
        {"size 128", CC(Cat({0xC0, 0x01, 0x07}, kTsaps)), 0, 128},
        {"no size parameter means 128", CC(kTsaps), 0, 128},
        {"fixed part only", CC({}), 0, 128},
        {"other parameters skipped", CC(Cat({0xC6, 0x02, 0xAA, 0xBB, 0xC0, 0x01, 0x08}, kTsaps)), 0,
         256},
        {"code 6 refused", CC(Cat({0xC0, 0x01, 0x06}, kTsaps)), rfc1006::kBadCc, 0},
        {"code 0 refused", CC(Cat({0xC0, 0x01, 0x00}, kTsaps)), rfc1006::kBadCc, 0},
        {"empty size refused", CC(Cat({0xC0, 0x00}, kTsaps)), rfc1006::kBadCc, 0},
        {"three-byte called TSAP",
         CC({0xC0, 0x01, 0x0A, 0xC1, 0x02, 0x01, 0x00, 0xC2, 0x03, 0x01, 0x02, 0x03}),
         rfc1006::kIllegalTsap, 0},
        {"one-byte calling TSAP", CC({0xC0, 0x01, 0x0A, 0xC1, 0x01, 0x01, 0xC2, 0x02, 0x01, 0x02}),
         rfc1006::kIllegalTsap, 0},
        {"parameter past the end", CC(Cat(kTsaps, {0xC0, 0x05, 0x0A})), rfc1006::kBadCc, 0},
        {"shorter than its fixed part", cut, rfc1006::kBadCc, 0},
        {"LI does not match", badLi, rfc1006::kBadCc, 0},
        {"not a CC", notCc, rfc1006::kBadCc, 0},
        {"class 4", badClass, rfc1006::kBadCc, 0},
        {"TPKT version 4", badVersion, rfc1006::kBadCc, 0},
    };
    for (const SCase& c : cases)
    {
        rfc1006::SConnectConfirm cc;
        EXPECT_EQ(rfc1006::ParseCC(c.packet, cc), c.result) << c.name;
        // Only an accepted packet is read back; 0x4431 is the source reference that CC() puts at
        // bytes 8 and 9, which the parser returns as the peer's reference.
        if (c.result == 0)
        {
            EXPECT_EQ(cc.uTpduSize, c.tpduSize) << c.name;
            EXPECT_EQ(cc.uPeerRef, 0x4431) << c.name;
        }
    }
}

TEST(Rfc1006Frame, DataHeaders)
{
    isos7::SDtHeader dt;
    ASSERT_TRUE(rfc1006::ParseDtHeader(isos7::BuildDtHeader(18, true), dt));
    EXPECT_EQ(dt.nUserData, 18u);
    EXPECT_TRUE(dt.bLast);
    ASSERT_TRUE(rfc1006::ParseDtHeader(isos7::kEmptyDt, dt));
    EXPECT_EQ(dt.nUserData, 0u);
    EXPECT_FALSE(dt.bLast);

    // Each row breaks one field of a header for one data byte: the reserved byte, the TPKT
    // version, a TPKT length of 6 below the 7-byte header, the LI, the DT code, and a header cut
    // to 6 bytes.
    for (const Bytes& bad : {Bytes{0x03, 0x01, 0x00, 0x08, 0x02, 0xF0, 0x80},
                             Bytes{0x04, 0x00, 0x00, 0x08, 0x02, 0xF0, 0x80},
                             Bytes{0x03, 0x00, 0x00, 0x06, 0x02, 0xF0, 0x80},
                             Bytes{0x03, 0x00, 0x00, 0x08, 0x03, 0xF0, 0x80},
                             Bytes{0x03, 0x00, 0x00, 0x08, 0x02, 0xE0, 0x80},
                             Bytes{0x03, 0x00, 0x00, 0x08, 0x02, 0xF0}})
        EXPECT_FALSE(rfc1006::ParseDtHeader(bad, dt));
}

TEST(Rfc1006Frame, SetupCommunication)
{
    const auto request = rfc1006::BuildSetupRequest(960);
    EXPECT_EQ(Bytes(request.begin(), request.end()),
              (Bytes{0x32, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x08, 0x00, 0x00, 0xF0, 0x00, 0x00,
                     0x01, 0x00, 0x01, 0x03, 0xC0}));

    // An accepted answer has a 12-byte header whose bytes 10 and 11 are the error bytes, here 0;
    // the granted size is the last word, 0x00F0 = 240.
    Bytes answer = {0x32, 0x03, 0x00, 0x00, 0x02, 0x00, 0x00, 0x08, 0x00, 0x00,
                    0x00, 0x00, 0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0};
    EXPECT_EQ(rfc1006::ParseSetupAnswer(answer), 240);
    // Flipping one bit of the protocol byte, the message type, the parameter length, either error
    // byte or the function byte each turns the answer into a refusal.
    for (std::size_t at : {0u, 1u, 7u, 10u, 11u, 12u})
    {
        Bytes wrong = answer;
        wrong[at] ^= 0x01;
        EXPECT_EQ(rfc1006::ParseSetupAnswer(wrong), 0) << at;
    }
    // One byte short of the 20 the answer needs.
    EXPECT_EQ(rfc1006::ParseSetupAnswer({answer.data(), 19}), 0);
}
