/*
 * Exercises CServerLog against real files: the layout of each letter, how LogTrace and LogError
 * gate the letters, rotation at size 0 and past the size, the 400-character cut, a missing folder,
 * whole lines under concurrent writers, and the process log following SetLogFolder. Lines splits
 * the file text on CR LF, and Write turns variadic arguments into the va_list the log takes.
 */
#include "opcserver/base/Log.h"

#include "platform/Clock.h"

#include "platform/tests/LogFields.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using platform::test::PointerField;
using platform::test::ReadFile;
using platform::test::ThreadField;
using tagserver::CServerLog;

namespace
{
// Lines without their CR LF; a line that does not end in CR LF fails the test.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size())
    {
        const std::size_t end = text.find("\r\n", at);
        // EXPECT rather than ASSERT lets the helper return the whole lines found so far; the break
        // then stops at the unterminated tail.
        EXPECT_NE(end, std::string::npos) << "line without CR LF: " << text.substr(at);
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

void Write(CServerLog& log, char cLevel, const char* szClass, const char* szMethod,
           const void* pThis, const char* szFormat, ...) __attribute__((format(printf, 6, 7)));
void Write(CServerLog& log, char cLevel, const char* szClass, const char* szMethod,
           const void* pThis, const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    log.Write(cLevel, szClass, szMethod, pThis, szFormat, args);
    va_end(args);
}

// A server folder with LOG/, a log in its start state, on a fake clock in UTC.
class ServerLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // The log does not create its folder (see MissingFolderLogsNothingAndRecovers), so LOG
        // must exist before the first line.
        fs::create_directories(m_Dir / "LOG");
        m_Clock =
            std::make_unique<platform::CFakeClock>(1'796'634'307'042); // 2026-12-07 09:05:07.042
        platform::SetClock(m_Clock.get());
        m_Log = std::make_unique<CServerLog>(m_Dir / "LOG");
    }
    void TearDown() override
    {
        m_Log.reset();
        platform::SetClock(nullptr);
    }
    std::string Log1() const { return ReadFile(m_Dir / "LOG" / "Log1.txt"); }
    std::string Log2() const { return ReadFile(m_Dir / "LOG" / "Log2.txt"); }

    // Declared before m_Dir, because members are initialised in declaration order and m_Dir is
    // taken from the folder's path.
    platform::test::CTestFolder m_Folder{"tagserverlog"};
    const fs::path m_Dir = m_Folder.Path();
    std::unique_ptr<platform::CFakeClock> m_Clock;
    std::unique_ptr<CServerLog> m_Log;
};
} // namespace

TEST_F(ServerLogTest, LayoutOfEachLetter)
{
    const int object = 0;
    Write(*m_Log, 'T', "CBus::", "IsNodeName", &object, "Entry, Nodename=%s", "PLC1");
    Write(*m_Log, 'T', "::", "_tmain", nullptr, "Exit");
    Write(*m_Log, 'E', "CBus::", "Open", &object, "result=%d", -3);
    Write(*m_Log, 'L', "SERVICE::", "main", nullptr, "OPC-Server terminated\n\n");
    Write(*m_Log, 'X', "::", "InitWSA", nullptr, "wVersion=0x%04x", 0x101);

    // Non-T lines carry only the stamp and the thread; the two trailing newlines of the L text
    // each become CR LF ahead of the line's own CR LF.
    const std::string stamp = "2026-12-07 09:05:07.042; " + ThreadField() + "; ";
    EXPECT_EQ(Log1(), "-T-; " + stamp + "CBus::IsNodeName; this=" + PointerField(&object) +
                          ": Entry, Nodename=PLC1\r\n" + "-T-; " + stamp + "::_tmain; this=" +
                          PointerField(nullptr) + ": Exit\r\n" + "-E-; " + stamp + "result=-3\r\n" +
                          "-L-; " + stamp + "OPC-Server terminated\r\n\r\n\r\n" + "-X-; " + stamp +
                          "wVersion=0x0101\r\n");
}

TEST_F(ServerLogTest, SwitchesGateTheLetters)
{
    const struct
    {
        bool bApply;
        bool bTrace;
        bool bError;
        const char* written; // letters of "TELXYZS?" that reach the file
    } cases[] = {
        {false, false, false, "TELX"}, // before [General] was read
        {true, false, true, "ELX"},    // the defaults of [General]
        {true, true, true, "TELX"},    {true, true, false, "TLX"}, {true, false, false, "LX"},
    };
    for (const auto& c : cases)
    {
        CServerLog log(m_Dir / "LOG");
        if (c.bApply)
            log.ApplySettings(c.bTrace, c.bError, 10000);
        // Y, Z, S and ? stand for any other letter, which is never written.
        for (const char letter : std::string("TELXYZS?"))
            Write(log, letter, "C::", "M", nullptr, "%c", letter);
        log.SetFolder(m_Dir / "LOG"); // closes the file before it is removed
        std::string written;
        for (const auto& line : Lines(Log1()))
            written += line[1];
        EXPECT_EQ(written, c.written) << c.bApply << c.bTrace << c.bError;
        fs::remove(m_Dir / "LOG" / "Log1.txt");
    }
}

