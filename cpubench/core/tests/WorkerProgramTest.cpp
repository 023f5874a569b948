// The worker's cycle end to end: tovcomsrv -debug and the simulated CPU over
// the serial MPI adapter and over ISO-on-TCP, memory-card transfers included.

#include "cpubench/core/tests/WorkerProgramFixture.h"
#include "platform/tests/UnprivilegedChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace cpubench;
using cpubench::test::CRecordingDialog;

namespace
{
// Gives the fixture a name for TEST_P; the instantiation at the end runs each test below once for
// each line kind in tovcom::test::kBothLineKinds.
class WorkerProgramTest : public test::CWorkerProgramFixture
{
};
} // namespace

TEST_P(WorkerProgramTest, FirstUpCycleReportsTheModel)
{
    Choose("127.0.43.1");
    if (HasFatalFailure())
        return;
    // Set before the first cycle, so that cycle's LED reports already show this state.
    Cpu().SetLed(sim::kLedSF, {true, 1});
    m_pWorker->Cycle();
    std::vector<std::int32_t> expected = {2, 3, 4, 5};
    // Index map for the checks below: codes 2 to 5 sit at 0 to 3, the ten 6s at 4 to 13, the 7 at
    // 14 and the closing 0 at 15.
    expected.insert(expected.end(), 10, 6);
    expected.insert(expected.end(), {7, 0});
    // An ASSERT, not an EXPECT, so the indexed reads of values below cannot run past a short
    // vector.
    ASSERT_EQ(m_pSink->codes, expected) << m_Server.Log();
    EXPECT_EQ(m_pSink->strOrder, Cpu().Config().identity.sOrderNumber);
    EXPECT_EQ(m_pSink->values[2], 0x09060256u);
    EXPECT_EQ(m_pSink->values[3], 0x00010056u);             // hardware 1.0
    // Each code-6 value packs an identifier in the high 16 bits and a state in the low 16 bits;
    // index 4 is the first of the ten.
    EXPECT_EQ(m_pSink->values[4], (1018u << 16) | 1);       // RUN
    EXPECT_EQ(m_pSink->values[6], (1020u << 16) | 3);       // SF flashing fast
    EXPECT_EQ(m_pSink->values[10], (1013u << 16) | 0xFFFF); // PB-M Run unknown
    EXPECT_EQ(m_pSink->values[14], 2u);                     // RUN-P
}

TEST_P(WorkerProgramTest, UploadAndDownloadWithClearingRestoreTheProgram)
{
    Choose("127.0.43.3");
    if (HasFatalFailure())
        return;
    // The first cycle takes the connection over, so the block lists read next are those of the
    // program that gets uploaded.
    m_pWorker->Cycle();
    const auto obs = Cpu().ListBlocks(sim::kLetterOB);
    const auto fbs = Cpu().ListBlocks(sim::kLetterFB);
    const auto dbs = Cpu().ListBlocks(sim::kLetterDB);
    const std::string file = (m_Files.Path() / "kiln.wld").string();

    auto upload = std::make_shared<CRecordingDialog>();
    m_pJobs->SetUploadDialog(upload);
    m_pJobs->SetUploadJob(file);
    m_pWorker->Cycle();
    ASSERT_EQ(upload->messages,
              (std::vector<std::string>{"\"" + file + "\" successfuly uploaded!"}))
        << m_Server.Log();
    // The bar starts at 0 and ends at 100 whatever steps come between.
    EXPECT_EQ(upload->positions.front(), 0);
    EXPECT_EQ(upload->positions.back(), 100);

    Cpu().CreateDataBlock(77, 16); // gone after the download with clearing
    // Taken after DB 77 is created, so the clearing must add exactly one compression to this
    // count.
    const auto compressions = Cpu().Counters().uCompressions;
    auto download = std::make_shared<CRecordingDialog>();
    m_pJobs->SetDownloadDialog(download);
    m_pJobs->SetDownloadJob(file, 1);
    m_pWorker->Cycle();
    ASSERT_EQ(download->messages,
              (std::vector<std::string>{"\"" + file + "\" successfuly downloaded!"}))
        << m_Server.Log();
    EXPECT_TRUE(download->bClose);
    EXPECT_EQ(download->positions.front(), 0);
    EXPECT_EQ(download->positions.back(), 100);
    EXPECT_EQ(Cpu().Counters().uCompressions, compressions + 1);
    // The download with clearing leaves the CPU in Stop.
    EXPECT_EQ(Cpu().State(), sim::ECpuState::Stop);
    // Equal to the lists from before DB 77 was created: the clearing removed it and the file put
    // the uploaded blocks back.
    EXPECT_EQ(Cpu().ListBlocks(sim::kLetterOB), obs);
    EXPECT_EQ(Cpu().ListBlocks(sim::kLetterFB), fbs);
    EXPECT_EQ(Cpu().ListBlocks(sim::kLetterDB), dbs);

    // A block the CPU refuses.
    Cpu().SetBlockRefused({sim::kLetterFB, fbs.at(0)}, true);
    download->messages.clear();
    // Option 0 downloads without clearing, so the refused FB makes the download fail.
    m_pJobs->SetDownloadJob(file, 0);
    m_pWorker->Cycle();
    ASSERT_EQ(download->messages.size(), 1u);
    EXPECT_EQ(download->messages[0], "An error occurred while trying to download the file \"" +
                                         file + "\"! (Some Blocks refused from PLC)");
}

