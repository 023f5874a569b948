/*
 * Turns the protocol's messages into framed bytes and back. CEncoder and CDecoder walk the same
 * field lists: TieOf for the layer's records and Tie() for messages. Each field is handled by the
 * overload for its type, so both sides keep one order. A failure only sets a flag, and work goes
 * on, so every caller checks Ok() at the end and throws the output away. EncodeAny and DecodeAny
 * add the head of type byte and request id, and EncodeBrowseAnswer splits a large browse answer
 * over several frames.
 */
#include "opcda/OpcWire.h"

#include "platform/Cp1252.h"

#include <bit>
#include <type_traits>

namespace opcda::wire
{
namespace
{
using platform::CSafeArray;
using platform::VARTYPE;

// The field lists of the layer's records that travel as they are.
auto TieOf(SItemDef& d)
{
    // The order in each tie is the wire order for both encoder and decoder, so reordering or
    // adding a field changes the bytes on both sides at once.
    return std::tie(d.itemId, d.clientHandle);
}
auto TieOf(SBrowseElement& e)
{
    return std::tie(e.name, e.itemId, e.hasChildren, e.ioMode, e.datatype, e.accessRights);
}
auto TieOf(SItemResult& r)
{
    return std::tie(r.result, r.serverHandle, r.canonicalType, r.accessRights);
}
auto TieOf(SReadResult& r)
{
    return std::tie(r.result, r.value);
}
auto TieOf(SItemValue& v)
{
    return std::tie(v.serverHandle, v.clientHandle, v.value);
}
// Messages give their own field list through Tie(); the return type in the signature keeps this
// overload out for types without Tie().
template <class T> auto TieOf(T& message) -> decltype(message.Tie())
{
    return message.Tie();
}

template <class T> struct IsVector : std::false_type
{
};
template <class T> struct IsVector<std::vector<T>> : std::true_type
{
};

// Bytes of one scalar on the wire; 0 for a type the protocol does not carry.
std::size_t ScalarWidth(VARTYPE vt)
{
    // The width decides how many bytes are written and read, and the decoder also uses it as the
    // least size of an array element. For example, 10 BSTR elements need at least 40 bytes left,
    // for their length prefixes alone. Any type that returns 0 is refused on both sides.
    switch (vt)
    {
    case platform::VT_I1:
    case platform::VT_UI1:
    case platform::VT_BOOL:
        return 1;
    case platform::VT_I2:
    case platform::VT_UI2:
        return 2;
    case platform::VT_I4:
    case platform::VT_UI4:
    case platform::VT_INT:
    case platform::VT_UINT:
    case platform::VT_R4:
        return 4;
    case platform::VT_I8:
    case platform::VT_UI8:
    case platform::VT_R8:
        return 8;
    case platform::VT_BSTR:
        return 4; // at least its length
    default:
        return 0;
    }
}

bool IsSigned(VARTYPE vt)
{
    // Only the decoder uses this, to sign-extend; the encoder writes the low bits alike for signed
    // and unsigned types.
    return vt == platform::VT_I1 || vt == platform::VT_I2 || vt == platform::VT_I4 ||
           vt == platform::VT_I8 || vt == platform::VT_INT;
}

// Appends fields to the caller's buffer through CWriter. A breached cap clears m_bOk but writing
// goes on, so the buffer is only usable while Ok() holds.
class CEncoder
{
public:
    explicit CEncoder(std::vector<std::uint8_t>& buffer) : m_W(buffer) {}
    bool Ok() const { return m_bOk; }

