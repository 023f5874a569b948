/*
 * Drives CLogWriter through its setters and compares the exact bytes it leaves in its two files
 * and on an echo stream. The fixture pins the time zone and installs a fake clock, so every stamp
 * is the same text and whole files can be compared as strings. It points the writer at Log1.txt,
 * which rotates into Log2.txt, inside a per-test folder. Tests switch letters on, write lines,
 * then read the files back with ReadFile and SplitLines.
 */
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

using namespace platform;
namespace fs = std::filesystem;
using platform::test::ReadFile;
using platform::test::SplitLines;

namespace
{
// A layout that shows class, method and object, so tests see which layout ran.
void LayoutWithMethod(std::string& line, const SLogFields& f)
{
    // Writes the level letter and time fields that the default layout also writes, so lines from
    // the two layouts differ only after the thread field.
    AppendLogStamp(line, f.cLevel, f.time);
    // The thread id is padded to five digits like ThreadField, and the class prefix and method are
    // joined with no separator, as in CBus::IsNodeName.
    AppendFormat(line, "%05d; %s%s; this=%p: ", static_cast<int>(f.threadId), f.szClass, f.szMethod,
                 f.pThis);
    line.append(f.text);
}

class LogWriterTest : public ::testing::Test
{
protected:
    // Setting TZ to UTC and calling tzset makes local-time formatting agree with timegm, so the
    // stamp reads 05:06:07 on any host.
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        m_Dir = m_Folder.Path();
        // tm_year counts from 1900 and tm_mon from zero, and the 89 ms added to the second count
        // appear as .089 in every stamp.
        std::tm tm{};
        tm.tm_year = 2026 - 1900;
        tm.tm_mon = 2;
        tm.tm_mday = 4;
        tm.tm_hour = 5;
        tm.tm_min = 6;
        tm.tm_sec = 7;
        m_Clock =
            std::make_unique<CFakeClock>(static_cast<std::int64_t>(::timegm(&tm)) * 1000 + 89);
        SetClock(m_Clock.get());
        m_Log.SetFiles(File1(), File2());
    }
    // The writer is closed first, then the clock is reset, because m_Clock frees the fake clock
    // when the fixture is destroyed.
    void TearDown() override
    {
        m_Log.Close();
        SetClock(nullptr);
    }
    fs::path File1() const { return m_Dir / "Log1.txt"; }
    fs::path File2() const { return m_Dir / "Log2.txt"; }

    // Declared first, so it is destroyed last, after the writer.
    platform::test::CTestFolder m_Folder{"logwriter"};
    fs::path m_Dir;
    std::unique_ptr<CFakeClock> m_Clock;
    CLogWriter m_Log;
};
} // namespace

// Letter 'L' keeps the default layout and 'T' gets LayoutWithMethod, and the configured line end
// follows each line, dump lines included.
TEST_F(LogWriterTest, LayoutPerLetterLineEndAndDump)
{
    m_Log.SetLevel('L', true);
    m_Log.SetLevel('T', true);
    m_Log.SetLayout('T', &LayoutWithMethod);
    m_Log.SetLineEnd("\r\n");
    // The default layout leaves out class, method and object, so CBus::Start never appears in the
    // first line.
    m_Log.WriteLine('L', "CBus::", "Start", nullptr, "Started %d networks", 3);
    m_Log.WriteLine('T', "CBus::", "IsNodeName", nullptr, "Entry, Nodename=%s", "PLC1");
    const std::uint8_t data[] = {0x02, 0xAB, 0x10};
    const std::string tid = test::ThreadField();
    // Write takes a va_list, so a variadic lambda builds one, as a caller with its own variadic
    // signature would.
    auto writeDump = [&](const char* fmt, ...)
    {
        va_list args;
        va_start(args, fmt);
        // The bytes follow the formatted text, each as two lowercase hex digits and a space,
        // giving "Frame out 02 ab 10 " with a trailing space.
        m_Log.Write('L', "", "", nullptr, data, sizeof data, fmt, args);
        va_end(args);
    };
    writeDump("Frame %s", "out");

    // The null object is spelled by the C library's %p, so the expected text is built the same
    // way.
    const std::string object = test::PointerField(nullptr);
    EXPECT_EQ(ReadFile(File1()),
              "-L-; 2026-03-04 05:06:07.089; " + tid + "; Started 3 networks\r\n" +
                  "-T-; 2026-03-04 05:06:07.089; " + tid + "; CBus::IsNodeName; this=" + object +
                  ": Entry, Nodename=PLC1\r\n" + "-L-; 2026-03-04 05:06:07.089; " + tid +
                  "; Frame out 02 ab 10 \r\n");
}

