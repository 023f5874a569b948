// The check before a download that clears the CPU: the program goes only for
// a regular file holding blocks that the download writes, and a file that is
// no regular file is refused at once instead of holding the worker.

#include "common/WldFile.h"
#include "cpubench/core/tests/WorkerProgramFixture.h"
#include "platform/tests/BoundedChild.h"
#include "platform/tests/ProcessWait.h"
#include "platform/tests/ReadGate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <sys/stat.h>
#include <thread>

using namespace cpubench;

namespace
{
constexpr std::uint8_t kTypeByteSfc = 0x0D;
constexpr std::uint8_t kTypeByteSfb = 0x0F;

class WorkerDownloadCheckTest : public test::CWorkerProgramFixture
{
protected:
    // The records of an uploaded file.
    std::vector<tov::wld::SWldRecord> Records(const std::string& file)
    {
        const std::string text = platform::test::ReadFile(file);
        tov::wld::CMemoryWldSource source(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        tov::wld::CWldReader reader(source);
        std::vector<tov::wld::SWldRecord> records;
        for (bool bEnd = false;;)
        {
            tov::wld::SWldRecord record;
            if (reader.Next(record, bEnd) != tov::TOV_OK || bEnd)
                return records;
            records.push_back(std::move(record));
        }
    }
    std::filesystem::path Write(const char* pszName,
                                const std::vector<std::vector<std::uint8_t>>& records)
    {
        const std::filesystem::path path = m_Files.Path() / pszName;
        std::ofstream out(path, std::ios::binary);
        for (const auto& bytes : records)
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // The download with clearing of a file the worker accepts.
    void ExpectDownloaded(const std::filesystem::path& file)
    {
        m_pDownload->messages.clear();
        m_pJobs->SetDownloadJob(file.string(), 1);
        RunDownloadCycle();
        EXPECT_EQ(m_pDownload->messages,
                  (std::vector<std::string>{"\"" + file.string() + "\" successfuly downloaded!"}))
            << m_Server.Log();
    }

    // The download's cycle runs in a child, so that a download that blocks
    // fails the test instead of holding it.
    WorkerDownloadCheckTest()
    {
        m_InChild = [](const std::function<std::string()>& work)
        {
            return platform::test::RunInBoundedChild(work, std::chrono::seconds(20),
                                                     "the download's cycle");
        };
    }
};
} // namespace

// A file of nothing that the download writes (SFCs and SFBs belong to the
// CPU's system) would leave the CPU without a program after the clearing.
TEST_P(WorkerDownloadCheckTest, FileWithoutBlocksToWriteLeavesTheProgramAlone)
{
    const std::string uploaded = UploadedFile("127.0.43.9");
    if (HasFatalFailure())
        return;
    const auto records = Records(uploaded);
    const auto fc = std::find_if(records.begin(), records.end(),
                                 [](const auto& r) { return r.eType == TovBlockFC; });
    ASSERT_NE(fc, records.end());
    auto sfc = fc->bytes;
    sfc[5] = kTypeByteSfc;
    auto sfb = fc->bytes;
    sfb[5] = kTypeByteSfb;
    const auto sfcs = Cpu().ListBlocks(sim::kLetterSFC);

    for (const std::filesystem::path& file :
         {Write("sfc.wld", {sfc}), Write("sfb.wld", {sfb}), Write("sfc-sfb.wld", {sfc, sfb}),
          Write("empty.wld", {})})
        ExpectRefusedWithTheProgramKept(file, "WLD-File corrupted");

    // One block to write is enough: the FC goes in, the SFC is skipped.
    const std::filesystem::path mixed = Write("sfc-fc.wld", {sfc, fc->bytes});
    ExpectDownloaded(mixed);
    EXPECT_EQ(Cpu().ListBlocks(sim::kLetterFC), std::vector<std::uint16_t>{fc->uNumber});
    EXPECT_TRUE(Cpu().ListBlocks(sim::kLetterOB).empty());
    EXPECT_EQ(Cpu().ListBlocks(sim::kLetterSFC), sfcs);
}

// A FIFO would hold the worker in a read for good, its dialog busy and the
// CPU no longer polled; a device, a folder, a link to a device and a file of
// /proc are no memory-card files either. A link to a regular file is followed.
TEST_P(WorkerDownloadCheckTest, WhatIsNoRegularFileIsRefusedAtOnce)
{
    const std::string uploaded = UploadedFile("127.0.43.11");
    if (HasFatalFailure())
        return;
    const std::filesystem::path fifo = m_Files.Path() / "fifo.wld";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path null = m_Files.Path() / "null.wld";
    std::filesystem::create_symlink("/dev/null", null);
    const std::filesystem::path folder = m_Files.Path() / "folder.wld";
    std::filesystem::create_directory(folder);
    for (const std::filesystem::path& file : {fifo, std::filesystem::path("/dev/zero"), folder,
                                              null, std::filesystem::path("/proc/self/comm")})
        ExpectRefusedWithTheProgramKept(file, "Invalid Parameter 5");

    const std::filesystem::path link = m_Files.Path() / "link.wld";
    std::filesystem::create_symlink(uploaded, link);
    ExpectDownloaded(link);
}

// Without the clearing the library reads the user's file itself: a file
// that another program writes while the library reads it (a copy over it,
// or the file shortened) is refused before a block moves, and the CPU keeps
// its program, SDBs included. The file's times lie in the past, as a file's
// that was not just written, so that a write of the same size shows in them.
TEST_P(WorkerDownloadCheckTest, AFileWrittenWhileTheLibraryReadsItLeavesTheCpuAsItWas)
{
    const std::string uploaded = UploadedFile("127.0.43.13");
    if (HasFatalFailure())
        return;
    auto records = Records(uploaded);
    ASSERT_GT(records.size(), 2u);
    const std::uintmax_t uFirst = records[0].bytes.size();
    std::vector<std::vector<std::uint8_t>> reversed;
    for (auto record = records.rbegin(); record != records.rend(); ++record)
        reversed.push_back(record->bytes);
    // The CPU lacks blocks of the file, so that each block written shows.
    ASSERT_EQ(Cpu().DeleteBlock({sim::kLetterFC, 1}), sim::kErrNone);
    ASSERT_EQ(Cpu().DeleteBlock({sim::kLetterSDB, 0}), sim::kErrNone);
    const auto before = Program();
    m_pJobs->SetDownloadDialog(m_pDownload);
    const std::pair<const char*, std::function<void(const std::filesystem::path&)>> changes[] = {
        {"copied over", [&](const std::filesystem::path&) { Write("card.wld", reversed); }},
        {"shortened",
         [&](const std::filesystem::path& file) { std::filesystem::resize_file(file, uFirst); }},
    };
    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE(name);
        const std::filesystem::path file = m_Files.Path() / "card.wld";
        std::filesystem::copy_file(uploaded, file,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) -
                                                   std::chrono::hours(1));
        // Between the first two blocks.
        platform::test::CReadGate gate(file, uFirst, [&] { change(file); });
        if (!gate.Failure().empty())
            GTEST_SKIP() << "a read cannot be held: " << gate.Failure();
        m_pDownload->messages.clear();
        m_pJobs->SetDownloadJob(file.string(), 0);
        RunDownloadCycle();
        EXPECT_TRUE(gate.Passed());
        EXPECT_EQ(
            m_pDownload->messages,
            std::vector<std::string>{"An error occurred while trying to download the file \"" +
                                     file.string() + "\"! (WLD-File I/O-Error)"})
            << m_Server.Log();
        EXPECT_TRUE(Program() == before);
    }
}

