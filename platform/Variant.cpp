/*
 * Implements OLE-style variants: a Variant holds a type tag plus 64 raw bits (integers normalised
 * to their width, reals as a double bit pattern even for R4), a UTF-16 string, or an owned
 * CSafeArray. CSafeArray keeps scalar elements as the same raw bits, or strings in a separate
 * vector. VariantChangeType checks the type flags, converts arrays element by element and hands
 * scalars to ChangeScalar. ChangeScalar parses text through ParseNumber and range-checks integers
 * against IntegerRange, answering DISP_E_OVERFLOW or DISP_E_TYPEMISMATCH on failure.
 */
#include "platform/Variant.h"

#include "platform/IniFile.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace platform
{
namespace
{
bool IsSignedType(VARTYPE vt)
{
    return vt == VT_I1 || vt == VT_I2 || vt == VT_I4 || vt == VT_I8 || vt == VT_INT;
}

bool IsUnsignedType(VARTYPE vt)
{
    return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UI8 || vt == VT_UINT;
}

bool IsRealType(VARTYPE vt)
{
    return vt == VT_R4 || vt == VT_R8;
}

// Bounds are held in __int128, so a single pair covers both INT64_MIN and UINT64_MAX, and parsed
// values compare without sign tricks.
struct SRange
{
    __int128 min;
    __int128 max;
};

SRange IntegerRange(VARTYPE vt)
{
    switch (vt)
    {
    case VT_I1:
        return {INT8_MIN, INT8_MAX};
    case VT_I2:
        return {INT16_MIN, INT16_MAX};
    case VT_I4:
    case VT_INT:
        return {INT32_MIN, INT32_MAX};
    case VT_I8:
        return {INT64_MIN, INT64_MAX};
    case VT_UI1:
        return {0, UINT8_MAX};
    case VT_UI2:
        return {0, UINT16_MAX};
    case VT_UI4:
    case VT_UINT:
        return {0, UINT32_MAX};
    // Any type not listed, VT_UI8 among them, gets the full 64-bit unsigned range.
    default:
        return {0, UINT64_MAX};
    }
}

// Keeps an integer in the form its type stores it: narrowed and extended
// again, so that a stored I2 of -1 has all 64 bits set and a UI2 only 16.
std::uint64_t Normalise(VARTYPE vt, std::uint64_t bits)
{
    switch (vt)
    {
    case VT_I1:
        return static_cast<std::uint64_t>(std::int64_t{static_cast<std::int8_t>(bits)});
    case VT_I2:
    // VT_BOOL is stored like I2, so VARIANT_TRUE keeps all 64 bits set.
    case VT_BOOL:
        return static_cast<std::uint64_t>(std::int64_t{static_cast<std::int16_t>(bits)});
    case VT_I4:
    case VT_INT:
        return static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(bits)});
    case VT_UI1:
        return bits & 0xFF;
    case VT_UI2:
        return bits & 0xFFFF;
    case VT_UI4:
    case VT_UINT:
        return bits & 0xFFFFFFFF;
    // An R4 is held as a double; rounding it through float keeps only values a float can hold,
    // e.g. 0.1 is stored as 0.100000001490116...
    case VT_R4:
        return std::bit_cast<std::uint64_t>(
            static_cast<double>(static_cast<float>(std::bit_cast<double>(bits))));
    default:
        return bits;
    }
}

// Copies each char to one UTF-16 unit; the callers pass digits, signs, points and E from to_string
// or to_chars.
std::u16string Widen(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

// The text as plain ASCII without surrounding blanks; nullopt when it holds
// anything else, which no number can contain.
std::optional<std::string> NarrowTrimmed(const std::u16string& text)
{
    // Only spaces and tabs count as blanks to trim.
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == u' ' || text[b] == u'\t'))
        ++b;
    while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t'))
        --e;
    std::string out;
    for (std::size_t i = b; i < e; ++i)
    {
        // Any unit at or above 0x80 ends the conversion, so non-ASCII text is refused rather than
        // cut down to a char.
        if (text[i] >= 0x80)
            return std::nullopt;
        out += static_cast<char>(text[i]);
    }
    return out;
}

// A number written as text: an exact integer when it is one, else a real.
struct SParsedNumber
{
    bool isInteger = false;
    __int128 integer = 0;
    double real = 0;
};

