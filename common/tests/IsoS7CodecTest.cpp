/*
 * Tests the ISO transport and S7 codec byte for byte: the connect request, the checks and TPDU
 * size of a connect confirm, DT headers, the cutter that joins DT fragments into one message under
 * a length limit, ANY pointers for each area, setup, read and write jobs, and data items inside an
 * answer. Expected bytes are written with Hex, and simtest::Cat joins pieces.
 */
#include "common/IsoS7Codec.h"

#include "sim/tests/SimTestUtil.h"

#include <gtest/gtest.h>

using simtest::Hex;

namespace
{
// A connect confirm with the given parameter bytes behind the class byte.
isos7::Bytes Confirm(const isos7::Bytes& params, std::uint8_t code = 0xD0, std::uint8_t cls = 0)
{
    // The two zero bytes at index 3 and 4 are length fields, filled in once the parameters are
    // appended.
    isos7::Bytes packet = simtest::Cat(
        {isos7::Bytes{0x03, 0x00, 0x00, 0x00, 0x00, code, 0x00, 0x01, 0x44, 0x31, cls}, params});
    // Byte 3 takes the whole packet length and byte 4 the length after the first five bytes; with
    // 11 parameter bytes the packet is 22 bytes, giving 22 and 17.
    packet[3] = static_cast<std::uint8_t>(packet.size());
    packet[4] = static_cast<std::uint8_t>(packet.size() - 5);
    return packet;
}
} // namespace

TEST(IsoS7Codec, ConnectRequestBytesAreExact)
{
    const std::uint8_t called[] = {0x01, 0x03};
    const std::uint8_t calling[] = {0x01, 0x00};
    EXPECT_EQ(isos7::BuildConnectRequest(called, calling),
              Hex("03 00 00 16 11 E0 00 00 00 01 00 C0 01 0A C2 02 01 03 C1 02 01 00"));
}

TEST(IsoS7Codec, ConnectConfirmSizes)
{
    const isos7::Bytes tsaps = Hex("C1 02 01 00 C2 02 01 02");
    // The size parameter may stand before or after the TSAPs; by these cases, codes above the one
    // for 1024 still give 1024, a confirm without it gives 128, smaller codes are too small, and a
    // wrong parameter length or one cut off at the end is BadParameter.
    struct SCase
    {
        isos7::Bytes params;
        isos7::EConnectConfirm eResult;
        std::uint32_t ulSize;
    } cases[] = {
        {simtest::Cat({Hex("C0 01 08"), tsaps}), isos7::EConnectConfirm::Ok, 256},
        {simtest::Cat({Hex("C0 01 0A"), tsaps}), isos7::EConnectConfirm::Ok, 1024},
        {simtest::Cat({Hex("C0 01 0B"), tsaps}), isos7::EConnectConfirm::Ok, 1024},
        {simtest::Cat({tsaps, Hex("C0 01 0D")}), isos7::EConnectConfirm::Ok, 1024},
        {simtest::Cat({Hex("C0 01 07"), tsaps}), isos7::EConnectConfirm::Ok, 128},
        {tsaps, isos7::EConnectConfirm::Ok, 128}, // ISO 8073 default
        {simtest::Cat({Hex("C0 01 06"), tsaps}), isos7::EConnectConfirm::TpduSizeTooSmall, 0},
        {simtest::Cat({Hex("C0 01 00"), tsaps}), isos7::EConnectConfirm::TpduSizeTooSmall, 0},
        {simtest::Cat({tsaps, Hex("C2 05 01")}), isos7::EConnectConfirm::BadParameter, 0},
        {simtest::Cat({tsaps, Hex("C0")}), isos7::EConnectConfirm::BadParameter, 0},
        {simtest::Cat({Hex("C0 02 0A 00"), tsaps}), isos7::EConnectConfirm::BadParameter, 0},
    };
    for (const SCase& c : cases)
    {
        std::uint32_t ulSize = 0;
        EXPECT_EQ(isos7::ParseConnectConfirm(Confirm(c.params), ulSize), c.eResult)
            << simtest::ToHex(c.params);
        // ulSize is compared only on Ok, since a refused confirm yields no size.
        if (c.eResult == isos7::EConnectConfirm::Ok)
        {
            EXPECT_EQ(ulSize, c.ulSize) << simtest::ToHex(c.params);
        }
    }
}

