// The communication path under load and faults: several client processes on
// one tovcomsrv -debug and one adapter, ISO-on-TCP or the serial MPI adapter
// on a pseudo terminal, against the simulated PLC. Every answer is checked
// against what the simulator holds for the client that asked; clients, the
// PLC, the MPI adapter and the server are killed or silenced and come back.
// Counts are fixed and every wait is bounded.

#include "comclient/TovcomClt.h"
#include "common/IsoS7Codec.h"
#include "common/TovResult.h"
#include "common/TovTypes.h"
#include "comserver/tests/PlcLineTest.h"
#include "platform/WsaError.h"
#include "platform/tests/TestFolder.h"
#include "sim/Sim3964R.h"
#include "sim/SimMpiAdapter.h"
#include "sim/SimPlc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using tovcom::test::CChildProcess;
using tovcom::test::ELineKind;
using tovcom::test::SPlcPath;
using tovcom::test::WaitUntil;
using Bytes = std::vector<std::uint8_t>;

namespace
{
// The server's answer waits keep their lengths: a loaded machine may take
// seconds to pass four clients' requests through one MPI adapter, and only
// the PLC faults allow a call to end without its answer. Those shorten them,
// so that a silent PLC costs little time.
constexpr const char* kTimeouts = "DirectExchangeRetry=10";
constexpr const char* kFaultTimeouts =
    "S7DirectAnswer=400,DirectExchangeRetry=10,S7JobAnswer=1000,MpiLineAnswer=3000";
constexpr int kClients = 4;
constexpr std::uint16_t kFirstDb = 20; // DB 20 + n belongs to client n
constexpr std::uint32_t kDbBytes = 400;
// The bytes written and read through the variable services: two pieces of a PDU of 240.
constexpr std::uint16_t kVarStart = 64;
constexpr std::uint16_t kVarBytes = 300;
constexpr std::int32_t kLineBackPolls = 750; // 15 s in 20 ms
constexpr std::uint16_t kSzlId = 0x0011;
constexpr std::uint16_t kFirstSzlIndex = 0x0100; // index 0x100 + n holds client n's list
constexpr std::size_t kPatternBytes = 16;
constexpr std::int32_t kReceiveMs = 5'000;
// The clock the simulator is set to: 2030-06-15 12:00:00.000.
const Bytes kClock = {0x00, 0x20, 0x30, 0x06, 0x15, 0x12, 0x00, 0x00, 0x00, 0x06};

// What a client process reports.
struct SFigures
{
    std::int32_t lCalls = 0;         // calls made
    std::int32_t lChecked = 0;       // answers that matched the simulator's state
    std::int32_t lWrong = 0;         // answers with another request's or wrong contents
    std::int32_t lFailed = 0;        // calls with a code that the case does not allow
    std::int32_t lFaulted = 0;       // calls with a code the injected faults allow
    std::int32_t lServerLost = 0;    // calls answered 0xE0000016
    std::int32_t lReopened = 0;      // sessions opened again after the server came back
    std::int32_t lLastWrite = -1;    // the round whose pattern the client sent last
    std::int32_t lAckedWrite = -1;   // the round whose write was acknowledged last
    std::int32_t lLastVarWrite = -1; // the same for the writes of the variable services
    std::int32_t lAckedVarWrite = -1;
    std::int32_t lRounds = 0;    // rounds done completely
    std::int32_t lResult = 0;    // the first unexpected code
    std::int32_t lRecovered = 0; // 1: a whole round passed after the stop was asked for
    std::int32_t lLinesBack = 0; // MPI lines that came back by themselves after a fault
};

Bytes Pattern(int client, std::int32_t round)
{
    Bytes data(kPatternBytes);
    for (std::size_t j = 0; j < data.size(); ++j)
        data[j] = static_cast<std::uint8_t>(client * 37 + round * 11 + static_cast<int>(j));
    data[0] = static_cast<std::uint8_t>(client);
    data[1] = static_cast<std::uint8_t>(round >> 8);
    data[2] = static_cast<std::uint8_t>(round);
    return data;
}

Bytes VarPattern(int client, std::int32_t round)
{
    Bytes data(kVarBytes);
    for (std::size_t j = 0; j < data.size(); ++j)
        data[j] = static_cast<std::uint8_t>(client * 71 + round * 13 + static_cast<int>(j * 3));
    return data;
}

sim::SSzl SzlOf(int client)
{
    sim::SSzl list;
    list.uRecordLength = 4;
    for (int r = 0; r < 3; ++r)
        for (int j = 0; j < 4; ++j)
            list.records.push_back(static_cast<std::uint8_t>(client * 16 + r * 4 + j));
    return list;
}

isos7::AnyPointer PatternItem(int client)
{
    isos7::SVariable variable;
    variable.eArea = TovAreaDB;
    variable.uDbNumber = static_cast<std::uint16_t>(kFirstDb + client);
    variable.uCount = kPatternBytes;
    isos7::AnyPointer item{};
    isos7::BuildAnyPointer(variable, false, item);
    return item;
}

// Which codes a call may end with besides 0 while faults are injected.
enum class EAllowed
{
    Nothing,       // no faults: every call answers 0
    PlcFaults,     // dropped, silent or absent PLC
    ServerRestart, // the server is killed and started again
};

// The client side of the stress: one session, the shared adapter, its own
// line, and rounds of CPU services, raw exchanges, variable services and line
// operations.
class CStressClient
{
public:
    CStressClient(int client, SPlcPath path, EAllowed allowed)
        : m_iClient(client), m_Path(std::move(path)), m_eAllowed(allowed)
    {
    }
    ~CStressClient()
    {
        if (m_Context != nullptr)
            TovServerClose(&m_Context);
    }