HRESULT ParseNumber(const std::u16string& text, SParsedNumber& out)
{
    const auto narrow = NarrowTrimmed(text);
    if (!narrow || narrow->empty())
        return DISP_E_TYPEMISMATCH;
    std::string_view s = *narrow;
    bool negative = false;
    // One sign is taken; a second sign right after it, as in "+-5", is refused below.
    if (s.front() == '+' || s.front() == '-')
    {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.front() == '+' || s.front() == '-')
        return DISP_E_TYPEMISMATCH;
    // Digits alone are taken exactly while they fit any integer type; longer
    // ones are read as a real, which only a real destination can take.
    if (s.find_first_not_of("0123456789") == std::string_view::npos && s.size() <= 30)
    {
        __int128 value = 0;
        for (char c : s)
            value = value * 10 + (c - '0');
        out.isInteger = true;
        out.integer = negative ? -value : value;
        return S_OK;
    }
    // Only digits, point, exponent letters and signs may remain; this keeps out words such as inf
    // and nan, which from_chars would accept.
    if (s.find_first_not_of("0123456789.eE+-") != std::string_view::npos)
        return DISP_E_TYPEMISMATCH;
    double value = 0;
    const auto [end, ec] =
        std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // Too large an exponent, e.g. "1e400", is reported as an overflow rather than a mismatch.
    if (ec == std::errc::result_out_of_range)
        return DISP_E_OVERFLOW;
    // A partial parse is a mismatch: "1.2.3" reads 1.2 and stops before the end.
    if (ec != std::errc() || end != s.data() + s.size())
        return DISP_E_TYPEMISMATCH;
    out.real = negative ? -value : value;
    return S_OK;
}

HRESULT IntegerFromReal(VARTYPE vt, double value, std::uint64_t& bits)
{
    const SRange range = IntegerRange(vt);
    // Rounds half to even, as OLE does (the default rounding mode).
    const double rounded = std::nearbyint(value);
    // The upper test uses max + 1 because the 64-bit maxima are not exact doubles; for VT_UI1,
    // 255.4 rounds to 255 and is kept, 255.5 rounds to 256 and overflows. NaN fails every
    // comparison, hence its own test.
    if (std::isnan(rounded) || rounded < static_cast<double>(range.min) ||
        rounded >= static_cast<double>(range.max) + 1.0)
        return DISP_E_OVERFLOW;
    // Negative values go through int64, since casting a negative double straight to uint64 is
    // undefined; -1.0 gives all 64 bits set.
    bits = rounded < 0 ? static_cast<std::uint64_t>(static_cast<std::int64_t>(rounded))
                       : static_cast<std::uint64_t>(rounded);
    return S_OK;
}

HRESULT IntegerFromInteger(VARTYPE vt, __int128 value, std::uint64_t& bits)
{
    const SRange range = IntegerRange(vt);
    // The check runs in 128 bits: 300 for VT_UI1, or -1 for any unsigned type, gives
    // DISP_E_OVERFLOW.
    if (value < range.min || value > range.max)
        return DISP_E_OVERFLOW;
    // Truncating to 64 bits keeps the two's-complement pattern; Normalise later narrows it to the
    // type's width.
    bits = static_cast<std::uint64_t>(value);
    return S_OK;
}

HRESULT RealFromDouble(VARTYPE vt, double value, std::uint64_t& bits)
{
    // Infinity overflows for both real types; an R4 also overflows beyond the float maximum.
    if (std::isinf(value) ||
        (vt == VT_R4 && std::fabs(value) > double{std::numeric_limits<float>::max()}))
        return DISP_E_OVERFLOW;
    bits = std::bit_cast<std::uint64_t>(value);
    return S_OK;
}

// Prints with the given number of significant digits in the shorter of fixed or exponent form,
// with an upper-case E; e.g. 1e20 at precision 15 becomes "1E+20". A failed to_chars gives empty
// text.
std::u16string RealToText(double value, int precision)
{
    char buf[64];
    const auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
    std::string text(buf, ec == std::errc() ? end : buf);
    for (char& c : text)
        if (c == 'e')
            c = 'E';
    return Widen(text);
}

