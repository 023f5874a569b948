// The memory-card transfers against a PLC side that records every call.

#include "comclient/WldTransfer.h"

#include "common/TovTypes.h"
#include "common/tests/WldTestRecord.h"
#include "platform/Clock.h"
#include "platform/tests/BoundedChild.h"
#include "platform/tests/Ext2Image.h"
#include "platform/tests/ReadGate.h"
#include "platform/tests/SmallTmpfs.h"
#include "platform/tests/TestFolder.h"
#include "platform/tests/UnprivilegedChild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

using namespace tovclt;
using Bytes = std::vector<std::uint8_t>;

namespace
{
constexpr std::uint8_t kTypeBytes[7] = {0x08, 0x0E, 0x0C, 0x0A, 0x0B, 0x0D, 0x0F};
const char* const kNames[7] = {"OB", "FB", "FC", "DB", "SDB", "SFC", "SFB"};

Bytes Record(std::int32_t type, std::uint16_t number, std::size_t length = 40)
{
    return tov::wld::test::Record(kTypeBytes[type], number, length,
                                  static_cast<std::uint8_t>(number));
}

std::string Name(std::span<const std::uint8_t> record)
{
    for (std::int32_t type = 0; type < 7; ++type)
        if (record[5] == kTypeBytes[type])
            return kNames[type] + std::to_string((record[6] << 8) | record[7]);
    return "?";
}

class CFakeBlocks : public IBlockService
{
public:
    TovResult Overview(std::array<std::int16_t, 7>& counts) override
    {
        m_Calls.push_back("overview");
        if (m_OverviewResult != 0)
            return m_OverviewResult;
        counts.fill(0);
        for (const auto& [type, records] : m_Plc)
            counts[type] = static_cast<std::int16_t>(records.size());
        return 0;
    }
    TovResult UploadByIndex(std::int32_t index, std::int32_t type, std::span<std::uint8_t> buffer,
                            std::int32_t& length) override
    {
        m_Calls.push_back(std::string("upload ") + kNames[type] + " " + std::to_string(index));
        if (m_OnUpload)
            m_OnUpload();
        const Bytes& record = m_Plc.at(type).at(static_cast<std::size_t>(index));
        if (m_UploadFailures.contains(Name(record)))
            return m_UploadFailures.at(Name(record));
        std::copy(record.begin(), record.end(), buffer.begin());
        length = static_cast<std::int32_t>(record.size());
        return 0;
    }
    TovResult Download(std::span<const std::uint8_t> record) override
    {
        const std::string name = Name(record);
        m_Calls.push_back("download " + name);
        m_Written.emplace_back(record.begin(), record.end());
        if (m_OnDownload)
            m_OnDownload();
        const auto refused = m_Refusals.find(name);
        return refused == m_Refusals.end() ? 0 : refused->second;
    }
    TovResult DeleteAllOfType(std::int32_t type) override
    {
        m_Calls.push_back(std::string("delete ") + kNames[type]);
        if (m_OnDelete)
            m_OnDelete();
        return 0;
    }
    bool IsMakerCpu() override { return m_bMaker; }

    std::map<std::int32_t, std::vector<Bytes>> m_Plc; // the PLC's blocks by type, in list order
    std::vector<std::string> m_Calls;
    std::map<std::string, TovResult> m_Refusals;
    std::map<std::string, TovResult> m_UploadFailures;
    TovResult m_OverviewResult = 0;
    bool m_bMaker = true;
    std::function<void()> m_OnDelete;   // between the download's two passes
    std::function<void()> m_OnUpload;   // before each block's upload
    std::function<void()> m_OnDownload; // after each block's download
    std::vector<Bytes> m_Written;       // what the downloads wrote, in order
};

struct SProgress
{
    std::int32_t percent, type, number, result, length;
};
std::vector<SProgress> g_Progress;
void Note(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t e,
          std::int32_t, std::int32_t)
{
    g_Progress.push_back({a, b, c, d, e});
}

class WldTransfer : public ::testing::Test
{
protected:
    WldTransfer() { platform::SetClock(&m_Clock); }
    ~WldTransfer() override { platform::SetClock(nullptr); }
    void SetUp() override { g_Progress.clear(); }

