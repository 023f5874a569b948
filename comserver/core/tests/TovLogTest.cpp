/*
 * Tests the server's line log and the per-port byte trace by reading back the files they write
 * into a temporary server folder. The fixture sets TZ to UTC and pins a fake clock at a fixed
 * instant. It writes the settings file and points the log at it with SetLogPaths. Teardown points
 * the log at paths that do not exist and detaches the clock, so later tests neither write here nor
 * read a freed clock. The expected strings therefore depend on that fixed time and on the thread
 * and pointer fields the helpers format.
 */
#include "comserver/core/TovLog.h"

#include "platform/Clock.h"
#include "platform/LogWriter.h"

#include "platform/tests/LogFields.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using platform::test::PointerField;
using platform::test::ReadFile;
using platform::test::SplitLines;
using platform::test::ThreadField;

namespace
{
// Converts a UTC calendar time to Unix milliseconds. The fields are shifted because tm counts
// years from 1900 and months from 0, and timegm reads tm as UTC whatever TZ says.
std::int64_t UtcMs(int year, int month, int day, int hour, int minute, int second, int ms)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return static_cast<std::int64_t>(::timegm(&tm)) * 1000 + ms;
}

// A server folder with INI/TovcomSrv.ini and LOG/, on a fake clock in UTC.
class TovLogTest : public ::testing::Test
{
protected:
    // TZ is set to UTC before anything formats a time, so any local-time formatting of the stamps
    // agrees with the UTC instant handed to the fake clock. UseIni("") starts every test from an
    // empty settings file, that is, from the default switches.
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        m_Dir = m_Folder.Path();
        fs::create_directories(m_Dir / "INI");
        fs::create_directories(m_Dir / "LOG");
        SetClockAt(UtcMs(2026, 12, 14, 9, 5, 7, 42));
        UseIni("");
    }
    // Pointing the log at a missing file and folder keeps lines written after the test out of this
    // folder.
    void TearDown() override
    {
        SetLogPaths(m_Dir / "none.ini", m_Dir / "none");
        platform::SetClock(nullptr);
    }
    // The fixture owns the clock, so it outlives every log call of the test.
    void SetClockAt(std::int64_t unixMs)
    {
        m_Clock = std::make_unique<platform::CFakeClock>(unixMs);
        platform::SetClock(m_Clock.get());
    }
    // Writes the text as the whole settings file and then re-points the log at it. Only
    // SetLogPaths makes the switches follow the new text; a file changed later is not picked up.
    void UseIni(const std::string& text)
    {
        std::ofstream(m_Dir / "INI" / "TovcomSrv.ini") << text;
        SetLogPaths(m_Dir / "INI" / "TovcomSrv.ini", m_Dir / "LOG");
    }
    std::string Log1() const { return ReadFile(m_Dir / "LOG" / "NetLog1.txt"); }

    platform::test::CTestFolder m_Folder{"tovlog"};
    fs::path m_Dir;
    std::unique_ptr<platform::CFakeClock> m_Clock;
};
} // namespace

TEST_F(TovLogTest, LineFormatsOfEachLevel)
{
    UseIni("[General]\nLogTrace=1\nLogState=1\n");
    const int object = 0;
    LogMessage('L', "main::", "_tmain", nullptr, "========== Start Server ==========");
    LogMessage('E', "CTovMpiLine::", "Connect", &object, "result 0x%08X", 0xE0000016u);
    LogMessage('T', "CTovServer::", "ShowInterface", &object, "Entry");
    LogMessage('S', "CTovBone::", "SetState", &object, "%s -> %s, Reason: %s", "A", "B", "C");
    const std::uint8_t data[] = {0x10, 0x02, 0xff};
    LogMessageDump('E', "CTov3964R::", "Receive", &object, data, 3, "BCC error, %d bytes", 3);
    LogMessageDump('L', "main::", "x", nullptr, data, 2, "dump");

    const std::string stamp = "2026-12-14 09:05:07.042; ";
    const std::string head =
        stamp + "Thread=" + ThreadField() + "; this=" + PointerField(&object) + "; ";
    EXPECT_EQ(Log1(), "-L-; " + stamp + ThreadField() + "; ========== Start Server ==========\n" +
                          "-E-; " + head + "CTovMpiLine::Connect; result 0xE0000016\n" + "-T-; " +
                          head + "CTovServer::ShowInterface; Entry\n" + "-S-; " + head +
                          "CTovBone::SetState; A -> B, Reason: C\n" + "-E-; " + head +
                          "CTov3964R::Receive; BCC error, 3 bytes 10 02 ff \n" + "-L-; " + stamp +
                          ThreadField() + "; dump 10 02 \n");
}

