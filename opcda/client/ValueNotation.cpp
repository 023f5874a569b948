/*
 * Converts OPC variants to and from terminal notation. FormatValue and PrintableText escape
 * control characters through AppendPrintable, and FormatScalar handles each scalar or array
 * element. ParseValue reads either one scalar or a bracketed list through ParseScalar, which
 * advances a shared position. An array's element type is chosen once all elements are read, and
 * every element is then converted to it.
 */
#include "opcda/client/ValueNotation.h"

#include "platform/Cp1252.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

namespace opcda::client
{
using platform::Variant;

namespace
{
// Appends the UTF-8 text with each control character (C0, DEL, and C1,
// which a terminal acts on as well) as \xNN; in quotes '"' and '\' escaped.
void AppendPrintable(std::string& out, std::string_view utf8, bool bQuoted)
{
    for (std::size_t i = 0; i < utf8.size(); ++i)
    {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // 0x100 marks a byte that is not a control by itself, and any code below 0x100 is escaped.
        // The bytes of other multibyte UTF-8 characters are copied one at a time.
        unsigned code = byte < 0x20 || byte == 0x7F ? byte : 0x100;
        // U+0080 to U+009F: 0xC2 and the code.
        if (byte == 0xC2 && i + 1 < utf8.size())
            if (const auto next = static_cast<unsigned char>(utf8[i + 1]);
                next >= 0x80 && next <= 0x9F)
            {
                // The two-byte C1 form becomes a single escape: C2 85 prints as \x85, and
                // ParseScalar turns \x85 back into U+0085.
                code = next;
                ++i;
            }
        if (code < 0x100)
        {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
            out += escaped;
            continue;
        }
        // Escaping the quote and backslash only inside quotes lets ParseScalar find the closing
        // quote when the text is read back.
        if (bQuoted && (byte == '"' || byte == '\\'))
            out += '\\';
        out += static_cast<char>(byte);
    }
}

template <class T> std::string Shortest(T value)
{
    char text[64];
    // to_chars with no format or precision gives the shortest text that reads back to the same
    // value. 64 characters hold any float or double.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string FormatScalar(const Variant& value)
{
    switch (value.Vt())
    {
    case platform::VT_EMPTY:
        return {};
    case platform::VT_BOOL:
        return value.Bool() != 0 ? "1" : "0";
    case platform::VT_R4:
        // Narrowing to float first makes a VT_R4 of 0.1 print as 0.1, not as the longer double
        // digits of that float.
        return Shortest(static_cast<float>(value.AsDouble()));
    case platform::VT_R8:
        return Shortest(value.AsDouble());
    case platform::VT_BSTR:
    {
        // A STRING's zero padding and other controls stay visible and harmless.
        std::string text = "\"";
        AppendPrintable(text, platform::Utf16ToUtf8(value.Bstr()), true);
        return text + '"';
    }
    case platform::VT_UI1:
    case platform::VT_UI2:
    case platform::VT_UI4:
    case platform::VT_UI8:
    case platform::VT_UINT:
        return std::to_string(value.AsUInt64());
    default:
        // Every other type, including the signed integers, goes through AsInt64.
        return std::to_string(value.AsInt64());
    }
}

// One scalar at text[pos], advancing pos to the character after it.
std::optional<Variant> ParseScalar(std::string_view text, std::size_t& pos)
{
    if (pos < text.size() && text[pos] == '"')
    {
        std::string utf8;
        for (++pos; pos < text.size(); ++pos)
        {
            if (text[pos] == '"')
            {
                ++pos;
                return Variant::FromBstr(platform::Utf8ToUtf16(utf8));
            }
            if (text[pos] == '\\')
            {
                // A backslash as the last character leaves the string unclosed, so the parse
                // fails.
                if (++pos == text.size())
                    break;
                if (text[pos] == 'x')
                {
                    // \xNN: the character of code NN (two hex digits).
                    unsigned code = 0;
                    const char* digits = text.data() + pos + 1;
                    // end stops two characters past the x, so \x4142 reads only 41 and leaves 42
                    // as text. \x4" has one digit and fails.
                    const char* end = text.data() + std::min(text.size(), pos + 3);
                    const auto result = std::from_chars(digits, end, code, 16);
                    if (result.ec != std::errc() || result.ptr != digits + 2)
                        return std::nullopt;
                    // NN is taken as one UTF-16 code unit, so \xE9 becomes U+00E9, two UTF-8
                    // bytes. This undoes the C1 escaping done on output.
                    utf8 += platform::Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(code)));
                    pos += 2;
                    continue;
                }
            }
            utf8 += text[pos];
        }
        return std::nullopt; // no closing quote
    }
    const char* begin = text.data() + pos;
    const char* end = text.data() + text.size();
    std::int64_t integer = 0;
    auto result = std::from_chars(begin, end, integer);
    // An integer counts only when followed by the end, ',' or ']'. For 5.0 the parse stops at '.',
    // so the real path takes it.
    if (result.ec == std::errc() && (result.ptr == end || *result.ptr == ',' || *result.ptr == ']'))
    {
        pos += static_cast<std::size_t>(result.ptr - begin);
        return Variant::FromI8(integer);
    }
    std::uint64_t unsignedInteger = 0;
    // This path is reached by integers beyond int64, such as 18446744073709551615, which the
    // signed parse rejects as out of range.
    result = std::from_chars(begin, end, unsignedInteger);
    if (result.ec == std::errc() && (result.ptr == end || *result.ptr == ',' || *result.ptr == ']'))
    {
        pos += static_cast<std::size_t>(result.ptr - begin);
        return Variant::FromUI8(unsignedInteger);
    }
    double real = 0;
    result = std::from_chars(begin, end, real);
    // No terminator check happens here; ParseValue rejects anything left over after the real.
    if (result.ec != std::errc())
        return std::nullopt;
    pos += static_cast<std::size_t>(result.ptr - begin);
    return Variant::FromR8(real);
}
} // namespace

