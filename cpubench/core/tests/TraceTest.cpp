// Trace lists and the rows a list view shows of them.

#include "cpubench/core/Texts.h"
#include "cpubench/core/TraceObject.h"
#include "cpubench/core/TraceRows.h"
#include "cpubench/core/tests/TraceEntries.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

using namespace cpubench;
using cpubench::test::MessageIds;

namespace
{
// Each test runs on a fake clock, so Add stamps a known time. TearDown gives the clock back with
// nullptr so later tests use the real one.
class Trace : public ::testing::Test
{
protected:
    // 2023-11-14 22:13:20.123 UTC, a Tuesday.
    void SetUp() override { platform::SetClock(&m_Clock); }
    void TearDown() override { platform::SetClock(nullptr); }
    // The value is milliseconds since the epoch; the trailing 123 becomes wMilliseconds.
    platform::CFakeClock m_Clock{1'700'000'000'123};
};

// Fixed formats that do not depend on the locale, so the rows' time text can be compared. nLangId
// chooses the language of the event and code texts.
STraceRowFormats Formats(std::uint16_t nLangId)
{
    STraceRowFormats formats;
    formats.nLangId = nLangId;
    formats.formatDate = [](const SSystemTime& t)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%02u.%02u.%04u", t.wDay, t.wMonth, t.wYear);
        return std::string(text);
    };
    formats.formatTime = [](const SSystemTime& t)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", t.wHour, t.wMinute, t.wSecond);
        return std::string(text);
    };
    return formats;
}
} // namespace

TEST_F(Trace, EntryHoldsUtcTimeWithMillisecondsAndWhoAddedIt)
{
    CTraceObject trace;
    // After the code kind come an operator text, the source module and the line. Left out, the
    // module is "".
    trace.Add(kTraceWarning, 131, 0xA0000024, kCodeServer, "", "CPlcConnection", 42);
    // One second on the fake clock moves wSecond from 20 to 21.
    m_Clock.Advance(1000);
    trace.Add(kTraceInfo, 109, 0, kCodeSystem);
    const auto items = trace.GetItems();
    ASSERT_EQ(items.size(), 2u);
    const auto& t = items[0].m_stTime;
    EXPECT_EQ(std::vector<int>({t.wYear, t.wMonth, t.wDay, t.wDayOfWeek, t.wHour, t.wMinute,
                                t.wSecond, t.wMilliseconds}),
              std::vector<int>({2023, 11, 14, 2, 22, 13, 20, 123}));
    EXPECT_EQ(items[0].m_nLevel, kTraceWarning);
    EXPECT_EQ(items[0].m_nMessageId, 131);
    EXPECT_EQ(items[0].m_dwCode, 0xA0000024u);
    EXPECT_EQ(items[0].m_nCodeKind, kCodeServer);
    EXPECT_EQ(items[0].m_strSourceFile, "CPlcConnection");
    EXPECT_EQ(items[0].m_nLine, 42u);
    EXPECT_EQ(items[1].m_stTime.wSecond, 21);
    EXPECT_EQ(items[1].m_strSourceFile, "");
}

TEST_F(Trace, AppendMovesEveryEntryAndEmptiesTheOther)
{
    CTraceObject trace;
    CTraceObject scratch;
    trace.Add(kTraceInfo, 133, 0, kCodeSystem);
    trace.Append(scratch); // an empty list changes nothing
    EXPECT_EQ(trace.GetCount(), 1u);

    scratch.Add(kTraceWarning, 130, 0xD401, kCodePlc);
    scratch.Add(kTraceInfo, 127, 0, kCodeSystem);
    // Entries move in their order, and the list they came from is left empty.
    trace.Append(scratch);
    EXPECT_EQ(scratch.GetCount(), 0u);
    EXPECT_EQ(MessageIds(trace), (std::vector<std::int32_t>{133, 130, 127}));
    // Appending the list to itself leaves its three entries as they are.
    trace.Append(trace);
    EXPECT_EQ(trace.GetCount(), 3u);
    trace.RemoveAll();
    EXPECT_EQ(trace.GetCount(), 0u);
}