TEST(IsoS7Codec, ConnectConfirmHeaderChecks)
{
    std::uint32_t ulSize = 0;
    const isos7::Bytes params = Hex("C0 01 0A C1 02 01 00 C2 02 01 02");
    // Each check spoils one field of an otherwise valid confirm: the TPDU code, the class byte,
    // the length at byte 4, the first byte, and lastly a seven-byte packet that ends before any
    // class byte.
    EXPECT_EQ(isos7::ParseConnectConfirm(Confirm(params, 0xE0), ulSize),
              isos7::EConnectConfirm::NotConfirm);
    EXPECT_EQ(isos7::ParseConnectConfirm(Confirm(params, 0xD0, 0x40), ulSize),
              isos7::EConnectConfirm::NotConfirm);
    isos7::Bytes wrongIndicator = Confirm(params);
    --wrongIndicator[4];
    EXPECT_EQ(isos7::ParseConnectConfirm(wrongIndicator, ulSize),
              isos7::EConnectConfirm::NotConfirm);
    isos7::Bytes wrongVersion = Confirm(params);
    wrongVersion[0] = 0x02;
    EXPECT_EQ(isos7::ParseConnectConfirm(wrongVersion, ulSize), isos7::EConnectConfirm::NotConfirm);
    EXPECT_EQ(isos7::ParseConnectConfirm(Hex("03 00 00 07 02 D0 00"), ulSize),
              isos7::EConnectConfirm::NotConfirm);
}

TEST(IsoS7Codec, DataTpduHeaders)
{
    // kEmptyDt is a complete seven-byte DT packet with no user data.
    EXPECT_EQ(isos7::Bytes(isos7::kEmptyDt.begin(), isos7::kEmptyDt.end()),
              Hex("03 00 00 07 02 F0 00"));
    // 1017 bytes of user data plus the 7 header bytes give the total length 1024, written as 04
    // 00; ParseDtHeader recovers 1017 from it.
    const auto last = isos7::BuildDtHeader(1017, true);
    EXPECT_EQ(isos7::Bytes(last.begin(), last.end()), Hex("03 00 04 00 02 F0 80"));
    isos7::SDtHeader dt;
    ASSERT_TRUE(isos7::ParseDtHeader(last, dt));
    EXPECT_EQ(dt.nUserData, 1017u);
    EXPECT_TRUE(dt.bLast);
    // A total length of 7 leaves no user data.
    ASSERT_TRUE(isos7::ParseDtHeader(Hex("03 00 00 07 02 F0 80"), dt));
    EXPECT_EQ(dt.nUserData, 0u);
    // Each bad header changes one field: the first byte, byte 4, byte 5, or a total length of 6,
    // less than the header's own 7 bytes.
    for (const char* bad : {"02 00 00 08 02 F0 80", "03 00 00 08 03 F0 80", "03 00 00 08 02 E0 80",
                            "03 00 00 06 02 F0 80"})
        EXPECT_FALSE(isos7::ParseDtHeader(Hex(bad), dt)) << bad;
}

