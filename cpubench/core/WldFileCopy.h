#pragma once
// A memory-card file as Cpubench read it once: a private copy in memory that
// the client library's download opens by a name of this process, so that a
// file saved over the user's name after Cpubench checked it cannot reach the
// CPU. The copy goes with the object.

#include <cstdint>
#include <span>
#include <string>

namespace cpubench
{
class CWldFileCopy
{
public:
    CWldFileCopy() = default;
    ~CWldFileCopy();
    CWldFileCopy(const CWldFileCopy&) = delete;
    CWldFileCopy& operator=(const CWldFileCopy&) = delete;

    // An empty copy, in place of an earlier one; false when none can be made.
    bool Create();
    // Bytes at the copy's end; false when there is no copy or it cannot grow.
    bool Append(std::span<const std::uint8_t> bytes);
    // The copy's name within this process; empty while there is none.
    std::string Path() const;

private:
    void Close();

    int m_Fd = -1;
};
} // namespace cpubench
