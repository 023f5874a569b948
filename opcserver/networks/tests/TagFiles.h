#pragma once
// Test support: INI tag files of a chosen size, for the tests and the
// benchmark of the tag-file readers.

#include <cstddef>
#include <cstdio>
#include <string>

namespace tagserver::test
{
// A [Variables] section whose entries, each with its NUL as the profile call
// lists them, take exactly nBytes (at least 300); nTags of them are tags.
inline std::string IniSectionOfBytes(std::size_t nBytes, std::size_t& nTags)
{
    std::string strText = "[Variables]\n";
    std::size_t nUsed = 0;
    nTags = 0;
    for (; nBytes - nUsed > 250; ++nTags, nUsed += 11)
    {
        char szEntry[16];
        std::snprintf(szEntry, sizeof szEntry, "T%05zu=MW0\n", nTags); // 10 bytes and a NUL
        strText += szEntry;
    }
    // The last entry takes the rest; what follows its access part is ignored.
    strText += "Pad=MW2;RO;" + std::string(nBytes - nUsed - 1 - 11, 'x') + "\n";
    ++nTags;
    return strText;
}

// A [Variables] section of nEntries read-only word tags "T<n>=DB20,W0;RO".
inline std::string IniSectionOfEntries(std::size_t nEntries)
{
    std::string strText = "[Variables]\r\n";
    for (std::size_t i = 0; i < nEntries; ++i)
        strText += "T" + std::to_string(i) + "=DB20,W0;RO\r\n";
    return strText;
}
} // namespace tagserver::test