TEST(IsoS7Codec, DtMessageCutter)
{
    using EStep = isos7::CDtMessageCutter::EStep;
    // Fragments of one message; a fast acknowledgement between them is passed over.
    isos7::CDtMessageCutter cutter(10);
    // The cutter alternates: OnHeader tells whether fragment data follows, OnData counts that
    // data, and Done comes after the data of the last fragment.
    EXPECT_EQ(cutter.OnHeader({4, false}), EStep::Data);
    EXPECT_EQ(cutter.FragmentSize(), 4u);
    EXPECT_EQ(cutter.OnData(), EStep::Header);
    // A header with no data, even one marked last, is passed over and the cutter waits for another
    // header.
    EXPECT_EQ(cutter.OnHeader({0, true}), EStep::Header);
    EXPECT_EQ(cutter.OnHeader({6, true}), EStep::Data);
    // Received is the offset at which the next fragment's data is written, and the message total
    // once Done.
    EXPECT_EQ(cutter.Received(), 4u); // where the fragment goes
    EXPECT_EQ(cutter.OnData(), EStep::Done);
    EXPECT_EQ(cutter.Received(), 10u);

    // One byte past the limit is refused before it is read, in any fragment.
    isos7::CDtMessageCutter small(10);
    // The refusal of 11 bytes leaves the cutter usable; the next header is taken as if the refused
    // one never came.
    EXPECT_EQ(small.OnHeader({11, true}), EStep::TooLong);
    EXPECT_EQ(small.OnHeader({9, false}), EStep::Data);
    EXPECT_EQ(small.OnData(), EStep::Header);
    // 9 received plus 2 would make 11, past the limit of 10, so Received stays at 9.
    EXPECT_EQ(small.OnHeader({2, true}), EStep::TooLong);
    EXPECT_EQ(small.Received(), 9u);
}

TEST(IsoS7Codec, AnyPointersOfEveryArea)
{
    struct SCase
    {
        TovArea eArea;
        bool bBit;
        const char* szBytes;
    } cases[] = {
        {TovAreaP, false, "10 02 00 04 00 00 80 00 00 55"},
        {TovAreaI, true, "10 01 00 01 00 00 81 00 00 55"},
        {TovAreaQ, false, "10 02 00 04 00 00 82 00 00 55"},
        {TovAreaM, true, "10 01 00 01 00 00 83 00 00 55"},
        {TovAreaDB, false, "10 02 00 04 00 07 84 00 00 55"},
        {TovAreaDI, true, "10 01 00 01 00 07 85 00 00 55"},
        {TovAreaAny01, false, "10 02 00 04 00 07 01 00 00 55"},
        {TovAreaTimer, false, "10 1D 00 04 00 00 1D 00 00 0A"},
        {TovAreaCounter, false, "10 1C 00 04 00 00 1C 00 00 0A"},
    };
    for (const SCase& c : cases)
    {
        // Bit 13 is taken modulo 8, for byte items too; the DB number only
        // where the area has one.
        const isos7::SVariable variable{c.eArea, 7, 10, 4, 13};
        isos7::AnyPointer pointer;
        ASSERT_EQ(isos7::BuildAnyPointer(variable, c.bBit, pointer), tov::TOV_OK) << c.szBytes;
        EXPECT_EQ(isos7::Bytes(pointer.begin(), pointer.end()), Hex(c.szBytes));
        // Bit items are only built here, not parsed back.
        if (c.bBit)
            continue;
        isos7::SVariable back;
        ASSERT_TRUE(isos7::ParseAnyPointer(pointer, back));
        EXPECT_EQ(back.eArea, c.eArea);
        EXPECT_EQ(back.uStart, 10u);
        EXPECT_EQ(back.uCount, 4);
    }
    isos7::AnyPointer pointer;
    // A bit item in the timer area, and area value 6, are both refused as having no region.
    EXPECT_EQ(isos7::BuildAnyPointer({TovAreaTimer, 0, 1, 1, 0}, true, pointer),
              tov::TOV_E_INVALID_ANYPTR_REGION);
    EXPECT_EQ(isos7::BuildAnyPointer({static_cast<TovArea>(6), 0, 1, 1, 0}, false, pointer),
              tov::TOV_E_INVALID_ANYPTR_REGION);
    // The bit address holds 21 bits of byte number.
    EXPECT_EQ(isos7::BuildAnyPointer({TovAreaM, 0, 0x1FFFFF, 1, 0}, false, pointer), tov::TOV_OK);
    EXPECT_EQ(isos7::BuildAnyPointer({TovAreaM, 0, 0x200000, 1, 0}, false, pointer),
              tov::TOV_E_INVALID_START_VALUE);
    // A counter start of 0x10000 is refused, while the M area still takes 0x1FFFFF.
    EXPECT_EQ(isos7::BuildAnyPointer({TovAreaCounter, 0, 0x10000, 1, 0}, false, pointer),
              tov::TOV_E_INVALID_START_VALUE);
}