// One scalar to another scalar type; both types are scalar or VT_EMPTY.
HRESULT ChangeScalar(Variant& dest, const Variant& source, VARTYPE vt)
{
    const VARTYPE from = source.Vt();
    // Text destination: an empty source gives the empty string; unsigned sources print through
    // AsUInt64, so UI8 values above INT64_MAX stay positive, and VT_BOOL true prints as "-1".
    if (vt == VT_BSTR)
    {
        std::u16string text;
        if (from == VT_BSTR)
            text = source.Bstr();
        else if (IsRealType(from))
            text = RealToText(source.AsDouble(), from == VT_R4 ? 7 : 15);
        else if (IsUnsignedType(from))
            text = Widen(std::to_string(source.AsUInt64()));
        else if (from != VT_EMPTY)
            text = Widen(std::to_string(source.AsInt64()));
        dest = Variant::FromBstr(std::move(text));
        return S_OK;
    }

    std::uint64_t bits = 0;
    HRESULT hr = S_OK;
    // Text becomes true or false by those words, compared with EqualsNoCase, and otherwise by
    // number, where nonzero is true; e.g. " 0.0 " gives false and "2" gives true.
    if (vt == VT_BOOL)
    {
        bool value = false;
        if (from == VT_BSTR)
        {
            const auto narrow = NarrowTrimmed(source.Bstr());
            if (narrow && EqualsNoCase(*narrow, "true"))
                value = true;
            else if (!narrow || !EqualsNoCase(*narrow, "false"))
            {
                SParsedNumber number;
                if ((hr = ParseNumber(source.Bstr(), number)) != S_OK)
                    return hr;
                value = number.isInteger ? number.integer != 0 : number.real != 0;
            }
        }
        else if (IsRealType(from))
            value = source.AsDouble() != 0;
        else
            value = source.AsUInt64() != 0;
        dest = Variant::FromBool(value);
        return S_OK;
    }

    if (IsRealType(vt))
    {
        if (from == VT_BSTR)
        {
            SParsedNumber number;
            if ((hr = ParseNumber(source.Bstr(), number)) != S_OK)
                return hr;
            // An exact integer from text becomes a double here, so 2^53 + 1 rounds to the nearest
            // double instead of failing.
            hr = RealFromDouble(
                vt, number.isInteger ? static_cast<double>(number.integer) : number.real, bits);
        }
        else if (IsUnsignedType(from))
            hr = RealFromDouble(vt, static_cast<double>(source.AsUInt64()), bits);
        else if (IsRealType(from))
            hr = RealFromDouble(vt, source.AsDouble(), bits);
        else
            hr = RealFromDouble(vt, static_cast<double>(source.AsInt64()), bits);
        if (hr != S_OK)
            return hr;
        // RealFromDouble has already bounded an R4 value, so narrowing it to float for FromR4
        // cannot overflow.
        dest = vt == VT_R4 ? Variant::FromR4(static_cast<float>(std::bit_cast<double>(bits)))
                           : Variant::FromR8(std::bit_cast<double>(bits));
        return S_OK;
    }

    // Integer destination.
    if (from == VT_BSTR)
    {
        SParsedNumber number;
        if ((hr = ParseNumber(source.Bstr(), number)) != S_OK)
            return hr;
        // Text that is an exact integer is range-checked directly; text with a point or exponent
        // is rounded half to even, e.g. "2.5" to VT_I4 gives 2 and "3.5" gives 4.
        hr = number.isInteger ? IntegerFromInteger(vt, number.integer, bits)
                              : IntegerFromReal(vt, number.real, bits);
    }
    else if (IsRealType(from))
        hr = IntegerFromReal(vt, source.AsDouble(), bits);
    else if (from == VT_BOOL)
        bits = static_cast<std::uint64_t>(source.AsInt64()); // -1 wraps, as OLE casts it
    else if (IsUnsignedType(from))
        hr = IntegerFromInteger(vt, source.AsUInt64(), bits);
    else
        hr = IntegerFromInteger(vt, source.AsInt64(), bits);
    if (hr != S_OK)
        return hr;
    // Signed destinations go through MakeSigned, unsigned ones keep the low bits; both end in
    // Normalise, so VT_BOOL true into VT_UI1 stores 255.
    dest = IsSignedType(vt) ? Variant::MakeSigned(vt, static_cast<std::int64_t>(bits))
                            : Variant::MakeUnsigned(vt, bits);
    return S_OK;
}
} // namespace