TEST_F(TovLogTest, SwitchesGateTheLetters)
{
    const struct
    {
        const char* ini;
        const char* written; // letters of "TELSXIR" that reach the file
    } cases[] = {
        {"", "EL"},
        {"[General]\nLogTrace=1\n", "TEL"},
        {"[general]\nlogstate=7\nLogError=0\n", "LS"},
        {"[General]\nLogInfo=0\nLogError=0\n", ""},
        {"[General]\nLogTrace=1\nLogState=1\nLogError=1\nLogInfo=1\n", "TELS"},
        {"[Other]\nLogTrace=1\n", "EL"},
    };
    for (const auto& c : cases)
    {
        // Lines are appended, so the file is removed to keep each case's lines apart.
        fs::remove(m_Dir / "LOG" / "NetLog1.txt");
        UseIni(c.ini);
        for (const char letter : std::string("TELSXIR"))
            LogMessage(letter, "C::", "M", nullptr, "%c", letter);
        std::string written;
        for (const auto& line : SplitLines(Log1()))
            written += line[1];
        EXPECT_EQ(written, c.written) << c.ini;
    }
}

// The settings file that an installation puts in place keeps the quiet
// defaults: state lines fill many MB an hour and rotate the start lines away.
TEST_F(TovLogTest, InstalledSettingsWriteOnlyErrorsAndStartLines)
{
    // The shipped settings must give the same letters as an empty file.
    UseIni(ReadFile(INSTALLED_TOVCOMSRV_INI));
    for (const char letter : std::string("TELSXIR"))
        LogMessage(letter, "C::", "M", nullptr, "%c", letter);
    std::string written;
    for (const auto& line : SplitLines(Log1()))
        written += line[1];
    EXPECT_EQ(written, "EL");
}

// Off by default; on once LogExtendedErros=1 is set under [General].
TEST_F(TovLogTest, ExtendedErrorsSwitch)
{
    EXPECT_FALSE(IsLogExtendedErrors());
    UseIni("[General]\nLogExtendedErros=1\n");
    EXPECT_TRUE(IsLogExtendedErrors());
}

// An absent settings file gives the defaults, so only the E line is written. ReadLogSettings after
// the file appears does not turn LogTrace on, so the second T line is dropped too.
TEST_F(TovLogTest, MissingIniGivesDefaultsAndSwitchesAreReadOnce)
{
    SetLogPaths(m_Dir / "INI" / "absent.ini", m_Dir / "LOG");
    LogMessage('T', "C::", "M", nullptr, "t");
    LogMessage('E', "C::", "M", nullptr, "e");
    // A changed file does not change the switches of a running process.
    std::ofstream(m_Dir / "INI" / "absent.ini") << "[General]\nLogTrace=1\n";
    ReadLogSettings();
    LogMessage('T', "C::", "M", nullptr, "t");
    const auto lines = SplitLines(Log1());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 3), "-E-");
}

// The limit is 10,240,000 bytes (10000 × 1024). A file exactly at the limit is still appended to.
// The next write finds it past the limit, so it becomes NetLog2, replacing the older one, and the
// new line starts a fresh NetLog1.
TEST_F(TovLogTest, RotatesPast10000KB)
{
    const fs::path log1 = m_Dir / "LOG" / "NetLog1.txt";
    const fs::path log2 = m_Dir / "LOG" / "NetLog2.txt";
    std::ofstream(log2) << "older\n";
    {
        std::ofstream(log1) << "first\n";
    }
    // resize_file pads with zero bytes up to exactly the limit.
    fs::resize_file(log1, 10'240'000); // at the limit: not yet rotated
    LogMessage('E', "C::", "M", nullptr, "at the limit");
    EXPECT_EQ(ReadFile(log2), "older\n");
    EXPECT_GT(fs::file_size(log1), 10'240'000u);
    LogMessage('E', "C::", "M", nullptr, "past the limit");
    EXPECT_GT(fs::file_size(log2), 10'240'000u);
    const auto lines = SplitLines(Log1());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("past the limit"), std::string::npos);
}

// 500 characters are formatted in but only 399 are kept. The x's contain no "; ", so the last
// separator marks where the text starts.
TEST_F(TovLogTest, TextHoldsAtMost399Characters)
{
    const std::string text(500, 'x');
    LogMessage('L', "", "", nullptr, "%s", text.c_str());
    const std::string line = SplitLines(Log1()).at(0);
    EXPECT_EQ(line.substr(line.rfind("; ") + 2), std::string(399, 'x'));
}

// Without the LOG folder the line is dropped and the folder is not recreated.
TEST_F(TovLogTest, LogIsLostWithoutLogFolder)
{
    fs::remove_all(m_Dir / "LOG");
    LogMessage('E', "C::", "M", nullptr, "lost");
    EXPECT_FALSE(fs::exists(m_Dir / "LOG"));
}

