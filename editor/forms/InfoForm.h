#pragma once
// The contents of frmInfo, the editor's about box: the product name, the
// maker's address and contact lines. The contact values are the
// installation's own (registry stand-in, HKLM "Software\ROZIZUDOVARE\About");
// a value that is not set leaves its line empty.

#include <array>
#include <string>

namespace editor
{
struct SInfoContents
{
    std::string szTitle;
    std::string szOk;
    // Company, street, postal code and town, country.
    std::array<std::string, 4> address;
    // The fixed captions "Telefon", "Telefax", "email", "Web" and their values.
    std::array<std::string, 4> captions;
    std::array<std::string, 4> values;
};

inline constexpr const char* kAboutRegistryKey = "Software\\ROZIZUDOVARE\\About";

SInfoContents InfoContents();
} // namespace editor
