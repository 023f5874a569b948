#include "tagparse/Validation.h"

#include <gtest/gtest.h>

#include <string>

using namespace tagparse;

namespace
{
constexpr std::int32_t MPI = 0, ISO = 1, H1 = 2, RW = 3, KVZ = 4;
constexpr std::int32_t S7 = 1, S5 = 2, IEC = 3;
} // namespace

TEST(CheckSource, OrderOfChecksAndTables)
{
    const struct
    {
        const char* pszSource;
        std::int32_t nNetworkKind;
        std::int32_t nPlcType;
        ESourceCheck eExpected;
    } cases[] = {
        // An empty text is reported before anything else is looked at.
        {"", 9, 1, SourceEmpty},
        {nullptr, MPI, S7, SourceEmpty},
        {"", MPI, 4, SourceEmpty},
        // The PLC type before the network kind; both only by their range.
        {"MW10", 9, 4, SourceNotAllowed},
        {"E3", 9, 4, SourceNotAllowed},
        {"MW10", MPI, 4, SourceNotAllowed},
        {"MW10", MPI, -1, SourceNotAllowed},
        {"MW10", 5, S7, SourceNotAllowed},
        {"MW10", -1, S7, SourceNotAllowed},
        {"E3", 5, S7, SourceNotAllowed},
        // The editor's start-up probe, and every kind with a plain address.
        {"MB10", MPI, S7, SourceValid},
        {"MB10", ISO, 0, SourceValid},
        {"MB10", H1, S5, SourceValid},
        {"MB10", RW, IEC, SourceValid},
        {"MB10", KVZ, S7, SourceValid},
        {"E3", MPI, S7, SourceInvalid},
        {" ", MPI, S7, SourceInvalid},
        // Byte limit: 65534 for MPI, ISO on TCP and H1, 4096 for Read/Write and KVZ.
        {"MW0,2049", MPI, S7, SourceValid},
        {"MW0,2049", ISO, S7, SourceValid},
        {"MW0,2049", H1, S7, SourceValid},
        {"MW0,2049", RW, S7, SourceInvalid},
        {"MW0,2049", KVZ, S7, SourceInvalid},
        {"MW0,32768", H1, S7, SourceInvalid},
        // Rule sets: MPI and ISO on TCP have no system flags, H1 and KVZ no network rule.
        {"SB0", MPI, S5, SourceInvalid},
        {"SB0", ISO, S5, SourceInvalid},
        {"SB0", H1, S5, SourceValid},
        {"SB0", RW, S5, SourceValid},
        {"SB0", KVZ, S5, SourceValid},
        {"DB1,X10.15", RW, S7, SourceValid},
        {"DB1,X10.15", MPI, S7, SourceInvalid},
        {"DB1,X10.15", ISO, S7, SourceInvalid},
        // Read/Write needs even data block bytes of an S7 and has no S5 data block bytes.
        {"DB1,W3", RW, S7, SourceInvalid},
        {"DB1,W3", RW, 0, SourceInvalid},
        {"DB1,W3", RW, S5, SourceValid},
        {"DB1,W3", KVZ, S7, SourceValid},
        {"DB10,B5", RW, S5, SourceInvalid},
        // PLC types: 0 and 1 are S7, 2 S5, 3 the IEC 1131 family.
        {"SB0", H1, 0, SourceInvalid},
        {"SB0", H1, S7, SourceInvalid},
        {"SB0", H1, IEC, SourceInvalid},
        {"T3", MPI, 0, SourceValid},
        {"T3", MPI, IEC, SourceInvalid},
        {"DX1,W0", H1, S5, SourceValid},
        {"DX1,W0", H1, S7, SourceInvalid},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.pszSource ? c.pszSource : "(null)") + " kind " +
                     std::to_string(c.nNetworkKind) + " type " + std::to_string(c.nPlcType));
        EXPECT_EQ(CheckSource(c.pszSource, c.nNetworkKind, c.nPlcType), c.eExpected);
    }
}

TEST(CheckName, LengthBeforeCharacters)
{
    const std::string sz32(32, 'a');
    const std::string sz33(33, 'a');
    const std::string sz33Slash = std::string(31, 'a') + "/b";
    const std::string sz32Slash = std::string(31, 'a') + "/";
    const struct
    {
        const char* pszName;
        ENameCheck eExpected;
    } cases[] = {
        {nullptr, NameEmpty},
        {"", NameEmpty},
        {"a", NameValid},
        {sz32.c_str(), NameValid},
        {sz33.c_str(), NameTooLong},
        {sz33Slash.c_str(), NameTooLong},
        {sz32Slash.c_str(), NameHasRefusedCharacter},
        {"/", NameHasRefusedCharacter},
        {"Station/Tag", NameHasRefusedCharacter},
        // Control characters would break the line of a tag or project file.
        {"Line\n2", NameHasRefusedCharacter},
        {"Line\r", NameHasRefusedCharacter},
        {"Bell\x07", NameHasRefusedCharacter},
        {"\tTab", NameHasRefusedCharacter},
        {"Del\x7F", NameHasRefusedCharacter},
        // What the tag server loads passes: blanks, '\\', "..", Windows-1252.
        {" ", NameValid},
        {"Motor 1\\Drehzahl.Ist", NameValid},
        {"Line..2", NameValid},
        {"..", NameValid},
        {"Euro\x80", NameValid},
        {"Stra\xDF"
         "e",
         NameValid},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName ? c.pszName : "(null)");
        EXPECT_EQ(CheckName(c.pszName), c.eExpected);
    }
}
