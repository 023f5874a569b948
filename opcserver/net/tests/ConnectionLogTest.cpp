/*
 * Tests the connection log CLog and the byte block CBuffer. The fixture points a log at a file in
 * a temporary folder, sets the time zone to UTC and installs a fake clock, so each time prefix
 * comes out the same on any machine. The tests read the file back and compare its exact text,
 * sizes and backup names.
 */
#include "opcserver/net/ConnectionLog.h"
#include "opcserver/net/TcpBuffer.h"

#include "platform/Clock.h"

#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::test::ReadFile;
using tagserver::CBuffer;
using tagserver::CLog;

namespace
{
// A connection log in a temporary folder, on a fake clock in UTC.
class ConnectionLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // The last three digits of this millisecond value, 042, are what appears after the comma
        // in each prefix.
        m_Clock = std::make_unique<platform::CFakeClock>(1'796'634'307'042); // Mon 2026-12-07
        platform::SetClock(m_Clock.get());
        m_Log.SetFileName((m_Dir / "PLC1 Read-Connection.txt").string());
        m_Log.SetEnabled(true);
    }
    void TearDown() override { platform::SetClock(nullptr); }
    std::string Text() const { return ReadFile(m_Log.GetFileName()); }

    platform::test::CTestFolder m_Folder{"connlog"};
    const fs::path m_Dir = m_Folder.Path();
    std::unique_ptr<platform::CFakeClock> m_Clock;
    CLog m_Log;
};
} // namespace

