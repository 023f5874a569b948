#pragma once
// Test support: ELF images with notes, as our programs carry their version
// resource, small enough to mutate byte by byte.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace platform::test
{
inline void PutLittle(std::vector<std::uint8_t>& bytes, std::size_t nAt, std::uint64_t v, int nSize)
{
    for (int i = 0; i < nSize; ++i)
        bytes[nAt + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::vector<std::uint8_t> Note(const char* szOwner, std::uint32_t nType,
                                      const std::vector<std::uint8_t>& desc)
{
    const std::size_t nName = std::strlen(szOwner) + 1;
    std::vector<std::uint8_t> note(12 + (nName + 3) / 4 * 4 + (desc.size() + 3) / 4 * 4);
    PutLittle(note, 0, nName, 4);
    PutLittle(note, 4, desc.size(), 4);
    PutLittle(note, 8, nType, 4);
    std::memcpy(&note[12], szOwner, nName);
    std::copy(desc.begin(), desc.end(), note.begin() + 12 + (nName + 3) / 4 * 4);
    return note;
}

// A minimal little-endian ELF file: the header, the notes as one allocated
// note section, and a section table of a null entry and that section.
inline std::vector<std::uint8_t> MakeElf(bool b64, const std::vector<std::uint8_t>& notes)
{
    const std::size_t nHeader = b64 ? 64 : 52;
    const std::size_t nEntry = b64 ? 64 : 40;
    const std::size_t nTable = nHeader + (notes.size() + 7) / 8 * 8;
    std::vector<std::uint8_t> elf(nTable + 2 * nEntry);
    std::memcpy(elf.data(),
                "\x7f"
                "ELF",
                4);
    elf[4] = b64 ? 2 : 1;
    elf[5] = 1;
    elf[6] = 1;
    PutLittle(elf, b64 ? 0x28 : 0x20, nTable, b64 ? 8 : 4);
    PutLittle(elf, b64 ? 0x3A : 0x2E, nEntry, 2);
    PutLittle(elf, b64 ? 0x3C : 0x30, 2, 2);
    std::copy(notes.begin(), notes.end(), elf.begin() + nHeader);
    const std::size_t nNote = nTable + nEntry;
    PutLittle(elf, nNote + 4, 7, 4);           // SHT_NOTE
    PutLittle(elf, nNote + 8, 2, b64 ? 8 : 4); // SHF_ALLOC
    PutLittle(elf, nNote + (b64 ? 0x18 : 0x10), nHeader, b64 ? 8 : 4);
    PutLittle(elf, nNote + (b64 ? 0x20 : 0x14), notes.size(), b64 ? 8 : 4);
    return elf;
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}
} // namespace platform::test
