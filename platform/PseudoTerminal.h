#pragma once
// A pseudo-terminal pair: the far end of a serial port for the simulator and
// the tests. The program under test opens the terminal side by its path like
// any serial device; the owner of this object talks through the controlling
// side. The terminal side is held open here as well, so that the controlling
// side never reads a hang-up while the other program reopens its port.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform
{
class CPseudoTerminal
{
public:
    CPseudoTerminal() = default;
    ~CPseudoTerminal();
    CPseudoTerminal(const CPseudoTerminal&) = delete;
    CPseudoTerminal& operator=(const CPseudoTerminal&) = delete;

    // Creates the pair, both sides raw; 0 or errno.
    int Open();
    void Close();
    bool IsOpen() const { return m_MasterFd >= 0; }

    // The path of the terminal side, such as /dev/pts/3.
    const std::string& GetTerminalPath() const { return m_TerminalPath; }
    // The controlling side (non-blocking), for poll and read.
    int GetFd() const { return m_MasterFd; }

    // Writes all bytes; 0 or errno.
    int Write(const std::uint8_t* pData, std::size_t size);
    // Reads what arrives within timeoutMs (at least one byte when any comes,
    // at most size); the count, 0 on a time-out, -1 on failure.
    int Read(std::uint8_t* pData, std::size_t size, int timeoutMs);

private:
    int m_MasterFd = -1;
    int m_TerminalFd = -1;
    std::string m_TerminalPath;
};
} // namespace platform