// GetMsOfHour returns the milliseconds since the start of the current hour and stores them in its
// argument: 59 min 59.990 s gives 3,599,990. IsTimeElapsed(mark, n) is true when more than n ms
// have passed. Across the hour it still sees 30 ms: 20 + 3,600,000 − 3,599,990. GetElapsedMs
// returns the plain unsigned difference, which wraps.
TEST_F(TovLogTest, MillisecondOfHourTimers)
{
    SetClockAt(UtcMs(2026, 12, 14, 9, 59, 59, 990));
    std::uint32_t mark = 0;
    EXPECT_EQ(GetMsOfHour(mark), 3'599'990u);
    EXPECT_EQ(mark, 3'599'990u);
    EXPECT_FALSE(IsTimeElapsed(mark, 0));
    EXPECT_EQ(GetElapsedMs(mark), 0u);

    m_Clock->Advance(30); // 10:00:00.020: the hour has changed once
    std::uint32_t now = 0;
    EXPECT_EQ(GetMsOfHour(now), 20u);
    EXPECT_TRUE(IsTimeElapsed(mark, 29));
    EXPECT_FALSE(IsTimeElapsed(mark, 30));
    EXPECT_EQ(GetElapsedMs(mark), 20u - 3'599'990u); // no correction

    m_Clock->Advance(1000);
    EXPECT_TRUE(IsTimeElapsed(now, 999));
    EXPECT_FALSE(IsTimeElapsed(now, 1000));
    EXPECT_EQ(GetElapsedMs(now), 1000u);
}

// Six threads on the real clock write 300 lines each. Every one of the 1800 lines must start with
// its level marker and end with " end", so no line is split or merged with another.
TEST_F(TovLogTest, LinesFromManyThreadsStayWhole)
{
    platform::SetClock(nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back(
            [t]
            {
                for (int i = 0; i < 300; ++i)
                    LogMessage('E', "CTovLine::", "Run", nullptr, "thread %d line %d end", t, i);
            });
    for (auto& thread : threads)
        thread.join();
    const auto lines = SplitLines(Log1());
    ASSERT_EQ(lines.size(), 1800u);
    for (const auto& line : lines)
    {
        EXPECT_EQ(line.rfind("-E-; ", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - 4), " end") << line;
    }
}

class TovComLogTest : public TovLogTest
{
protected:
    fs::path TraceFile() const { return m_Dir / "LOG" / "Logfile COM1.txt"; }
};

// Open without a name leaves the trace closed, and SetFileName("") keeps the earlier name. A
// change of direction starts a new stamped line with its arrow, while more bytes in the same
// direction continue it. WriteLine(false, …) starts a new stamped line and WriteLine(true, …)
// continues the current one. Close writes a footer, and bytes written afterwards are dropped.
TEST_F(TovComLogTest, ByteTraceStartsALinePerDirection)
{
    CTovComLog trace;
    trace.Open(); // no name yet: stays closed
    EXPECT_FALSE(trace.IsOpen());
    trace.SetFileName(TraceFile().string());
    trace.SetFileName("");
    trace.Open();
    ASSERT_TRUE(trace.IsOpen());
    trace.WriteByte(CTovComLog::kSent, 0x02);
    m_Clock->Advance(5);
    trace.WriteByte(CTovComLog::kReceived, 0x10);
    trace.WriteByte(CTovComLog::kReceived, 0x41);
    trace.WriteByte(CTovComLog::kReceived, 0x42);
    trace.WriteLine(false, "timeout");
    trace.WriteLine(true, " raw");
    trace.Close();
    EXPECT_FALSE(trace.IsOpen());
    trace.WriteByte(CTovComLog::kSent, 0x03); // closed: nothing
    EXPECT_EQ(ReadFile(TraceFile()), "\n========== open Log at 09:05:07.042 ==========\n"
                                     "\n09:05:07.042: Snd-=>  02 "
                                     "\n09:05:07.047: Rcv<=-  10 41 42 "
                                     "\n09:05:07.047: timeout raw"
                                     "\n========== close Log at 09:05:07.047 ==========\n");
}

// A second Open while already open writes no second header. The destructor closes the trace with a
// footer, and a new trace on the same name appends rather than truncating.
TEST_F(TovComLogTest, ReopenAppendsAndDestructorCloses)
{
    {
        CTovComLog trace;
        trace.SetFileName(TraceFile().string());
        trace.Open();
        trace.Open(); // already open: no second header
        trace.WriteLine(true, "one");
    }
    CTovComLog trace;
    trace.SetFileName(TraceFile().string());
    trace.Open();
    trace.Close();
    EXPECT_EQ(ReadFile(TraceFile()), "\n========== open Log at 09:05:07.042 ==========\none"
                                     "\n========== close Log at 09:05:07.042 ==========\n"
                                     "\n========== open Log at 09:05:07.042 ==========\n"
                                     "\n========== close Log at 09:05:07.042 ==========\n");
}