TEST_F(Trace, ThreadsAddWhileTheListIsShown)
{
    CTraceObject trace;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back(
            [&]
            {
                for (int i = 0; i < 200; ++i)
                    trace.Add(kTraceInfo, 144, 0, kCodeSystem);
            });
    // The main thread formats rows 50 times while four writers add 200 entries each. A final count
    // of 4 × 200 = 800 shows that no entry was lost.
    for (int i = 0; i < 50; ++i)
        (void)FormatTraceRows(trace.GetItems(), Formats(kLangEnglish));
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(trace.GetCount(), 800u);
}

TEST_F(Trace, RowsOfEntriesWithAndWithoutCodes)
{
    CTraceObject trace;
    trace.Add(kTraceError, 111, 0xE0000016, kCodeServer, "", "CPlcConnection", 77);
    trace.Add(kTraceWarning, 130, 0xD401, kCodePlc, "", "CPlcConnection", 80);
    trace.Add(kTraceError, 117, 2, kCodeSystem, "", "CConnectThread", 9);
    trace.Add(kTraceInfo, 104, 0, kCodeSystem, "operator");
    const auto rows = FormatTraceRows(trace.GetItems(), Formats(kLangEnglish));
    // Each entry with a non-zero code is followed by a row of its own for the code. Four entries
    // with three codes give 7 rows: entries at 0, 2, 4 and 6, codes at 1, 3 and 5.
    ASSERT_EQ(rows.size(), 7u);

    EXPECT_EQ(rows[0].nImage, kTraceError);
    // Date and time from the formats, then the milliseconds of the stamp.
    EXPECT_EQ(rows[0].strTime, "14.11.2023 22:13:20 (+ 123 ms)");
    EXPECT_EQ(rows[0].strEvent, "Connection establishment to TovcomHost failed.");
    EXPECT_EQ(rows[0].strModule, "CPlcConnection");
    EXPECT_EQ(rows[0].strLine, "77");
    // The code's own row: only its image and text.
    EXPECT_EQ(rows[1].nImage, kTraceCodeImage);
    // The code is shown as eight lowercase hex digits after a text chosen by the code kind.
    EXPECT_EQ(rows[1].strEvent, "Error code of the server: 0xe0000016");
    EXPECT_EQ(rows[1].strTime, "");
    EXPECT_EQ(rows[1].strModule, "");
    EXPECT_EQ(rows[1].strLine, "");

    EXPECT_EQ(rows[2].nImage, kTraceWarning);
    EXPECT_EQ(rows[3].strEvent, "Error code of the PLC: 0x0000d401");
    // A system code is shown as the operating system's message for that number, followed by the
    // number in hex.
    EXPECT_EQ(rows[5].strEvent,
              "Error message from the operating system: No such file or directory (0x00000002)");
    EXPECT_EQ(rows[6].strEvent, "Start-up (operator)"); // the module text for %1
    EXPECT_EQ(rows[6].nImage, kTraceInfo);
}

TEST_F(Trace, CodeTextsInGermanAndForUnknownSystemErrors)
{
    CTraceObject::SLogItem item;
    item.m_dwCode = 0xE0000016;
    item.m_nCodeKind = kCodeServer;
    EXPECT_EQ(TraceCodeText(item, kLangGerman), "Fehlercode des Servers: 0xe0000016");
    item.m_nCodeKind = kCodeSystem;
    item.m_dwCode = 99999;
    EXPECT_EQ(TraceCodeText(item, kLangEnglish),
              "Error message from the operating system: ??? (0x0001869f)");
    item.m_dwCode = 0x80000005; // beyond every errno
    EXPECT_EQ(TraceCodeText(item, kLangGerman),
              "Fehlermeldung des Betriebsystems: ??? (0x80000005)");
}