// Each case uses a fresh writer and removes the file first. The file then exists only if the line
// was written, so the check covers the write as well as IsLevelEnabled.
TEST_F(LogWriterTest, GatingPerLetter)
{
    // Letters match exactly: enabling X does not enable x, and a letter outside T, E, L and S can
    // still be switched on.
    const struct
    {
        const char* enabled; // letters switched on
        char letter;
        bool written;
    } cases[] = {
        {"", 'L', false},    {"L", 'L', true},     {"TEL", 'E', true}, {"TEL", 'S', false},
        {"TELS", 'S', true}, {"TELS", 'X', false}, {"X", 'X', true},   {"LX", 'x', false},
    };
    for (const auto& c : cases)
    {
        CLogWriter log;
        const fs::path file = m_Dir / "gate.txt";
        fs::remove(file);
        log.SetFiles(file, m_Dir / "gate2.txt");
        for (const char* p = c.enabled; *p; ++p)
            log.SetLevel(*p, true);
        EXPECT_EQ(log.IsLevelEnabled(c.letter), c.written) << c.enabled << " " << c.letter;
        log.WriteLine(c.letter, "", "", nullptr, "text");
        log.Close();
        EXPECT_EQ(fs::exists(file), c.written) << c.enabled << " " << c.letter;
    }
}

// The cases show that rotation happens before a write when file 1 is already longer than the size,
// not when it only reaches it.
TEST_F(LogWriterTest, RotationPastTheSize)
{
    // Each line is "-L-; 2026-03-04 05:06:07.089; <tid>; <n>\n"; the cases give
    // the rotation size and how many lines end up in file 1 and file 2 after
    // five lines, starting with an older file 2 present.
    const std::string line0 = "-L-; 2026-03-04 05:06:07.089; 00000; 0\n";
    // n is the length of one line. The template holds a five-digit thread id, and any longer id
    // adds its extra digits: an id of 1234567 adds 2.
    const std::uint64_t n = line0.size() + (std::to_string(CurrentThreadId()).size() > 5
                                                ? std::to_string(CurrentThreadId()).size() - 5
                                                : 0);
    const struct
    {
        std::uint64_t rotationBytes;
        std::size_t lines1;
        std::size_t lines2;
    } cases[] = {
        {0, 1, 1},       // rotated before every line: file 2 holds the line before the last
        {n - 1, 1, 1},   // one line is already past the size
        {n, 1, 2},       // one line reaches the size, two are past it
        {2 * n, 2, 3},   // three lines are past it
        {100 * n, 5, 0}, // never rotated: the old file 2 stays
    };
    m_Log.SetLevel('L', true);
    for (const auto& c : cases)
    {
        // Closing before the files are reset gives each case no file 1 and a one-line file 2.
        m_Log.Close();
        fs::remove(File1());
        // This older file 2 shows whether any rotation replaced it.
        std::ofstream(File2()) << "old\n";
        m_Log.SetRotationBytes(c.rotationBytes);
        for (int i = 0; i < 5; ++i)
            m_Log.WriteLine('L', "", "", nullptr, "%d", i);
        m_Log.Close();
        const auto lines1 = SplitLines(ReadFile(File1()));
        const auto lines2 = SplitLines(ReadFile(File2()));
        SCOPED_TRACE(c.rotationBytes);
        ASSERT_EQ(lines1.size(), c.lines1);
        EXPECT_EQ(lines1.back().back(), '4');
        if (c.lines2 == 0)
        {
            EXPECT_EQ(lines2, std::vector<std::string>{"old"});
        }
        else
        {
            ASSERT_EQ(lines2.size(), c.lines2);
            EXPECT_EQ(lines2.back().back(), static_cast<char>('4' - c.lines1));
        }
    }
}

