// The worker's cycle step by step against the scripted client library, a
// recording report sink and a recording transfer dialog.

#include "cpubench/core/WorkerThread.h"
#include "common/tests/WldTestRecord.h"
#include "cpubench/core/SzlAnswers.h"
#include "cpubench/core/Texts.h"
#include "cpubench/core/tests/FakeTovcomLibrary.h"
#include "platform/Clock.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

using namespace cpubench;
using namespace cpubench::test;

namespace
{
// One report as the sink received it; the connection serial tells which connection the report
// belongs to.
struct SRecord
{
    std::uint64_t nConnection;
    std::int32_t nCode;
    std::uint32_t dwValue;
    std::string strText;
    std::vector<std::int32_t> traceIds;
};

class CRecordingSink : public IWorkerReportSink
{
public:
    void Report(SWorkerReport& report) override
    {
        // For connection reports the text becomes name and parameter string joined by "|", so the
        // first test can check both.
        SRecord record{report.nConnection, report.nCode, report.dwValue, report.strText, {}};
        if (report.nCode == kReportConnection)
            record.strText = report.strName + "|" + report.strParameterString;
        if (report.pTrace)
            for (const auto& item : report.pTrace->GetItems())
                record.traceIds.push_back(item.m_nMessageId);
        // Throws before storing, so the report that throws never shows up in m_Records.
        if (m_nThrowOn == report.nCode)
            throw std::runtime_error("the window is gone");
        // Report and ShowError may run on the worker thread, as in the test that cycles on its own
        // thread, so every access holds the lock.
        std::lock_guard lock(m_Lock);
        m_Records.push_back(record);
    }
    void ShowError(const std::string& strText) override
    {
        std::lock_guard lock(m_Lock);
        m_Errors.push_back(strText);
    }
    // The codes reported since the last call.
    std::vector<std::int32_t> TakeCodes()
    {
        std::lock_guard lock(m_Lock);
        std::vector<std::int32_t> codes;
        for (const auto& record : m_Records)
            codes.push_back(record.nCode);
        m_Taken.insert(m_Taken.end(), m_Records.begin(), m_Records.end());
        m_Records.clear();
        return codes;
    }
    // Calls TakeCodes first, so the result holds every report so far, pending ones included; the
    // codes it returns are dropped.
    std::vector<SRecord> Taken()
    {
        TakeCodes();
        std::lock_guard lock(m_Lock);
        return m_Taken;
    }
    std::vector<std::string> Errors()
    {
        std::lock_guard lock(m_Lock);
        return m_Errors;
    }
    // Set it to a report code to make Report throw for that code; the tests set it back to -1 to
    // stop the throwing.
    std::int32_t m_nThrowOn = -1;

private:
    std::mutex m_Lock;
    std::vector<SRecord> m_Records;
    std::vector<SRecord> m_Taken;
    std::vector<std::string> m_Errors;
};

// Records every call as one text in call order, so a test can compare the dialog's whole sequence
// at once.
class CRecordingDialog : public ITransferUi
{
public:
    explicit CRecordingDialog(std::uint16_t nLanguage = kLangEnglish) : m_nLanguage(nLanguage) {}
    void SetProgressRange(std::int32_t nLow, std::int32_t nHigh) override
    {
        m_Calls.push_back("range " + std::to_string(nLow) + "-" + std::to_string(nHigh));
    }
    void SetProgress(std::int32_t nPosition) override
    {
        m_Calls.push_back("bar " + std::to_string(nPosition));
    }
    void EnableClose() override { m_Calls.push_back("close"); }
    void ShowMessage(const std::string& strText) override { m_Calls.push_back(strText); }
    std::uint16_t GetLanguage() const override { return m_nLanguage; }

