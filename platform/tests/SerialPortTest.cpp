/*
 * Tests CSerialPort against a pseudo-terminal whose terminal side plays the serial device, while
 * m_Pty reads and writes the far end. The cases cover mapping COM names through an ini's
 * [ComPorts] section or onto /dev/ttyS devices, opening only terminals and only one port per
 * terminal, and setting each adapter baud rate. They also cover passing all 256 byte values
 * unchanged, read timeouts, purging input and a hang-up of the far end. Before each fixture case a
 * fresh pty is opened, the port is opened on its terminal path and set to 19200, and the case
 * fails at once if any step returns nonzero.
 */
#include "platform/SerialPort.h"
#include "platform/PseudoTerminal.h"
#include "platform/SerialSpeed.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace
{
// A port opened on the terminal side of a fresh pseudo-terminal.
class SerialPortOnPty : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_Pty.Open(), 0);
        ASSERT_EQ(m_Port.Open(m_Pty.GetTerminalPath()), 0);
        ASSERT_EQ(m_Port.Configure(19200), 0);
    }

    // Collects count bytes from the far end in reads of at most 512. It gives up after 100 reads
    // or at a negative result, so bytes that never come show up as a shorter vector instead of a
    // hang.
    std::vector<std::uint8_t> ReadFar(std::size_t count)
    {
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < 100 && bytes.size() < count; ++i)
        {
            std::uint8_t chunk[512];
            // Asks only for what is still missing: with count 256 and 200 bytes held, it asks for
            // at most 56.
            const int n = m_Pty.Read(chunk, std::min(sizeof chunk, count - bytes.size()), 20);
            if (n < 0)
                break;
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        return bytes;
    }

    CPseudoTerminal m_Pty;
    CSerialPort m_Port;
};
} // namespace

TEST(ResolveComPort, MapsNamesThroughTheIniOrToTheClassicDevices)
{
    platform::test::CTestFolder folder("serialport");
    const auto ini = folder.Path() / "Server.ini";
    // The keys differ in case from the names looked up, and the lines end in CRLF. COM4 has an
    // empty value, and the cases expect it to fall back to /dev/ttyS3 like an unlisted COM name.
    std::ofstream(ini) << "[ComPorts]\r\ncom3=/dev/ttyUSB0\r\nMPI=/run/sim/COM9\r\nCOM4=\r\n";
    struct
    {
        const char* name;
        const char* path; // nullptr: not a port
    } cases[] = {
        {"COM3", "/dev/ttyUSB0"},
        {"Com3", "/dev/ttyUSB0"},
        {"MPI", "/run/sim/COM9"},
        {"COM1", "/dev/ttyS0"},
        {"com12", "/dev/ttyS11"},
        {"COM4", "/dev/ttyS3"},
        {"COM0", nullptr},
        {"COM", nullptr},
        {"COM1x", nullptr},
        {"LPT1", nullptr},
        {"", nullptr},
        {"../../etc/passwd", nullptr},
        {"/dev/sda", nullptr},
        {"COM99999999", nullptr},
    };
    for (const auto& c : cases)
    {
        const auto path = ResolveComPort(c.name, ini);
        if (c.path == nullptr)
            EXPECT_FALSE(path.has_value()) << c.name;
        else
            EXPECT_EQ(path.value_or("<none>"), c.path) << c.name;
    }
    // Without the ini file, COMn still maps to /dev/ttyS(n-1): COM2 becomes /dev/ttyS1.
    EXPECT_EQ(ResolveComPort("COM2", folder.Path() / "missing.ini").value_or(""), "/dev/ttyS1");
}

TEST(SerialPort, OpensOnlyTerminalsAndOnlyOnce)
{
    platform::test::CTestFolder folder("serialport");
    const auto file = folder.Path() / "plain";
    std::ofstream(file) << "x";
    CSerialPort port;
    // Open returns an errno value: a regular file is refused as no terminal and a missing path as
    // absent, and the port stays closed.
    EXPECT_EQ(port.Open(file.string()), ENOTTY);
    EXPECT_EQ(port.Open((folder.Path() / "absent").string()), ENOENT);
    EXPECT_FALSE(port.IsOpen());

    CPseudoTerminal pty;
    ASSERT_EQ(pty.Open(), 0);
    ASSERT_EQ(port.Open(pty.GetTerminalPath()), 0);
    CSerialPort second;
    // A second port on the same terminal is busy until the first one closes.
    EXPECT_EQ(second.Open(pty.GetTerminalPath()), EBUSY);
    port.Close();
    EXPECT_EQ(second.Open(pty.GetTerminalPath()), 0);
}

