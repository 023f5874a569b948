#pragma once
// A memory-card file as Cpubench read it once: a private copy in memory that
// the client library's download opens by a name of this process, so that a
// file saved over the user's name after Cpubench checked it cannot reach the
// CPU. The copy goes with the object.

#include <cstdio>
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

    // The rest of the open file from where it stands, replacing an earlier
    // copy; false when the copy could not be made.
    bool Take(std::FILE* pSource);
    // The copy's name within this process; empty while there is none.
    std::string Path() const;

private:
    void Close();

    int m_fd = -1;
};
} // namespace cpubench
