// The block services and the memory-card transfers end to end: the client
// library (linked in, so that the server-side file operations can be called
// too) against tovcomsrv -debug and the simulated PLC over ISO-on-TCP.

#include "comclient/ClientCall.h"
#include "comclient/TovcomClt.h"
#include "common/TovResult.h"
#include "common/TovTypes.h"
#include "comserver/tests/PlcLineTest.h"
#include "platform/tests/ProcessWait.h"
#include "platform/tests/ReadGate.h"
#include "platform/tests/SmallTmpfs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace
{
class BlockServicesTest : public tovcom::test::CIsoPlcTest
{
protected:
    std::array<std::int16_t, 7> Overview()
    {
        std::array<std::int16_t, 7> counts{};
        EXPECT_EQ(TovBausteinUebersicht(&m_Context, m_hClient, m_hAdapter, m_hLine, counts.data()),
                  0u);
        return counts;
    }
    TovResult DeleteTypes(std::initializer_list<TovBlockType> types)
    {
        std::vector<TovBlockEntry> entries;
        for (TovBlockType type : types)
            entries.push_back({static_cast<std::int16_t>(type), {0, 0}, 0});
        return TovDeleteBlocksType(&m_Context, m_hClient, m_hAdapter, m_hLine,
                                   static_cast<std::int32_t>(entries.size()), entries.data());
    }
    TovResult Download(const std::filesystem::path& path)
    {
        return TovWLDSchreiben(&m_Context, m_hClient, m_hAdapter, m_hLine, path.c_str(), nullptr);
    }
    std::filesystem::path Write(const char* name, const Bytes& bytes)
    {
        const std::filesystem::path path = m_Folder.Path() / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    Bytes Contents(const std::filesystem::path& path)
    {
        const std::string text = platform::test::ReadFile(path);
        return Bytes(text.begin(), text.end());
    }
};

std::vector<std::int32_t> g_Percent;
void NotePercent(std::int32_t percent, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                 std::int32_t, std::int32_t)
{
    g_Percent.push_back(percent);
}
} // namespace

TEST_F(BlockServicesTest, UploadToAFileAndDownloadBackGiveTheSameBlocks)
{
    StartAll("127.0.0.231");
    if (IsSkipped())
        return;
    // Enough DBs for a listing over several answers.
    for (std::uint16_t number = 10; number < 70; ++number)
        Cpu().CreateDataBlock(number, 16);
    ASSERT_TRUE(Cpu().Poke(sim::EArea::DataBlock, 12, 0, Bytes{1, 2, 3}));
    EXPECT_EQ(Overview(), (std::array<std::int16_t, 7>{2, 1, 1, 63, 2, 3, 1}));

    const std::filesystem::path first = m_Folder.Path() / "first.wld";
    g_Percent.clear();
    ASSERT_EQ(TovWLDLesen(&m_Context, m_hClient, m_hAdapter, m_hLine, first.c_str(), NotePercent),
              0u)
        << m_Server.Log();
    EXPECT_EQ(g_Percent.size(), 2u + 1 + 1 + 63 + 2);
    EXPECT_GT(Stats().Requests(sim::ES7Service::BlockList), 1u);

    // Take the program away, then load it back from the file.
    ASSERT_EQ(DeleteTypes({TovBlockOB, TovBlockFB, TovBlockFC, TovBlockDB}), 0u);
    EXPECT_EQ(Overview(), (std::array<std::int16_t, 7>{0, 0, 0, 0, 2, 3, 1}));
    g_Percent.clear();
    ASSERT_EQ(
        TovWLDSchreiben(&m_Context, m_hClient, m_hAdapter, m_hLine, first.c_str(), NotePercent), 0u)
        << m_Server.Log();
    EXPECT_EQ(g_Percent.back(), 100);
    EXPECT_EQ(Cpu().Peek(sim::EArea::DataBlock, 12, 0, 3), (Bytes{1, 2, 3}));

    const std::filesystem::path second = m_Folder.Path() / "second.wld";
    ASSERT_EQ(TovWLDLesen(&m_Context, m_hClient, m_hAdapter, m_hLine, second.c_str(), nullptr), 0u);
    EXPECT_EQ(Contents(second), Contents(first));
}

TEST_F(BlockServicesTest, SingleBlocksDeleteByTypeAndCompress)
{
    StartAll("127.0.0.232");
    if (IsSkipped())
        return;
    // A 500-byte FC goes down in parts and comes back the same.
    const sim::ByteVector record =
        sim::BuildBlockRecord({sim::kLetterFC, 7}, sim::ByteVector(464, 0x42));
    ASSERT_EQ(
        TovBausteinSchreiben(&m_Context, m_hClient, m_hAdapter, m_hLine, 500, record.data(), 1),
        0u);
    Bytes buffer(1000);
    std::int32_t length = 0;
    ASSERT_EQ(TovBausteinLesen(&m_Context, m_hClient, m_hAdapter, m_hLine, 7, TovBlockFC,
                               static_cast<std::int32_t>(buffer.size()), buffer.data(), &length),
              0u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), record);
    // A block that does not exist, and a buffer too small for the block.
    EXPECT_EQ(TovBausteinLesen(&m_Context, m_hClient, m_hAdapter, m_hLine, 8, TovBlockFC, 1000,
                               buffer.data(), &length),
              tov::TOV_E_INVALID_BLOC_NUMBER);
    EXPECT_EQ(TovBausteinLesen(&m_Context, m_hClient, m_hAdapter, m_hLine, 7, TovBlockFC, 100,
                               buffer.data(), &length),
              0xE000F414u);
    EXPECT_EQ(length, 0);

    // SDB 2 is never sent; deleting the SDBs keeps it.
    const sim::ByteVector sdb2 = sim::BuildBlockRecord({sim::kLetterSDB, 2}, sim::ByteVector(4));
    const std::uint32_t downloads = Stats().Requests(sim::ES7Service::RequestDownload);
    EXPECT_EQ(TovBausteinSchreiben(&m_Context, m_hClient, m_hAdapter, m_hLine,
                                   static_cast<std::int32_t>(sdb2.size()), sdb2.data(), 1),
              0u);
    EXPECT_EQ(Stats().Requests(sim::ES7Service::RequestDownload), downloads);
    EXPECT_EQ(DeleteTypes({TovBlockSDB}), 0u);
    EXPECT_EQ(Cpu().ListBlocks(sim::kLetterSDB), (std::vector<std::uint16_t>{2}));

    TovBlockEntry fc1 = {TovBlockFC, {0, 0}, 1};
    EXPECT_EQ(TovDeleteBlocks(&m_Context, m_hClient, m_hAdapter, m_hLine, 1, &fc1), 0u);
    EXPECT_FALSE(Cpu().HasBlock({sim::kLetterFC, 1}));
    EXPECT_EQ(TovCompress(&m_Context, m_hClient, m_hAdapter, m_hLine), 0u);
    EXPECT_EQ(Cpu().Counters().uCompressions, 1u);

    // Another client that shares the adapter has no business on this line.
    TovContextHandle other = nullptr;
    std::int32_t hOther = 0, hShared = 0;
    ASSERT_EQ(TovServerOpen("Other", &other, &hOther), 0u);
    ASSERT_EQ(TovISOonTCPCreateAdapter(&other, hOther, "ISO", "", "127.0.0.1", &hShared), 0u);
    EXPECT_EQ(TovCompress(&other, hOther, hShared, m_hLine), tov::TOV_E_INVALID_PARAMETER_4);
    EXPECT_EQ(TovBausteinLesen(&other, hOther, hShared, m_hLine, 7, TovBlockFC,
                               static_cast<std::int32_t>(buffer.size()), buffer.data(), &length),
              tov::TOV_E_INVALID_PARAMETER_4);
    EXPECT_EQ(Cpu().Counters().uCompressions, 1u);
    TovServerClose(&other);
}

