#include "platform/Variant.h"

#include <cstddef>
#include <cstdint>

// Client text written to an item: converted to every type an item can have;
// a number that converts must convert back to the same type.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace platform;
    std::u16string text;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    const Variant source = Variant::FromBstr(text);
    for (VARTYPE vt : {VT_I1, VT_I2, VT_I4, VT_I8, VT_UI1, VT_UI2, VT_UI4, VT_UI8, VT_R4, VT_R8,
                       VT_BOOL, VT_BSTR})
    {
        Variant value;
        if (VariantChangeType(value, source, vt) != S_OK)
            continue;
        if (value.Vt() != vt)
            __builtin_trap();
        Variant asText, back;
        if (VariantChangeType(asText, value, VT_BSTR) != S_OK ||
            VariantChangeType(back, asText, vt) != S_OK)
            __builtin_trap();
        if (vt != VT_R4 && vt != VT_R8 && !(back == value))
            __builtin_trap();
    }
    return 0;
}