    const SFigures& Figures() const { return m_Figures; }

    // The session, the adapter and the line.
    bool Open()
    {
        const std::string name = "Stress" + std::to_string(m_iClient);
        return Check(TovServerOpen(name.c_str(), &m_Context, &m_hClient)) &&
               Check(m_Path.CreateAdapter(m_Context, m_hClient, m_hAdapter)) && Connect();
    }
    // One round: SZL, clock, write and read back of the client's pattern,
    // variable services, line state. False when a call failed; the next round
    // mends the path.
    bool Round(std::int32_t round)
    {
        if (m_bMend && !Mend())
            return false;
        const bool done =
            Szl() && Clock() && Write(round) && Read(round) && Variables(round) && State();
        if (done)
            ++m_Figures.lRounds;
        return done;
    }

private:
    bool Connect()
    {
        const std::string name = "Line" + std::to_string(m_iClient);
        m_hLine = 0;
        return Check(m_Path.Connect(m_Context, m_hClient, m_hAdapter, name.c_str(), m_hLine));
    }
    // After a fault: a new session when the server was lost; an MPI line
    // that comes back by itself is kept, every other line is made anew.
    bool Mend()
    {
        if (m_bServerLost)
        {
            TovServerClose(&m_Context);
            for (int i = 0; i < 500 && m_Context == nullptr; ++i)
            {
                const std::string name = "Stress" + std::to_string(m_iClient);
                if (TovServerOpen(name.c_str(), &m_Context, &m_hClient) != tov::TOV_OK)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (m_Context == nullptr)
                return false;
            m_bServerLost = false;
            ++m_Figures.lReopened;
            if (!Check(m_Path.CreateAdapter(m_Context, m_hClient, m_hAdapter)))
                return false;
        }
        else if (bool bWasDown = false;
                 m_hLine != 0 && m_Path.eKind == ELineKind::Mpi && IsLineBack(bWasDown))
        {
            m_Figures.lLinesBack += bWasDown ? 1 : 0;
            m_bMend = false;
            return true;
        }
        else if (m_hLine != 0)
        {
            TovDisConnect(&m_Context, m_hClient, m_hAdapter, m_hLine);
        }
        m_bMend = !Connect();
        return !m_bMend;
    }
    // Waits for the line to be connected again (bWasDown: it was not at
    // first), then drops what came for raw requests that gave up.
    bool IsLineBack(bool& bWasDown)
    {
        std::int32_t state = -1;
        for (int i = 0; i < kLineBackPolls; ++i)
        {
            if (TovGetLineState(&m_Context, m_hClient, m_hAdapter, m_hLine, &state) != tov::TOV_OK)
                return false;
            if (state == TovLineConnected)
                break;
            bWasDown = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::uint8_t stale[1024];
        std::int32_t count = 1;
        for (int i = 0; i < 16 && state == TovLineConnected && count > 0; ++i)
            if (TovReceive(&m_Context, m_hClient, m_hAdapter, m_hLine, 0, sizeof stale, &count,
                           stale) != tov::TOV_OK)
                return false;
        return state == TovLineConnected;
    }
    // Counts the call; false (and the path to mend) unless it answered 0.
    bool Check(TovResult result)
    {
        ++m_Figures.lCalls;
        if (result == tov::TOV_OK)
            return true;
        if (result == tov::TOV_E_SERVER_NOT_AVAILABLE && m_eAllowed == EAllowed::ServerRestart)
        {
            ++m_Figures.lServerLost;
            m_bServerLost = true;
        }
        else if (m_eAllowed == EAllowed::PlcFaults && IsPlcFaultCode(result))
        {
            ++m_Figures.lFaulted;
        }
        else
        {
            ++m_Figures.lFailed;
            if (m_Figures.lResult == 0)
                m_Figures.lResult = static_cast<std::int32_t>(result);
        }
        m_bMend = true;
        return false;
    }
    // The codes of a dropped, silent or absent PLC or MPI adapter; those of
    // the jobs of reads and writes of bytes carry the job's code.
    static bool IsPlcFaultCode(TovResult result)
    {
        // Socket errors are small numbers; result codes carry their class in the top bits.
        const TovResult job = (result >> 28) != 0 ? result & 0xFF00u : 0;
        if (job == 0xF800u || job == 0xF900u)
            result &= ~TovResult{0xFF00u};
        else if (job != 0)
            return false;
        // A refused connect gives its socket error; a job whose request
        // could not be sent answers 0xE000002A with its code.
        return result == tov::TOV_E_TIMEOUT_CONNECT || result == tov::TOV_A_UNKNOWN_READ_PROBLEM ||
               result == tov::TOV_E_TIMEOUT || result == platform::WSAECONNREFUSED ||
               (job != 0 && result == tov::TOV_E_INVALID_RESPONSE_MSG);
    }
    bool Compare(bool same)
    {
        ++(same ? m_Figures.lChecked : m_Figures.lWrong);
        return same;
    }

    bool Szl()
    {
        Bytes buffer(256);
        std::int32_t length = 0;
        std::int16_t error = 0;
        const auto index = static_cast<std::int16_t>(kFirstSzlIndex + m_iClient);
        if (!Check(TovSZLRead(&m_Context, m_hClient, m_hAdapter, m_hLine,
                              static_cast<std::int16_t>(kSzlId), index, 256, &length, buffer.data(),
                              &error)))
            return false;
        const sim::SSzl list = SzlOf(m_iClient);
        const std::uint16_t header[4] = {kSzlId, static_cast<std::uint16_t>(index),
                                         list.uRecordLength, list.RecordCount()};
        Bytes expected(reinterpret_cast<const std::uint8_t*>(header),
                       reinterpret_cast<const std::uint8_t*>(header) + 8);
        expected.insert(expected.end(), list.records.begin(), list.records.end());
        buffer.resize(static_cast<std::size_t>(length));
        return Compare(buffer == expected);
    }
    bool Clock()
    {
        Bytes record(10);
        std::int16_t error = 0;
        if (!Check(
                TovDateTimeGet(&m_Context, m_hClient, m_hAdapter, m_hLine, record.data(), &error)))
            return false;
        // The simulator's clock runs on from its setting: the same day.
        return Compare(Bytes(record.begin() + 1, record.begin() + 5) ==
                       Bytes(kClock.begin() + 1, kClock.begin() + 5));
    }
    // Sends the request and takes its answer: an acknowledgement with data,
    // without error, with the PDU reference of the request.
    bool Exchange(std::uint16_t uPduRef, const Bytes& request, Bytes& answer,
                  isos7::SAnswer& header)
    {
        if (!Check(TovSend(&m_Context, m_hClient, m_hAdapter, m_hLine,
                           static_cast<std::int32_t>(request.size()), request.data())))
            return false;
        answer.assign(1024, 0);
        std::int32_t count = 0;
        if (!Check(TovReceive(&m_Context, m_hClient, m_hAdapter, m_hLine, kReceiveMs,
                              static_cast<std::int32_t>(answer.size()), &count, answer.data())))
            return false;
        // Nothing within the wait: the raw receive's form of a missing answer.
        if (count == 0)
            return Check(tov::TOV_A_UNKNOWN_READ_PROBLEM);
        answer.resize(static_cast<std::size_t>(count));
        return Compare(isos7::ParseAnswerHeader(answer, header) &&
                       header.uType == isos7::kMsgAckData && header.uErrorClass == 0 &&
                       header.uErrorCode == 0 && answer[4] == (uPduRef >> 8) &&
                       answer[5] == (uPduRef & 0xFF));
    }
    bool Write(std::int32_t round)
    {
        const auto ref = static_cast<std::uint16_t>(2 * round + 1);
        const isos7::AnyPointer item = PatternItem(m_iClient);
        Bytes request = isos7::BuildWriteRequest(item, isos7::kDataByte, kPatternBytes * 8,
                                                 Pattern(m_iClient, round));
        request[4] = static_cast<std::uint8_t>(ref >> 8);
        request[5] = static_cast<std::uint8_t>(ref);
        // From here the simulator may hold the pattern even when the answer is lost.
        m_Figures.lLastWrite = round;
        Bytes answer;
        isos7::SAnswer header;
        if (!Exchange(ref, request, answer, header))
            return false;
        // The item of a write answer is its return code alone.
        if (!Compare(answer.size() == isos7::kAckHeaderSize + header.uParamLength + 1u &&
                     answer.back() == isos7::kReturnOk))
            return false;
        m_Figures.lAckedWrite = round;
        return true;
    }
    bool Read(std::int32_t round)
    {
        const auto ref = static_cast<std::uint16_t>(2 * round + 2);
        const isos7::AnyPointer items[1] = {PatternItem(m_iClient)};
        Bytes answer;
        isos7::SAnswer header;
        isos7::SDataItem item;
        return Exchange(ref, isos7::BuildReadRequest(ref, items), answer, header) &&
               Compare(isos7::ParseDataItem(answer, isos7::kAckHeaderSize + header.uParamLength,
                                            item) &&
                       item.uReturnCode == isos7::kReturnOk &&
                       Bytes(item.data.begin(), item.data.end()) == Pattern(m_iClient, round));
    }
    // The client's bytes written and read back in pieces of the PDU, and
    // read with the pattern of the round through a multiple read.
    bool Variables(std::int32_t round)
    {
        const Bytes data = VarPattern(m_iClient, round);
        const std::int32_t db = kFirstDb + m_iClient;
        std::int16_t error = 0;
        m_Figures.lLastVarWrite = round;
        if (!Check(TovWriteBytes(&m_Context, m_hClient, m_hAdapter, m_hLine, TovAreaDB, db,
                                 kVarStart, kVarBytes, data.data(), &error)))
            return false;
        m_Figures.lAckedVarWrite = round;
        Bytes read(kVarBytes);
        if (!Check(TovReadBytes(&m_Context, m_hClient, m_hAdapter, m_hLine, TovAreaDB, db,
                                kVarStart, kVarBytes, kVarBytes, read.data(), &error)) ||
            !Compare(read == data))
            return false;
        TovMultipleReadList list;
        Tov_MRL_Request_Init(&list);
        Tov_MRL_Request_Add(&list, 1, TovAreaDB, db, 0, kPatternBytes);
        Tov_MRL_Request_Add(&list, 2, TovAreaDB, db, kVarStart + 100, 50);
        TovMultipleResponse response;
        if (!Check(TovReadMultipleBytes(&m_Context, m_hClient, m_hAdapter, m_hLine, &list,
                                        &response, &error)))
            return false;
        std::int32_t tag = 0, status = -1, count = 0;
        std::uint8_t* pData = nullptr;
        bool same = Tov_MRL_Response_Next(&response, &tag, &status, &count, &pData) == 0 &&
                    tag == 1 && status == 0 &&
                    Bytes(pData, pData + count) == Pattern(m_iClient, round);
        same = same && Tov_MRL_Response_Next(&response, &tag, &status, &count, &pData) == 0 &&
               tag == 2 && status == 0 &&
               Bytes(pData, pData + count) == Bytes(data.begin() + 100, data.begin() + 150);
        return Compare(same && Tov_MRL_Response_Next(&response, &tag, &status, &count, &pData) ==
                                   tov::TOV_I_NO_MORE_DATA);
    }
    bool State()
    {
        std::int32_t state = -1;
        if (!Check(TovGetLineState(&m_Context, m_hClient, m_hAdapter, m_hLine, &state)))
            return false;
        return Compare(state == TovLineConnected);
    }

    const int m_iClient;
    const SPlcPath m_Path;
    const EAllowed m_eAllowed;
    TovContextHandle m_Context = nullptr;
    std::int32_t m_hClient = 0;
    std::int32_t m_hAdapter = 0;
    std::int32_t m_hLine = 0;
    bool m_bServerLost = false;
    bool m_bMend = false; // the last call failed: a new line (or session) first
    SFigures m_Figures;
};

std::size_t CountEntries(const std::filesystem::path& folder)
{
    std::error_code error;
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

// A process's open descriptors and threads.
struct SProcessCounts
{
    std::size_t fds = 0;
    std::size_t threads = 0;

    bool operator==(const SProcessCounts&) const = default;
};

SProcessCounts CountsOf(pid_t pid)
{
    const std::filesystem::path proc = std::filesystem::path("/proc") / std::to_string(pid);
    return {CountEntries(proc / "fd"), CountEntries(proc / "task")};
}

// The counts of a process once they hold still for 100 ms.
bool SettledCounts(pid_t pid, SProcessCounts& counts)
{
    return WaitUntil(
        [&]
        {
            const SProcessCounts before = CountsOf(pid);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            counts = CountsOf(pid);
            return counts.fds > 0 && counts == before;
        });
}

// Waits until the process is back to the counts; the counts it has otherwise.
::testing::AssertionResult BackToCounts(pid_t pid, const SProcessCounts& counts)
{
    if (WaitUntil([&] { return CountsOf(pid) == counts; }))
        return ::testing::AssertionSuccess();
    const SProcessCounts now = CountsOf(pid);
    return ::testing::AssertionFailure() << "fds " << now.fds << " (" << counts.fds << "), threads "
                                         << now.threads << " (" << counts.threads << ")";
}

class StressTest : public tovcom::test::CPlcLineTest
{
protected:
    StressTest()
    {
        for (int n = 0; n < kClients; ++n)
            m_Cpus[0].dataBlocks[static_cast<std::uint16_t>(kFirstDb + n)] = kDbBytes;
        m_strTimeouts = kTimeouts;
    }

    // The PLC with a list and a data block of each client, and the server;
    // no session of the test's own.
    void StartAll(const char* address)
    {
        StartPlcsAndServer(address);
        if (IsSkipped() || HasFatalFailure())
            return;
        for (int n = 0; n < kClients; ++n)
            Cpu().OverrideSzl(kSzlId, static_cast<std::uint16_t>(kFirstSzlIndex + n), SzlOf(n));
        ASSERT_EQ(Cpu().SetClock(kClock), 0u);
    }
    // The PLC's connections: those of the ISO-on-TCP front end, or of the MPI station.
    std::size_t OpenConnections()
    {
        return IsMpi() ? MpiBus().GetOpenConnections() : IsoPlc().Iso().OpenConnections();
    }

    // A client process that opens its path, reports once, runs rounds until
    // they run out or the stop file appears, and reports its figures. After
    // the stop it runs until one whole round passes (at most 50 tries).
    std::unique_ptr<CChildProcess<SFigures>> StartClient(int client, EAllowed allowed,
                                                         std::int32_t rounds)
    {
        const SPlcPath path = Path();
        const std::filesystem::path stop = StopFile();
        return std::make_unique<CChildProcess<SFigures>>(
            [=](const CChildProcess<SFigures>::Reporter& report)
            {
                CStressClient stress(client, path, allowed);
                const bool opened = stress.Open();
                report(stress.Figures());
                std::int32_t round = 0;
                for (; opened && round < rounds && !std::filesystem::exists(stop); ++round)
                    stress.Round(round);
                SFigures figures = stress.Figures();
                for (int i = 0; opened && round < rounds && i < 50 && figures.lRecovered == 0;
                     ++i, ++round)
                {
                    figures.lRecovered = stress.Round(round) ? 1 : 0;
                    const std::int32_t recovered = figures.lRecovered;
                    figures = stress.Figures();
                    figures.lRecovered = recovered;
                }
                report(figures);
            });
    }
    void RunWarmUpClient()
    {
        auto client = StartClient(0, EAllowed::Nothing, 2);
        SFigures figures;
        ASSERT_TRUE(client->Next(figures));
        ASSERT_TRUE(client->Next(figures));
        EXPECT_EQ(client->WaitForExit(), 0);
        EXPECT_EQ(figures.lRounds, 2);
        Account(0, figures);
    }
    std::filesystem::path StopFile() const { return m_Folder.Path() / "stop"; }
    // Lets the clients run on until the simulator served that many more requests.
    void LetRun(std::uint32_t requests)
    {
        const std::uint32_t before = Stats().Requests();
        EXPECT_TRUE(WaitUntil([&] { return Stats().Requests() >= before + requests; }));
    }
    // Stops the clients and takes their figures: each got through a whole
    // round at the end.
    void StopAndAccount(std::vector<std::unique_ptr<CChildProcess<SFigures>>>& clients)
    {
        std::ofstream(StopFile()) << "stop";
        for (std::size_t n = 0; n < clients.size(); ++n)
        {
            SFigures figures;
            ASSERT_TRUE(clients[n]->Next(figures)) << "client " << n;
            EXPECT_EQ(clients[n]->WaitForExit(), 0);
            EXPECT_EQ(figures.lRecovered, 1) << "client " << n << std::hex << " first code 0x"
                                             << static_cast<std::uint32_t>(figures.lResult);
            Account(static_cast<int>(n), figures);
        }
    }
    std::vector<std::unique_ptr<CChildProcess<SFigures>>> StartClients(EAllowed allowed)
    {
        std::vector<std::unique_ptr<CChildProcess<SFigures>>> clients;
        for (int n = 0; n < kClients; ++n)
        {
            clients.push_back(StartClient(n, allowed, 100'000));
            SFigures figures;
            EXPECT_TRUE(clients.back()->Next(figures)) << "client " << n;
            EXPECT_EQ(figures.lFailed, 0) << std::hex << figures.lResult;
        }
        return clients;
    }

    // Adds the figures of a client and checks that nothing was lost or mismatched.
    void Account(int client, const SFigures& figures)
    {
        EXPECT_EQ(figures.lWrong, 0) << "client " << client;
        EXPECT_EQ(figures.lFailed, 0) << "client " << client << std::hex << " first code 0x"
                                      << static_cast<std::uint32_t>(figures.lResult);
        m_Total.lCalls += figures.lCalls;
        m_Total.lChecked += figures.lChecked;
        m_Total.lWrong += figures.lWrong;
        m_Total.lFailed += figures.lFailed;
        m_Total.lFaulted += figures.lFaulted;
        m_Total.lServerLost += figures.lServerLost;
        m_Total.lReopened += figures.lReopened;
        m_Total.lRounds += figures.lRounds;
        m_Total.lLinesBack += figures.lLinesBack;
        // The last pattern sent, or the last acknowledged when the last one was lost.
        const Bytes held = Cpu().Peek(
            sim::EArea::DataBlock, static_cast<std::uint16_t>(kFirstDb + client), 0, kPatternBytes);
        if (figures.lLastWrite >= 0)
        {
            EXPECT_TRUE(held == Pattern(client, figures.lLastWrite) ||
                        (figures.lAckedWrite >= 0 && held == Pattern(client, figures.lAckedWrite)))
                << "client " << client;
        }
        // The bytes of the last write in pieces, when it was acknowledged.
        if (figures.lLastVarWrite >= 0 && figures.lAckedVarWrite == figures.lLastVarWrite)
        {
            EXPECT_EQ(Cpu().Peek(sim::EArea::DataBlock,
                                 static_cast<std::uint16_t>(kFirstDb + client), kVarStart,
                                 kVarBytes),
                      VarPattern(client, figures.lAckedVarWrite))
                << "client " << client;
        }
    }
    void PrintFigures(const char* name, int clients, int faults)
    {
        std::cout << "[ figures  ] " << name << " over " << tovcom::test::LineKindName(m_eKind)
                  << ": clients " << clients << ", calls " << m_Total.lCalls << ", checked "
                  << m_Total.lChecked << ", faults injected " << faults << ", fault codes "
                  << m_Total.lFaulted << ", server lost " << m_Total.lServerLost
                  << ", sessions reopened " << m_Total.lReopened << ", lines back by themselves "
                  << m_Total.lLinesBack << ", wrong " << m_Total.lWrong << ", failed "
                  << m_Total.lFailed << ", lost " << m_Total.lWrong + m_Total.lFailed << std::endl;
    }
    // What a sanitizer found in the server ends up in its output.
    void ExpectCleanServerOutput()
    {
        const std::string output = m_Server.Output();
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    }

    SFigures m_Total;
};
} // namespace

TEST_P(StressTest, ClientProcessesOnOneAdapterGetTheirOwnAnswers)
{
    StartAll("127.0.0.241");
    if (IsSkipped())
        return;
    // An MPI adapter carries one telegram per 10 ms cycle for all its lines.
    const std::int32_t rounds = IsMpi() ? 10 : 40;
    std::vector<std::unique_ptr<CChildProcess<SFigures>>> clients;
    for (int n = 0; n < kClients; ++n)
        clients.push_back(StartClient(n, EAllowed::Nothing, rounds));
    for (int n = 0; n < kClients; ++n)
    {
        SFigures figures;
        ASSERT_TRUE(clients[n]->Next(figures)) << "client " << n;
        ASSERT_TRUE(clients[n]->Next(figures)) << "client " << n;
        EXPECT_EQ(clients[n]->WaitForExit(), 0);
        EXPECT_EQ(figures.lRounds, rounds) << "client " << n;
        Account(n, figures);
    }
    EXPECT_EQ(m_Total.lChecked, kClients * rounds * 9);
    EXPECT_TRUE(WaitUntil([&] { return OpenConnections() == 0; })) << OpenConnections();
    PrintFigures("parallel", kClients, 0);
    ExpectCleanServerOutput();
}

TEST_P(StressTest, ClientsKilledMidCallLeaveNoThreadsFdsOrConnections)
{
    StartAll("127.0.0.242");
    if (IsSkipped())
        return;
    // The counts once a client has come and gone and the server is idle.
    RunWarmUpClient();
    SProcessCounts idle;
    ASSERT_TRUE(SettledCounts(m_Server.Pid(), idle));
    // Slow answers, so that the kills hit calls on their way (an MPI line is slow anyway).
    Faults().Add(sim::SFault::Delay(5));
    constexpr int kKillRounds = 3;
    int kills = 0;
    for (int round = 0; round < kKillRounds; ++round)
    {
        auto clients = StartClients(EAllowed::Nothing);
        LetRun(4 * kClients);
        for (auto& client : clients)
        {
            client->Kill();
            ++kills;
        }
        EXPECT_TRUE(WaitUntil([&] { return OpenConnections() == 0; })) << OpenConnections();
        EXPECT_TRUE(BackToCounts(m_Server.Pid(), idle));
    }
    // The server still serves whole rounds afterwards.
    Faults().Clear();
    RunWarmUpClient();
    std::cout << "[ figures  ] kill over " << tovcom::test::LineKindName(m_eKind) << ": clients "
              << kKillRounds * kClients << ", killed " << kills << ", requests served "
              << Stats().Requests() << std::endl;
    ExpectCleanServerOutput();
}

TEST_P(StressTest, LinesRecoverWhenThePlcDropsGoesSilentAndComesBack)
{
    m_strTimeouts = kFaultTimeouts;
    StartAll("127.0.0.243");
    if (IsSkipped())
        return;
    RunWarmUpClient();
    SProcessCounts idle;
    ASSERT_TRUE(SettledCounts(m_Server.Pid(), idle));
    auto clients = StartClients(EAllowed::PlcFaults);
    int faults = 0;
    if (IsMpi())
    {
        // The station closes lines (DR) in the middle of requests.
        MpiBus().InjectFault(sim::EMpiLineFault::eDisconnect, kClients);
        faults += kClients;
        LetRun(8 * kClients);
        // Answers whose first fragment is lost or out of sequence, and
        // requests that the station does not acknowledge.
        MpiBus().SetFragmentSize(64);
        MpiBus().InjectFault(sim::EMpiLineFault::eLostFragment, 2);
        MpiBus().InjectFault(sim::EMpiLineFault::eBadSequence, 2);
        MpiBus().InjectFault(sim::EMpiLineFault::eNoAcknowledge, 2);
        faults += 6;
        LetRun(8 * kClients);
        MpiBus().SetFragmentSize(0);
    }
    else
    {
        // Connections closed by the PLC in the middle of requests.
        Faults().Add(sim::SFault::Drop().Times(kClients));
        faults += kClients;
        LetRun(8 * kClients);
        IsoPlc().Iso().DropConnections();
        ++faults;
        LetRun(8 * kClients);
    }
    // A PLC that takes requests and answers none for a while.
    Faults().Add(sim::SFault::NoAnswer().On(sim::ES7Service::ReadSzl).Times(kClients));
    Faults().Add(sim::SFault::NoAnswer().On(sim::ES7Service::ReadClock).Times(kClients));
    Faults().Add(sim::SFault::NoAnswer().On(sim::ES7Service::ReadVar).Times(kClients));
    faults += 3 * kClients;
    LetRun(8 * kClients);
    // The PLC gone and back: the MPI adapter silent (unplugged), or the PLC
    // gone from its address.
    if (IsMpi())
        MpiAdapter().SetUnplugged(true);
    else
        IsoPlc().Iso().Stop();
    ++faults;
    std::this_thread::sleep_for(std::chrono::milliseconds(IsMpi() ? 2500 : 200));
    if (IsMpi())
        MpiAdapter().SetUnplugged(false);
    else
        ASSERT_EQ(IsoPlc().Iso().Start(), 0);
    LetRun(8 * kClients);
    StopAndAccount(clients);
    // The clients gone, the server is back to its idle counts.
    EXPECT_TRUE(BackToCounts(m_Server.Pid(), idle));
    EXPECT_GT(m_Total.lFaulted, 0);
    if (IsMpi())
    {
        EXPECT_GT(m_Total.lLinesBack, 0);
    }
    PrintFigures("PLC faults", kClients, faults);
    ExpectCleanServerOutput();
}

TEST_P(StressTest, ClientsOpenNewSessionsAfterTheServerWasKilledUnderLoad)
{
    StartAll("127.0.0.244");
    if (IsSkipped())
        return;
    auto clients = StartClients(EAllowed::ServerRestart);
    constexpr int kRestarts = 2;
    for (int restart = 0; restart < kRestarts; ++restart)
    {
        LetRun(8 * kClients);
        m_Server.Kill();
        // An MPI station learns of nothing: the next connect requests replace its connections.
        if (!IsMpi())
        {
            EXPECT_TRUE(WaitUntil([&] { return OpenConnections() == 0; }));
        }
        m_Server.Start({"-debug"});
        ASSERT_TRUE(m_Server.WaitUntilServing()) << m_Server.Output();
    }
    LetRun(8 * kClients);
    StopAndAccount(clients);
    EXPECT_GE(m_Total.lServerLost, kClients * kRestarts);
    EXPECT_GE(m_Total.lReopened, kClients * kRestarts);
    PrintFigures("server restart", kClients, kRestarts);
    ExpectCleanServerOutput();
}

INSTANTIATE_TEST_SUITE_P(Lines, StressTest, tovcom::test::kBothLineKinds,
                         tovcom::test::PrintLineKind);

// Client processes that share the MPI adapter on COM3 (the simulated serial
// adapter behind a pseudo terminal): adapter status and station list in
// parallel, every answer checked; half of the clients are killed mid-call.
TEST(StressMpiTest, ClientProcessesShareOneMpiAdapter)
{
    // The adapter confirms its start and its end, late on a loaded machine:
    // a wait that ran out would start it twice.
    ::setenv("RUVI_TIMEOUTS", "TovBoneConfirmation=60000", 1);
    platform::test::CTestFolder folder{"stressmpi"};
    tovcom::test::CTovcomSrvProcess server(folder.Path());
    CSim3964R line;
    CSimMpiAdapter adapter{line};
    ASSERT_EQ(line.Start(folder.Path() / "run", "COM3"), 0);
    server.WriteIni("[ComPorts]\r\nCOM3=" + line.GetLinkPath().string() + "\r\n");
    server.Start({"-debug"});
    ASSERT_TRUE(server.WaitUntilServing()) << server.Output();
    CSimMpiAdapter::StationList stations{};
    stations[2] = 0x30;
    stations[5] = 0x10;
    adapter.SetStationList(stations);
    adapter.SetStatus(0x21);
    SProcessCounts idle;
    ASSERT_TRUE(SettledCounts(server.Pid(), idle));

    // The first half loops until killed, the others run a fixed number of rounds.
    constexpr int kRounds = 50;
    std::vector<std::unique_ptr<CChildProcess<SFigures>>> clients;
    for (int n = 0; n < kClients; ++n)
    {
        clients.push_back(std::make_unique<CChildProcess<SFigures>>(
            [&, n](const CChildProcess<SFigures>::Reporter& report)
            {
                SFigures figures;
                TovContextHandle context = nullptr;
                std::int32_t hClient = 0, hAdapter = 0;
                const std::string name = "Mpi" + std::to_string(n);
                const bool opened = TovServerOpen(name.c_str(), &context, &hClient) == 0 &&
                                    TovMpiOverComPortCreateAdapter(&context, hClient, "COM3", 38400,
                                                                   187500, 2, 31, &hAdapter) == 0;
                figures.lFailed = opened ? 0 : 1;
                report(figures);
                const int rounds = n < kClients / 2 ? 1'000'000 : kRounds;
                for (int round = 0; opened && round < rounds; ++round)
                {
                    std::uint8_t status[33] = {};
                    std::uint8_t list[130] = {};
                    const bool answered =
                        TovGetMpiStatus(&context, hClient, hAdapter, 5000, status) == 0 &&
                        TovGetPlcList(&context, hClient, hAdapter, list) == 0;
                    figures.lCalls += 2;
                    ++(answered ? figures.lRounds : figures.lFailed);
                    const bool same =
                        status[0] == 1 && list[0] == 0x21 &&
                        Bytes(list + 1, list + 130) == Bytes(stations.begin(), stations.end());
                    ++(same ? figures.lChecked : figures.lWrong);
                }
                TovServerClose(&context);
                report(figures);
            }));
        SFigures figures;
        ASSERT_TRUE(clients.back()->Next(figures)) << "client " << n;
        ASSERT_EQ(figures.lFailed, 0) << server.Log();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int n = 0; n < kClients / 2; ++n)
        clients[static_cast<std::size_t>(n)]->Kill();
    SFigures total;
    for (int n = kClients / 2; n < kClients; ++n)
    {
        SFigures figures;
        ASSERT_TRUE(clients[static_cast<std::size_t>(n)]->Next(figures)) << "client " << n;
        EXPECT_EQ(figures.lWrong, 0);
        EXPECT_EQ(figures.lFailed, 0);
        EXPECT_EQ(figures.lRounds, kRounds);
        total.lCalls += figures.lCalls;
        total.lChecked += figures.lChecked;
    }
    // The last owner gone: the adapter said goodbye once, the server is back
    // to its idle counts.
    EXPECT_TRUE(WaitUntil([&] { return adapter.GetExitCount() == 1; })) << server.Log();
    // The adapter's thread and port go once its end is confirmed.
    EXPECT_TRUE(BackToCounts(server.Pid(), idle));
    EXPECT_EQ(adapter.GetInitCount(), 1);
    std::cout << "[ figures  ] MPI adapter: clients " << kClients << ", killed " << kClients / 2
              << ", calls of the survivors " << total.lCalls << ", checked " << total.lChecked
              << std::endl;
    server.Kill();
    line.Stop();
    ::unsetenv("RUVI_TIMEOUTS");
}
