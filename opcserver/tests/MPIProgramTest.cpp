// The tagserver program on the example MPI project: tovcomsrv as a process of
// its own, the example park's CPUs behind the simulated serial MPI adapter on
// a pseudo terminal mapped to COM1, watched and written by opcclient.

#include "opcserver/tests/TagServerProcess.h"

#include "comserver/tests/TovcomSrvProcess.h"
#include "platform/IniFile.h"
#include "sim/SimPark.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace tagserver::test;
using sim::ByteVector;

namespace
{
class MPIProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::CIniFile park;
        ASSERT_TRUE(park.Load(std::filesystem::path(MPI_EXAMPLE) / "park.ini"));
        const sim::SParkConfig config = sim::ReadParkConfig(park, 0);
        ASSERT_TRUE(config.errors.empty()) << config.errors[0];
        m_pPark = std::make_unique<sim::CSimPark>(config);
        std::string strFailure;
        ASSERT_EQ(m_pPark->Start(strFailure, m_Folder.Path() / "run"), 0) << strFailure;
        m_TovcomSrv.WriteIni("[ComPorts]\r\nCOM1=" + m_pPark->MpiLine()->GetLinkPath().string() +
                             "\r\n");
        ASSERT_TRUE(StartTovcomSrv()) << m_TovcomSrv.Output();
        std::filesystem::copy(MPI_EXAMPLE, m_Server.IniFolder());
    }

    // Started and serving; a loaded machine may need more than the helper's own wait.
    bool StartTovcomSrv()
    {
        m_TovcomSrv.Start({"-debug"});
        return WaitUntil([&] { return m_TovcomSrv.WaitUntilServing(); });
    }
    sim::CSimCpu& Cpu(const std::string& strName)
    {
        for (const auto& pPlc : m_pPark->Plcs())
            if (pPlc->Name() == strName)
                return pPlc->Cpu();
        ADD_FAILURE() << strName;
        return m_pPark->Plcs().front()->Cpu();
    }

    platform::test::CTestFolder m_Folder{"tagserver-mpi"};
    std::unique_ptr<sim::CSimPark> m_pPark; // goes after the programs
    // Points TOVCOM_ROOT and TOVCOM_PIPE of this process, and so of the tag server, at the folder.
    tovcom::test::CTovcomSrvProcess m_TovcomSrv{m_Folder.Path() / "tovcom"};
    CTagServerProcess m_Server{m_Folder.Path()};
};
} // namespace

TEST_F(MPIProgramTest, LiveValuesWritesAndAServerRestart)
{
    sim::CSimCpu& kiln = Cpu("Kiln");
    ASSERT_TRUE(kiln.Poke(sim::EArea::Flags, 0, 10, ByteVector{0x01, 0x02}));
    ASSERT_TRUE(kiln.Poke(sim::EArea::DataBlock, 1, 4, ByteVector{0xFF, 0xFE}));
    ASSERT_TRUE(Cpu("Dryer").Poke(sim::EArea::Flags, 0, 0, ByteVector{0x00, 0x2A}));
    ASSERT_TRUE(m_Server.StartDebug()) << m_Server.Output();

    // Both stations of the bus through one adapter.
    COpcClientWatch watch({"Kiln/Speed", "Kiln/Temperature", "Dryer/Level"});
    ASSERT_TRUE(watch.Started());
    ASSERT_TRUE(watch.WaitForValue("Kiln/Speed", "0x00C0", "258")) << watch.Seen();
    ASSERT_TRUE(watch.WaitForValue("Dryer/Level", "0x00C0", "42")) << watch.Seen();
    EXPECT_NE(watch.Seen().find("Kiln/Temperature\t-2\t0x00C0"), std::string::npos) << watch.Seen();
    ASSERT_TRUE(kiln.Poke(sim::EArea::Flags, 0, 10, ByteVector{0x00, 0x07}));
    ASSERT_TRUE(watch.WaitForValue("Kiln/Speed", "0x00C0", "7")) << watch.Seen();

    // Writes reach the CPU, a word and a bit; the Dryer's addresses are read only.
    std::vector<std::string> lines;
    ASSERT_EQ(RunOpcClient("write Kiln/Speed 1500", lines), 0) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines, std::vector<std::string>{"Kiln/Speed\t0x00000000\tok"});
    EXPECT_EQ(kiln.Peek(sim::EArea::Flags, 0, 10, 2), (ByteVector{0x05, 0xDC}));
    EXPECT_TRUE(watch.WaitForValue("Kiln/Speed", "0x00C0", "1500")) << watch.Seen();
    ASSERT_EQ(RunOpcClient("write Kiln/Burner 1", lines), 0) << ::testing::PrintToString(lines);
    EXPECT_EQ(kiln.Peek(sim::EArea::Flags, 0, 2, 1), ByteVector{0x01});
    // Timers read in milliseconds, counters read and written as numbers (BCD in the PLC).
    ASSERT_TRUE(kiln.Poke(sim::EArea::Timers, 0, 5, ByteVector{0x21, 0x23}));
    ASSERT_TRUE(kiln.Poke(sim::EArea::Counters, 0, 3, ByteVector{0x01, 0x23}));
    ASSERT_TRUE(WaitUntil([&] { return RunOpcClient("read Kiln/Delay Kiln/Pieces", lines) == 0; }))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with("Kiln/Delay\t123000\t0x00C0")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("Kiln/Pieces\t123\t0x00C0")) << lines[1];
    ASSERT_EQ(RunOpcClient("write Kiln/Pieces 456", lines), 0) << ::testing::PrintToString(lines);
    EXPECT_EQ(kiln.Peek(sim::EArea::Counters, 0, 3, 1), (ByteVector{0x04, 0x56}));
    RunOpcClient("write Dryer/MW0 1", lines);
    EXPECT_NE(::testing::PrintToString(lines).find("0xC0040006"), std::string::npos)
        << ::testing::PrintToString(lines);

    // The communication server goes away: communication failure; it comes
    // back: the next read opens a new session and the values are good again.
    m_TovcomSrv.Kill();
    ASSERT_TRUE(watch.WaitForValue("Kiln/Speed", "0x0018", "1500")) << watch.Seen();
    ASSERT_TRUE(kiln.Poke(sim::EArea::Flags, 0, 10, ByteVector{0x00, 0x08}));
    ASSERT_TRUE(StartTovcomSrv()) << m_TovcomSrv.Output();
    ASSERT_TRUE(watch.WaitForValue("Kiln/Speed", "0x00C0", "8")) << watch.Seen();

    EXPECT_EQ(m_Server.Stop(), 0);
}
