/*
 * Tests the wire protocol's encoding and decoding. Values of every carried type keep type, value,
 * quality and time through a data change, and every client and server message round-trips to the
 * same bytes. Truncated, extended and malformed payloads are refused, and size caps hold both when
 * encoding and when the frame decoder reads a header. Browse answers are split into parts, and
 * UTF-8 is converted to layer text. The helpers build arrays, encode frames with a default request
 * id of 7, and strip the frame header so the decoders see only the payload.
 */
#include "opcda/OpcWire.h"

#include <gtest/gtest.h>

namespace opcda::wire
{
namespace
{
using platform::CSafeArray;

// Puts element i at index lowerBound + i. For example, ArrayOf(VT_I2, -1, {a, b}) stores a at -1
// and b at 0. The sum is formed in int64, so a negative bound is not turned into a huge unsigned
// index.
Variant ArrayOf(platform::VARTYPE vt, std::int32_t lowerBound, std::vector<Variant> elements)
{
    CSafeArray array(vt, lowerBound, static_cast<std::uint32_t>(elements.size()));
    for (std::size_t i = 0; i < elements.size(); ++i)
        array.PutElement(lowerBound + static_cast<std::int64_t>(i), elements[i]);
    return Variant::FromArray(std::move(array));
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT needs a void function. If encoding fails,
// the test goes on with whatever EncodeFrame left in frame.
std::vector<std::uint8_t> Frame(const CClientMessage& message, std::uint32_t id = 7)
{
    std::vector<std::uint8_t> frame;
    EXPECT_TRUE(EncodeFrame(message, id, frame));
    return frame;
}

std::vector<std::uint8_t> Frame(const CServerMessage& message, std::uint32_t id = 7)
{
    std::vector<std::uint8_t> frame;
    EXPECT_TRUE(EncodeFrame(message, id, frame));
    return frame;
}

// Drops the kFrameHeaderSize header bytes; the frame must be at least that long for subspan to be
// valid.
std::span<const std::uint8_t> PayloadOf(const std::vector<std::uint8_t>& frame)
{
    return std::span(frame).subspan(tov::rpc::kFrameHeaderSize);
}

// Every value type the protocol carries, as a data change brings them.
std::vector<ValueQT> SampleValues()
{
    // A fixed time that carries a milliseconds part, so that part must survive too. The list also
    // covers an empty Variant with a default DateTime, the integer extremes near each type's
    // limits, two raw quality values, a negative array lower bound, an empty array and a BSTR
    // array holding an empty string.
    const DateTime t = DateTime::fromUnixMs(1'765'000'000'123);
    return {
        ValueQT(Variant(), kQualityBad, DateTime()),
        ValueQT(Variant::FromI1(-5), kQualityGood, t),
        ValueQT(Variant::FromUI1(250), kQualityGood, t),
        ValueQT(Variant::FromI2(-30000), 0x18, t),
        ValueQT(Variant::FromUI2(65535), kQualityGood, t),
        ValueQT(Variant::FromI4(-2'000'000'000), kQualityGood, t),
        ValueQT(Variant::FromUI4(4'000'000'000u), kQualityGood, t),
        ValueQT(Variant::FromInt(-1), kQualityGood, t),
        ValueQT(Variant::FromUInt(7), kQualityGood, t),
        ValueQT(Variant::FromI8(-9'000'000'000'000'000'000), kQualityGood, t),
        ValueQT(Variant::FromUI8(18'000'000'000'000'000'000u), kQualityGood, t),
        ValueQT(Variant::FromR4(3.5f), kQualityGood, t),
        ValueQT(Variant::FromR8(-0.1), kQualityGood, t),
        ValueQT(Variant::FromBool(true), kQualityGood, t),
        ValueQT(Variant::FromBstr(u"Gr\u00FC\u00DFe \u65E5\U0001F600"), kQualityGood, t),
        ValueQT(ArrayOf(platform::VT_I2, -1, {Variant::FromI2(-1), Variant::FromI2(2)}), 0xC0, t),
        ValueQT(ArrayOf(platform::VT_R8, 0, {}), kQualityGood, t),
        ValueQT(ArrayOf(platform::VT_BSTR, 0, {Variant::FromBstr(u"a"), Variant::FromBstr(u"")}),
                kQualityGood, t),
    };
}

TEST(OpcWire, ValuesKeepTypeValueQualityAndTime)
{
    // The items are appended one by one, all with server handle 11 and client handle 22.
    SDataChange change{3, {}};
    for (const ValueQT& value : SampleValues())
        change.items.push_back(SItemValue{11, 22, value});
    // Request id 0 is encoded, and id is preset to 99, so the check proves the decoder wrote the
    // id.
    const auto frame = Frame(change, 0);
    std::uint32_t id = 99;
    CServerMessage decoded;
    ASSERT_TRUE(DecodeServerMessage(PayloadOf(frame), id, decoded));
    EXPECT_EQ(id, 0u);
    // std::get throws if the payload decoded to some other message, which fails the test.
    const auto& items = std::get<SDataChange>(decoded).items;
    ASSERT_EQ(items.size(), SampleValues().size());
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        // SampleValues is rebuilt for each comparison; the comparison relies on ValueQT equality
        // covering type, value, quality and time.
        EXPECT_EQ(items[i].value, SampleValues()[i]) << "value " << i;
        EXPECT_EQ(items[i].serverHandle, 11u);
        EXPECT_EQ(items[i].clientHandle, 22u);
    }
}

// Each message encodes, decodes and encodes to the same bytes.
TEST(OpcWire, EveryMessageRoundTrips)
{
    // One of each client message. SValidate includes an empty item id, SHello carries a name with
    // bytes above 0x7F, and SWrite pairs an integer with a string.
    const std::vector<CClientMessage> requests = {
        SHello{kProtocolVersion, "Tagforge \xC3\xBC"},
        SBrowse{"PLC1"},
        SValidate{{"PLC1/A", "", "PLC1/B"}},
        SAddGroup{1000, true},
        SSetGroupState{4, true, 250, true, false},
        SRemoveGroup{4},
        SAddItems{4, {SItemDef{"PLC1/A", 1}, SItemDef{"PLC1/B", 2}}},
        SRemoveItems{4, {1, 2, 3}},
        SRead{4, {1}},
        SWrite{4, {1, 2}, {Variant::FromI8(5), Variant::FromBstr(u"x")}},
        SPing{},
    };
    for (const CClientMessage& request : requests)
    {
        const auto frame = Frame(request);
        std::uint32_t id = 0;
        CClientMessage decoded;
        ASSERT_TRUE(DecodeClientMessage(PayloadOf(frame), id, decoded)) << request.index();
        EXPECT_EQ(id, 7u);
        EXPECT_EQ(decoded.index(), request.index());
        // Re-encoding the decoded message with id 7 and comparing whole frames catches any field
        // the decoder drops or alters.
        EXPECT_EQ(Frame(decoded), frame) << request.index();
    }
    // The server answers are checked only by round trip; their ids are not compared.
    const std::vector<CServerMessage> answers = {
        SHelloAck{S_OK, kProtocolVersion, 30000, "RUVI.OPCServer.1", "Ruvi"},
        SBrowseAck{S_OK,
                   {SBrowseElement{"MW10", "PLC1/MW10", false, kIoModeReport, platform::VT_UI2,
                                   kAccessReadWrite}}},
        SBrowsePart{{SBrowseElement{"B", "PLC1/B", false, kIoModeReport, platform::VT_BSTR,
                                    kAccessReadable}}},
        SValidateAck{{SItemResult{OPC_E_BADTYPE, 0, 0, 0}, SItemResult{S_OK, 0, 3, 1}}},
        SAddGroupAck{S_OK, 1, 1000},
        SSetGroupStateAck{OPC_E_INVALIDHANDLE, 0},
        SRemoveGroupAck{S_OK},
        SAddItemsAck{{SItemResult{S_OK, 5, platform::VT_R4, kAccessReadable}}},
        SRemoveItemsAck{{S_OK, OPC_E_INVALIDHANDLE}},
        SReadAck{{SReadResult{S_OK, SampleValues()[4]}, SReadResult{E_FAIL, {}}}},
        SWriteAck{{OPC_E_BADRIGHTS, OPC_E_RANGE}},
        SPong{},
        SShutdown{"server stopping"},
    };
    for (const CServerMessage& answer : answers)
    {
        const auto frame = Frame(answer);
        std::uint32_t id = 0;
        CServerMessage decoded;
        ASSERT_TRUE(DecodeServerMessage(PayloadOf(frame), id, decoded)) << answer.index();
        EXPECT_EQ(Frame(decoded), frame) << answer.index();
    }
    // The two directions do not take each other's messages.
    std::uint32_t id = 0;
    CClientMessage asRequest;
    // Only one server message is tried against the client decoder.
    EXPECT_FALSE(DecodeClientMessage(PayloadOf(Frame(CServerMessage(SPong{}))), id, asRequest));
}

// Every prefix of the payload, from empty to one byte short, must be refused, and so must the full
// payload plus one zero byte: a payload is accepted only when it is consumed exactly. The array
// and the string give cut points inside nested values.
TEST(OpcWire, TruncatedOrExtendedPayloadsAreRefused)
{
    const auto frame = Frame(
        SWrite{4,
               {1, 2},
               {ArrayOf(platform::VT_UI4, 0, {Variant::FromUI4(1)}), Variant::FromBstr(u"text")}});
    const auto payload = PayloadOf(frame);
    CClientMessage message;
    std::uint32_t id = 0;
    for (std::size_t size = 0; size < payload.size(); ++size)
        EXPECT_FALSE(DecodeClientMessage(payload.first(size), id, message)) << size;
    std::vector<std::uint8_t> longer(payload.begin(), payload.end());
    longer.push_back(0);
    EXPECT_FALSE(DecodeClientMessage(longer, id, message));
}

// Hand-made payloads: type, request id, fields.
TEST(OpcWire, FieldsOutOfBoundsAreRefused)
{
    struct SCase
    {
        const char* what;
        std::vector<std::uint8_t> payload;
    };
    const std::vector<SCase> cases = {
        {"unknown type", {99, 1, 0, 0, 0}},
        {"empty", {}},
        {"bool other than 0 and 1", {7, 1, 0, 0, 0, 0xE8, 3, 0, 0, 2}},
        {"count above what follows", {5, 1, 0, 0, 0, 0xFF, 0xFF, 0, 0}},
        {"text length above what follows", {3, 1, 0, 0, 0, 10, 0, 0, 0, 'P'}},
        {"text above the name cap", {3, 1, 0, 0, 0, 0x01, 0x10, 0, 0}},
        {"VT_NULL value", {19, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0}},
        {"VT_BYREF value",
         {19, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x03, 0x40, 0, 0, 0, 0}},
        {"array of VT_EMPTY",
         {19, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x00, 0x20, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"array count above what follows",
         {19, 1, 0, 0,    0,    1, 0, 0, 0, 0,    0,    0,    0,   1,
          0,  0, 0, 0x03, 0x20, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"text value that is not UTF-8",
         {19, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x08, 0, 2, 0, 0, 0, 0xC3, 0x28}},
        {"nested array type",
         {19, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x0C, 0x20, 0, 0, 0, 0, 1, 0, 0, 0}},
    };
    // Each case gets a fresh message and id, and c.what names the case that failed.
    for (const SCase& c : cases)
    {
        CClientMessage message;
        std::uint32_t id = 0;
        EXPECT_FALSE(DecodeClientMessage(c.payload, id, message)) << c.what;
    }
}

TEST(OpcWire, FramesAboveTheCapAreNeitherSentNorTaken)
{
    // Forty values, each a string of kMaxValueText / 2 units. The test relies on their total
    // passing the frame cap, so EncodeFrame must refuse the message and leave frame empty.
    SWrite huge{1, {}, {}};
    for (int i = 0; i < 40; ++i)
    {
        huge.serverHandles.push_back(1);
        huge.values.push_back(Variant::FromBstr(std::u16string(kMaxValueText / 2, u'x')));
    }
    std::vector<std::uint8_t> frame;
    EXPECT_FALSE(EncodeFrame(huge, 1, frame));
    EXPECT_TRUE(frame.empty());
    // The default-constructed item ids are empty strings, so only the count, one above kMaxCount,
    // can cause the refusal.
    SValidate tooMany;
    tooMany.itemIds.resize(kMaxCount + 1);
    EXPECT_FALSE(EncodeFrame(tooMany, 1, frame));
    EXPECT_FALSE(EncodeFrame(SBrowse{std::string(kMaxName + 1, 'a')}, 1, frame));

    struct SLength
    {
        std::uint32_t length;
        CFrameDecoder::EState state;
    };
    // A length of 0, or one above the cap, breaks the decoder from the header alone. Exactly the
    // cap is accepted, and the decoder waits for the payload.
    for (const SLength& c : {SLength{0, CFrameDecoder::EState::Broken},
                             SLength{kMaxFramePayload + 1, CFrameDecoder::EState::Broken},
                             SLength{kMaxFramePayload, CFrameDecoder::EState::Incomplete}})
    {
        // A fresh decoder for each case, so each state follows from that one header. The length is
        // fed as four bytes, least significant first.
        CFrameDecoder decoder(kMaxFramePayload);
        const std::uint8_t header[4] = {
            static_cast<std::uint8_t>(c.length), static_cast<std::uint8_t>(c.length >> 8),
            static_cast<std::uint8_t>(c.length >> 16), static_cast<std::uint8_t>(c.length >> 24)};
        decoder.Feed(header);
        EXPECT_EQ(decoder.State(), c.state) << c.length;
    }
}

// A browse answer of any size goes in frames within the caps, parts first
// and the BrowseAck last, that join to the whole in order.
TEST(OpcWire, ABrowseAnswerTooLargeForAFrameGoesInParts)
{
    struct SCase
    {
        const char* what;
        std::size_t elements;
        std::size_t nameBytes;
        std::size_t frames;
    };
    // Names are the index padded with 'n' to nameBytes. For 100,000 elements the largest index has
    // 5 digits, so every name fits in 10 bytes. With kMaxName - 2, the item id "S/" + name comes
    // to exactly kMaxName bytes.
    for (const SCase& c : {SCase{"none", 0, 0, 1}, SCase{"a few", 3, 8, 1},
                           SCase{"100,000 names that fill frames to the byte", 100'000, 10, 4},
                           SCase{"long names", 200, kMaxName - 2, 2}})
    {
        // A result other than S_OK, so the test can check that the whole answer's result arrives
        // on the last frame.
        SBrowseAck whole{OPC_E_BADTYPE, {}};
        for (std::size_t i = 0; i < c.elements; ++i)
        {
            std::string name = std::to_string(i);
            name.resize(c.nameBytes, 'n');
            whole.elements.push_back(SBrowseElement{name, "S/" + name, false, kIoModeReport,
                                                    platform::VT_UI2, kAccessReadWrite});
        }
        std::vector<std::vector<std::uint8_t>> frames;
        ASSERT_TRUE(EncodeBrowseAnswer(whole, 9, frames)) << c.what;
        EXPECT_EQ(frames.size(), c.frames) << c.what;
        std::vector<SBrowseElement> joined;
        for (std::size_t f = 0; f < frames.size(); ++f)
        {
            // Each frame, header included, stays within kFrameHeaderSize + kMaxFramePayload bytes.
            ASSERT_LE(frames[f].size(), tov::rpc::kFrameHeaderSize + kMaxFramePayload) << c.what;
            std::uint32_t id = 0;
            CServerMessage part;
            ASSERT_TRUE(DecodeServerMessage(PayloadOf(frames[f]), id, part)) << c.what << f;
            EXPECT_EQ(id, 9u);
            const bool last = f + 1 == frames.size();
            // Only the final frame is an SBrowseAck; every earlier frame must be an SBrowsePart.
            ASSERT_EQ(std::holds_alternative<SBrowseAck>(part), last) << c.what << f;
            const auto& elements =
                last ? std::get<SBrowseAck>(part).elements : std::get<SBrowsePart>(part).elements;
            if (last)
            {
                EXPECT_EQ(std::get<SBrowseAck>(part).result, OPC_E_BADTYPE);
            }
            joined.insert(joined.end(), elements.begin(), elements.end());
        }
        // The elements from all frames, joined in frame order, must match the original list in
        // count and in item-id order.
        ASSERT_EQ(joined.size(), whole.elements.size()) << c.what;
        for (std::size_t i = 0; i < joined.size(); ++i)
            ASSERT_EQ(joined[i].itemId, whole.elements[i].itemId) << c.what << i;
    }
    // An element beyond its own caps cannot be sent in any number of frames.
    std::vector<std::vector<std::uint8_t>> frames;
    // A single element with a name one above kMaxName makes encoding fail and leaves frames empty.
    EXPECT_FALSE(EncodeBrowseAnswer(
        SBrowseAck{S_OK, {SBrowseElement{std::string(kMaxName + 1, 'a'), "x"}}}, 9, frames));
    EXPECT_TRUE(frames.empty());
}

TEST(OpcWire, LayerTextIsWindows1252)
{
    std::string layer;
    // The literal is split because a hex escape takes every hex digit that follows it; without the
    // split, the escape just before "e" would swallow the 'e'.
    EXPECT_TRUE(Utf8ToLayerText("PLC1/Gr\xC3\xBC\xC3\x9F"
                                "e \xE2\x82\xAC",
                                layer));
    EXPECT_EQ(layer, "PLC1/Gr\xFC\xDF"
                     "e \x80");
    // Each of these conversions must return false. What is left in layer afterwards is not
    // checked.
    EXPECT_FALSE(Utf8ToLayerText("PLC1/\xE6\x97\xA5", layer));
    EXPECT_FALSE(Utf8ToLayerText("PLC1/?\xFF", layer));    // not UTF-8
    EXPECT_FALSE(Utf8ToLayerText("PLC1/\xC1\x81", layer)); // overlong 'A'
}
} // namespace
} // namespace opcda::wire