    std::filesystem::path File(const std::vector<Bytes>& records,
                               const char* pszName = "program.wld")
    {
        const std::filesystem::path path = m_Folder.Path() / pszName;
        std::ofstream out(path, std::ios::binary);
        for (const Bytes& record : records)
            out.write(reinterpret_cast<const char*>(record.data()),
                      static_cast<std::streamsize>(record.size()));
        return path;
    }
    Bytes Contents(const std::filesystem::path& path)
    {
        const std::string text = platform::test::ReadFile(path);
        return Bytes(text.begin(), text.end());
    }
    std::vector<std::string> Downloads() const
    {
        std::vector<std::string> out;
        for (const std::string& call : m_Blocks.m_Calls)
            if (call.rfind("download ", 0) == 0 || call.rfind("delete ", 0) == 0)
                out.push_back(call);
        return out;
    }

    platform::CFakeClock m_Clock;
    platform::test::CTestFolder m_Folder{"wldtransfer"};
    CFakeBlocks m_Blocks;
};
} // namespace

TEST_F(WldTransfer, UploadWritesTheBlocksInTypeOrderWithoutSystemBlocks)
{
    m_Blocks.m_Plc = {{TovBlockOB, {Record(0, 1), Record(0, 100)}},
                      {TovBlockFC, {Record(2, 1, 300)}},
                      {TovBlockDB, {Record(3, 1), Record(3, 2), Record(3, 7)}},
                      {TovBlockSDB, {Record(4, 0)}},
                      {TovBlockSFC, {Record(5, 0), Record(5, 46)}}};
    const std::filesystem::path path = m_Folder.Path() / "upload.wld";
    ASSERT_EQ(UploadWld(m_Blocks, path, Note), 0u);
    EXPECT_EQ(m_Blocks.m_Calls, (std::vector<std::string>{
                                    "overview", "upload OB 0", "upload OB 1", "upload FC 0",
                                    "upload DB 0", "upload DB 1", "upload DB 2", "upload SDB 0"}));
    Bytes expected;
    for (std::int32_t type : {TovBlockOB, TovBlockFC, TovBlockDB, TovBlockSDB})
        for (const Bytes& record : m_Blocks.m_Plc[type])
            expected.insert(expected.end(), record.begin(), record.end());
    EXPECT_EQ(Contents(path), expected);
    ASSERT_EQ(g_Progress.size(), 7u);
    EXPECT_EQ(g_Progress[2].type, TovBlockFC);
    EXPECT_EQ(g_Progress[2].number, 1);
    EXPECT_EQ(g_Progress[2].length, 300);
    EXPECT_EQ(g_Progress.back().percent, 100);
}

TEST_F(WldTransfer, UploadEndsAtTheFirstFailure)
{
    m_Blocks.m_Plc = {{TovBlockOB, {Record(0, 1)}}, {TovBlockDB, {Record(3, 1), Record(3, 2)}}};
    m_Blocks.m_UploadFailures["DB1"] = 0xE000F633;
    const std::filesystem::path path = m_Folder.Path() / "upload.wld";
    EXPECT_EQ(UploadWld(m_Blocks, path, Note), 0xE000F633u);
    EXPECT_FALSE(std::filesystem::exists(path)); // no file where there was none
    ASSERT_EQ(g_Progress.size(), 2u);
    EXPECT_EQ(g_Progress[1].result, static_cast<std::int32_t>(0xE000F633u));

    // A failed overview creates no file; a file that cannot be created is refused.
    m_Blocks.m_OverviewResult = 0xE000F800;
    EXPECT_EQ(UploadWld(m_Blocks, m_Folder.Path() / "none.wld", nullptr), 0xE000F800u);
    EXPECT_FALSE(std::filesystem::exists(m_Folder.Path() / "none.wld"));
    m_Blocks.m_OverviewResult = 0;
    EXPECT_EQ(UploadWld(m_Blocks, m_Folder.Path() / "no" / "folder.wld", nullptr),
              tov::TOV_E_INVALID_PARAMETER_5);
}