std::string FormatValue(const Variant& value)
{
    const platform::CSafeArray* array = value.Array();
    if (array == nullptr)
        return FormatScalar(value);
    std::string text = "[";
    Variant element;
    // Walks the array's own bounds, so a lower bound other than 0 is formatted too.
    for (std::int64_t i = array->LowerBound(); i <= array->UpperBound(); ++i)
    {
        array->GetElement(i, element);
        if (i > array->LowerBound())
            text += ',';
        text += FormatScalar(element);
    }
    return text + ']';
}

std::string PrintableText(std::string_view utf8)
{
    std::string text;
    AppendPrintable(text, utf8, false);
    return text;
}

std::optional<Variant> ParseValue(std::string_view text)
{
    std::size_t pos = 0;
    if (text.empty() || text[0] != '[')
    {
        auto value = ParseScalar(text, pos);
        // The scalar must use the whole text, and empty text already fails in ParseScalar.
        if (!value || pos != text.size())
            return std::nullopt;
        return value;
    }
    std::vector<Variant> elements;
    pos = 1;
    // [] is an empty array, and its type stays I8.
    if (text.size() > 1 && text[1] == ']')
        pos = 2;
    else
        while (true)
        {
            auto element = ParseScalar(text, pos);
            // An element that runs to the end, as in [1, has no closing bracket.
            if (!element || pos >= text.size())
                return std::nullopt;
            elements.push_back(std::move(*element));
            if (text[pos++] == ']')
                break;
            // Any separator but ',' fails. After ',' another element must follow, so [1,] fails
            // because ']' starts no scalar.
            if (text[pos - 1] != ',')
                return std::nullopt;
        }
    if (pos != text.size())
        return std::nullopt;
    // The element type is BSTR once any element is text, else R8 once any is real, else I8. For
    // example, [4,5.0,6] gives an R8 array of 4, 5 and 6.
    platform::VARTYPE vt = platform::VT_I8;
    for (const Variant& element : elements)
        if (element.Vt() == platform::VT_BSTR ||
            (element.Vt() == platform::VT_R8 && vt != platform::VT_BSTR))
            vt = element.Vt();
    platform::CSafeArray array(vt, 0, static_cast<std::uint32_t>(elements.size()));
    for (std::size_t i = 0; i < elements.size(); ++i)
    {
        Variant converted;
        // One element that VariantChangeType refuses fails the whole value.
        if (platform::VariantChangeType(converted, elements[i], vt) != platform::S_OK)
            return std::nullopt;
        array.PutElement(static_cast<std::int64_t>(i), converted);
    }
    return Variant::FromArray(std::move(array));
}

std::optional<Variant> ParseValueFor(std::string_view text, platform::VARTYPE datatype)
{
    // For a text item, unquoted input is taken raw, so 190 stays the text 190. Quoted input still
    // goes through ParseValue and its escapes.
    if (datatype == platform::VT_BSTR && !text.starts_with('"'))
        return Variant::FromBstr(platform::Utf8ToUtf16(std::string(text)));
    return ParseValue(text);
}
} // namespace opcda::client