// Once the library has read the file, what happens to it changes nothing:
// the CPU gets the program of the file as read.
TEST_P(WorkerDownloadCheckTest, AFileChangedAfterTheLibraryReadItDoesNotChangeTheDownload)
{
    const std::string uploaded = UploadedFile("127.0.43.15");
    if (HasFatalFailure())
        return;
    const auto records = Records(uploaded);
    ASSERT_GT(records.size(), 2u);
    // Another program: the file without FC 1 and SDB 0, which the CPU lacks too.
    std::vector<std::vector<std::uint8_t>> other;
    for (const auto& record : records)
        if (!(record.eType == TovBlockFC && record.uNumber == 1) &&
            !(record.eType == TovBlockSDB && record.uNumber == 0))
            other.push_back(record.bytes);
    ASSERT_EQ(other.size(), records.size() - 2);
    const std::pair<const char*, std::function<void(const std::filesystem::path&)>> changes[] = {
        {"copied over", [&](const std::filesystem::path&) { Write("card.wld", other); }},
        {"shortened", [&](const std::filesystem::path& file)
         { std::filesystem::resize_file(file, records[0].bytes.size()); }},
        {"renamed over", [&](const std::filesystem::path& file)
         { std::filesystem::rename(Write("saved.wld", other), file); }},
    };
    m_pJobs->SetDownloadDialog(m_pDownload);
    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE(name);
        ASSERT_EQ(Cpu().DeleteBlock({sim::kLetterFC, 1}), sim::kErrNone);
        ASSERT_EQ(Cpu().DeleteBlock({sim::kLetterSDB, 0}), sim::kErrNone);
        const std::filesystem::path file = m_Files.Path() / "card.wld";
        std::filesystem::copy_file(uploaded, file,
                                   std::filesystem::copy_options::overwrite_existing);
        // The first block's download is held back until the file changed
        // (it comes at once over the simulated MPI bus, whose line is slow).
        const auto latch = std::make_shared<sim::CSimLatch>();
        Faults().Add(sim::SFault::Latched(latch).On(sim::ES7Service::RequestDownload).Times(1));
        const std::uint32_t asked = Stats().Requests(sim::ES7Service::RequestDownload);
        std::thread changer(
            [&]
            {
                platform::test::WaitUntil(
                    [&] { return Stats().Requests(sim::ES7Service::RequestDownload) != asked; },
                    std::chrono::seconds(10));
                change(file);
                latch->Release();
            });
        m_pDownload->messages.clear();
        m_pJobs->SetDownloadJob(file.string(), 0);
        RunDownloadCycle();
        changer.join();
        EXPECT_EQ(m_pDownload->messages,
                  std::vector<std::string>{"\"" + file.string() + "\" successfuly downloaded!"})
            << m_Server.Log();
        const auto program = Program();
        for (const auto& record : records)
        {
            const sim::SBlockId id{static_cast<char>(tov::wld::LetterOfBlockType(record.eType)),
                                   record.uNumber};
            EXPECT_TRUE(program.contains(id) && program.at(id) == record.bytes)
                << id.cLetter << id.uNumber;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, WorkerDownloadCheckTest, tovcom::test::kBothLineKinds,
                         tovcom::test::PrintLineKind);
