#pragma once
// Standard output on a file for a console run (appending), and back on the
// console again.

#include <filesystem>

namespace platform
{
class CStdoutRedirect
{
public:
    CStdoutRedirect() = default;
    ~CStdoutRedirect() { Restore(); }
    CStdoutRedirect(const CStdoutRedirect&) = delete;
    CStdoutRedirect& operator=(const CStdoutRedirect&) = delete;

    // Appends standard output to file, unbuffered; false (errno set) when it cannot be opened.
    bool Open(const std::filesystem::path& file);
    void Restore();
    bool IsRedirected() const { return m_SavedFd >= 0; }

private:
    int m_SavedFd = -1;
};
} // namespace platform
