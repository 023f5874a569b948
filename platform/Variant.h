#pragma once
// OLE's VARIANT, BSTR and one-dimensional SAFEARRAY as value types. The VT
// codes keep their OLE numbers, because OPC clients and the tag server's
// conversions speak in them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform
{
using VARTYPE = std::uint16_t;
using HRESULT = std::int32_t;
using VARIANT_BOOL = std::int16_t;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE
{
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VECTOR = 0x1000,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);

// True for the scalar types that a Variant and an array element can hold.
bool IsScalarType(VARTYPE vt);

class Variant;

// A one-dimensional SAFEARRAY: element type, lower bound and elements.
// Indexes are absolute (from LowerBound to UpperBound), as OLE's are.
class CSafeArray
{
public:
    // elementType must be a scalar type other than VT_EMPTY.
    CSafeArray(VARTYPE elementType, std::int32_t lowerBound, std::uint32_t count);

    VARTYPE ElementType() const { return m_vtElement; }
    std::int32_t LowerBound() const { return m_lLowerBound; }
    // LowerBound - 1 for an empty array, as OLE reports it.
    std::int64_t UpperBound() const { return std::int64_t{m_lLowerBound} + Count() - 1; }
    std::uint32_t Count() const;

    // Changes the number of elements; new elements are zero or empty text.
    void Redim(std::uint32_t count);

    HRESULT GetElement(std::int64_t index, Variant& value) const;
    // The value must have the element type (DISP_E_TYPEMISMATCH otherwise).
    HRESULT PutElement(std::int64_t index, const Variant& value);

    bool operator==(const CSafeArray& other) const;

private:
    bool IndexOk(std::int64_t index) const;

    VARTYPE m_vtElement;
    std::int32_t m_lLowerBound;
    std::vector<std::uint64_t> m_Scalars; // numbers and booleans, as Variant stores them
    std::vector<std::u16string> m_Strings;
};

class Variant
{
public:
    Variant() = default;
    Variant(const Variant& other);
    Variant(Variant&& other) noexcept = default;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept = default;
    ~Variant() = default;

    static Variant FromI1(std::int8_t v) { return MakeSigned(VT_I1, v); }
    static Variant FromI2(std::int16_t v) { return MakeSigned(VT_I2, v); }
    static Variant FromI4(std::int32_t v) { return MakeSigned(VT_I4, v); }
    static Variant FromI8(std::int64_t v) { return MakeSigned(VT_I8, v); }
    static Variant FromInt(std::int32_t v) { return MakeSigned(VT_INT, v); }
    static Variant FromUI1(std::uint8_t v) { return MakeUnsigned(VT_UI1, v); }
    static Variant FromUI2(std::uint16_t v) { return MakeUnsigned(VT_UI2, v); }
    static Variant FromUI4(std::uint32_t v) { return MakeUnsigned(VT_UI4, v); }
    static Variant FromUI8(std::uint64_t v) { return MakeUnsigned(VT_UI8, v); }
    static Variant FromUInt(std::uint32_t v) { return MakeUnsigned(VT_UINT, v); }
    static Variant FromR4(float v);
    static Variant FromR8(double v);
    static Variant FromBool(bool v);
    static Variant FromBstr(std::u16string text);
    static Variant FromArray(CSafeArray array);
    // An integer or boolean of type vt, cut to that type's width.
    static Variant MakeSigned(VARTYPE vt, std::int64_t v);
    static Variant MakeUnsigned(VARTYPE vt, std::uint64_t v);
    // A Variant that carries only its type: the flag combinations that this
    // system refuses (VT_BYREF, VT_VECTOR) or VT_ARRAY without an array.
    static Variant OfType(VARTYPE vt);
    // Zero of a scalar type (empty text for VT_BSTR, VT_EMPTY for others).
    static Variant Zero(VARTYPE vt);

    VARTYPE Vt() const { return m_vt; }
    bool IsArray() const { return (m_vt & VT_ARRAY) != 0; }
    void Clear() { *this = Variant(); }

    // The number as its own type holds it (booleans as VARIANT_TRUE/FALSE).
    std::int64_t AsInt64() const;
    std::uint64_t AsUInt64() const;
    double AsDouble() const;
    VARIANT_BOOL Bool() const { return static_cast<VARIANT_BOOL>(AsInt64()); }
    const std::u16string& Bstr() const { return m_Bstr; }
    std::u16string& Bstr() { return m_Bstr; }
    // nullptr unless VT_ARRAY is set and an array is held.
    const CSafeArray* Array() const { return m_pArray.get(); }
    CSafeArray* Array() { return m_pArray.get(); }

    // Same type and same value; reals compare bit for bit.
    bool operator==(const Variant& other) const;

private:
    friend class CSafeArray;

    VARTYPE m_vt = VT_EMPTY;
    // Signed numbers and booleans as two's complement, reals as double bits.
    std::uint64_t m_uBits = 0;
    std::u16string m_Bstr;
    std::unique_ptr<CSafeArray> m_pArray;
};

// OLE's VariantChangeType for the types above: numbers to numbers with range
// checks (DISP_E_OVERFLOW) and rounding half to even, numbers to and from
// text in the C locale, booleans as -1/0. Arrays are converted element by
// element and keep their bounds. dest may be the same object as source.
HRESULT VariantChangeType(Variant& dest, const Variant& source, VARTYPE vt);
} // namespace platform