    void operator()(bool v) { m_W.U8(v ? 1 : 0); }
    void operator()(std::uint8_t v) { m_W.U8(v); }
    void operator()(std::uint16_t v) { m_W.U16(v); }
    void operator()(std::uint32_t v) { m_W.U32(v); }
    void operator()(std::int32_t v) { m_W.I32(v); }
    void operator()(const std::string& text) { Text(text, kMaxName); }
    // Layout: value, quality u16, time-set flag, 8-byte milliseconds; an unset time writes flag 0
    // and 0 ms, the only form the decoder accepts.
    void operator()(const ValueQT& value)
    {
        (*this)(value.getData());
        m_W.U16(value.getQuality());
        const DateTime& time = value.getTimeStamp();
        m_W.U8(time.isSet() ? 1 : 0);
        U64(static_cast<std::uint64_t>(time.isSet() ? time.unixMs() : 0));
    }
    void operator()(const Variant& value)
    {
        const VARTYPE vt = value.Vt();
        m_W.U16(vt);
        if (vt == platform::VT_EMPTY)
            return;
        if (value.IsArray())
        {
            const CSafeArray* array = value.Array();
            // An array whose element type differs from its Variant type, or that holds more than
            // kMaxCount elements, is refused before any byte of it is written.
            if (array == nullptr || (vt & ~platform::VT_ARRAY) != array->ElementType() ||
                array->Count() > kMaxCount)
            {
                m_bOk = false;
                return;
            }
            // The lower bound is sent signed, so an array that starts at -1 keeps its bounds.
            m_W.I32(array->LowerBound());
            m_W.U32(array->Count());
            Variant element;
            for (std::int64_t i = array->LowerBound(); i <= array->UpperBound(); ++i)
            {
                array->GetElement(i, element);
                // Elements go without their own type word; the decoder takes it from the array's
                // type.
                Scalar(element);
            }
            return;
        }
        Scalar(value);
    }
    template <class T> void operator()(const std::vector<T>& list)
    {
        // The count is still written past the cap; the flag alone makes the frame be discarded.
        if (list.size() > kMaxCount)
            m_bOk = false;
        m_W.U32(static_cast<std::uint32_t>(list.size()));
        for (const T& element : list)
            (*this)(element);
    }
    template <class T>
    requires std::is_class_v<T>
    void operator()(const T& record)
    {
        // The const_cast is needed because TieOf and Tie() take non-const references; the fields
        // are only read here.
        std::apply([this](auto&... fields) { ((*this)(fields), ...); },
                   TieOf(const_cast<T&>(record)));
    }

private:
    // Low word first: 0x0000000100000002 is written as 2, then 1.
    void U64(std::uint64_t v)
    {
        m_W.U32(static_cast<std::uint32_t>(v));
        m_W.U32(static_cast<std::uint32_t>(v >> 32));
    }
    void Text(const std::string& text, std::uint32_t cap)
    {
        if (text.size() > cap)
            m_bOk = false;
        m_W.U32(static_cast<std::uint32_t>(text.size()));
        m_W.Bytes(text.data(), text.size());
    }
    void Scalar(const Variant& value)
    {
        const VARTYPE vt = value.Vt();
        if (vt == platform::VT_BSTR)
            return Text(platform::Utf16ToUtf8(value.Bstr()), kMaxValueText);
        if (vt == platform::VT_BOOL)
            return m_W.U8(value.Bool() != 0 ? 1 : 0);
        // VT_R4 is narrowed to float and sent as its 32-bit pattern; VT_R8 goes as its 64-bit
        // pattern.
        if (vt == platform::VT_R4)
            return m_W.U32(std::bit_cast<std::uint32_t>(static_cast<float>(value.AsDouble())));
        if (vt == platform::VT_R8)
            return U64(std::bit_cast<std::uint64_t>(value.AsDouble()));
        // Integers are taken as 64 bits and cut to the wire width: a VT_I2 of -2 goes as 0xFFFE
        // and is restored by sign extension on decoding.
        const std::uint64_t bits = value.AsUInt64();
        switch (ScalarWidth(vt))
        {
        case 1:
            return m_W.U8(static_cast<std::uint8_t>(bits));
        case 2:
            return m_W.U16(static_cast<std::uint16_t>(bits));
        case 4:
            return m_W.U32(static_cast<std::uint32_t>(bits));
        case 8:
            return U64(bits);
        default:
            m_bOk = false;
        }
    }