TEST_P(WorkerProgramTest, FileThatCannotBeDownloadedLeavesTheProgramAlone)
{
    const std::string good = UploadedFile("127.0.43.5");
    if (HasFatalFailure())
        return;
    // Used to cut the good file one byte short of its end.
    const auto size = std::filesystem::file_size(good);
    auto write = [&](const char* pszName, const std::string& strBytes)
    {
        const std::filesystem::path path = m_Files.Path() / pszName;
        std::ofstream(path, std::ios::binary) << strBytes;
        return path;
    };
    // copy_file with default options fails if the target exists, so each case needs its own file
    // name.
    auto cut = [&](const char* pszName, std::uintmax_t length)
    {
        const std::filesystem::path path = m_Files.Path() / pszName;
        std::filesystem::copy_file(good, path);
        std::filesystem::resize_file(path, length);
        return path;
    };
    const struct
    {
        std::filesystem::path file;
        const char* pszText;
    } cases[] = {
        {m_Files.Path() / "missing.wld", "Invalid Parameter 5"},
        {write("empty.wld", ""), "WLD-File corrupted"},
        {write("garbage.wld", std::string(300, 'x')), "WLD-File corrupted"},
        {cut("header-cut.wld", 8), "WLD-File corrupted"},
        {cut("body-cut.wld", size - 1), "cannot read data"}, // the reader's code
    };
    // Each refused case must leave the CPU as it found it, so every case starts from the same
    // program.
    for (const auto& c : cases)
        ExpectRefusedWithTheProgramKept(c.file, c.pszText);

    // The good file still goes in after the clearing.
    const auto compressions = Cpu().Counters().uCompressions;
    // ExpectRefusedWithTheProgramKept clears the messages only before its own download, so the
    // last case's message is still in the list.
    m_pDownload->messages.clear();
    m_pJobs->SetDownloadJob(good, 1);
    m_pWorker->Cycle();
    EXPECT_EQ(m_pDownload->messages,
              (std::vector<std::string>{"\"" + good + "\" successfuly downloaded!"}))
        << m_Server.Log();
    // One compression for this clearing shows that the earlier refused downloads did not leave a
    // clearing pending.
    EXPECT_EQ(Cpu().Counters().uCompressions, compressions + 1);
}

// The user's own file made read-only. Root opens any file for writing, so
// the download runs as an ordinary user.
TEST_P(WorkerProgramTest, ReadOnlyFileLeavesTheProgramAlone)
{
    const std::string good = UploadedFile("127.0.43.7");
    if (HasFatalFailure())
        return;
    // Hands the file to the unprivileged user, so the child's failure comes from the permission
    // bits and not from the owner.
    ASSERT_TRUE(platform::test::GiveToUnprivilegedUser(good));
    // Only read bits are set, so nobody except root may open the file for writing.
    std::filesystem::permissions(good, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    // From here RunDownloadCycle runs the download cycle and the one after it in a child as the
    // unprivileged user.
    m_InChild = [](const std::function<std::string()>& work)
    { return platform::test::RunAsUnprivilegedUser(work); };
    ExpectRefusedWithTheProgramKept(good, "Invalid Parameter 5");
}

// Each test picks its own loopback address, and both line kinds of a test use that same address.
INSTANTIATE_TEST_SUITE_P(Lines, WorkerProgramTest, tovcom::test::kBothLineKinds,
                         tovcom::test::PrintLineKind);