    std::vector<std::string> m_Calls;
    std::uint16_t m_nLanguage;
};

class WorkerThread : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installs the fake clock for the worker, and the zero copy pause keeps copy jobs from
        // waiting on it.
        platform::SetClock(&m_Clock);
        platform::CTimeouts::Instance().Set("CpubenchCopyPause", 0);
        // A CPU of ours: identification, hardware, RUN lit, key switch RUN-P.
        std::vector<std::uint8_t> ident = {0x00, 0x81};
        const std::string order = "RUVI 315-2AG10-0AB0 ";
        ident.insert(ident.end(), order.begin(), order.end());
        ident.insert(ident.end(), {0x00, 0xC0, 'V', 2, 6, 9});
        m_Library.SetSzl(kSzlModuleIdentification, 0x81,
                         {0, 0, SzlAnswer(kSzlModuleIdentification, 0x81, 28, ident)});
        m_Library.SetSzl(kSzlHardwareIdentification, 0,
                         {0, 0, SzlAnswer(kSzlHardwareIdentification, 0, 28, ident)});
        m_Library.SetSzl(kSzlMakerLeds, 0, {0, 0, SzlAnswer(kSzlMakerLeds, 0, 4, {})});
        m_Library.SetSzl(kSzlLeds, 0, {0, 0, SzlAnswer(kSzlLeds, 0, 4, {0x00, 0x04, 1, 0})});
        std::vector<std::uint8_t> status(40, 0);
        status[1] = 4;
        status[9] = 2;
        m_Library.SetSzl(kSzlCommunicationStatus, 4,
                         {0, 0, SzlAnswer(kSzlCommunicationStatus, 4, 40, status)});
    }
    void TearDown() override
    {
        // The worker is stopped before the global timeouts and clock are reset, and the reset
        // keeps the next test from inheriting them.
        m_pWorker->Stop();
        platform::CTimeouts::Instance().Reset();
        platform::SetClock(nullptr);
    }

    // A new connection for the worker; its serial number.
    std::uint64_t Choose(const char* name = "Kiln")
    {
        SConnectionParameters parameters;
        parameters.szName = name;
        auto connection = std::make_unique<CPlcConnection>(parameters, m_Library);
        // The serial is read before the connection is handed to the worker.
        const std::uint64_t serial = connection->GetSerial();
        EXPECT_TRUE(m_pWorker->SetConnection(connection));
        return serial;
    }
    // The fifteen codes of a cycle that reports every state: 2 to 5, ten 6s, then 7; the first
    // cycle adds a closing 0 with the trace.
    static std::vector<std::int32_t> UpCycle()
    {
        std::vector<std::int32_t> codes = {2, 3, 4, 5};
        codes.insert(codes.end(), 10, 6);
        codes.push_back(7);
        return codes;
    }
    static std::vector<std::int32_t> Then(std::vector<std::int32_t> codes,
                                          std::initializer_list<std::int32_t> more)
    {
        codes.insert(codes.end(), more);
        return codes;
    }
    void ServerGone(bool bGone)
    {
        // Both calls fail, so neither a new session nor the existing line gets through.
        m_Library.SetResult(ETovCall::ServerOpen, bGone ? 0xE0000016 : 0);
        m_Library.SetResult(ETovCall::GetLineState, bGone ? 0xE0000016 : 0);
    }

    platform::CFakeClock m_Clock;
    CFakeTovcomLibrary m_Library;
    std::shared_ptr<CRecordingSink> m_pSink = std::make_shared<CRecordingSink>();
    std::shared_ptr<CJobBoard> m_pJobs = std::make_shared<CJobBoard>();
    // Declared after the sink and the job board, so both exist when the worker is created from
    // them.
    std::shared_ptr<CWorkerThread> m_pWorker = CWorkerThread::Create(m_pSink, m_pJobs);
};
} // namespace