// Scalars are the integer, real, bool and BSTR types; VT_EMPTY, VT_NULL and array types are not.
bool IsScalarType(VARTYPE vt)
{
    return IsSignedType(vt) || IsUnsignedType(vt) || IsRealType(vt) || vt == VT_BOOL ||
           vt == VT_BSTR;
}

// ---- CSafeArray ----

CSafeArray::CSafeArray(VARTYPE elementType, std::int32_t lowerBound, std::uint32_t count)
    : m_vtElement(elementType), m_lLowerBound(lowerBound)
{
    Redim(count);
}

std::uint32_t CSafeArray::Count() const
{
    // Only one of the two vectors is in use, chosen by the element type, so Count reads that one.
    return static_cast<std::uint32_t>(m_vtElement == VT_BSTR ? m_Strings.size() : m_Scalars.size());
}

void CSafeArray::Redim(std::uint32_t count)
{
    // Growing fills new slots with empty strings or with the element type's zero bits; shrinking
    // drops elements from the end.
    if (m_vtElement == VT_BSTR)
        m_Strings.resize(count);
    else
        m_Scalars.resize(count, Variant::Zero(m_vtElement).m_uBits);
}

bool CSafeArray::IndexOk(std::int64_t index) const
{
    return index >= m_lLowerBound && index <= UpperBound();
}

HRESULT CSafeArray::GetElement(std::int64_t index, Variant& value) const
{
    if (!IndexOk(index))
        return DISP_E_BADINDEX;
    const auto i = static_cast<std::size_t>(index - m_lLowerBound);
    if (m_vtElement == VT_BSTR)
        value = Variant::FromBstr(m_Strings[i]);
    else
    {
        // Resets value first, so no string or array from its previous content stays beside the raw
        // bits.
        value = Variant();
        value.m_vt = m_vtElement;
        value.m_uBits = m_Scalars[i];
    }
    return S_OK;
}

HRESULT CSafeArray::PutElement(std::int64_t index, const Variant& value)
{
    if (!IndexOk(index))
        return DISP_E_BADINDEX;
    // The element type must match exactly; VariantChangeType converts each element through
    // ChangeScalar before putting it.
    if (value.Vt() != m_vtElement)
        return DISP_E_TYPEMISMATCH;
    const auto i = static_cast<std::size_t>(index - m_lLowerBound);
    if (m_vtElement == VT_BSTR)
        m_Strings[i] = value.Bstr();
    else
        m_Scalars[i] = value.m_uBits;
    return S_OK;
}

bool CSafeArray::operator==(const CSafeArray& other) const
{
    // Both vectors are compared, though only one is in use for a given element type.
    return m_vtElement == other.m_vtElement && m_lLowerBound == other.m_lLowerBound &&
           m_Scalars == other.m_Scalars && m_Strings == other.m_Strings;
}

// ---- Variant ----

Variant::Variant(const Variant& other)
    : m_vt(other.m_vt), m_uBits(other.m_uBits), m_Bstr(other.m_Bstr),
      m_pArray(other.m_pArray ? std::make_unique<CSafeArray>(*other.m_pArray) : nullptr)
{
}