TEST(IsoS7Codec, JobsAndTheirItems)
{
    // The requested PDU size ends the setup request: 960 is written as the last two bytes, 03 C0.
    EXPECT_EQ(isos7::BuildSetupRequest(960),
              Hex("32 01 00 00 00 00 00 08 00 00 F0 00 00 01 00 01 03 C0"));
    isos7::AnyPointer item;
    ASSERT_EQ(isos7::BuildAnyPointer({TovAreaDB, 1, 2, 3, 0}, false, item), tov::TOV_OK);
    const isos7::AnyPointer items[] = {item, item};
    // The two items follow one another in the job, and 0x0200 appears as its bytes 4 and 5.
    EXPECT_EQ(isos7::BuildReadRequest(0x0200, items), Hex("32 01 00 00 02 00 00 1A 00 00 04 02"
                                                          "12 0A 10 02 00 03 00 01 84 00 00 10"
                                                          "12 0A 10 02 00 03 00 01 84 00 00 10"));
    const std::uint8_t data[] = {0xAA, 0xBB, 0xCC};
    // The write job carries the item, then the data with the length 24 for three data bytes,
    // written as 00 18.
    EXPECT_EQ(isos7::BuildWriteRequest(item, isos7::kDataByte, 24, data),
              Hex("32 01 00 00 00 00 00 0E 00 07 05 01 12 0A 10 02 00 03 00 01 84 00 00 10"
                  "FF 04 00 18 AA BB CC"));
}

TEST(IsoS7Codec, DataItemsStayInsideTheAnswer)
{
    const isos7::Bytes answer = Hex("FF 04 00 10 12 34 FF 09 00 03 01 02");
    isos7::SDataItem item;
    // The first item announces a length of 16 and yields two data bytes.
    ASSERT_TRUE(isos7::ParseDataItem(answer, 0, item));
    EXPECT_EQ(item.nBytes, 2u);
    EXPECT_EQ(isos7::Bytes(item.data.begin(), item.data.end()), Hex("12 34"));
    EXPECT_FALSE(isos7::ParseDataItem(answer, 6, item)); // 3 bytes announced, 2 there
    // At offset 10 the two bytes left cannot hold an item header, and offset 13 is past the end of
    // the 12-byte answer.
    EXPECT_FALSE(isos7::ParseDataItem(answer, 10, item));
    EXPECT_FALSE(isos7::ParseDataItem(answer, 13, item));

    // A refused item is 4 bytes whatever length it announces.
    const isos7::Bytes refused = Hex("0A 00 00 04 0A 00 00 00");
    for (const std::size_t offset : {0u, 4u})
    {
        ASSERT_TRUE(isos7::ParseDataItem(refused, offset, item)) << offset;
        EXPECT_EQ(item.uReturnCode, 0x0A);
        EXPECT_EQ(item.nBytes, 0u);
        EXPECT_TRUE(item.data.empty());
    }
    isos7::SAnswer head;
    // ParseAnswerHeader refuses this eleven-byte header.
    EXPECT_FALSE(isos7::ParseAnswerHeader(Hex("32 03 00 00 00 00 00 02 00 00 00"), head));
}