// The limit cuts only the formatted text: stamp and thread fields stay, and shorter text is
// untouched.
TEST_F(LogWriterTest, TextIsCutAtTheLimit)
{
    m_Log.SetLevel('E', true);
    const std::string longText(1000, 'a');
    // Each limit writes one long and one short line, six lines in all; lines[3], the short line at
    // limit 400, is not checked.
    for (const std::size_t limit : {399u, 400u, 5u})
    {
        m_Log.SetTextLimit(limit);
        m_Log.WriteLine('E', "", "", nullptr, "%s", longText.c_str());
        m_Log.WriteLine('E', "", "", nullptr, "short");
    }
    const auto lines = SplitLines(ReadFile(File1()));
    ASSERT_EQ(lines.size(), 6u);
    // The text begins after the last "; ", which the default layout writes after the thread field.
    const auto text = [](const std::string& line) { return line.substr(line.rfind("; ") + 2); };
    EXPECT_EQ(text(lines[0]), std::string(399, 'a'));
    EXPECT_EQ(text(lines[1]), "short");
    EXPECT_EQ(text(lines[2]), std::string(400, 'a'));
    EXPECT_EQ(text(lines[4]), "aaaaa");
    EXPECT_EQ(text(lines[5]), "short");
}

// The file stays text: a message's line feed becomes the line end, every
// other control character a visible escape, in the file and on the console.
TEST_F(LogWriterTest, ControlCharactersAreWrittenAsEscapes)
{
    const struct
    {
        std::string message;
        std::string written;
    } cases[] = {
        {"plain text", "plain text"},
        {"OPC-Server terminated\n\n", "OPC-Server terminated\r\n\r\n"},
        {"red \x1B[31mtext\x1B[0m", "red \\x1B[31mtext\\x1B[0m"},
        {"a\tb\rc\x7F\x01\x1F", "a\\x09b\\x0Dc\\x7F\\x01\\x1F"},
        {"\x80\x9F\xE4 \xC3\xA4 \\x41", "\x80\x9F\xE4 \xC3\xA4 \\x41"},
    };
    // A temporary file stands in for the console, so the echoed bytes can be read back.
    std::FILE* console = std::tmpfile();
    ASSERT_NE(console, nullptr);
    m_Log.SetLineEnd("\r\n");
    m_Log.SetLevel('E', true);
    // Only letter 'E' is echoed, and each echoed line starts with the given name and a colon.
    m_Log.SetEcho(console, 'E', "tagserver");
    const std::string stamp = "-E-; 2026-03-04 05:06:07.089; " + test::ThreadField() + "; ";
    std::string file;
    std::string echo;
    for (const auto& c : cases)
    {
        m_Log.WriteLine('E', "", "", nullptr, "%s", c.message.c_str());
        file += stamp + c.written + "\r\n";
        std::string shown = c.written;
        // The echo ends lines with a bare line feed: each \r\n in the expected text loses its \r,
        // and the search resumes at the remaining \n, which cannot match again.
        for (std::size_t at = 0; (at = shown.find("\r\n", at)) != std::string::npos;)
            shown.erase(at, 1);
        echo += "tagserver: " + shown + "\n";
    }
    // A NUL within the text ends neither the line nor the text.
    m_Log.WriteLine('E', "", "", nullptr, "N%c2", '\0');
    file += stamp + "N\\x002\r\n";
    echo += "tagserver: N\\x002\n";
    // The echo is switched off before the stream is read and closed.
    m_Log.SetEcho(nullptr, 'E', "");
    EXPECT_EQ(ReadFile(File1()), file);
    std::rewind(console);
    char text[1024] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, console);
    std::fclose(console);
    EXPECT_EQ(std::string(text, n), echo);
}

