/*
 * Turns the text of a tag's test value into a simulation value, and holds one configured tag.
 * MakeSimulationValue takes the item's type and count from the parsed address. A text is cut to
 * the count and converted from code page 1252. A scalar reads the text before the first "|". An
 * array fills each of its Count elements from successive "|"-separated fields. The number readers
 * work like strtoul, strtol and a float parse, but on a string_view, so no closing NUL is needed
 * and no locale applies. CVariable keeps its own copy of the address and lowers that copy's rights
 * when the tag is not writable.
 */
#include "opcserver/datapoints/Variable.h"

#include "platform/Cp1252.h"

#include <charconv>
#include <cmath>
#include <limits>

using platform::Variant;
using platform::VARTYPE;

namespace tagserver
{
namespace
{
// Only space and tab are skipped, so a text starting with a newline reads as no number and gives
// 0.
std::string_view SkipLeadingBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

// The leading decimal integer as strtoul reads it: blanks, a sign, digits;
// a minus negates in unsigned arithmetic, too many digits saturate.
std::uint64_t LeadingUnsigned(std::string_view text)
{
    text = SkipLeadingBlanks(text);
    bool bNegative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
    {
        bNegative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::uint64_t uValue = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            break;
        const std::uint64_t uDigit = static_cast<std::uint64_t>(c - '0');
        // This checks whether uValue * 10 + uDigit would pass 2^64 - 1. When it would, the maximum
        // is returned at once, so later digits and the sign are dropped: an overflowing negative
        // text also gives the maximum.
        if (uValue > (std::numeric_limits<std::uint64_t>::max() - uDigit) / 10)
            return std::numeric_limits<std::uint64_t>::max();
        uValue = uValue * 10 + uDigit;
    }
    // The minus wraps modulo 2^64: "-1" gives 2^64 - 1. ElementValue passes that on unchanged for
    // unsigned types, and it makes a BOOL true.
    return bNegative ? 0 - uValue : uValue;
}

// The leading decimal integer as strtol reads it, saturating at the 64-bit range.
std::int64_t LeadingSigned(std::string_view text)
{
    text = SkipLeadingBlanks(text);
    const bool bNegative = !text.empty() && text.front() == '-';
    // Only a minus is stripped here; a plus is left for LeadingUnsigned to skip.
    const std::uint64_t uMagnitude = LeadingUnsigned(bNegative ? text.substr(1) : text);
    constexpr std::uint64_t uMax = std::numeric_limits<std::int64_t>::max();
    // The magnitude is compared with 2^63 - 1. "-9223372036854775808" has magnitude 2^63, takes
    // the first branch and gives exactly the minimum. Smaller magnitudes are at most the maximum,
    // so negating them cannot overflow.
    if (bNegative)
        return uMagnitude > uMax ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(uMagnitude);
    return uMagnitude > uMax ? std::numeric_limits<std::int64_t>::max()
                             : static_cast<std::int64_t>(uMagnitude);
}

// The leading decimal floating-point number; 0 when there is none.
float LeadingReal(std::string_view text)
{
    text = SkipLeadingBlanks(text);
    // std::from_chars rejects a leading plus, so it is removed here; the chars_format::general
    // format also reads no hex prefix.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double dValue = 0.0;
    const auto result =
        std::from_chars(text.data(), text.data() + text.size(), dValue, std::chars_format::general);
    // When there are no digits, or the number is out of double's range, ec is set and dValue keeps
    // its 0.0. A "nan" text is also read as 0.
    if (result.ec != std::errc() || std::isnan(dValue))
        return 0.0f;
    // Converting a double outside float's range is undefined, so 1e39 becomes +infinity and -1e39
    // becomes -infinity.
    if (std::fabs(dValue) > std::numeric_limits<float>::max())
        return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(dValue));
    return static_cast<float>(dValue);
}

// The signed types go through LeadingSigned, R4 through LeadingReal, and every other type,
// including unknown ones, through LeadingUnsigned.
Variant ElementValue(VARTYPE vt, std::string_view text)
{
    switch (vt)
    {
    case platform::VT_I1:
    case platform::VT_I2:
    case platform::VT_I4:
        return Variant::MakeSigned(vt, LeadingSigned(text));
    case platform::VT_R4:
        return Variant::FromR4(LeadingReal(text));
    case platform::VT_BOOL:
        // Any nonzero reading is true, including "-1", which wraps to a large number; "0" and text
        // without digits are false.
        return Variant::FromBool(LeadingUnsigned(text) > 0);
    default:
        return Variant::MakeUnsigned(vt, LeadingUnsigned(text));
    }
}
} // namespace

Variant MakeSimulationValue(const CS7Parser& source, std::string_view strText)
{
    const VARTYPE vt = source.GetVarType();
    if (vt == platform::VT_BSTR)
        return Variant::FromBstr(platform::Cp1252ToUtf16(strText.substr(0, source.Count())));
    if ((vt & platform::VT_ARRAY) == 0)
        return ElementValue(vt, strText.substr(0, strText.find('|')));

    const VARTYPE vtElement = vt & platform::VT_TYPEMASK;
    // The lower bound is 0 and there are Count elements, as MakeEmptyVariant builds an empty
    // array.
    platform::CSafeArray array(vtElement, 0, source.Count());
    for (std::uint32_t i = 0; i < source.Count(); ++i)
    {
        const std::size_t nEnd = strText.find('|');
        array.PutElement(i, ElementValue(vtElement, strText.substr(0, nEnd)));
        // After the last field, the rest becomes empty, so the remaining elements read empty text
        // and get 0. For "1|2" with Count 3 this gives 1, 2, 0. Fields beyond Count are ignored.
        strText = nEnd == std::string_view::npos ? std::string_view() : strText.substr(nEnd + 1);
    }
    return Variant::FromArray(std::move(array));
}

CVariable::CVariable(std::string_view strName, const CS7Parser& source, bool bWritable)
    : m_strName(strName.substr(0, VariableNameLength)), m_Source(source), m_bWritable(bWritable)
{
    // Lowering the copied address makes GetSource().GetAccessRights() agree with GetAccessRights()
    // for read-only tags.
    if (!m_bWritable)
        m_Source.SetAccessRights(S7AccessReadable);
}

std::uint32_t CVariable::GetAccessRights() const
{
    return m_bWritable ? S7AccessReadWritable : S7AccessReadable;
}

void CVariable::SetSimulationValue(std::string_view strText)
{
    // The quality turns good only when this is called, so a tag without a test value keeps quality
    // 0 and an empty value.
    m_SimulationValue = MakeSimulationValue(m_Source, strText);
    m_wSimulationQuality = SimulationQualityGood;
}
} // namespace tagserver