namespace
{
namespace fs = std::filesystem;

// What a folder holds, name by name: a link as "-> <target>", a folder as
// "folder", a file as "older" or "uploaded" by its content, else its size.
using Listing = std::map<std::string, std::string>;

class UploadTarget : public WldTransfer
{
protected:
    UploadTarget()
    {
        m_Blocks.m_Plc = {{TovBlockOB, {Record(0, 1)}},
                          {TovBlockDB, {Record(3, 1, 300), Record(3, 2)}}};
        for (const Bytes& record : {Record(0, 1), Record(3, 1, 300), Record(3, 2)})
            m_strUploaded.append(record.begin(), record.end());
        fs::create_directories(m_Cards);
    }
    // An older, larger card under the first name, the others hard links to it.
    void Older(std::initializer_list<const char*> names) const
    {
        std::ofstream(m_Cards / *names.begin(), std::ios::binary) << m_strOlder;
        for (const char* name : names)
            if (name != *names.begin())
                fs::create_hard_link(m_Cards / *names.begin(), m_Cards / name);
    }
    Listing List() const
    {
        Listing listing;
        for (const auto& entry : fs::directory_iterator(m_Cards))
        {
            std::string& what = listing[entry.path().filename().string()];
            const std::string text = platform::test::ReadFile(entry.path());
            if (entry.is_symlink())
                what = "-> " + fs::read_symlink(entry.path()).string();
            else if (entry.is_directory())
                what = "folder";
            else
                what = text == m_strOlder      ? "older"
                       : text == m_strUploaded ? "uploaded"
                                               : std::to_string(text.size()) + " bytes";
        }
        return listing;
    }
    void CutOffAtDb1(bool bCutOff)
    {
        m_Blocks.m_UploadFailures.clear();
        if (bCutOff)
            m_Blocks.m_UploadFailures["DB1"] = 0xE000F633;
    }
    TovResult Upload() { return UploadWld(m_Blocks, m_Cards / "card.wld", nullptr); }

    const fs::path m_Cards = m_Folder.Path() / "cards";
    const std::string m_strOlder = std::string(5000, 'o');
    std::string m_strUploaded;
};
} // namespace

// An upload changes its file only once every block is in: one that ends
// early leaves the file as it was, or no file where there was none, and
// nothing else in its folder. A link is followed, a second name kept.
TEST_F(UploadTarget, TheFileChangesOnlyWhenTheUploadIsComplete)
{
    const struct
    {
        const char* name;
        std::function<void()> setUp;
        Listing uploaded;
    } cases[] = {
        {"an older file", [&] { Older({"card.wld"}); }, {{"card.wld", "uploaded"}}},
        {"no file", [] {}, {{"card.wld", "uploaded"}}},
        {"a second name",
         [&] {
             Older({"card.wld", "other.wld"});
         },
         {{"card.wld", "uploaded"}, {"other.wld", "uploaded"}}},
        {"a link",
         [&]
         {
             Older({"real.wld"});
             fs::create_symlink("real.wld", m_Cards / "card.wld");
         },
         {{"card.wld", "-> real.wld"}, {"real.wld", "uploaded"}}},
        {"a dangling link",
         [&] { fs::create_symlink("real.wld", m_Cards / "card.wld"); },
         {{"card.wld", "-> real.wld"}, {"real.wld", "uploaded"}}},
    };
    for (const auto& c : cases)
        for (const bool bCutOff : {true, false})
        {
            SCOPED_TRACE(std::string(c.name) + (bCutOff ? ", cut off" : ", complete"));
            fs::remove_all(m_Cards);
            fs::create_directories(m_Cards);
            c.setUp();
            const Listing before = List();
            CutOffAtDb1(bCutOff);
            EXPECT_EQ(Upload(), bCutOff ? 0xE000F633u : 0u);
            EXPECT_EQ(List(), bCutOff ? before : c.uploaded);
        }
}