TEST(SerialPort, SetsEveryBaudRateOfTheAdapters)
{
    CPseudoTerminal pty;
    ASSERT_EQ(pty.Open(), 0);
    CSerialPort port;
    ASSERT_EQ(port.Open(pty.GetTerminalPath()), 0);
    const std::uint32_t rates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                   19200, 38400, 56000, 57600, 115200, 128000, 256000};
    for (const std::uint32_t rate : rates)
    {
        ASSERT_EQ(port.Configure(rate), 0) << rate;
        // A separate descriptor reads back what Configure left on the terminal itself, not what
        // the port remembers.
        const int fd = ::open(pty.GetTerminalPath().c_str(), O_RDONLY | O_NOCTTY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(GetFreeBaudrate(fd), rate);
        termios t{};
        ASSERT_EQ(::tcgetattr(fd, &t), 0);
        // A pseudo terminal keeps no parity enable bit.
        EXPECT_EQ(t.c_cflag & (CSIZE | PARODD | CSTOPB), CS8 | PARODD) << rate;
        // Raw input: no line editing, no echo and no signal characters.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        ::close(fd);
    }
}

TEST_F(SerialPortOnPty, PassesEveryByteUnchangedBothWays)
{
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(m_Port.SetTimeouts({0, 0, 0, 0, 1000}), 0);
    ASSERT_EQ(m_Port.Write(all.data(), all.size()), 0);
    EXPECT_EQ(ReadFar(256), all);

    // The far end writes all 256 bytes first, so the port's single Read finds them queued and must
    // return every one of them.
    ASSERT_EQ(m_Pty.Write(all.data(), all.size()), 0);
    ASSERT_EQ(m_Port.SetTimeouts({SComTimeouts::kMaxInterval, 0, 1000, 0, 0}), 0);
    std::vector<std::uint8_t> got(256);
    std::size_t n = 0;
    ASSERT_EQ(m_Port.Read(got.data(), got.size(), n), 0);
    EXPECT_EQ(n, 256u);
    EXPECT_EQ(got, all);
}

TEST_F(SerialPortOnPty, ReadsWaitAsTheTimeoutsSay)
{
    std::uint8_t byte = 0;
    // n starts nonzero, so its later check shows that Read sets it even when nothing arrives.
    std::size_t n = 7;

    // At once: nothing there, nothing waited for.
    ASSERT_EQ(m_Port.SetTimeouts({SComTimeouts::kMaxInterval, 0, 0, 0, 1000}), 0);
    EXPECT_EQ(m_Port.Read(&byte, 1, n), 0);
    EXPECT_EQ(n, 0u);

    // A one-byte read with a constant returns empty once the constant is up...
    ASSERT_EQ(m_Port.SetTimeouts({0, 0, 20, 0, 1000}), 0);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(m_Port.Read(&byte, 1, n), 0);
    EXPECT_EQ(n, 0u);
    // 15 rather than 20 leaves some slack below the constant given, while still showing that the
    // read waited.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(15));

    // ...and with the byte when it is there.
    const std::uint8_t stx = 0x02;
    ASSERT_EQ(m_Pty.Write(&stx, 1), 0);
    EXPECT_EQ(m_Port.Read(&byte, 1, n), 0);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(byte, 0x02);

    // A longer read that gets less within its total returns what came.
    const std::uint8_t two[] = {0x10, 0x03};
    ASSERT_EQ(m_Pty.Write(two, 2), 0);
    std::uint8_t three[3] = {};
    // Three bytes are asked for and two are sent, so the read ends at its total time with n at 2
    // instead of failing.
    EXPECT_EQ(m_Port.Read(three, 3, n), 0);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(three[1], 0x03);
}

TEST_F(SerialPortOnPty, PurgeDiscardsWaitingInput)
{
    const std::uint8_t junk[] = {1, 2, 3};
    ASSERT_EQ(m_Pty.Write(junk, 3), 0);
    ::usleep(5000); // the bytes reach the terminal side's queue
    // Purge has to drop the three queued bytes, so a read with a constant of 5 afterwards finds
    // nothing.
    EXPECT_EQ(m_Port.Purge(), 0);
    ASSERT_EQ(m_Port.SetTimeouts({0, 0, 5, 0, 0}), 0);
    std::uint8_t byte = 0;
    std::size_t n = 9;
    EXPECT_EQ(m_Port.Read(&byte, 1, n), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(m_Port.ClearError(), 0u); // a pseudo terminal counts no line errors
}

TEST_F(SerialPortOnPty, HangUpOfTheFarEndIsAReadError)
{
    m_Pty.Close();
    ASSERT_EQ(m_Port.SetTimeouts({0, 0, 20, 0, 0}), 0);
    std::uint8_t byte = 0;
    std::size_t n = 0;
    // With the far end closed, the read fails with EIO instead of returning empty after its
    // timeout.
    EXPECT_EQ(m_Port.Read(&byte, 1, n), EIO);
    EXPECT_EQ(n, 0u);
}
