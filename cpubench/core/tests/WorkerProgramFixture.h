#pragma once
// The worker's cycle against tovcomsrv -debug and the simulated CPU: a
// connection, the reports and the transfer dialogs recorded, a folder for
// memory-card files.

#include "comserver/tests/PlcLineTest.h"
#include "cpubench/core/WorkerThread.h"
#include "cpubench/core/tests/ProgramTestSupport.h"
#include "platform/Clock.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace cpubench::test
{
class CRecordingSink : public IWorkerReportSink
{
public:
    void Report(SWorkerReport& report) override
    {
        codes.push_back(report.nCode);
        values.push_back(report.dwValue);
        if (report.nCode == kReportOrderNumber)
            strOrder = report.strText;
        if (report.pTrace)
            for (const auto& item : report.pTrace->GetItems())
                traceIds.push_back(item.m_nMessageId);
    }
    void ShowError(const std::string& strText) override { errors.push_back(strText); }
    std::vector<std::int32_t> codes;
    std::vector<std::uint32_t> values;
    std::string strOrder;
    std::vector<std::string> errors;
    std::vector<std::int32_t> traceIds;
};

class CRecordingDialog : public ITransferUi
{
public:
    void SetProgressRange(std::int32_t, std::int32_t) override {}
    void SetProgress(std::int32_t nPosition) override { positions.push_back(nPosition); }
    void EnableClose() override { bClose = true; }
    void ShowMessage(const std::string& strText) override { messages.push_back(strText); }
    std::uint16_t GetLanguage() const override { return 1033; }
    std::vector<std::int32_t> positions;
    std::vector<std::string> messages;
    bool bClose = false;
};

class CWorkerProgramFixture : public tovcom::test::CPlcLineTest
{
protected:
    void SetUp() override { platform::CTimeouts::Instance().Set("CpubenchCopyPause", 0); }
    void TearDown() override
    {
        m_pWorker->Stop();
        platform::CTimeouts::Instance().Reset();
        CPlcLineTest::TearDown();
    }
    void Choose(const std::string& address)
    {
        StartPlcsAndServer(address);
        ASSERT_FALSE(HasFatalFailure());
        auto connection = std::make_unique<CPlcConnection>(ParametersFor(Path()));
        ASSERT_TRUE(m_pWorker->SetConnection(connection));
    }

    // A connection and the CPU's program uploaded into a file of the test's folder.
    std::string UploadedFile(const std::string& address)
    {
        Choose(address);
        if (HasFatalFailure())
            return {};
        m_pWorker->Cycle();
        const std::string file = (m_Files.Path() / "kiln.wld").string();
        auto upload = std::make_shared<CRecordingDialog>();
        m_pJobs->SetUploadDialog(upload);
        m_pJobs->SetUploadJob(file);
        m_pWorker->Cycle();
        EXPECT_EQ(upload->messages,
                  (std::vector<std::string>{"\"" + file + "\" successfuly uploaded!"}))
            << m_Server.Log();
        return file;
    }
    // A download with the clearing asked for: the failure with the text of
    // the library's code, the trace saying that nothing was deleted, and the
    // CPU running with all of its program.
    void ExpectRefusedWithTheProgramKept(const std::filesystem::path& file, const char* pszText)
    {
        SCOPED_TRACE(file.filename().string());
        const auto obs = Cpu().ListBlocks(sim::kLetterOB);
        const auto fbs = Cpu().ListBlocks(sim::kLetterFB);
        const auto fcs = Cpu().ListBlocks(sim::kLetterFC);
        const auto dbs = Cpu().ListBlocks(sim::kLetterDB);
        const auto compressions = Cpu().Counters().uCompressions;
        m_pJobs->SetDownloadDialog(m_pDownload);
        m_pDownload->messages.clear();
        m_pSink->traceIds.clear();
        m_pJobs->SetDownloadJob(file.string(), 1);
        RunDownloadCycle();
        ASSERT_EQ(m_pDownload->messages.size(), 1u) << m_Server.Log();
        EXPECT_EQ(m_pDownload->messages[0],
                  "An error occurred while trying to download the file \"" + file.string() +
                      "\"! (" + pszText + ")");
        EXPECT_TRUE(m_pDownload->bClose);
        EXPECT_NE(std::find(m_pSink->traceIds.begin(), m_pSink->traceIds.end(), 212),
                  m_pSink->traceIds.end());
        EXPECT_EQ(Cpu().State(), sim::ECpuState::Run);
        EXPECT_EQ(Cpu().ListBlocks(sim::kLetterOB), obs);
        EXPECT_EQ(Cpu().ListBlocks(sim::kLetterFB), fbs);
        EXPECT_EQ(Cpu().ListBlocks(sim::kLetterFC), fcs);
        EXPECT_EQ(Cpu().ListBlocks(sim::kLetterDB), dbs);
        EXPECT_EQ(Cpu().Counters().uCompressions, compressions);
    }

    // Starts the work in a child process and returns the text it returned.
    using ChildRunner = std::function<std::string(const std::function<std::string()>&)>;

    // The worker's cycle that runs a posted download; with m_InChild set, that
    // cycle and the next one run in a child it starts (one with a time bound,
    // one as an ordinary user), and what the dialog and the reports got comes
    // back to this process. The next cycle polls the CPU again.
    void RunDownloadCycle()
    {
        if (!m_InChild)
        {
            m_pWorker->Cycle();
            return;
        }
        std::istringstream answer(m_InChild(
            [&]
            {
                m_pWorker->Cycle();
                const std::size_t nReports = m_pSink->codes.size();
                m_pWorker->Cycle();
                std::string text = m_pDownload->bClose ? "close\n" : "open\n";
                const auto next = std::span(m_pSink->codes).subspan(nReports);
                text += std::find(next.begin(), next.end(), kReportModeSwitch) != next.end()
                            ? "polled\n"
                            : "not polled\n";
                for (const std::int32_t nId : m_pSink->traceIds)
                    text += std::to_string(nId) + " ";
                text += "\n";
                for (const std::string& message : m_pDownload->messages)
                    text += message + "\n";
                return text;
            }));
        std::string line;
        std::getline(answer, line);
        m_pDownload->bClose = line == "close";
        std::getline(answer, line);
        EXPECT_EQ(line, "polled") << "the worker's next cycle";
        std::getline(answer, line);
        std::istringstream ids(line);
        for (std::int32_t nId = 0; ids >> nId;)
            m_pSink->traceIds.push_back(nId);
        while (std::getline(answer, line))
            m_pDownload->messages.push_back(line);
    }

    ChildRunner m_InChild;

    std::shared_ptr<CRecordingSink> m_pSink = std::make_shared<CRecordingSink>();
    std::shared_ptr<CRecordingDialog> m_pDownload = std::make_shared<CRecordingDialog>();
    std::shared_ptr<CJobBoard> m_pJobs = std::make_shared<CJobBoard>();
    std::shared_ptr<CWorkerThread> m_pWorker = CWorkerThread::Create(m_pSink, m_pJobs);
    platform::test::CTestFolder m_Files{"cpubench-wld"};
};
} // namespace cpubench::test