TEST_F(WorkerThread, FirstUpCycleReportsTheConnectionTheCpuAndTheTrace)
{
    const std::uint64_t serial = Choose();
    m_pWorker->Cycle();
    // Sixteen records: records[0] is the connection, records[1] the order number, and records[15]
    // the 0 report that carries the trace.
    EXPECT_EQ(m_pSink->TakeCodes(), Then(UpCycle(), {0}));
    m_pWorker->Cycle();
    // The second cycle repeats only the ten 6s and the 7; the connection, identification and trace
    // are not sent again.
    EXPECT_EQ(m_pSink->TakeCodes(), Then(std::vector<std::int32_t>(10, 6), {7}));

    const auto records = m_pSink->Taken();
    EXPECT_EQ(records[0].nConnection, serial);
    EXPECT_EQ(records[0].strText.substr(0, 11), "Kiln| \"-D:K");
    EXPECT_EQ(records[1].strText, "RUVI 315-2AG10-0AB0");
    EXPECT_EQ(records[2].dwValue, 0x09060256u);
    EXPECT_EQ(records[4].dwValue, (1018u << 16) | 1);      // RUN lit
    EXPECT_EQ(records[6].dwValue, (1020u << 16) | 0xFFFF); // SF unknown
    EXPECT_EQ(records[14].dwValue, 2u);                    // RUN-P
    EXPECT_EQ(records[15].traceIds, (std::vector<std::int32_t>{109, 110, 112, 113, 115, 116}));

    // Makes the next cycle send the full fifteen codes again, without the trace report.
    m_pWorker->ResendStates();
    m_pWorker->Cycle();
    EXPECT_EQ(m_pSink->TakeCodes(), UpCycle());
}

TEST_F(WorkerThread, WithoutServerTheFirstFailureIsReportedOnceAgainAfterUpAndDown)
{
    ServerGone(true);
    Choose();
    m_pWorker->Cycle();
    // Code 1 for the failure and 0 for the trace report, whose ids follow.
    EXPECT_EQ(m_pSink->TakeCodes(), (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(m_pSink->Taken().back().traceIds, (std::vector<std::int32_t>{109, 111}));
    // Later cycles that fail the same way report nothing.
    m_pWorker->Cycle();
    m_pWorker->Cycle();
    EXPECT_TRUE(m_pSink->TakeCodes().empty());

    ServerGone(false);
    m_pWorker->Cycle();
    // Once the server is back, the worker reports as on a first connection, trace included.
    EXPECT_EQ(m_pSink->TakeCodes(), Then(UpCycle(), {0}));
    ServerGone(true); // the line goes with the server
    // The first cycle after the loss reports nothing; the failure shows on the cycle after it.
    m_pWorker->Cycle();
    EXPECT_TRUE(m_pSink->TakeCodes().empty());
    m_pWorker->Cycle();
    EXPECT_EQ(m_pSink->TakeCodes(), (std::vector<std::int32_t>{1, 0}));
}

TEST_F(WorkerThread, ModeQueuedOverALineLossRunsWhenTheLineIsBack)
{
    // Each refusal is the text that names its state: 159 "There is no
    // connection to a PLC", 160 "The status of the PLC is unknown yet" for a
    // connection that the worker has not taken over.
    EXPECT_EQ(m_pWorker->RequestMode(3), 159); // no connection
    Choose();
    EXPECT_EQ(m_pWorker->RequestMode(3), 160); // its state is not known yet
    // Discards the first cycle's reports, so only the loss is checked next.
    m_pWorker->Cycle();
    m_pSink->TakeCodes();
    ServerGone(true);
    m_pWorker->Cycle();
    m_pWorker->Cycle();
    EXPECT_EQ(m_pSink->TakeCodes(), (std::vector<std::int32_t>{1, 0}));

    // Accepted while the line is down: the command waits in the queue.
    EXPECT_EQ(m_pWorker->RequestMode(3), 0);
    // A second command is refused with 161 while one is still queued.
    EXPECT_EQ(m_pWorker->RequestMode(1), 161);
    m_pWorker->Cycle();
    // The queued command is not sent while the line stays down.
    EXPECT_EQ(m_Library.CountOf(ETovCall::CpuStop), 0u);
    ServerGone(false);
    m_pWorker->Cycle();
    EXPECT_EQ(m_Library.CountOf(ETovCall::CpuStop), 1u);
    const auto codes = m_pSink->TakeCodes();
    ASSERT_FALSE(codes.empty());
    // When the line is back, the queued command's report comes first in that cycle.
    EXPECT_EQ(codes[0], kReportModeCommand);
    // With the queue empty again, a new command is accepted.
    EXPECT_EQ(m_pWorker->RequestMode(1), 0);
}

TEST_F(WorkerThread, NewConnectionDropsThePendingModeCommand)
{
    Choose("first");
    m_pWorker->Cycle();
    // Queued on the first connection and never sent, since no cycle runs before the switch.
    EXPECT_EQ(m_pWorker->RequestMode(4), 0);
    const std::uint64_t second = Choose("second");
    m_pWorker->Cycle();
    // No CpuMRes call: the queued command was not carried over to the second connection.
    EXPECT_EQ(m_Library.CountOf(ETovCall::CpuMRes), 0u);
    EXPECT_EQ(m_Library.CountOf(ETovCall::ServerClose), 1u); // the first one's session
    // The reports after the switch carry the new connection's serial.
    EXPECT_EQ(m_pSink->Taken().back().nConnection, second);
}

TEST_F(WorkerThread, CopyJobWithoutConnectionIsAnsweredAndConsumed)
{
    auto dialog = std::make_shared<CRecordingDialog>();
    m_pJobs->SetCopyDialog(dialog);
    m_pJobs->SetCopyJob(0, 2, 2);
    // With no connection the copy job is answered by one kReportNoConnection record, with
    // connection 0, and the job slot is set back to kCopyJobNone.
    m_pWorker->Cycle();
    const auto first = m_pSink->Taken();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].nCode, kReportNoConnection);
    EXPECT_EQ(first[0].nConnection, 0u);
    EXPECT_EQ(m_pJobs->GetCopyJob()[2], kCopyJobNone);

    Choose();
    m_pWorker->Cycle();
    m_pSink->TakeCodes();
    m_pJobs->SetCopyJob(0, 2, 2);
    // DoBackup fails with a result and a second value; the copy report and the trace ids below
    // follow from these two.
    m_Library.SetResult(ETovCall::DoBackup, 0xA0000024, static_cast<std::int16_t>(0xD081));
    m_pWorker->Cycle();
    const auto records = m_pSink->Taken();
    const auto copy = std::find_if(records.begin(), records.end(),
                                   [](const SRecord& r) { return r.nCode == kReportCopyResult; });
    ASSERT_NE(copy, records.end());
    EXPECT_EQ(copy->dwValue, 202u);
    EXPECT_EQ(records.back().traceIds, (std::vector<std::int32_t>{184, 203}));
    // The failed job is consumed too, so it does not run again on the next cycle.
    EXPECT_EQ(m_pJobs->GetCopyJob()[2], kCopyJobNone);
}