TEST_F(BlockServicesTest, BadFilesLeaveTheCpusSystemBlocksInPlace)
{
    StartAll("127.0.0.233");
    if (IsSkipped())
        return;
    const sim::ByteVector ob = sim::BuildBlockRecord({sim::kLetterOB, 35}, sim::ByteVector(20));
    const sim::ByteVector sdb = sim::BuildBlockRecord({sim::kLetterSDB, 7}, sim::ByteVector(20));
    Bytes marked = ob;
    marked[1] = 0x71;
    Bytes typed = sdb;
    typed[5] = 0x09;
    Bytes cut = sdb;
    cut.resize(40);
    const std::vector<std::uint16_t> sdbs = Cpu().ListBlocks(sim::kLetterSDB);
    const struct
    {
        const char* name;
        Bytes file;
        TovResult expected;
    } cases[] = {
        {"70 71", marked, tov::TOV_E_WLD_FILE_CORRUPTED},
        {"damaged after a block",
         [&]
         {
             Bytes file = ob;
             file.insert(file.end(), sdb.begin(), sdb.end());
             file.insert(file.end(), typed.begin(), typed.end());
             return file;
         }(),
         tov::TOV_E_WLD_FILE_CORRUPTED},
        {"truncated",
         [&]
         {
             Bytes file = sdb;
             file.insert(file.end(), cut.begin(), cut.end());
             return file;
         }(),
         tov::TOV_A_CANNOT_READ_DATA},
        {"empty", {}, tov::TOV_OK},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Download(Write("bad.wld", c.file)), c.expected) << c.name;
        EXPECT_EQ(Cpu().ListBlocks(sim::kLetterSDB), sdbs) << c.name;
    }
    EXPECT_TRUE(Cpu().HasBlock({sim::kLetterOB, 35})); // the block before the damage

    // A block the PLC refuses: the rest goes in, and the answer says so.
    Cpu().SetBlockRefused({sim::kLetterOB, 36}, true);
    Bytes file = sim::BuildBlockRecord({sim::kLetterOB, 36}, sim::ByteVector(8));
    const sim::ByteVector fc = sim::BuildBlockRecord({sim::kLetterFC, 36}, sim::ByteVector(8));
    file.insert(file.end(), fc.begin(), fc.end());
    EXPECT_EQ(Download(Write("refused.wld", file)), tov::TOV_E_SOME_BLOCKS_REFUSED);
    EXPECT_TRUE(Cpu().HasBlock({sim::kLetterFC, 36}));
    EXPECT_EQ(Download(m_Folder.Path() / "missing.wld"), tov::TOV_E_INVALID_PARAMETER_5);
}

