/*
 * Pure conversions between PLC bytes and OPC values for one item. For reads, DecodeReadValue
 * handles texts and bits itself and turns every numeric scalar or array element over to
 * DecodeElement, storing what later writes need in SReadMemory. For writes, CheckWriteValue tests
 * the value's flags and shape, then EncodeWriteValue picks EncodeText, EncodeBit or the numeric
 * loop by the value's element type and fills a caller-zeroed buffer, returning either the byte
 * range to write or a refusal. For simulating stations, StoreSimulatedWrite and
 * MakeZeroSimulationValue work on the Variant alone. In every path, byte order comes from
 * IsBigEndianFamily.
 */
#include "opcserver/datapoints/DataPointCodec.h"

#include "opcserver/datapoints/ValueConversion.h"
#include "platform/Cp1252.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

using platform::CSafeArray;
using platform::Variant;
using platform::VARTYPE;

namespace tagserver
{
namespace
{
const char* const kErrorByRef =
    "Write not possible, because VT_BYREF and VT_VECTOR are not supported";
const char* const kErrorNoArray =
    "Write not possible, because pointer for VT_ARRAY shut not be NULL";
const char* const kErrorBounds =
    "Write not possible, because the lower bound of the array is bigger as the upper bound.";
const char* const kErrorBstrArray = "Write not possible, array of BSTR not supported";
const char* const kErrorTooBig = "Write not possible, because the Data are bigger as the PDU-Size";
const char* const kErrorNotRead = "Write not possible, because can not read the value";
const char* const kErrorBitSize =
    "Write not possible, Bit must be from a Byte or a Word not from an DWORD";
const char* const kErrorType = "Write not possible, not a supported datatype";
const char* const kErrorNoData = "Write not possible, because the item holds no data";

// An item of 254 characters simulates as 100 'x' characters.
constexpr std::size_t kMaxSimulationText = 100;

// A refusal has no byte range and no writtenText, so callers look only at wRefusal and szError.
SWriteRequest Refuse(OpcQuality wQuality, const char* szError)
{
    SWriteRequest request;
    request.wRefusal = wQuality;
    request.szError = szError;
    return request;
}

// memcpy reads unaligned data in host order, and SwapWord or SwapDWord then applies the PLC's
// order.
std::uint16_t LoadWord(const std::uint8_t* p)
{
    std::uint16_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

std::uint32_t LoadDWord(const std::uint8_t* p)
{
    std::uint32_t dw;
    std::memcpy(&dw, p, sizeof dw);
    return dw;
}

bool IsBitType(S7ItemType eType)
{
    return eType == S7TypeBit || eType == S7TypeBitOfWord;
}

bool IsTextType(S7ItemType eType)
{
    return eType == S7TypeString || eType == S7TypeS7String;
}

// Bytes that one element of the item's type takes in the delivered data.
std::uint32_t DeliveredElementBytes(S7ItemType eType)
{
    // A timer is held as 2 PLC bytes but delivered as one 32-bit millisecond value.
    return eType == S7TypeTimer ? 4 : ByteSizeOfItem(eType, 1);
}

// One element of a numeric item from its delivered bytes.
Variant DecodeElement(S7ItemType eType, bool bSwap, bool bS5, const std::uint8_t* p)
{
    // Timer and counter values are taken without a swap, unlike the other wider types.
    switch (eType)
    {
    case S7TypeB:
        return Variant::FromUI1(p[0]);
    case S7TypeW:
        return Variant::FromUI2(SwapWord(LoadWord(p), bSwap));
    case S7TypeD:
        return Variant::FromUI4(SwapDWord(LoadDWord(p), bSwap));
    case S7TypeChar:
        return Variant::FromI1(static_cast<std::int8_t>(p[0]));
    case S7TypeInt:
        return Variant::FromI2(static_cast<std::int16_t>(SwapWord(LoadWord(p), bSwap)));
    case S7TypeDInt:
        return Variant::FromI4(static_cast<std::int32_t>(SwapDWord(LoadDWord(p), bSwap)));
    case S7TypeReal:
    {
        const std::uint32_t dwBits = SwapDWord(LoadDWord(p), bSwap);
        // S5 reals are in the S5 format and go through S5RealToDouble. Other reals reinterpret the
        // IEEE bits directly.
        return Variant::FromR4(bS5 ? static_cast<float>(S5RealToDouble(dwBits))
                                   : std::bit_cast<float>(dwBits));
    }
    case S7TypeTimer:
        return Variant::FromUI4(LoadDWord(p));
    case S7TypeCounter:
        return Variant::FromUI2(LoadWord(p));
    default:
        // An unknown type gives VT_EMPTY rather than a number.
        return Variant::Zero(platform::VT_EMPTY);
    }
}

void SetText(Variant& value, std::string_view text)
{
    std::u16string converted = platform::Cp1252ToUtf16(text);
    // A text of the same length is overwritten in place.
    if (value.Vt() == platform::VT_BSTR && value.Bstr().size() == converted.size())
        std::copy(converted.begin(), converted.end(), value.Bstr().begin());
    else
        value = Variant::FromBstr(std::move(converted));
}

// The bytes are viewed as Windows-1252 characters without being copied.
std::string_view AsChars(std::span<const std::uint8_t> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Stores the low bytes of dwValue in PLC order at p.
void StoreNumber(std::uint8_t* p, std::uint32_t dwValue, std::uint32_t nBytes, bool bSwap)
{
    // Any size other than 2 or 4 stores one byte, so 0x1234 with nBytes 1 stores 0x34.
    if (nBytes == 2)
    {
        const std::uint16_t w = SwapWord(static_cast<std::uint16_t>(dwValue), bSwap);
        std::memcpy(p, &w, sizeof w);
    }
    else if (nBytes == 4)
    {
        const std::uint32_t dw = SwapDWord(dwValue, bSwap);
        std::memcpy(p, &dw, sizeof dw);
    }
    else
        p[0] = static_cast<std::uint8_t>(dwValue);
}

// Bytes of one element of a written value of this type; 0 for the types
// that are not written as numbers.
std::uint32_t NumberBytesOf(VARTYPE vt)
{
    // BSTR and BOOL give 0 here, but EncodeWriteValue handles them before asking.
    switch (vt)
    {
    case platform::VT_I1:
    case platform::VT_UI1:
        return 1;
    case platform::VT_I2:
    case platform::VT_UI2:
        return 2;
    case platform::VT_I4:
    case platform::VT_UI4:
    case platform::VT_R4:
        return 4;
    default:
        return 0;
    }
}

std::uint32_t NumberBitsOf(const Variant& element, bool bS5)
{
    // An integer gives its low bits through AsUInt64, which StoreNumber then cuts to the element's
    // size. A real is first made a float.
    if (element.Vt() != platform::VT_R4)
        return static_cast<std::uint32_t>(element.AsUInt64());
    const auto fValue = static_cast<float>(element.AsDouble());
    return bS5 ? DoubleToS5Real(fValue) : std::bit_cast<std::uint32_t>(fValue);
}

SWriteRequest EncodeText(const CS7Parser& address, const SReadMemory& memory, const Variant& value,
                         std::span<std::uint8_t> buffer)
{
    // A 30-character text for a STRING of count 20 is cut to 20 characters.
    std::size_t nChars = std::min<std::size_t>(value.Bstr().size(), address.Count());
    if (nChars > kMaxWriteBytes)
        return Refuse(OPC_QUALITY_CONFIG_ERROR, kErrorTooBig);
    SWriteRequest request;
    if (address.Type() == S7TypeS7String)
    {
        // Without a read the PLC's maximum length is unknown, and writing a
        // length byte alone would clear the PLC's text.
        if (memory.dwS7StringMax == 0)
            return Refuse(OPC_QUALITY_UNCERTAIN, kErrorNotRead);
        // The length byte lies in the item's second byte.
        if (address.Count() < 2)
            return Refuse(OPC_QUALITY_CONFIG_ERROR, kErrorNoData);
        // The count includes the two header bytes. With count 22, a PLC maximum of 20 and a
        // 30-character text, the steps give 22, then 20, then 20.
        nChars = std::min<std::size_t>(nChars, address.Count() - 2);
        nChars = std::min<std::size_t>(nChars, memory.dwS7StringMax);
        const std::string text = platform::Utf16ToCp1252(value.Bstr().substr(0, nChars));
        // The buffer holds the length byte followed by the characters. With 20 characters the
        // write covers 21 bytes, starting at the item's second byte.
        buffer[0] = static_cast<std::uint8_t>(nChars);
        std::memcpy(buffer.data() + 1, text.data(), nChars);
        // The maximum-length byte in the PLC is never written.
        request.dwStartByte = address.ByteNumber() + 1;
        request.dwLength = static_cast<std::uint32_t>(nChars) + 1;
        request.writtenText = text;
        return request;
    }
    const std::string text = platform::Utf16ToCp1252(value.Bstr().substr(0, nChars));
    // The write covers the whole item, so bytes after a short text go out as zeros from the
    // caller's buffer.
    std::memcpy(buffer.data(), text.data(), nChars);
    request.dwStartByte = address.ByteNumber();
    request.dwLength = address.ByteSize();
    if (address.Type() == S7TypeString)
        request.writtenText = text;
    return request;
}

SWriteRequest EncodeBit(const CS7Parser& address, S7ItemRuleSet eProtocolId, OpcQuality wQuality,
                        const SReadMemory& memory, const Variant& value, bool bSwap,
                        std::span<std::uint8_t> buffer)
{
    // A boolean written to an item that is not a bit is refused.
    if (!IsBitType(address.Type()))
        return Refuse(OPC_QUALITY_CONFIG_ERROR, kErrorType);
    // Fetch/write writes the whole container, which a good read must have filled.
    if (eProtocolId != S7RuleSetMPI && eProtocolId != S7RuleSetISOonTCP &&
        wQuality != OPC_QUALITY_GOOD)
        return Refuse(OPC_QUALITY_UNCERTAIN, kErrorNotRead);
    // Only this bit of the last-read container changes. For container 0x05, setting bit 1 gives
    // 0x07, and clearing bit 0 gives 0x04.
    const auto wMask = static_cast<std::uint16_t>(1u << address.Bit());
    std::uint16_t wContainer = memory.wBitContainer & static_cast<std::uint16_t>(~wMask);
    if (value.AsInt64() != 0)
        wContainer |= wMask;
    // Only a byte or word container can be written back.
    if (address.ByteSize() != 1 && address.ByteSize() != 2)
        return Refuse(OPC_QUALITY_CONFIG_ERROR, kErrorBitSize);
    StoreNumber(buffer.data(), wContainer, address.ByteSize(), bSwap);
    SWriteRequest request;
    request.dwStartByte = address.ByteNumber();
    request.dwLength = address.ByteSize();
    return request;
}

// An array of nElements elements of nElementBytes each, with these bounds,
// must lie inside the item.
bool ArrayFitsItem(const CS7Parser& address, std::int64_t lLower, std::int64_t lUpper,
                   std::uint32_t nElementBytes)
{
    // Bounds are item indexes. For count 10 with 2-byte elements in 20 bytes, bounds 3..9 need 20
    // bytes and fit, while upper bound 10 is refused.
    if (lLower < 0 || lUpper >= static_cast<std::int64_t>(address.Count()))
        return false;
    return (lUpper + 1) * nElementBytes <= address.ByteSize();
}
} // namespace

bool IsBigEndianFamily(PLCType ePLCType)
{
    // Only S7 and S5 swap. Every other PLC type keeps host order.
    return ePLCType == PLCTypeS7 || ePLCType == PLCTypeS5;
}

std::uint32_t DeliveredBytesOfItem(const CS7Parser& address)
{
    // Three timers are delivered as 12 bytes.
    return address.Type() == S7TypeTimer ? 4 * address.Count() : address.ByteSize();
}

void DecodeReadValue(const CS7Parser& address, PLCType ePLCType,
                     std::span<const std::uint8_t> itemData, Variant& value, SReadMemory& memory)
{
    const bool bSwap = IsBigEndianFamily(ePLCType);
    const S7ItemType eType = address.Type();
    switch (eType)
    {
    case S7TypeString:
        // Every item byte is taken, zero bytes included, because no terminator is looked for.
        SetText(value, AsChars(itemData.first(address.ByteSize())));
        return;
    case S7TypeS7String:
    {
        // An item of fewer than two bytes holds no length byte and no text.
        memory.dwS7StringMax = itemData[0];
        // The length is limited by the maximum byte, the actual-length byte and the item's room.
        // For ByteSize 22 with bytes 20 and 25, 20 characters are taken.
        const std::int64_t lLength =
            itemData.size() < 2 ? 0
                                : std::min<std::int64_t>({itemData[0], itemData[1],
                                                          std::int64_t{address.ByteSize()} - 2});
        SetText(value, AsChars(itemData.subspan(std::min<std::size_t>(2, itemData.size()),
                                                static_cast<std::size_t>(lLength))));
        return;
    }
    case S7TypeBit:
    case S7TypeBitOfWord:
        memory.wBitContainer =
            eType == S7TypeBit ? itemData[0] : SwapWord(LoadWord(itemData.data()), bSwap);
        // The container is kept so that EncodeBit can rewrite its neighbouring bits.
        value = Variant::FromBool(((memory.wBitContainer >> address.Bit()) & 1) != 0);
        return;
    default:
        break;
    }

    const bool bS5 = ePLCType == PLCTypeS5;
    CSafeArray* pArray = value.Array();
    if (pArray == nullptr)
    {
        // A scalar is decoded from the item's first delivered bytes.
        value = DecodeElement(eType, bSwap, bS5, itemData.data());
        return;
    }
    if (pArray->LowerBound() > pArray->UpperBound() || pArray->Count() != address.Count())
        return;
    const std::uint32_t nElementBytes = DeliveredElementBytes(eType);
    // Element i is read at i times the delivered element size, which is 4 for timers, and stored
    // at LowerBound plus i.
    for (std::uint32_t i = 0; i < address.Count(); ++i)
        pArray->PutElement(pArray->LowerBound() + i,
                           DecodeElement(eType, bSwap, bS5, itemData.data() + i * nElementBytes));
}

SWriteRequest CheckWriteValue(const CS7Parser& address, const Variant& value)
{
    // The flags are tested on the raw type, before arrays are looked at.
    if (value.Vt() & (platform::VT_BYREF | platform::VT_VECTOR))
        return Refuse(OPC_QUALITY_CONFIG_ERROR, kErrorByRef);
    if (value.IsArray())
    {
        const CSafeArray* pArray = value.Array();
        if (pArray == nullptr)
            return Refuse(OPC_QUALITY_CONFIG_ERROR, kErrorNoArray);
        if (pArray->LowerBound() > pArray->UpperBound())
            return Refuse(OPC_QUALITY_CONFIG_ERROR, kErrorBounds);
    }
    // An item of zero bytes is refused before any PLC or simulation step.
    if (address.ByteSize() == 0)
        return Refuse(OPC_QUALITY_CONFIG_ERROR, kErrorNoData);
    return {};
}

SWriteRequest EncodeWriteValue(const CS7Parser& address, PLCType ePLCType,
                               S7ItemRuleSet eProtocolId, OpcQuality wQuality,
                               const SReadMemory& memory, const Variant& value,
                               std::span<std::uint8_t> buffer)
{
    SWriteRequest request = CheckWriteValue(address, value);
    if (request.wRefusal != OPC_QUALITY_BAD)
        return request;
    const bool bSwap = IsBigEndianFamily(ePLCType);
    // Removing the array flag lets arrays and scalars share the dispatch on element type.
    const VARTYPE vt = value.Vt() & static_cast<VARTYPE>(~platform::VT_ARRAY);
    if (vt == platform::VT_BSTR)
    {
        // Only scalar texts and scalar booleans are accepted.
        if (value.IsArray())
            return Refuse(OPC_QUALITY_CONFIG_ERROR, kErrorBstrArray);
        return EncodeText(address, memory, value, buffer);
    }
    if (vt == platform::VT_BOOL)
    {
        if (value.IsArray())
            return Refuse(OPC_QUALITY_CONFIG_ERROR, kErrorType);
        return EncodeBit(address, eProtocolId, wQuality, memory, value, bSwap, buffer);
    }
    const std::uint32_t nElementBytes = NumberBytesOf(vt);
    if (nElementBytes == 0)
        return Refuse(OPC_QUALITY_CONFIG_ERROR, kErrorType);

    const bool bS5 = ePLCType == PLCTypeS5;
    const CSafeArray* pArray = value.Array();
    if (pArray == nullptr)
    {
        // The value's own size is stored, but the length is the item's. A VT_I2 written to a
        // 4-byte item sends its 2 bytes followed by 2 zero bytes.
        StoreNumber(buffer.data(), NumberBitsOf(value, bS5), nElementBytes, bSwap);
        request.dwStartByte = address.ByteNumber();
        request.dwLength = address.ByteSize();
        return request;
    }
    // Bounds 2..4 of VT_I2 give 6 bytes, starting 4 bytes after the item's first byte.
    const std::int64_t nBytes = (pArray->UpperBound() - pArray->LowerBound() + 1) * nElementBytes;
    if (nBytes > kMaxWriteBytes ||
        !ArrayFitsItem(address, pArray->LowerBound(), pArray->UpperBound(), nElementBytes))
        return Refuse(OPC_QUALITY_CONFIG_ERROR, kErrorTooBig);
    std::uint8_t* p = buffer.data();
    for (std::int64_t i = pArray->LowerBound(); i <= pArray->UpperBound(); ++i, p += nElementBytes)
    {
        Variant element;
        pArray->GetElement(i, element);
        StoreNumber(p, NumberBitsOf(element, bS5), nElementBytes, bSwap);
    }
    request.dwStartByte =
        address.ByteNumber() + static_cast<std::uint32_t>(pArray->LowerBound()) * nElementBytes;
    request.dwLength = static_cast<std::uint32_t>(nBytes);
    return request;
}

bool StoreSimulatedWrite(const CS7Parser& address, const Variant& written, Variant& value,
                         const char*& szError)
{
    const VARTYPE vtItem = address.GetVarType();
    const VARTYPE vtElement = vtItem & platform::VT_TYPEMASK;
    // The type error is the default, and only a failed fit replaces it.
    szError = kErrorType;
    const CSafeArray* pWritten = written.Array();
    CSafeArray* pItem = value.Array();
    if (pWritten == nullptr)
    {
        Variant converted;
        // A scalar value fits only a scalar item and must convert to the item's type.
        if (pItem != nullptr ||
            platform::VariantChangeType(converted, written, vtItem) != platform::S_OK)
            return false;
        value = std::move(converted);
        return true;
    }
    if (pItem == nullptr)
        return false;
    // The fit is measured with the item's element size, not the written value's.
    if (!ArrayFitsItem(address, pWritten->LowerBound(), pWritten->UpperBound(),
                       ByteSizeOfItem(address.Type(), 1)))
    {
        szError = kErrorTooBig;
        return false;
    }
    Variant elements;
    // The whole array is converted to the item's element type before any element is stored.
    if (platform::VariantChangeType(elements, written, vtElement | platform::VT_ARRAY) !=
        platform::S_OK)
        return false;
    for (std::int64_t i = pWritten->LowerBound(); i <= pWritten->UpperBound(); ++i)
    {
        Variant element;
        elements.Array()->GetElement(i, element);
        // Written index i goes to the item's lower bound plus i, so written bounds address the
        // item from its own start.
        pItem->PutElement(pItem->LowerBound() + i, element);
    }
    return true;
}

Variant MakeZeroSimulationValue(const CS7Parser& address)
{
    if (IsTextType(address.Type()))
    {
        const std::size_t nChars = std::min<std::size_t>(address.Count(), kMaxSimulationText);
        return Variant::FromBstr(std::u16string(nChars, u'x'));
    }
    Variant value = MakeEmptyVariant(address.GetVarType());
    // A non-text array is sized to the item's count, as the constructor does for real items.
    if (CSafeArray* pArray = value.Array())
        pArray->Redim(address.Count());
    return value;
}
} // namespace tagserver