TEST_F(WorkerThread, DownloadsAndUploadsWithTheirDialogs)
{
    Choose();
    m_pWorker->Cycle();
    auto dialog = std::make_shared<CRecordingDialog>();
    m_pJobs->SetDownloadDialog(dialog);

    // A file that cannot be opened.
    m_Library.SetResult(ETovCall::WLDSchreiben, 0xE0000073);
    m_pJobs->SetDownloadJob("/plant/missing.wld", 0);
    // Discards the reports of the earlier cycle, so the trace checked below belongs to this
    // download.
    m_pSink->TakeCodes();
    m_pWorker->Cycle();
    // On failure the dialog gets close before the message, and the library's code text sits in
    // parentheses.
    EXPECT_EQ(dialog->m_Calls,
              (std::vector<std::string>{"range 0-100", "bar 0", "close",
                                        "An error occurred while trying to download the file "
                                        "\"/plant/missing.wld\"! (Invalid Parameter 5)"}));
    // The failed download job is consumed.
    EXPECT_EQ(m_pJobs->GetDownloadJob().strFile, "");
    const auto records = m_pSink->Taken();
    EXPECT_EQ(records.back().traceIds, (std::vector<std::int32_t>{211}));

    // With the option: the program cleared first, the bar follows the library.
    const platform::test::CTestFolder folder("cpubench-worker");
    const std::string file = (folder.Path() / "kiln.wld").string();
    const std::vector<std::uint8_t> record = tov::wld::test::Record(0x08, 1, 40, 0);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(record.data()),
               static_cast<std::streamsize>(record.size()));
    dialog->m_Calls.clear();
    // German dialog language, so the result text comes in German.
    dialog->m_nLanguage = kLangGerman;
    m_Library.SetResult(ETovCall::WLDSchreiben, 0);
    // Scripted progress steps from the library; the bar moves to 40 and to 100, and the worker
    // then sets 100 once more.
    m_Library.SetProgress({{40, 0, 1}, {100, 3, 5}});
    // Clears the call log, so the order check below covers only this download.
    m_Library.ClearCalls();
    m_pJobs->SetDownloadJob(file, 1);
    m_pWorker->Cycle();
    EXPECT_EQ(dialog->m_Calls,
              (std::vector<std::string>{
                  "range 0-100", "bar 0", "bar 40", "bar 100", "bar 100", "close",
                  "Der Download der Datei \"" + file + "\" wurde erfolgreich abgeschlossen!"}));
    std::vector<ETovCall> order;
    for (const auto& call : m_Library.Calls())
        if (call.eCall == ETovCall::CpuStop || call.eCall == ETovCall::DeleteBlocksType ||
            call.eCall == ETovCall::Compress || call.eCall == ETovCall::WLDSchreiben)
            order.push_back(call.eCall);
    // The clearing runs as CpuStop, four DeleteBlocksType calls and Compress, all before the file
    // is written.
    EXPECT_EQ(order, (std::vector<ETovCall>{ETovCall::CpuStop, ETovCall::DeleteBlocksType,
                                            ETovCall::DeleteBlocksType, ETovCall::DeleteBlocksType,
                                            ETovCall::DeleteBlocksType, ETovCall::Compress,
                                            ETovCall::WLDSchreiben}));

    // An upload whose library call fails.
    auto upload = std::make_shared<CRecordingDialog>();
    m_pJobs->SetUploadDialog(upload);
    m_Library.SetResult(ETovCall::WLDLesen, 0xA000002C);
    m_pJobs->SetUploadJob("/plant/out.wld");
    m_pWorker->Cycle();
    // An upload failure message has no code in parentheses.
    EXPECT_EQ(upload->m_Calls,
              (std::vector<std::string>{
                  "range 0-100", "bar 0", "bar 40", "bar 100", "close",
                  "An error occurred while trying to upload the file \"/plant/out.wld\"!"}));
    EXPECT_EQ(m_pJobs->GetUploadJob(), "");
}