namespace
{
constexpr uid_t kOtherUser = 65534; // nobody

// The memory-card files on the server's side, operations 28 and 29, which the
// library does not export.
TovResult ServerFileCall(std::uint16_t operation, TovContextHandle& context, std::int32_t hClient,
                         std::int32_t hAdapter, std::int32_t hLine, const std::string& path)
{
    using namespace tov::rpc;
    const tovclt::SOutcome outcome = tovclt::ClientCall<TovResult>(
        operation, CParamCtx::CClient{&context}, CParamInLong::CClient{hClient},
        CParamInLong::CClient{hAdapter}, CParamInLong::CClient{hLine},
        CParamInString::CClient{path.c_str()});
    return outcome.delivered ? outcome.result : tov::TOV_E_SERVER_NOT_AVAILABLE;
}

// A session of another user who is in the socket's group (the server's own
// group here): the server knows a client by the ids it connected with, so
// only the connecting thread takes the user's ids, through the system calls
// that change the calling thread alone.
TovResult OpenSessionAs(uid_t uid, gid_t socketGroup, TovContextHandle& context,
                        std::int32_t& hClient)
{
    TovResult result = tov::TOV_E_SERVER_NOT_AVAILABLE;
    std::thread(
        [&]
        {
            const gid_t groups[] = {socketGroup};
            if (::syscall(SYS_setgroups, 1, groups) == 0 &&
                ::syscall(SYS_setresgid, -1, uid, -1) == 0 &&
                ::syscall(SYS_setresuid, -1, uid, -1) == 0)
                result = TovServerOpen("Other user", &context, &hClient);
        })
        .join();
    return result;
}

// The names in a folder.
std::vector<std::string> Names(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

// A memory-card file is a regular file: a FIFO (or a device, also through a
// link) is refused at once instead of holding the call's thread, slot and
// connection for good, and nothing is written into it; nor is a file of
// /proc, which an upload would write into the server itself.
TEST_F(BlockServicesTest, ServerSideFilesRefuseWhatIsNotARegularFile)
{
    StartAll("127.0.0.235");
    if (IsSkipped())
        return;
    const std::filesystem::path fifo = m_Folder.Path() / "card.wld";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path null = m_Folder.Path() / "null.wld";
    std::filesystem::create_symlink("/dev/null", null);
    for (const std::filesystem::path& path :
         {fifo, null, std::filesystem::path("/dev/zero"), m_Folder.Path(),
          std::filesystem::path("/proc/self/comm")})
        for (const std::uint16_t operation : {28, 29})
        {
            EXPECT_EQ(
                ServerFileCall(operation, m_Context, m_hClient, m_hAdapter, m_hLine, path.string()),
                tov::TOV_E_INVALID_PARAMETER_5)
                << operation << " " << path;
            EXPECT_NE(m_Server.Log().find("Cannot open '" + path.string() + "' for uid " +
                                          std::to_string(::geteuid())),
                      std::string::npos)
                << m_Server.Log();
        }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    // A regular file of the same session goes on as before; an upload
    // replaces what the file held, also through a link.
    const std::filesystem::path card = m_Folder.Path() / "card2.wld";
    EXPECT_EQ(ServerFileCall(28, m_Context, m_hClient, m_hAdapter, m_hLine, card.string()), 0u);
    EXPECT_GT(std::filesystem::file_size(card), 0u);
    const std::filesystem::path old = Write("old.wld", Bytes(100'000, 0x70));
    const std::filesystem::path link = m_Folder.Path() / "link.wld";
    std::filesystem::create_symlink(old, link);
    EXPECT_EQ(ServerFileCall(28, m_Context, m_hClient, m_hAdapter, m_hLine, link.string()), 0u);
    EXPECT_EQ(Contents(old), Contents(card));
}

namespace
{
// A name with a line feed, which would forge a line of its own in the log,
// and how the log shows it.
constexpr const char* kForgingName = "card\n-E-; forged.wld";
constexpr const char* kForgingNameShown = "card\\x0A-E-; forged.wld";

// The log's lines that hold text.
std::size_t LinesWith(const std::string& log, const std::string& text)
{
    std::size_t count = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find(text) != std::string::npos)
            ++count;
    return count;
}
} // namespace

// A path that a client names is logged escaped: a line feed in it makes no
// line of its own.
TEST_F(BlockServicesTest, ServerSideFileFailuresLogTheClientsPathEscaped)
{
    StartAll("127.0.0.237");
    if (IsSkipped())
        return;
    const std::string uid = std::to_string(::geteuid());
    const std::filesystem::path missing = m_Folder.Path() / kForgingName;
    const std::filesystem::path shown = m_Folder.Path() / kForgingNameShown;
    const struct
    {
        std::uint16_t operation;
        std::filesystem::path path, shown;
    } cases[] = {
        {28, missing / "card.wld", shown / "card.wld"}, // in a folder that does not exist
        {29, missing, shown},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(
            ServerFileCall(c.operation, m_Context, m_hClient, m_hAdapter, m_hLine, c.path.string()),
            tov::TOV_E_INVALID_PARAMETER_5)
            << c.operation;
        EXPECT_EQ(LinesWith(m_Server.Log(), "Cannot open '" + c.shown.string() + "' for uid " +
                                                uid + " (No such file or directory)"),
                  1u)
            << c.operation << "\n"
            << m_Server.Log();
    }
    EXPECT_EQ(m_Server.Log().find("\n-E-; forged"), std::string::npos) << m_Server.Log();
}

// An upload through operation 28 whose write fails on a full disk answers
// the file error, leaves no file and one log line that names the path.
TEST_F(BlockServicesTest, AnUploadOnAFullDiskLogsOneLine)
{
    const platform::test::CSmallTmpfs disk(m_Folder.Path() / "disk");
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Reason();
    StartAll("127.0.0.238");
    if (IsSkipped())
        return;
    ASSERT_TRUE(disk.Fill());
    const std::filesystem::path card = disk.Path() / kForgingName;
    EXPECT_EQ(ServerFileCall(28, m_Context, m_hClient, m_hAdapter, m_hLine, card.string()),
              tov::TOV_E_WLD_FILE_IO_ERROR)
        << m_Server.Log();
    EXPECT_EQ(Names(disk.Path()), std::vector<std::string>{".filler"});
    const std::string log = m_Server.Log();
    EXPECT_EQ(log.find("\n-E-; forged"), std::string::npos) << log;
    EXPECT_EQ(LinesWith(log, kForgingNameShown), 1u) << log;
    EXPECT_EQ(LinesWith(log, "Cannot write '" + (disk.Path() / kForgingNameShown).string() +
                                 "' for uid " + std::to_string(::geteuid()) +
                                 " (No space left on device)"),
              1u)
        << log;
}

// A client can make the server read and write exactly the files it could
// read and write itself, although the server runs as root.
TEST_F(BlockServicesTest, ServerSideFilesOpenWithTheCallersIdentity)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second user needs root to switch to; as uid " << ::geteuid()
                     << " every client has the server's own uid";
    std::filesystem::permissions(m_Folder.Path(), std::filesystem::perms(0755));
    StartAll("127.0.0.234");
    if (IsSkipped())
        return;
    const sim::ByteVector fc = sim::BuildBlockRecord({sim::kLetterFC, 9}, sim::ByteVector(20));
    const std::filesystem::path rootsFile = Write("roots.wld", fc);
    std::filesystem::permissions(rootsFile, std::filesystem::perms(0600));
    const std::filesystem::path usersFolder = m_Folder.Path() / "user";
    std::filesystem::create_directories(usersFolder);
    ASSERT_EQ(::chown(usersFolder.c_str(), kOtherUser, kOtherUser), 0);

    TovContextHandle other = nullptr;
    std::int32_t hOther = 0, hShared = 0, hLine = 0;
    ASSERT_EQ(OpenSessionAs(kOtherUser, ::getegid(), other, hOther), 0u) << m_Server.Log();
    ASSERT_EQ(TovISOonTCPCreateAdapter(&other, hOther, "ISO", "", "127.0.0.1", &hShared), 0u);
    ASSERT_EQ(Path().Connect(other, hOther, hShared, "Other", hLine), 0u) << m_Server.Log();
    const auto upload = [&](const std::filesystem::path& path)
    { return ServerFileCall(28, other, hOther, hShared, hLine, path.string()); };
    const auto download = [&](const std::filesystem::path& path)
    { return ServerFileCall(29, other, hOther, hShared, hLine, path.string()); };

    // Root's file and root's folder stay out of the user's reach.
    EXPECT_EQ(upload(rootsFile), tov::TOV_E_INVALID_PARAMETER_5);
    EXPECT_EQ(Contents(rootsFile), fc);
    EXPECT_EQ(upload(m_Folder.Path() / "new.wld"), tov::TOV_E_INVALID_PARAMETER_5);
    EXPECT_FALSE(std::filesystem::exists(m_Folder.Path() / "new.wld"));
    EXPECT_EQ(download(rootsFile), tov::TOV_E_INVALID_PARAMETER_5);
    EXPECT_FALSE(Cpu().HasBlock({sim::kLetterFC, 9}));
    EXPECT_NE(m_Server.Log().find("Cannot open '" + rootsFile.string() +
                                  "' for uid 65534 "
                                  "(Permission denied)"),
              std::string::npos)
        << m_Server.Log();

    // The user's own folder: the file is the user's, and goes back into the PLC.
    const std::filesystem::path usersFile = usersFolder / "plc.wld";
    ASSERT_EQ(upload(usersFile), 0u) << m_Server.Log();
    struct stat info
    {
    };
    ASSERT_EQ(::stat(usersFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kOtherUser);
    EXPECT_GT(info.st_size, 0);
    EXPECT_EQ(download(usersFile), 0u) << m_Server.Log();

    // Root's session reaches root's file as before.
    EXPECT_EQ(ServerFileCall(29, m_Context, m_hClient, m_hAdapter, m_hLine, rootsFile.string()),
              0u);
    EXPECT_TRUE(Cpu().HasBlock({sim::kLetterFC, 9}));

    // What the user may write is replaced as the user would replace it: a
    // file the new one could not stand in for (in root's folder, root's own,
    // with a second name) is written in place, keeps its owner and names,
    // and an upload cut off leaves it as it was.
    const Bytes older(50'000, 0x6F);
    const auto make = [&](const std::filesystem::path& path, uid_t owner, mode_t mode)
    {
        Write(path.lexically_relative(m_Folder.Path()).c_str(), older);
        EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    };
    const std::filesystem::path fresh = usersFolder / "fresh.wld";
    ASSERT_EQ(upload(fresh), 0u) << m_Server.Log();
    const Bytes uploaded = Contents(fresh);
    const std::filesystem::path second = usersFolder / "second.wld";
    const struct
    {
        const char* name;
        std::filesystem::path path;
        uid_t owner;
        mode_t mode;
        bool bSecondName, bCutOff, bReplaced;
    } cases[] = {
        {"own 0444 file", usersFolder / "readonly.wld", kOtherUser, 0444, false, false, false},
        {"own 0200 file", usersFolder / "writeonly.wld", kOtherUser, 0200, false, false, false},
        {"own file in root's folder, cut off", m_Folder.Path() / "mine.wld", kOtherUser, 0644,
         false, true, false},
        {"own file in root's folder", m_Folder.Path() / "mine.wld", kOtherUser, 0644, false, false,
         true},
        {"root's 0666 file", usersFolder / "shared.wld", 0, 0666, false, false, true},
        {"a second name, cut off", usersFolder / "first.wld", kOtherUser, 0644, true, true, false},
        {"a second name", usersFolder / "first.wld", kOtherUser, 0644, true, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        make(c.path, c.owner, c.mode);
        if (c.bSecondName)
            std::filesystem::create_hard_link(c.path, second);
        struct stat before
        {
        };
        ASSERT_EQ(::stat(c.path.c_str(), &before), 0);
        ASSERT_EQ(Path().Connect(other, hOther, hShared, c.name, hLine), 0u) << m_Server.Log();
        if (c.bCutOff)
            Faults().Add(sim::SFault::Drop().On(sim::ES7Service::Upload).After(2).Times(1));
        const TovResult result = upload(c.path);
        EXPECT_EQ(result == 0u, c.bReplaced) << std::hex << result;
        EXPECT_EQ(Contents(c.path), c.bReplaced ? uploaded : older);
        if (c.bSecondName)
        {
            EXPECT_EQ(Contents(second), Contents(c.path));
        }
        struct stat after
        {
        };
        ASSERT_EQ(::stat(c.path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, c.owner);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        std::filesystem::remove(c.path);
        std::filesystem::remove(second);
    }
    // Nothing of the uploads is left behind.
    EXPECT_EQ(Names(usersFolder), (std::vector<std::string>{"fresh.wld", "plc.wld"}));
    TovServerClose(&other);
}

namespace
{
// An upload through the library (on the client's side) or through operation 28.
using UploadCall = std::function<TovResult(std::int32_t hLine, const std::filesystem::path&)>;
} // namespace

// An upload that the PLC cuts off (its connection dropped amid the blocks)
// leaves an older, larger file byte for byte as it was and nothing else in
// its folder; a name that another file took meanwhile answers the file
// error. Through the library and through operation 28 alike.
TEST_F(BlockServicesTest, AFailedUploadKeepsTheFileItWasToReplace)
{
    StartAll("127.0.0.236");
    if (IsSkipped())
        return;
    const std::filesystem::path cards = m_Folder.Path() / "cards";
    std::filesystem::create_directories(cards);
    const Bytes older(100'000, 0x6F);
    const std::pair<const char*, UploadCall> ways[] = {
        {"library", [&](std::int32_t hLine, const std::filesystem::path& path)
         { return TovWLDLesen(&m_Context, m_hClient, m_hAdapter, hLine, path.c_str(), nullptr); }},
        {"operation 28", [&](std::int32_t hLine, const std::filesystem::path& path)
         { return ServerFileCall(28, m_Context, m_hClient, m_hAdapter, hLine, path.string()); }},
    };
    for (const auto& [way, upload] : ways)
    {
        SCOPED_TRACE(way);
        std::filesystem::remove_all(cards);
        std::filesystem::create_directories(cards);
        const std::filesystem::path card = Write("cards/card.wld", older);
        std::int32_t hLine = 0;
        ASSERT_EQ(ConnectLine(way, 0, hLine), 0u) << m_Server.Log();
        Faults().Add(sim::SFault::Drop().On(sim::ES7Service::Upload).After(3).Times(1));
        EXPECT_NE(upload(hLine, card), 0u);
        EXPECT_EQ(Contents(card), older);
        EXPECT_EQ(Names(cards), std::vector<std::string>{"card.wld"});

        // The answer of the first block is held back until a folder took the name.
        ASSERT_EQ(ConnectLine((std::string(way) + " again").c_str(), 0, hLine), 0u)
            << m_Server.Log();
        const auto latch = std::make_shared<sim::CSimLatch>();
        Faults().Add(sim::SFault::Latched(latch).On(sim::ES7Service::Upload).Times(1));
        const std::uint32_t asked = Stats().Requests(sim::ES7Service::Upload);
        TovResult result = 0;
        std::thread call([&] { result = upload(hLine, card); });
        platform::test::WaitUntil([&]
                                  { return Stats().Requests(sim::ES7Service::Upload) != asked; },
                                  std::chrono::seconds(10));
        std::filesystem::remove(card);
        std::filesystem::create_directories(card / "inside");
        latch->Release();
        call.join();
        EXPECT_EQ(result, tov::TOV_E_WLD_FILE_IO_ERROR) << m_Server.Log();
        EXPECT_EQ(Names(cards), std::vector<std::string>{"card.wld"});
    }
}

namespace
{
using DownloadCall = std::function<TovResult(const std::filesystem::path&)>;

// A memory-card file that another program writes during a download: in
// place as a copy over it does, shortened, or saved over its name by a
// rename as an editor saves. Its times lie in the past, as a file's that
// was not just written, so that a write of the same size shows in them.
class ChangedCard : public BlockServicesTest
{
protected:
    enum class EChange
    {
        CopiedOver,
        Shortened,
        RenamedOver,
    };
    static Bytes Card(std::uint8_t fill)
    {
        Bytes card;
        for (const sim::SBlockId id :
             {sim::SBlockId{sim::kLetterFC, 40}, {sim::kLetterSDB, 7}, {sim::kLetterFC, 41}})
        {
            const Bytes record = sim::BuildBlockRecord(id, sim::ByteVector(200, fill));
            card.insert(card.end(), record.begin(), record.end());
        }
        return card;
    }
    std::filesystem::path WriteFirst()
    {
        const std::filesystem::path path = Write("card.wld", m_First);
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) -
                                                   std::chrono::hours(1));
        return path;
    }
    void Change(const std::filesystem::path& path, EChange eChange)
    {
        if (eChange == EChange::CopiedOver)
            Write("card.wld", m_Other);
        else if (eChange == EChange::Shortened)
            std::filesystem::resize_file(path, m_uFirstRecord);
        else
            std::filesystem::rename(Write("saved.wld", m_Other), path);
    }
    static const char* NameOf(EChange eChange)
    {
        return eChange == EChange::CopiedOver  ? "copied over"
               : eChange == EChange::Shortened ? "shortened"
                                               : "renamed over";
    }
    // Through the library and through operation 29.
    std::vector<std::pair<const char*, DownloadCall>> Ways()
    {
        return {{"library", [&](const std::filesystem::path& path) { return Download(path); }},
                {"operation 29", [&](const std::filesystem::path& path) {
                     return ServerFileCall(29, m_Context, m_hClient, m_hAdapter, m_hLine,
                                           path.string());
                 }}};
    }

    // FC 40, SDB 7 and FC 41; the other card has the same blocks and sizes.
    const Bytes m_First = Card(0x11);
    const Bytes m_Other = Card(0x22);
    const std::size_t m_uFirstRecord = m_First.size() / 3;
};
} // namespace

// A file written while it is read is refused before a block moves: the CPU
// keeps its blocks, SDBs included, as they were.
TEST_F(ChangedCard, AFileWrittenWhileItIsReadLeavesTheCpuAsItWas)
{
    StartAll("127.0.0.237");
    if (IsSkipped())
        return;
    for (const auto& [way, download] : Ways())
        for (const EChange eChange : {EChange::CopiedOver, EChange::Shortened})
        {
            SCOPED_TRACE(std::string(way) + ", " + NameOf(eChange));
            const std::filesystem::path path = WriteFirst();
            const auto before = Program();
            // Between FC 40 and SDB 7.
            platform::test::CReadGate gate(path, m_uFirstRecord, [&] { Change(path, eChange); });
            if (!gate.Failure().empty())
                GTEST_SKIP() << "a read cannot be held: " << gate.Failure();
            EXPECT_EQ(download(path), tov::TOV_E_WLD_FILE_IO_ERROR) << m_Server.Log();
            EXPECT_TRUE(gate.Passed());
            EXPECT_TRUE(Program() == before);
        }
}

// Once the file is read, what happens to it changes nothing: the CPU gets
// exactly the blocks of the file as read.
TEST_F(ChangedCard, AFileChangedAfterItWasReadDoesNotChangeTheDownload)
{
    StartAll("127.0.0.238");
    if (IsSkipped())
        return;
    for (const auto& [way, download] : Ways())
        for (const EChange eChange :
             {EChange::CopiedOver, EChange::Shortened, EChange::RenamedOver})
        {
            SCOPED_TRACE(std::string(way) + ", " + NameOf(eChange));
            const std::filesystem::path path = WriteFirst();
            // The first block's download is held back until the file changed.
            const auto latch = std::make_shared<sim::CSimLatch>();
            Faults().Add(sim::SFault::Latched(latch).On(sim::ES7Service::RequestDownload).Times(1));
            const std::uint32_t asked = Stats().Requests(sim::ES7Service::RequestDownload);
            TovResult result = 1;
            std::thread call([&] { result = download(path); });
            platform::test::WaitUntil(
                [&] { return Stats().Requests(sim::ES7Service::RequestDownload) != asked; },
                std::chrono::seconds(10));
            Change(path, eChange);
            latch->Release();
            call.join();
            EXPECT_EQ(result, 0u) << m_Server.Log();
            const auto program = Program();
            for (std::size_t at = 0; at < m_First.size(); at += m_uFirstRecord)
            {
                const Bytes record(m_First.begin() + static_cast<std::ptrdiff_t>(at),
                                   m_First.begin() +
                                       static_cast<std::ptrdiff_t>(at + m_uFirstRecord));
                const sim::SBlockId id{record[5] == 0x0B ? sim::kLetterSDB : sim::kLetterFC,
                                       static_cast<std::uint16_t>((record[6] << 8) | record[7])};
                EXPECT_TRUE(program.contains(id) && program.at(id) == record) << id.uNumber;
            }
        }
}