// A name that cannot take the complete file at the end (another program put
// a folder there meanwhile) answers the file error, and the upload leaves
// nothing of its own.
TEST_F(UploadTarget, AFileThatCannotTakeItsPlaceAnswersTheFileError)
{
    Older({"card.wld"});
    m_Blocks.m_OnUpload = [&]
    {
        if (!fs::is_directory(m_Cards / "card.wld"))
        {
            fs::remove(m_Cards / "card.wld");
            fs::create_directories(m_Cards / "card.wld" / "inside");
        }
    };
    EXPECT_EQ(Upload(), tov::TOV_E_WLD_FILE_IO_ERROR);
    EXPECT_EQ(List(), (Listing{{"card.wld", "folder"}}));
}

// As an ordinary user: what the user may not write is refused before a
// block moves; the user's file in a folder the user may not write is written
// in place, and an upload cut off leaves it as it was.
TEST_F(UploadTarget, AnOrdinaryUserUploadsWhatTheUserMayWrite)
{
    const struct
    {
        const char* name;
        bool bFile;
        fs::perms fileMode, folderMode;
        bool bCutOff;
        TovResult expected;
        std::string after;
    } cases[] = {
        {"own 0444 file", true, fs::perms(0444), fs::perms(0755), false,
         tov::TOV_E_INVALID_PARAMETER_5, " card.wld=older"},
        {"new file, read-only folder", false, fs::perms(0), fs::perms(0555), false,
         tov::TOV_E_INVALID_PARAMETER_5, ""},
        {"own file, read-only folder", true, fs::perms(0644), fs::perms(0555), false, 0,
         " card.wld=uploaded"},
        {"own file, read-only folder, cut off", true, fs::perms(0644), fs::perms(0555), true,
         0xE000F633, " card.wld=older"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::permissions(m_Cards, fs::perms::all);
        fs::remove_all(m_Cards);
        fs::create_directories(m_Cards);
        if (c.bFile)
        {
            Older({"card.wld"});
            fs::permissions(m_Cards / "card.wld", c.fileMode);
            ASSERT_TRUE(platform::test::GiveToUnprivilegedUser(m_Cards / "card.wld"));
        }
        ASSERT_TRUE(platform::test::GiveToUnprivilegedUser(m_Cards));
        fs::permissions(m_Cards, c.folderMode);
        CutOffAtDb1(c.bCutOff);
        const std::string outcome = platform::test::RunAsUnprivilegedUser(
            [&]
            {
                std::string text = std::to_string(Upload());
                for (const auto& [name, what] : List())
                    text += " " + name + "=" + what;
                return text;
            });
        fs::permissions(m_Cards, fs::perms::all);
        EXPECT_EQ(outcome, std::to_string(c.expected) + c.after);
    }
}

// On a full disk an upload over a card with a second name (a hard-linked
// backup), which it writes in place, answers the file error and leaves every
// byte under both names, also where the file system reserves no space: on
// ext2 and on tmpfs told to reserve none.
TEST_F(UploadTarget, AFullDiskKeepsAHardLinkedBackupWhole)
{
    m_Blocks.m_Plc = {
        {TovBlockDB, {Record(3, 1, 30000), Record(3, 2, 30000), Record(3, 3, 30000)}}};
    const std::string skipped = platform::test::ForEachDiskWithoutReservations(
        m_Folder.Path(),
        [&](const platform::test::CTestMount& disk, bool bExt2)
        {
            SCOPED_TRACE(bExt2 ? "ext2" : "tmpfs without reservations");
            const fs::path card = disk.Path() / "card.wld";
            const fs::path backup = disk.Path() / "backup.wld";
            std::ofstream(card, std::ios::binary) << m_strOlder;
            fs::create_hard_link(card, backup);
            ASSERT_TRUE(disk.Fill());
            EXPECT_EQ(UploadWld(m_Blocks, card, nullptr), tov::TOV_E_WLD_FILE_IO_ERROR);
            EXPECT_EQ(platform::test::ReadFile(card), m_strOlder);
            EXPECT_EQ(platform::test::ReadFile(backup), m_strOlder);

            fs::remove(disk.Path() / ".filler");
            EXPECT_EQ(UploadWld(m_Blocks, card, nullptr), tov::TOV_OK);
            EXPECT_EQ(fs::file_size(backup), 90000u);
        });
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

TEST_F(WldTransfer, DownloadProgramBlocksThenSystemBlocksWithSdb210AndSdb0Last)
{
    const auto path = File({Record(3, 1), Record(4, 0), Record(0, 1), Record(4, 210), Record(4, 3),
                            Record(1, 2), Record(4, 1)});
    const std::uint64_t before = m_Clock.TickMs();
    ASSERT_EQ(DownloadWld(m_Blocks, path, Note), 0u);
    EXPECT_EQ(Downloads(), (std::vector<std::string>{"download DB1", "download OB1", "download FB2",
                                                     "delete SDB", "download SDB3", "download SDB1",
                                                     "download SDB210", "download SDB0"}));
    EXPECT_EQ(m_Clock.TickMs(), before); // the maker's CPU takes its SDBs at once
    ASSERT_EQ(g_Progress.size(), 7u);
    EXPECT_EQ(g_Progress[0].percent, 100 * 40 / 280);
    EXPECT_EQ(g_Progress[2].percent, 100 * 240 / 280);
    EXPECT_EQ(g_Progress[3].percent, 100 * 200 / 280); // counted again from the start
    EXPECT_EQ(g_Progress.back().number, 0);
    EXPECT_EQ(g_Progress.back().percent, 100);
}

TEST_F(WldTransfer, DownloadCasesOfFilesAndRefusals)
{
    const struct
    {
        const char* name;
        std::vector<Bytes> file;
        std::map<std::string, TovResult> refusals;
        bool bMaker;
        TovResult expected;
        std::vector<std::string> downloads;
        std::uint64_t uWaitMs;
    } cases[] = {
        {"no SDBs: no delete, no wait",
         {Record(0, 1), Record(3, 5)},
         {},
         false,
         0,
         {"download OB1", "download DB5"},
         0},
        {"empty file", {}, {}, true, 0, {}, 0},
        {"a refused DB goes on",
         {Record(3, 1), Record(3, 2), Record(4, 3)},
         {{"DB1", tov::TOV_E_BLOCK_REFUSED}},
         true,
         tov::TOV_E_SOME_BLOCKS_REFUSED,
         {"download DB1", "download DB2", "delete SDB", "download SDB3"},
         0},
        {"a refused SDB ends it",
         {Record(4, 3), Record(4, 4), Record(4, 0)},
         {{"SDB3", tov::TOV_E_BLOCK_REFUSED}},
         true,
         tov::TOV_E_BLOCK_REFUSED,
         {"delete SDB", "download SDB3"},
         0},
        {"another failure ends pass 1",
         {Record(3, 1), Record(3, 2), Record(4, 3)},
         {{"DB1", 0xE000F200}},
         true,
         0xE000F200,
         {"download DB1"},
         0},
        {"a foreign CPU waits after the delete",
         {Record(4, 3)},
         {},
         false,
         0,
         {"delete SDB", "download SDB3"},
         3000},
        {"SFCs and SFBs are never sent",
         {Record(5, 1), Record(6, 2), Record(2, 3)},
         {},
         true,
         0,
         {"download FC3"},
         0},
    };
    for (const auto& c : cases)
    {
        m_Blocks.m_Calls.clear();
        m_Blocks.m_Refusals = c.refusals;
        m_Blocks.m_bMaker = c.bMaker;
        const std::uint64_t before = m_Clock.TickMs();
        EXPECT_EQ(DownloadWld(m_Blocks, File(c.file), nullptr), c.expected) << c.name;
        EXPECT_EQ(Downloads(), c.downloads) << c.name;
        EXPECT_EQ(m_Clock.TickMs() - before, c.uWaitMs) << c.name;
    }
}

TEST_F(WldTransfer, ADamagedFileKeepsTheCpusSystemBlocks)
{
    Bytes wrongMark = Record(3, 1);
    wrongMark[1] = 0x71;
    Bytes wrongType = Record(3, 2);
    wrongType[5] = 0x09;
    Bytes cut = Record(4, 4, 300);
    cut.resize(200);
    const struct
    {
        const char* name;
        std::vector<Bytes> file;
        TovResult expected;
        std::vector<std::string> downloads;
    } cases[] = {
        {"70 71", {wrongMark, Record(4, 3)}, tov::TOV_E_WLD_FILE_CORRUPTED, {}},
        {"type 0x09 after good blocks",
         {Record(0, 1), Record(4, 3), wrongType, Record(3, 3)},
         tov::TOV_E_WLD_FILE_CORRUPTED,
         {"download OB1"}},
        {"truncated record",
         {Record(3, 1), Record(4, 3), cut},
         tov::TOV_A_CANNOT_READ_DATA,
         {"download DB1"}},
        {"record longer than the buffer",
         {Record(4, 3), Record(3, 1, 131'585)},
         tov::TOV_E_WLD_FILE_CORRUPTED,
         {}},
    };
    for (const auto& c : cases)
    {
        m_Blocks.m_Calls.clear();
        EXPECT_EQ(DownloadWld(m_Blocks, File(c.file), nullptr), c.expected) << c.name;
        EXPECT_EQ(Downloads(), c.downloads) << c.name;
    }
    EXPECT_EQ(DownloadWld(m_Blocks, m_Folder.Path() / "missing.wld", nullptr),
              tov::TOV_E_INVALID_PARAMETER_5);
    EXPECT_EQ(DownloadWld(m_Blocks, "", nullptr), tov::TOV_E_INVALID_PARAMETER_5);
}

namespace
{
// A download of a file that another program writes meanwhile, in place as
// a copy over it does, shortened, or saved over its name by a rename as an
// editor saves. Its times lie in the past, as a file's that was not just
// written, so that a write of the same size shows in its times.
class ChangedFile : public WldTransfer
{
protected:
    ChangedFile()
    {
        m_Other = m_First;
        for (Bytes& record : m_Other)
            std::fill(record.begin() + 12, record.end(), 0xEE);
    }
    // The first file anew, its times an hour back.
    void WriteFirst()
    {
        m_Path = File(m_First);
        std::filesystem::last_write_time(m_Path, std::filesystem::last_write_time(m_Path) -
                                                     std::chrono::hours(1));
        m_Blocks.m_Calls.clear();
        m_Blocks.m_Written.clear();
        g_Progress.clear();
    }
    enum class EChange
    {
        CopiedOver,
        Shortened,
        RenamedOver,
    };
    void Change(EChange eChange)
    {
        if (eChange == EChange::CopiedOver)
            File(m_Other); // opened for writing, emptied and written anew
        else if (eChange == EChange::Shortened)
            std::filesystem::resize_file(m_Path, m_First[0].size());
        else
            std::filesystem::rename(File(m_Other, "saved.wld"), m_Path);
    }
    static const char* NameOf(EChange eChange)
    {
        return eChange == EChange::CopiedOver  ? "copied over"
               : eChange == EChange::Shortened ? "shortened"
                                               : "renamed over";
    }

    // A DB, then SDB 3, SDB 210 and SDB 0: the other file has the same blocks
    // and sizes with other contents.
    std::vector<Bytes> m_First = {Record(3, 1), Record(4, 3), Record(4, 210), Record(4, 0)};
    std::vector<Bytes> m_Other;
    std::filesystem::path m_Path;
};
} // namespace

// A file written while the library reads it is refused before a block
// moves: nothing of either state reaches the CPU.
TEST_F(ChangedFile, AFileWrittenWhileItIsReadIsRefusedBeforeABlockMoves)
{
    for (const EChange eChange : {EChange::CopiedOver, EChange::Shortened})
    {
        SCOPED_TRACE(NameOf(eChange));
        WriteFirst();
        // Between the DB and SDB 3.
        platform::test::CReadGate gate(m_Path, m_First[0].size(), [&] { Change(eChange); });
        if (!gate.Failure().empty())
            GTEST_SKIP() << "a read cannot be held: " << gate.Failure();
        EXPECT_EQ(DownloadWld(m_Blocks, m_Path, Note), tov::TOV_E_WLD_FILE_IO_ERROR);
        EXPECT_TRUE(gate.Passed());
        EXPECT_EQ(Downloads(), std::vector<std::string>{});
        EXPECT_TRUE(g_Progress.empty());
    }
}

// Once the file is read, what happens to it changes nothing: during pass 1
// or between the passes, the CPU gets exactly the blocks of the file as read.
TEST_F(ChangedFile, AFileChangedAfterItWasReadDoesNotChangeTheDownload)
{
    for (const EChange eChange : {EChange::CopiedOver, EChange::Shortened, EChange::RenamedOver})
        for (const bool bBetweenPasses : {false, true})
        {
            SCOPED_TRACE(std::string(NameOf(eChange)) +
                         (bBetweenPasses ? ", between the passes" : ", during pass 1"));
            WriteFirst();
            const auto change = [&, bDone = false]() mutable
            {
                if (!std::exchange(bDone, true))
                    Change(eChange);
            };
            m_Blocks.m_OnDownload = bBetweenPasses ? std::function<void()>() : change;
            m_Blocks.m_OnDelete = bBetweenPasses ? change : std::function<void()>();
            EXPECT_EQ(DownloadWld(m_Blocks, m_Path, nullptr), 0u);
            EXPECT_EQ(Downloads(),
                      (std::vector<std::string>{"download DB1", "delete SDB", "download SDB3",
                                                "download SDB210", "download SDB0"}));
            EXPECT_EQ(m_Blocks.m_Written, m_First);
        }
}

// What a download that nothing disturbs writes, call by call with its
// progress, for whole and damaged files alike.
TEST_F(WldTransfer, AnUndisturbedDownloadWritesEachBlockWithItsProgress)
{
    Bytes wrongType = Record(3, 2);
    wrongType[5] = 0x09;
    Bytes cutSdb = Record(4, 4, 300);
    cutSdb.resize(200);
    const struct
    {
        const char* name;
        std::vector<Bytes> file;
        std::map<std::string, TovResult> refusals;
        std::string expected; // the result, then each call and progress line
    } cases[] = {
        {"program and system blocks, SDB 0 twice",
         {Record(3, 1), Record(4, 0), Record(0, 1, 100), Record(4, 210), Record(5, 4),
          Record(4, 3, 200), Record(1, 2), Record(4, 0, 60), Record(4, 2)},
         {},
         "0, download DB1, download OB1, download FB2, delete SDB, download SDB3, download SDB2, "
         "download SDB210, download SDB0, 6% 3/1, 30% 0/1, 83% 1/2, 76% 4/3, 100% 4/2, "
         "100% 4/210, 100% 4/0"},
        {"refused DB, damaged after an SDB",
         {Record(3, 1), Record(4, 3), wrongType, Record(3, 3)},
         {{"DB1", tov::TOV_E_BLOCK_REFUSED}},
         "3758096641, download DB1, 25% 3/1"},
        {"refused DB, cut in the last SDB",
         {Record(3, 1), Record(4, 3), Record(4, 210), cutSdb},
         {{"DB1", tov::TOV_E_BLOCK_REFUSED}},
         "2684354603, download DB1, 12% 3/1"},
        {"refused SDB",
         {Record(2, 1), Record(4, 5), Record(4, 6)},
         {{"SDB5", 0xE000F200}},
         "3758158336, download FC1, delete SDB, download SDB5, 33% 2/1, 66% 4/5"},
    };
    for (const auto& c : cases)
    {
        m_Blocks.m_Calls.clear();
        m_Blocks.m_Refusals = c.refusals;
        g_Progress.clear();
        std::string text = std::to_string(DownloadWld(m_Blocks, File(c.file), Note));
        for (const std::string& call : m_Blocks.m_Calls)
            text += ", " + call;
        for (const SProgress& p : g_Progress)
            text += ", " + std::to_string(p.percent) + "% " + std::to_string(p.type) + "/" +
                    std::to_string(p.number);
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

TEST_F(WldTransfer, TheFirstPercentageIsTheShareOfTheFirstRecord)
{
    ASSERT_EQ(DownloadWld(m_Blocks, File({Record(3, 1, 400), Record(3, 2, 600)}), Note), 0u);
    ASSERT_EQ(g_Progress.size(), 2u);
    EXPECT_EQ(g_Progress[0].percent, 40);
    EXPECT_EQ(g_Progress[0].type, TovBlockDB);
    EXPECT_EQ(g_Progress[0].number, 1);
    EXPECT_EQ(g_Progress[1].percent, 100);
}

// What is not a regular file is refused at once in both directions, before
// a block moves: a FIFO would hold the transfer in a read or an open for
// good, a device never ends or swallows the program. Each transfer runs in a
// child, so that one that blocks fails instead of holding the tests.
TEST_F(WldTransfer, OnlyRegularFilesAreTransferred)
{
    m_Blocks.m_Plc = {{TovBlockFC, {Record(2, 1)}}};
    const std::filesystem::path card = File({Record(2, 1)});
    const std::filesystem::path fifo = m_Folder.Path() / "fifo.wld";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path null = m_Folder.Path() / "null.wld";
    std::filesystem::create_symlink("/dev/null", null);
    const std::filesystem::path link = m_Folder.Path() / "link.wld";
    std::filesystem::create_symlink(card, link);
    const auto transfer = [&](bool bUpload, const std::filesystem::path& path)
    {
        return platform::test::RunInBoundedChild(
            [&]
            {
                const TovResult result = bUpload ? UploadWld(m_Blocks, path, nullptr)
                                                 : DownloadWld(m_Blocks, path, nullptr);
                std::string text = std::to_string(result);
                for (const std::string& call : m_Blocks.m_Calls)
                    text += ", " + call;
                return text;
            },
            std::chrono::seconds(10), (bUpload ? "upload to " : "download of ") + path.string());
    };
    const std::string refused = std::to_string(tov::TOV_E_INVALID_PARAMETER_5);
    std::vector<std::filesystem::path> paths = {fifo, std::filesystem::path("/dev/zero"),
                                                m_Folder.Path(), null,
                                                std::filesystem::path("/proc/self/comm")};
    // The files of an mqueue mount are message queues: an existing one is no
    // card, and a new name there would make a queue.
    const platform::test::CTestMount mqueue(m_Folder.Path() / "mqueue", "mqueue", "",
                                            MS_NOSUID | MS_NODEV | MS_NOEXEC);
    // The mount shows every queue of the machine: the test looks at its own.
    const std::string pid = std::to_string(::getpid());
    const std::filesystem::path queue = mqueue.Path() / ("card-" + pid + ".wld");
    const auto queues = [&]
    {
        std::map<std::string, std::string> own;
        for (const auto& entry : std::filesystem::directory_iterator(mqueue.Path()))
            if (entry.path().filename().string().find(pid) != std::string::npos)
                own[entry.path().filename()] = platform::test::ReadFile(entry.path());
        return own;
    };
    std::map<std::string, std::string> before;
    if (mqueue.Mounted())
    {
        ASSERT_EQ(::close(::open(queue.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)), 0);
        before = queues();
        paths.insert(paths.end(), {queue, mqueue.Path() / ("new-" + pid + ".wld")});
    }
    for (const std::filesystem::path& path : paths)
    {
        EXPECT_EQ(transfer(false, path), refused) << path;
        EXPECT_EQ(transfer(true, path), refused + ", overview") << path;
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    if (mqueue.Mounted())
    {
        EXPECT_EQ(queues(), before);
        std::filesystem::remove(queue);
    }

    // A link to a regular file is followed.
    EXPECT_EQ(transfer(false, link), "0, download FC1");
    std::filesystem::resize_file(card, 7);
    EXPECT_EQ(transfer(true, link), "0, overview, upload FC 0");
    EXPECT_EQ(Contents(card), Record(2, 1));
    if (!mqueue.Mounted())
        GTEST_SKIP() << "mqueue files not checked: " << mqueue.Reason();
}
