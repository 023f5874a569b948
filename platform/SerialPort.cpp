/*
 * Maps COMn names to device paths and drives one serial device in raw mode, timing its reads and
 * writes with poll on a descriptor that stays non-blocking. Open locks the device and snapshots
 * its line error counters. Configure sets up the line, handing rates the speed table lacks to
 * SetFreeBaudrate. Read and Write derive their deadlines from the time-outs SetTimeouts stored.
 * ClearError compares the kernel's counters with m_uiCounts, which Open, each ClearError and Close
 * renew.
 */
#include "platform/SerialPort.h"

#include "platform/IniFile.h"
#include "platform/SerialSpeed.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace platform
{
namespace
{
struct SSpeed
{
    std::uint32_t baudrate;
    speed_t code;
};

// Only rates with a classic termios constant; SpeedCode searches it linearly, so a rate such as
// 250000 yields nullopt and goes to SetFreeBaudrate.
constexpr SSpeed kSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

std::optional<speed_t> SpeedCode(std::uint32_t baudrate)
{
    for (const SSpeed& s : kSpeeds)
    {
        if (s.baudrate == baudrate)
            return s.code;
    }
    return std::nullopt;
}

// The number n of "COMn" (1 or more), or 0 when the name is not of that form.
unsigned ComNumber(std::string_view comName)
{
    if (comName.size() < 4 || !EqualsNoCase(comName.substr(0, 3), "COM"))
        return 0;
    unsigned n = 0;
    for (const char c : comName.substr(3))
    {
        // Any non-digit rejects the name, and the n > 9999 check stops before a digit that could
        // overflow, so at most five digits pass: "COM99999" is 99999, but "COM100000" is 0, and
        // "COM0" is 0 too, which callers treat as no port.
        if (c < '0' || c > '9' || n > 9999)
            return 0;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return n;
}

// Unix98 pseudo-terminal slaves (majors 136 to 143). Their driver drops the
// parity bits, which the C library then reports as a refused setting.
bool IsPseudoTerminal(int fd)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

using SteadyClock = std::chrono::steady_clock;

// Milliseconds left until deadline, at least 0.
int MsLeft(SteadyClock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}
// poll on one descriptor: 1 ready, 0 time-out (or wakeFd readable first),
// -1 failure (errno). wakeFd -1 is none.
int PollFd(int fd, short events, int timeoutMs, int wakeFd = -1)
{
    pollfd p[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    for (;;)
    {
        const int r = ::poll(p, wakeFd >= 0 ? 2 : 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        // Something was ready but not fd, so only the wake descriptor fired; that counts as a
        // time-out.
        if (r > 0 && p[0].revents == 0)
            return 0;
        return r < 0 ? r : std::min(r, 1);
    }
}
} // namespace

int WriteAll(int fd, const std::uint8_t* pData, std::size_t size, std::uint64_t totalMs)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(totalMs);
    std::size_t written = 0;
    while (written < size)
    {
        const ssize_t n = ::write(fd, pData + written, size - written);
        if (n > 0)
        {
            written += static_cast<std::size_t>(n);
            continue;
        }
        // EAGAIN (buffer full), EINTR and a write of 0 bytes all fall through to a wait for room.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return errno;
        // totalMs 0 waits without limit; otherwise only the remaining time is used, e.g. 50 ms of
        // a 200 ms budget after 150 ms spent, and once it is gone a poll that finds no room ends
        // the write with ETIMEDOUT.
        const int ready = PollFd(fd, POLLOUT, totalMs == 0 ? -1 : MsLeft(deadline));
        if (ready < 0)
            return errno;
        if (ready == 0)
            return ETIMEDOUT;
    }
    return 0;
}

std::optional<std::string> ResolveComPort(std::string_view comName,
                                          const std::filesystem::path& iniFile)
{
    if (comName.empty())
        return std::nullopt;
    const std::string mapped =
        LoadIniCached(iniFile).GetString("ComPorts", comName, std::string_view{});
    if (!mapped.empty())
        return mapped;
    const unsigned n = ComNumber(comName);
    if (n == 0)
        return std::nullopt;
    // COM names count from 1 and device numbers from 0: "COM1" is /dev/ttyS0.
    return "/dev/ttyS" + std::to_string(n - 1);
}

bool IsStandardBaudrate(std::uint32_t baudrate)
{
    return SpeedCode(baudrate).has_value();
}

CSerialPort::~CSerialPort()
{
    Close();
}

int CSerialPort::Open(const std::string& devicePath)
{
    if (IsOpen())
        return EBUSY;
    // O_NONBLOCK stays set because Read and WriteAll rely on poll and EAGAIN rather than on
    // blocking calls; O_NOCTTY keeps the device from becoming the controlling terminal.
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    if (!::isatty(fd))
        error = ENOTTY;
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = errno == EWOULDBLOCK ? EBUSY : errno;
    if (error != 0)
    {
        ::close(fd);
        return error;
    }
    m_Fd = fd;
    m_DevicePath = devicePath;
    ClearError(); // the counters start from here
    return 0;
}

int CSerialPort::Configure(std::uint32_t baudrate)
{
    if (!IsOpen())
        return EBADF;
    termios settings{};
    if (::tcgetattr(m_Fd, &settings) != 0)
        return errno;
    ::cfmakeraw(&settings);
    // One stop bit and no hardware flow control; CS8 with PARENB and PARODD gives 8 data bits with
    // odd parity, CREAD enables the receiver and CLOCAL ignores the modem lines.
    settings.c_cflag &= ~(CSIZE | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | PARENB | PARODD | CREAD | CLOCAL;
    // Parity is checked; a byte with a parity error arrives as 0 and is
    // counted, so the protocol refuses its frame by the block check.
    settings.c_iflag &= ~(IGNPAR | PARMRK | IXON | IXOFF | IXANY);
    settings.c_iflag |= INPCK;
    // VMIN and VTIME 0 make read return at once with what is buffered, so all waiting is done by
    // poll in Read.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    const std::optional<speed_t> code = SpeedCode(baudrate);
    if (code)
    {
        ::cfsetispeed(&settings, *code);
        ::cfsetospeed(&settings, *code);
    }
    // For a free rate the settings still go through here, keeping the speed tcgetattr read;
    // SetFreeBaudrate runs afterwards so this call cannot replace that rate.
    if (::tcsetattr(m_Fd, TCSANOW, &settings) != 0 && !(errno == EINVAL && IsPseudoTerminal(m_Fd)))
        return errno;
    return code ? 0 : SetFreeBaudrate(m_Fd, baudrate);
}

int CSerialPort::SetTimeouts(const SComTimeouts& timeouts)
{
    if (!IsOpen())
        return EBADF;
    m_Timeouts = timeouts;
    return 0;
}

int CSerialPort::Read(std::uint8_t* pData, std::size_t size, std::size_t& nRead,
                      const CWakeEvent* pWake)
{
    nRead = 0;
    if (!IsOpen())
        return EBADF;
    const SComTimeouts& t = m_Timeouts;
    // The Windows "return at once" combination: every wait below becomes 0.
    const bool bAtOnce = t.readIntervalMs == SComTimeouts::kMaxInterval &&
                         t.readMultiplierMs == 0 && t.readConstantMs == 0;
    // E.g. multiplier 10, constant 50 and size 8 give 130 ms for the whole read; 0 means no total
    // limit.
    const std::uint64_t totalMs =
        static_cast<std::uint64_t>(t.readMultiplierMs) * size + t.readConstantMs;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(totalMs);
    const bool bInterval = t.readIntervalMs != 0 && t.readIntervalMs != SComTimeouts::kMaxInterval;
    while (nRead < size)
    {
        int waitMs = -1;
        if (bAtOnce)
            waitMs = 0;
        else if (totalMs != 0)
            waitMs = MsLeft(deadline);
        if (bInterval && nRead > 0)
        {
            // The gap limit applies only once a byte has come; it is capped at 2^30 ms to fit
            // poll's int, and the shorter of gap and remaining total wins, e.g. 40 ms left and a
            // 20 ms gap wait 20.
            const int interval =
                static_cast<int>(std::min<std::uint32_t>(t.readIntervalMs, 1u << 30));
            waitMs = waitMs < 0 ? interval : std::min(waitMs, interval);
        }
        // The wake descriptor is watched only before the first byte and only for a wait that can
        // last; once data came, the read ends by its own time-outs.
        const int wakeFd = pWake != nullptr && nRead == 0 && waitMs != 0 ? pWake->Fd() : -1;
        const int ready = PollFd(m_Fd, POLLIN, waitMs, wakeFd);
        if (ready < 0)
            return errno;
        if (ready == 0)
            return 0; // time-out (or woken): what came is the result
        const ssize_t n = ::read(m_Fd, pData + nRead, size - nRead);
        if (n > 0)
            nRead += static_cast<std::size_t>(n);
        else if (n == 0)
            return EIO; // readable but no data: the device hung up
        else if (errno != EAGAIN && errno != EINTR)
            return errno;
    }
    return 0;
}

int CSerialPort::Write(const std::uint8_t* pData, std::size_t size)
{
    if (!IsOpen())
        return EBADF;
    // E.g. multiplier 1 and constant 500 give a 1000-byte write 1500 ms; 0 and 0 pass 0, which
    // WriteAll takes as no limit.
    return WriteAll(m_Fd, pData, size,
                    static_cast<std::uint64_t>(m_Timeouts.writeMultiplierMs) * size +
                        m_Timeouts.writeConstantMs);
}

int CSerialPort::Purge()
{
    if (!IsOpen())
        return EBADF;
    return ::tcflush(m_Fd, TCIOFLUSH) == 0 ? 0 : errno;
}

std::uint32_t CSerialPort::ClearError()
{
    serial_icounter_struct counts{};
    if (!IsOpen() || ::ioctl(m_Fd, TIOCGICOUNT, &counts) != 0)
        return 0;
    const std::uint32_t now[5] = {
        static_cast<std::uint32_t>(counts.buf_overrun), static_cast<std::uint32_t>(counts.overrun),
        static_cast<std::uint32_t>(counts.parity), static_cast<std::uint32_t>(counts.frame),
        static_cast<std::uint32_t>(counts.brk)};
    constexpr std::uint32_t kBits[5] = {eComRxOver, eComOverrun, eComRxParity, eComFrame,
                                        eComBreak};
    std::uint32_t errors = 0;
    for (int i = 0; i < 5; ++i)
    {
        // Any change counts, not only growth, e.g. parity going from 3 to 5 sets eComRxParity;
        // eComTxFull has no counter here and is never reported.
        if (now[i] != m_uiCounts[i])
            errors |= kBits[i];
        m_uiCounts[i] = now[i];
    }
    return errors;
}

int CSerialPort::Close()
{
    if (!IsOpen())
        return 0;
    const int fd = m_Fd;
    // State is reset before close, so the object counts as closed even when close fails.
    m_Fd = -1;
    m_DevicePath.clear();
    std::fill(std::begin(m_uiCounts), std::end(m_uiCounts), 0u);
    return ::close(fd) == 0 ? 0 : errno;
}
} // namespace platform
