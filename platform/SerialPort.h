#pragma once
// Serial ports as the services know them: a port is named "COMn" and opened
// through the [ComPorts] section of the program's INI file (COM1=/dev/ttyUSB0);
// without an entry COMn is /dev/ttyS<n-1>. The port runs in raw mode, and its
// reads and writes are timed the way the Windows port time-outs time them, so
// that a protocol written against those time-outs behaves the same here.

#include "platform/WakeEvent.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform
{
// The device path of a port name: the [ComPorts] entry of iniFile for the name
// (names compared without regard to case), else /dev/ttyS<n-1> for "COMn".
// Any other name is not a port (nullopt), so a caller's text never picks an
// arbitrary file.
std::optional<std::string> ResolveComPort(std::string_view comName,
                                          const std::filesystem::path& iniFile);

// Time-outs of one port in the Windows sense, all in milliseconds. A read
// waits at most multiplier * bytes + constant in all (0 and 0: no total limit)
// and at most interval between two bytes once the first has come (0: no
// interval limit). Interval kMaxInterval with multiplier and constant 0 makes
// a read return at once with what is there. A write waits at most
// multiplier * bytes + constant (0 and 0: no limit).
struct SComTimeouts
{
    static constexpr std::uint32_t kMaxInterval = 0xFFFFFFFF;

    std::uint32_t readIntervalMs = 0;
    std::uint32_t readMultiplierMs = 0;
    std::uint32_t readConstantMs = 0;
    std::uint32_t writeMultiplierMs = 0;
    std::uint32_t writeConstantMs = 0;
};

// Line error bits as the services report them (the Windows CE_ values).
enum EComError : std::uint32_t
{
    eComRxOver = 0x0001,   // receive queue overflow
    eComOverrun = 0x0002,  // receive overrun
    eComRxParity = 0x0004, // parity error
    eComFrame = 0x0008,    // framing error
    eComBreak = 0x0010,    // break detected
    eComTxFull = 0x0100,   // transmit queue full
};

// Writes all bytes to a non-blocking descriptor within totalMs (0: no limit);
// 0, ETIMEDOUT or errno.
int WriteAll(int fd, const std::uint8_t* pData, std::size_t size, std::uint64_t totalMs);

// Whether the baud rate has a classic termios speed constant; the others are
// set as a free value (termios2).
bool IsStandardBaudrate(std::uint32_t baudrate);

// One open serial device. All calls answer 0 or an errno value.
class CSerialPort
{
public:
    CSerialPort() = default;
    ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens the device for reading and writing, exclusively: a second open of
    // the same device (by any program that locks serial ports) answers EBUSY.
    int Open(const std::string& devicePath);
    // Raw mode, the baud rate, 8 data bits, odd parity checked on input, one
    // stop bit, no flow control, modem lines ignored.
    int Configure(std::uint32_t baudrate);
    int SetTimeouts(const SComTimeouts& timeouts);
    const SComTimeouts& GetTimeouts() const { return m_Timeouts; }

    // Reads up to size bytes within the time-outs; nRead tells how many came
    // (0 on a time-out, which is no error). A hung-up device (a pseudo
    // terminal whose far end closed, an unplugged adapter) answers EIO.
    // A wake event set before the first byte ends the wait as a time-out.
    int Read(std::uint8_t* pData, std::size_t size, std::size_t& nRead,
             const CWakeEvent* pWake = nullptr);
    // Writes all bytes within the write time-outs (ETIMEDOUT when they run out).
    int Write(const std::uint8_t* pData, std::size_t size);
    // Discards what waits in both directions.
    int Purge();
    // The line errors counted since the previous call (EComError bits); 0 for
    // devices that count none.
    std::uint32_t ClearError();
    int Close();

    bool IsOpen() const { return m_Fd >= 0; }
    const std::string& GetDevicePath() const { return m_DevicePath; }

private:
    int m_Fd = -1;
    std::string m_DevicePath;
    SComTimeouts m_Timeouts;
    // Line error counters at the previous ClearError.
    std::uint32_t m_uiCounts[5] = {};
};
} // namespace platform