// Copies, then moves the copy in: the array is deep-copied, and this keeps its old content if the
// copy throws.
Variant& Variant::operator=(const Variant& other)
{
    if (this != &other)
    {
        Variant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Hands on the two's-complement bits; Normalise restores the sign for signed types.
Variant Variant::MakeSigned(VARTYPE vt, std::int64_t v)
{
    return MakeUnsigned(vt, static_cast<std::uint64_t>(v));
}

Variant Variant::MakeUnsigned(VARTYPE vt, std::uint64_t v)
{
    Variant result;
    result.m_vt = vt;
    result.m_uBits = Normalise(vt, v);
    return result;
}

Variant Variant::FromR4(float v)
{
    // An R4 is stored widened to double, so AsDouble and the array bits read it the way they read
    // an R8.
    return MakeUnsigned(VT_R4, std::bit_cast<std::uint64_t>(static_cast<double>(v)));
}

Variant Variant::FromR8(double v)
{
    return MakeUnsigned(VT_R8, std::bit_cast<std::uint64_t>(v));
}

Variant Variant::FromBool(bool v)
{
    return MakeSigned(VT_BOOL, v ? VARIANT_TRUE : VARIANT_FALSE);
}

Variant Variant::FromBstr(std::u16string text)
{
    Variant result;
    result.m_vt = VT_BSTR;
    result.m_Bstr = std::move(text);
    return result;
}

Variant Variant::FromArray(CSafeArray array)
{
    Variant result;
    // The type tag is VT_ARRAY combined with the element type, which VariantChangeType separates
    // again with VT_TYPEMASK.
    result.m_vt = static_cast<VARTYPE>(VT_ARRAY | array.ElementType());
    result.m_pArray = std::make_unique<CSafeArray>(std::move(array));
    return result;
}

Variant Variant::OfType(VARTYPE vt)
{
    Variant result;
    result.m_vt = vt;
    return result;
}

// A type that is not scalar gives an empty Variant.
Variant Variant::Zero(VARTYPE vt)
{
    if (!IsScalarType(vt))
        return Variant();
    // Zero bits are 0, 0.0, VARIANT_FALSE and, with no text, the empty BSTR.
    return MakeUnsigned(vt, 0);
}

std::int64_t Variant::AsInt64() const
{
    // Reads through Normalise again, so bits set directly, as GetElement does, come out sign- or
    // zero-extended.
    return static_cast<std::int64_t>(Normalise(m_vt, m_uBits));
}

std::uint64_t Variant::AsUInt64() const
{
    return Normalise(m_vt, m_uBits);
}

double Variant::AsDouble() const
{
    // Reals read the stored double; all other types fall through to AsInt64, so VT_BOOL true gives
    // -1.0.
    if (IsRealType(m_vt))
        return std::bit_cast<double>(m_uBits);
    if (IsUnsignedType(m_vt))
        return static_cast<double>(AsUInt64());
    return static_cast<double>(AsInt64());
}

bool Variant::operator==(const Variant& other) const
{
    // The string is compared for every type, before the part that depends on the tag.
    if (m_vt != other.m_vt || m_Bstr != other.m_Bstr)
        return false;
    // Arrays compare their contents, not their pointers; other types compare raw bits, so R8
    // values 0.0 and -0.0 are unequal.
    if (IsArray())
        return (m_pArray == nullptr) == (other.m_pArray == nullptr) &&
               (!m_pArray || *m_pArray == *other.m_pArray);
    return m_uBits == other.m_uBits;
}

HRESULT VariantChangeType(Variant& dest, const Variant& source, VARTYPE vt)
{
    const VARTYPE from = source.Vt();
    // By-reference and vector types are refused before any other check.
    if ((from | vt) & (VT_BYREF | VT_VECTOR))
        return DISP_E_BADVARTYPE;
    // An array converts only to an array, and a scalar only to a scalar.
    if ((from & VT_ARRAY) != (vt & VT_ARRAY))
        return DISP_E_TYPEMISMATCH;
    if (vt & VT_ARRAY)
    {
        const VARTYPE element = vt & VT_TYPEMASK;
        const CSafeArray* array = source.Array();
        if (!IsScalarType(element))
            return DISP_E_BADVARTYPE;
        if (array == nullptr)
            return E_INVALIDARG;
        CSafeArray converted(element, array->LowerBound(), array->Count());
        Variant item;
        // Converts each element in place in item, since ChangeScalar reads its source fully before
        // assigning dest; the first failure returns its error and leaves dest untouched.
        for (std::int64_t i = array->LowerBound(); i <= array->UpperBound(); ++i)
        {
            array->GetElement(i, item);
            const HRESULT hr = ChangeScalar(item, item, element);
            if (hr != S_OK)
                return hr;
            // Item now has the element type, so PutElement's type check passes.
            converted.PutElement(i, item);
        }
        dest = Variant::FromArray(std::move(converted));
        return S_OK;
    }
    // Any source converts to VT_EMPTY by being cleared.
    if (vt == VT_EMPTY)
    {
        dest = Variant();
        return S_OK;
    }
    // VT_NULL matches only VT_NULL.
    if (from == VT_NULL || vt == VT_NULL)
        return from == vt ? S_OK : DISP_E_TYPEMISMATCH;
    if (!IsScalarType(vt) || (from != VT_EMPTY && !IsScalarType(from)))
        return DISP_E_BADVARTYPE;
    // The same type is copied as it is, without ChangeScalar; the copy is skipped when dest and
    // source are one object.
    if (from == vt)
    {
        if (&dest != &source)
            dest = source;
        return S_OK;
    }
    return ChangeScalar(dest, source, vt);
}
} // namespace platform