// The writer does not create the log folder. The first line is dropped, and a later write opens
// the file once the folder exists.
TEST_F(LogWriterTest, MissingFolderLosesLinesUntilItExists)
{
    const fs::path folder = m_Dir / "LOG";
    m_Log.SetFiles(folder / "Log1.txt", folder / "Log2.txt");
    m_Log.SetLevel('E', true);
    m_Log.WriteLine('E', "", "", nullptr, "lost");
    EXPECT_FALSE(fs::exists(folder));
    fs::create_directories(folder);
    m_Log.WriteLine('E', "", "", nullptr, "kept");
    const auto lines = SplitLines(ReadFile(folder / "Log1.txt"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("kept"), std::string::npos);
}

// A console run: error lines also reach the console, switched on for the
// file or not, and a log that cannot be written is said there once.
TEST_F(LogWriterTest, EchoShowsErrorsAndAnUnwritableLogOnTheConsole)
{
    std::FILE* console = std::tmpfile();
    ASSERT_NE(console, nullptr);
    const fs::path folder = m_Dir / "LOG";
    m_Log.SetFiles(folder / "Log1.txt", folder / "Log2.txt");
    // 'E' is off for the file yet still echoed, so the echo does not depend on the file's gate.
    m_Log.SetLevel('E', false);
    m_Log.SetLevel('L', true);
    m_Log.SetEcho(console, 'E', "tovcomsrv");
    m_Log.WriteLine('L', "", "", nullptr, "start");
    m_Log.WriteLine('E', "C::", "M", nullptr, "cannot %s", "start");
    m_Log.WriteLine('L', "", "", nullptr, "again");
    m_Log.SetEcho(nullptr, 'E', "");
    m_Log.WriteLine('E', "", "", nullptr, "not echoed");

    std::rewind(console);
    char text[512] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, console);
    std::fclose(console);
    // The notice names the file and gives the text of ENOENT. It comes before the echoed error
    // because the first 'L' write already failed, and the second 'L' write adds no second notice.
    EXPECT_EQ(std::string(text, n), "tovcomsrv: cannot write the log (" +
                                        (folder / "Log1.txt").string() +
                                        ": No such file or directory)\n"
                                        "tovcomsrv: cannot start\n");
}

// The writer notices that its file was removed and starts a new one, so only the line written
// after the removal is found.
TEST_F(LogWriterTest, DeletedFileIsStartedAgain)
{
    m_Log.SetLevel('E', true);
    m_Log.WriteLine('E', "", "", nullptr, "one");
    fs::remove(File1());
    m_Log.WriteLine('E', "", "", nullptr, "two");
    const auto lines = SplitLines(ReadFile(File1()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("two"), std::string::npos);
}

// Eight threads write 400 lines each, with bodies of different lengths and letters, so a torn or
// mixed line shows as a wrong letter or length after the thread digit.
TEST_F(LogWriterTest, LinesOfManyThreadsNeverMix)
{
    // This test uses the real clock; the fake clock stays alive in m_Clock until the fixture ends.
    SetClock(nullptr);
    m_Log.SetLevel('T', true);
    m_Log.SetLayout('T', &LayoutWithMethod);
    // At 64 KiB the roughly 3200 lines rotate several times, so writes also race with rotation;
    // only the last two files are left to check.
    m_Log.SetRotationBytes(64 * 1024); // rotation happens between whole lines
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [this, t]
            {
                const std::string body(50 + t * 10, static_cast<char>('a' + t));
                for (int i = 0; i < kLines; ++i)
                    m_Log.WriteLine('T', "CLine::", "Run", this, "%d %s #%d", t, body.c_str(), i);
            });
    for (auto& thread : threads)
        thread.join();
    m_Log.Close();
    // File 2 holds the older lines, so it is read first; lines rotated out earlier are gone.
    const auto lines = SplitLines(ReadFile(File2()) + ReadFile(File1()));
    ASSERT_GT(lines.size(), 0u);
    for (const auto& line : lines)
    {
        // LayoutWithMethod writes ": " right after the address, so the text starts two characters
        // later with the thread's digit.
        const std::size_t at = line.find(": ", line.find("this="));
        ASSERT_NE(at, std::string::npos) << line;
        const int t = line[at + 2] - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        const std::string expected =
            std::to_string(t) + " " + std::string(50 + t * 10, static_cast<char>('a' + t)) + " #";
        EXPECT_EQ(line.compare(at + 2, expected.size(), expected), 0) << line;
    }
    // The last write after the final rotation must have gone to file 1.
    EXPECT_GT(SplitLines(ReadFile(File1())).size(), 0u);
}