TEST_F(ServerLogTest, SizeZeroRotatesBeforeEveryLine)
{
    // Size 0 gives 0 rotation bytes, so each write rotates first; after three writes Log1.txt
    // holds "three" and Log2.txt "two".
    m_Log->ApplySettings(false, true, 0);
    for (const char* text : {"one", "two", "three"})
    {
        Write(*m_Log, 'L', "", "", nullptr, "%s", text);
        const auto last = Lines(Log1());
        ASSERT_EQ(last.size(), 1u);
        EXPECT_TRUE(last[0].ends_with(text));
    }
    const auto before = Lines(Log2());
    ASSERT_EQ(before.size(), 1u);
    EXPECT_TRUE(before[0].ends_with("two"));
}

TEST_F(ServerLogTest, RotatesOnlyPastTheSize)
{
    m_Log->ApplySettings(false, true, 1);
    const fs::path log1 = m_Dir / "LOG" / "Log1.txt";
    std::ofstream(m_Dir / "LOG" / "Log2.txt") << "older\r\n";
    std::ofstream(log1) << "first\r\n";
    // Exactly 1024 bytes, the size of 1 KB: the next write is still appended, and only the write
    // after it, with the file then past 1024, rotates, so Log2.txt exceeds 1024 bytes.
    fs::resize_file(log1, 1024); // at the size: not yet rotated
    Write(*m_Log, 'E', "", "", nullptr, "at the size");
    EXPECT_EQ(Log2(), "older\r\n");
    Write(*m_Log, 'E', "", "", nullptr, "past the size");
    EXPECT_GT(fs::file_size(m_Dir / "LOG" / "Log2.txt"), 1024u);
    const auto lines = Lines(Log1());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("past the size"));
}

TEST_F(ServerLogTest, TextIsCutAt400Characters)
{
    const struct
    {
        std::size_t length;
        std::size_t written;
    } cases[] = {{399, 399}, {400, 400}, {401, 400}, {2000, 400}};
    for (const auto& c : cases)
    {
        const std::string text(c.length, 'x');
        Write(*m_Log, 'T', "C::", "M", nullptr, "%s", text.c_str());
        Write(*m_Log, 'L', "", "", nullptr, "%s", text.c_str());
    }
    const auto lines = Lines(Log1());
    // Each length is written twice, as T and as L, giving eight lines in order; line i belongs to
    // case i / 2.
    ASSERT_EQ(lines.size(), 8u);
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        const std::string& line = lines[i];
        // The text starts after the ": " that follows this= in a T line, and after the last "; "
        // in the others; a text of x's holds neither.
        const std::size_t at =
            line[1] == 'T' ? line.find(": ", line.find("this=")) + 2 : line.rfind("; ") + 2;
        EXPECT_EQ(line.substr(at), std::string(cases[i / 2].written, 'x')) << i;
    }
}

TEST_F(ServerLogTest, MissingFolderLogsNothingAndRecovers)
{
    // The log never creates its folder: the lost line leaves no folder behind, and once the folder
    // exists the next line opens Log1.txt there.
    CServerLog log(m_Dir / "absent");
    Write(log, 'X', "C::", "M", nullptr, "lost");
    EXPECT_FALSE(fs::exists(m_Dir / "absent"));
    fs::create_directories(m_Dir / "absent");
    Write(log, 'X', "C::", "M", nullptr, "kept");
    const auto lines = Lines(ReadFile(m_Dir / "absent" / "Log1.txt"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("kept"));
}

TEST_F(ServerLogTest, ThreadsWriteWholeLines)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    // A 150-character tail makes each line long, so a torn or interleaved line would lose its tail
    // and fail the ends_with check.
    const std::string tail(150, 'y');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < kLines; ++i)
                    Write(*m_Log, i % 2 ? 'T' : 'L', "CThread::", "Run", &tail, "%d/%d %s", t, i,
                          tail.c_str());
            });
    for (auto& thread : threads)
        thread.join();

    std::set<std::string> seen;
    for (const auto& line : Lines(Log1()))
    {
        ASSERT_TRUE(line.ends_with(tail)) << line;
        // The t/i pair sits between the last two spaces, so all 2400 pairs must appear for every
        // line to have arrived whole.
        const std::size_t end = line.rfind(' ');
        const std::size_t start = line.rfind(' ', end - 1) + 1;
        seen.insert(line.substr(start, end - start));
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

TEST_F(ServerLogTest, ProcessLogFollowsItsFolder)
{
    // ServerLog is a single static instance, so the test first points it at the test folder.
    tagserver::SetLogFolder(m_Dir / "LOG");
    tagserver::Log('X', "SERVICE::", "main", nullptr, "Entry, strRootPath=%s", "/opt/");
    // Moving to another folder closes Log1.txt, so it can be read complete.
    tagserver::SetLogFolder(m_Dir / "absent");
    const auto lines = Lines(Log1());
    ASSERT_EQ(lines.size(), 1u);
    // The X line keeps none of the class, method or this pointer that were passed.
    EXPECT_EQ(lines[0],
              "-X-; 2026-12-07 09:05:07.042; " + ThreadField() + "; Entry, strRootPath=/opt/");
}