    CWriter m_W;
    bool m_bOk = true;
};

// Reads fields from a CReader shared with the caller. Ok() needs both its own flag and the
// reader's, so a short read and a bad value end up alike.
class CDecoder
{
public:
    explicit CDecoder(CReader& reader) : m_R(reader) {}
    bool Ok() const { return m_bOk && m_R.Ok(); }

    void operator()(bool& v)
    {
        std::uint8_t b = 0;
        m_R.U8(b);
        // Only 0 and 1 are accepted, so each bool has a single encoding.
        if (b > 1)
            m_bOk = false;
        v = b != 0;
    }
    void operator()(std::uint8_t& v) { m_R.U8(v); }
    void operator()(std::uint16_t& v) { m_R.U16(v); }
    void operator()(std::uint32_t& v) { m_R.U32(v); }
    void operator()(std::int32_t& v) { m_R.I32(v); }
    void operator()(std::string& text) { Text(text, kMaxName); }
    void operator()(ValueQT& value)
    {
        Variant data;
        (*this)(data);
        std::uint16_t quality = 0;
        bool timeSet = false;
        m_R.U16(quality);
        (*this)(timeSet);
        const std::uint64_t ms = U64();
        if (!timeSet && ms != 0)
            m_bOk = false; // no time is written as 0
        value = ValueQT(std::move(data), quality,
                        timeSet ? DateTime::fromUnixMs(static_cast<std::int64_t>(ms)) : DateTime());
    }
    void operator()(Variant& value)
    {
        std::uint16_t vt = 0;
        // A failed read is recorded by the reader, so Ok() is already false here.
        if (!m_R.U16(vt))
            return;
        if (vt == platform::VT_EMPTY)
        {
            value = Variant();
            return;
        }
        if ((vt & platform::VT_ARRAY) == 0)
        {
            Scalar(vt, value);
            return;
        }
        const VARTYPE element = vt & ~platform::VT_ARRAY;
        std::int32_t lowerBound = 0;
        std::uint32_t count = 0;
        m_R.I32(lowerBound);
        m_R.U32(count);
        // width is the least byte count per element, which lets the check below refuse a count
        // that the remaining bytes could never hold; e.g. 1000 VT_I4 elements need 4000 bytes
        // left.
        const std::size_t width = ScalarWidth(element);
        // The elements must be there before anything is allocated for them.
        if (!Ok() || width == 0 || count > kMaxCount || count > m_R.Remaining() / width)
        {
            m_bOk = false;
            return;
        }
        CSafeArray array(element, lowerBound, count);
        Variant item;
        // Stops at the first failure; the partly filled array is still assigned, but Ok() is false
        // and the caller drops the message.
        for (std::uint32_t i = 0; i < count && Ok(); ++i)
        {
            Scalar(element, item);
            if (Ok())
                array.PutElement(std::int64_t{lowerBound} + i, item);
        }
        value = Variant::FromArray(std::move(array));
    }
    template <class T> void operator()(std::vector<T>& list)
    {
        std::uint32_t count = 0;
        m_R.U32(count);
        // Every element takes at least one byte, so a count above what is
        // left cannot be true.
        if (!Ok() || count > kMaxCount || count > m_R.Remaining())
        {
            m_bOk = false;
            return;
        }
        // Resized only after the count check, so a claimed count cannot allocate far beyond the
        // payload.
        list.resize(count);
        for (T& element : list)
        {
            if (!Ok())
                return;
            (*this)(element);
        }
    }
    template <class T>
    requires std::is_class_v<T>
    void operator()(T& record)
    {
        // Each field is decoded only while all is well, so the first failure ends reading for the
        // record.
        std::apply([this](auto&... fields) { ((Ok() ? (*this)(fields) : void()), ...); },
                   TieOf(record));
    }

private:
    std::uint64_t U64()
    {
        std::uint32_t low = 0, high = 0;
        m_R.U32(low);
        m_R.U32(high);
        return low | (std::uint64_t{high} << 32);
    }
    void Text(std::string& text, std::uint32_t cap)
    {
        std::uint32_t size = 0;
        const std::uint8_t* data = nullptr;
        // The size is checked against the cap before the bytes are taken; Bytes must then supply
        // that many bytes.
        if (!m_R.U32(size) || size > cap || !m_R.Bytes(size, data))
        {
            m_bOk = false;
            return;
        }
        text.assign(reinterpret_cast<const char*>(data), size);
    }
    void Scalar(VARTYPE vt, Variant& value)
    {
        if (vt == platform::VT_BSTR)
        {
            std::string utf8;
            Text(utf8, kMaxValueText);
            std::u16string text = platform::Utf8ToUtf16(utf8);
            // Text that is not UTF-8 is malformed, not guessed at.
            if (platform::Utf16ToUtf8(text) != utf8)
                m_bOk = false;
            value = Variant::FromBstr(std::move(text));
            return;
        }
        if (vt == platform::VT_BOOL)
        {
            bool b = false;
            (*this)(b);
            value = Variant::FromBool(b);
            return;
        }
        std::uint64_t bits = 0;
        switch (ScalarWidth(vt))
        {
        case 1:
        {
            std::uint8_t v = 0;
            m_R.U8(v);
            bits = v;
            break;
        }
        case 2:
        {
            std::uint16_t v = 0;
            m_R.U16(v);
            bits = v;
            break;
        }
        case 4:
        {
            std::uint32_t v = 0;
            m_R.U32(v);
            bits = v;
            break;
        }
        case 8:
            bits = U64();
            break;
        default:
            m_bOk = false;
            return;
        }
        if (vt == platform::VT_R4)
            value = Variant::FromR4(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
        else if (vt == platform::VT_R8)
            value = Variant::FromR8(std::bit_cast<double>(bits));
        else if (IsSigned(vt))
        {
            // Sign-extend from the wire width.
            const int shift = 64 - 8 * static_cast<int>(ScalarWidth(vt));
            // Example: VT_I2 bits 0xFFFE, shift 48; moved up to the top and shifted back
            // arithmetically it gives -2.
            value = Variant::MakeSigned(vt, static_cast<std::int64_t>(bits << shift) >> shift);
        }
        else
            value = Variant::MakeUnsigned(vt, bits);
    }

    CReader& m_R;
    bool m_bOk = true;
};

template <class Message>
bool EncodeAny(const Message& message, std::uint32_t requestId, std::vector<std::uint8_t>& frame)
{
    // BeginFrame makes room for the length header; EndFrame fills it after the payload is written.
    // The payload size is checked only then, and on any failure the frame is cleared so no part of
    // it is sent.
    tov::rpc::BeginFrame(frame);
    CEncoder encoder(frame);
    bool ok = true;
    std::visit(
        [&](const auto& m)
        {
            encoder(static_cast<std::uint8_t>(m.kType));
            encoder(requestId);
            encoder(m);
        },
        message);
    ok = encoder.Ok() && frame.size() - tov::rpc::kFrameHeaderSize <= kMaxFramePayload &&
         tov::rpc::EndFrame(frame);
    if (!ok)
        frame.clear();
    return ok;
}

// Tries each alternative of the variant for the type byte.
template <class Message, std::size_t I = 0>
bool DecodeAlternative(std::uint8_t type, CDecoder& decoder, Message& message)
{
    // Walks the alternatives at compile time; the first whose kType matches the byte decodes, and
    // no match gives false.
    if constexpr (I == std::variant_size_v<Message>)
        return false;
    else
    {
        using T = std::variant_alternative_t<I, Message>;
        if (static_cast<std::uint8_t>(T::kType) != type)
            return DecodeAlternative<Message, I + 1>(type, decoder, message);
        // Decoded into a temporary, so message is left as it was when decoding fails.
        T decoded;
        decoder(decoded);
        if (!decoder.Ok())
            return false;
        message = std::move(decoded);
        return true;
    }
}

template <class Message>
bool DecodeAny(std::span<const std::uint8_t> payload, std::uint32_t& requestId, Message& message)
{
    // The size cap is checked before anything is read.
    if (payload.size() > kMaxFramePayload)
        return false;
    CReader reader(payload);
    CDecoder decoder(reader);
    std::uint8_t type = 0;
    decoder(type);
    decoder(requestId);
    // AtEnd refuses payloads with bytes left over after the message.
    return decoder.Ok() && DecodeAlternative(type, decoder, message) && reader.AtEnd();
}
} // namespace

bool EncodeFrame(const CClientMessage& message, std::uint32_t requestId,
                 std::vector<std::uint8_t>& frame)
{
    return EncodeAny(message, requestId, frame);
}

bool EncodeFrame(const CServerMessage& message, std::uint32_t requestId,
                 std::vector<std::uint8_t>& frame)
{
    return EncodeAny(message, requestId, frame);
}

namespace
{
// The fixed bytes of a BrowseAck's payload: type, request id, result, count.
constexpr std::size_t kBrowseAckHead = 1 + 4 + 4 + 4;
// The fewest bytes of a browse element (both texts empty). A frame holds
// fewer of them than a list may, so its bytes alone bound a part.
constexpr std::size_t kLeastBrowseElement = 4 + 4 + 1 + 4 + 2 + 4;
// With a least element of 19 bytes, a 1 MiB payload holds at most 55188 elements, below kMaxCount,
// so the byte limit alone keeps every part within the count cap.
static_assert(kMaxFramePayload / kLeastBrowseElement <= kMaxCount);
} // namespace

// Each element is encoded alone to learn its size. When the next one would push the part past the
// payload room of a BrowseAck, the part so far is sent as a BrowsePart frame. The elements left
// over travel in the BrowseAck itself, with the result.
bool EncodeBrowseAnswer(SBrowseAck answer, std::uint32_t requestId,
                        std::vector<std::vector<std::uint8_t>>& frames)
{
    frames.clear();
    std::vector<std::uint8_t> element;
    std::vector<SBrowseElement> part;
    std::size_t partBytes = 0;
    const auto fail = [&frames]
    {
        frames.clear();
        return false;
    };
    for (SBrowseElement& next : answer.elements)
    {
        element.clear();
        CEncoder measure(element);
        measure(next);
        if (!measure.Ok())
            return fail();
        // The limit uses the BrowseAck head, larger than a BrowsePart's, so any part would also
        // fit as the closing BrowseAck.
        if (partBytes + element.size() > kMaxFramePayload - kBrowseAckHead)
        {
            frames.emplace_back();
            if (!EncodeFrame(SBrowsePart{std::move(part)}, requestId, frames.back()))
                return fail();
            // part was moved from; clear() puts it back into a known empty state.
            part.clear();
            partBytes = 0;
        }
        partBytes += element.size();
        part.push_back(std::move(next));
    }
    answer.elements = std::move(part);
    frames.emplace_back();
    // On failure fail() clears every frame, so parts are never sent without their closing
    // BrowseAck.
    return EncodeFrame(std::move(answer), requestId, frames.back()) || fail();
}

bool DecodeClientMessage(std::span<const std::uint8_t> payload, std::uint32_t& requestId,
                         CClientMessage& message)
{
    return DecodeAny(payload, requestId, message);
}

bool DecodeServerMessage(std::span<const std::uint8_t> payload, std::uint32_t& requestId,
                         CServerMessage& message)
{
    return DecodeAny(payload, requestId, message);
}

bool Utf8ToLayerText(const std::string& utf8, std::string& layerText)
{
    layerText = platform::Utf8ToCp1252(utf8);
    // Characters with no Windows-1252 form change in the conversion, so the round trip differs and
    // the result is false; layerText is assigned either way.
    return platform::Cp1252ToUtf8(layerText) == utf8;
}
} // namespace opcda::wire