namespace
{
// The iterator's own descriptor is counted in each call alike, so only differences between two
// counts mean anything.
std::ptrdiff_t OpenFiles()
{
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
}

// The files open while the result box is up.
class CCountingDialog : public CRecordingDialog
{
public:
    void ShowMessage(const std::string& strText) override
    {
        // Counted when the message comes, which is after the download has finished.
        m_nOpenAtMessage = OpenFiles();
        CRecordingDialog::ShowMessage(strText);
    }
    std::ptrdiff_t m_nOpenAtMessage = -1;
};
} // namespace

// A file saved over the name while the program is being cleared, renamed
// over it as an editor saves or written in place as a copy over it does:
// the library downloads the bytes that the check read, and their copy is
// gone before the result box comes up.
TEST_F(WorkerThread, DownloadWithClearingWritesTheBytesItChecked)
{
    Choose();
    m_pWorker->Cycle();
    auto dialog = std::make_shared<CCountingDialog>();
    m_pJobs->SetDownloadDialog(dialog);
    const platform::test::CTestFolder folder("cpubench-worker");
    const std::filesystem::path file = folder.Path() / "kiln.wld";
    const auto write = [](const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    const std::vector<std::uint8_t> checked = tov::wld::test::Record(0x08, 1, 40, 0);
    const std::vector<std::uint8_t> saved = tov::wld::test::Record(0x0A, 7, 60, 1);
    // The file is replaced once by a rename and once by writing over it.
    for (const bool bRename : {true, false})
    {
        SCOPED_TRACE(bRename ? "renamed over" : "written in place");
        write(file, checked);
        dialog->m_Calls.clear();
        m_Library.SetResult(ETovCall::WLDSchreiben, 0);
        m_pJobs->SetDownloadJob(file.string(), 1);
        // Counted before the cycle, so the count at the message must match it once the download's
        // file handles are closed.
        const auto nOpen = OpenFiles();
        // Compress comes after the check has read the file and before WLDSchreiben, so the file
        // changes between the two.
        m_Library.HoldNext(ETovCall::Compress);
        // Runs on its own thread because the cycle blocks in Compress until Release.
        std::thread worker([&] { m_pWorker->Cycle(); });
        const bool bHeld = m_Library.WaitUntilHeld();
        if (bRename)
        {
            write(folder.Path() / "saved.wld", saved);
            std::filesystem::rename(folder.Path() / "saved.wld", file);
        }
        else
            write(file, saved);
        m_Library.Release();
        // Joined before the ASSERT: returning with a joinable std::thread would call
        // std::terminate.
        worker.join();
        ASSERT_TRUE(bHeld);
        // The library got the checked bytes, not the saved ones now in the file.
        EXPECT_EQ(m_Library.Downloaded(), std::string(checked.begin(), checked.end()));
        EXPECT_EQ(dialog->m_Calls.back(), "\"" + file.string() + "\" successfuly downloaded!");
        EXPECT_EQ(dialog->m_nOpenAtMessage, nOpen);
    }
}

TEST_F(WorkerThread, TransferWithoutAnyConnectionLetsItsDialogClose)
{
    auto dialog = std::make_shared<CRecordingDialog>(kLangGerman);
    m_pJobs->SetUploadDialog(dialog);
    m_pJobs->SetUploadJob("/plant/out.wld");
    m_pWorker->Cycle();
    // Without a connection the message comes before close, the reverse of the download failure's
    // order.
    EXPECT_EQ(dialog->m_Calls,
              (std::vector<std::string>{"Es besteht keine Verbindung zur CPU!", "close"}));
    EXPECT_EQ(m_pJobs->GetUploadJob(), "");
    // A job without its dialog stays until a dialog is registered.
    m_pJobs->SetUploadDialog(nullptr);
    // No download dialog is ever registered in this test, so the job stays posted.
    m_pJobs->SetDownloadJob("/plant/kiln.wld", 0);
    m_pWorker->Cycle();
    EXPECT_EQ(m_pJobs->GetDownloadJob().strFile, "/plant/kiln.wld");
}

TEST_F(WorkerThread, ExceptionEndsTheCycleAndTheNextOneRuns)
{
    Choose();
    m_pSink->m_nThrowOn = kReportConnection;
    m_pWorker->Cycle();
    // The worker catches the sink's exception and passes its text to ShowError.
    EXPECT_EQ(m_pSink->Errors(), (std::vector<std::string>{"the window is gone"}));
    // Only the 0 report of that cycle is stored; the connection report threw before it was stored.
    EXPECT_EQ(m_pSink->TakeCodes(), (std::vector<std::int32_t>{0}));
    m_pSink->m_nThrowOn = -1;
    m_pWorker->Cycle();
    // The next cycle reports everything again, so the failed one left nothing half done.
    EXPECT_EQ(m_pSink->TakeCodes(), UpCycle());
}

// Taken over, not applied: the language has nothing to select in the worker
// (see SetLanguage), so its hand-over across threads is what there is to test.
TEST_F(WorkerThread, LanguageIsTakenByTheNextCycle)
{
    m_pWorker->SetLanguage(1031);
    // SetLanguage does not take effect until the thread's next cycle.
    EXPECT_EQ(m_pWorker->GetThreadLanguage(), 0);
    m_pWorker->Cycle();
    EXPECT_EQ(m_pWorker->GetThreadLanguage(), 1031);
}