TEST(ConnectionLogTime, PrefixTimeHas24Characters)
{
    // The day is padded with a space, not a zero, so each text has the same 24 characters.
    const struct
    {
        int year, month, day, hour, minute, second;
        const char* text;
    } cases[] = {
        {2026, 12, 7, 9, 5, 7, "Mon Dec  7 09:05:07 2026"},
        {2024, 2, 29, 23, 59, 59, "Thu Feb 29 23:59:59 2024"},
        {2000, 1, 1, 0, 0, 0, "Sat Jan  1 00:00:00 2000"},
        {2027, 3, 14, 12, 0, 1, "Sun Mar 14 12:00:01 2027"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tagserver::FormatPrefixTime(c.year, c.month, c.day, c.hour, c.minute, c.second),
                  c.text);
}

TEST_F(ConnectionLogTest, LinesWithAndWithoutTimePrefix)
{
    // The count covers every character written, prefix included. The prefix is 33 characters ("[ "
    // 2, the time 24, ",042" 4, "]: " 3), and the rest adds 42, giving 75.
    EXPECT_EQ(m_Log.WriteFormatted("%s: Socket %d closed\n", "CTcpSocket::vCloseSocket", 7), 75);
    m_Log.SetTimePrefix(false);
    m_Log.WriteFormatted("plain %u\n", 5u);
    m_Log.SetEnabled(false);
    EXPECT_EQ(m_Log.WriteFormatted("lost\n"), 0);
    m_Log.Dump(reinterpret_cast<const std::uint8_t*>("x"), 1);
    EXPECT_EQ(Text(), "[ Mon Dec  7 09:05:07 2026,042]: CTcpSocket::vCloseSocket: Socket 7 closed\n"
                      "plain 5\n");
}

TEST_F(ConnectionLogTest, DumpLayout)
{
    std::uint8_t bytes[40];
    for (std::uint8_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 17);
    // With the prefix on, dump lines are indented by the prefix's 33 characters. Each line holds
    // up to 16 bytes, each written as two hex digits and a space. A count of 0 still writes a line
    // break, and exactly 16 bytes make one line with no empty line after it.
    const std::string pad(33, ' ');
    const struct
    {
        bool bPrefix;
        std::uint32_t nCount;
        std::string text;
    } cases[] = {
        {true, 0, "\n"},
        {true, 3, pad + "00 11 22 \n"},
        {true, 20,
         pad + "00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff \n" + pad + "10 21 32 43 \n"},
        {false, 17, "00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff \n10 \n"},
        {false, 16, "00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff \n"},
    };
    for (const auto& c : cases)
    {
        fs::remove(m_Log.GetFileName());
        m_Log.SetTimePrefix(c.bPrefix);
        m_Log.Dump(bytes, c.nCount);
        EXPECT_EQ(Text(), c.text) << c.nCount;
    }
}

TEST_F(ConnectionLogTest, MovesToBackupPastTheSizeLimit)
{
    const fs::path file = m_Log.GetFileName();
    const fs::path backup = m_Log.GetBackupFileName();
    EXPECT_EQ(backup, m_Dir / "PLC1 Read-Connection.bak");
    std::ofstream(backup) << "older backup";
    {
        std::ofstream(file) << "x";
    }
    m_Log.SetTimePrefix(false);
    // The file moves to the backup before a write only when it is already past the limit. At
    // exactly the limit, a\n is appended and the file reaches 1'400'002 bytes; only b\n moves that
    // file over the older backup and starts a new one.
    fs::resize_file(file, CLog::kDefaultSizeLimit); // at the limit: kept
    m_Log.WriteFormatted("a\n");
    EXPECT_EQ(ReadFile(backup), "older backup");
    EXPECT_EQ(fs::file_size(file), 1'400'002u);
    m_Log.WriteFormatted("b\n");
    EXPECT_EQ(fs::file_size(backup), 1'400'002u);
    EXPECT_EQ(Text(), "b\n");

    // With a limit of 3, the 2 bytes of b\n are not past it, so cd\n is appended. The 5 bytes that
    // result are past it, so e\n starts a new file.
    m_Log.SetSizeLimit(3);
    m_Log.WriteFormatted("cd\n");
    m_Log.WriteFormatted("e\n");
    EXPECT_EQ(ReadFile(backup), "b\ncd\n");
    EXPECT_EQ(Text(), "e\n");
}

TEST_F(ConnectionLogTest, FileNamesAndMissingFolder)
{
    const struct
    {
        std::string name;
        std::string backup;
    } cases[] = {
        {"LOG/PLC1 Read-Connection.txt", "LOG/PLC1 Read-Connection.bak"},
        {"LOG/noextension", "LOG/noextension.bak"},
        {"LOG.d/name", "LOG.d/name.bak"},
        {"LOG/" + std::string(300, 'n') + ".txt", "LOG/" + std::string(255, 'n') + ".bak"},
    };
    for (const auto& c : cases)
    {
        CLog log;
        log.SetFileName(c.name);
        // Names are cut to 259 characters. The 308-character name keeps "LOG/" and 255 letters, so
        // it loses its extension before .bak is appended. A dot in a folder name is not taken as
        // an extension.
        EXPECT_EQ(log.GetFileName().size(), std::min<std::size_t>(c.name.size(), 259));
        EXPECT_EQ(log.GetBackupFileName(), c.backup);
    }
    // A missing folder is not created, and the write returns 0.
    m_Log.SetFileName((m_Dir / "absent" / "x.txt").string());
    EXPECT_EQ(m_Log.WriteFormatted("lost\n"), 0);
    EXPECT_FALSE(fs::exists(m_Dir / "absent"));
}

TEST(TcpBuffer, WriteReadReserve)
{
    CBuffer buffer;
    const std::uint8_t bytes[] = {1, 2, 3, 4};
    std::uint8_t out[8] = {};
    EXPECT_EQ(buffer.Write(bytes, 0, 0), tagserver::BUFFER_E_PARAMETER);
    EXPECT_EQ(buffer.Write(nullptr, 0, 4), tagserver::BUFFER_E_PARAMETER);
    EXPECT_EQ(buffer.Reserve(0), tagserver::BUFFER_E_PARAMETER);
    EXPECT_EQ(buffer.Read(out, 0, 1), tagserver::BUFFER_E_PARAMETER); // empty block

    // Writing 4 bytes at offset 2 grows the block to 6. A later, smaller Reserve leaves the size
    // as it is.
    EXPECT_EQ(buffer.Write(bytes, 2, 4), 0);
    EXPECT_EQ(buffer.Size(), 6u);
    EXPECT_EQ(buffer.Write(bytes, 0, 2), 0); // inside: no growth
    EXPECT_EQ(buffer.Size(), 6u);
    EXPECT_EQ(buffer.Read(out, 0, 6), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6),
              (std::vector<std::uint8_t>{1, 2, 1, 2, 3, 4}));
    EXPECT_EQ(buffer.Read(out, 5, 2), tagserver::BUFFER_E_PARAMETER); // past the end
    EXPECT_EQ(buffer.Read(nullptr, 0, 2), tagserver::BUFFER_E_PARAMETER);
    EXPECT_EQ(buffer.Read(out, 0, 0), tagserver::BUFFER_E_PARAMETER);
    EXPECT_EQ(buffer.Reserve(100), 0);
    EXPECT_EQ(buffer.Size(), 100u);
    EXPECT_EQ(buffer.Reserve(10), 0);
    EXPECT_EQ(buffer.Size(), 100u);
    // The offset 0xFFFFFFFE plus 4 bytes passes the 32-bit range, and this is reported as no
    // memory.
    EXPECT_EQ(buffer.Write(bytes, 0xFFFFFFFE, 4), tagserver::BUFFER_E_NO_MEMORY);
}
