#pragma once
// Test support: tovcomsrv -debug in the test's folder, simulated S7 CPUs and a
// session of the client library with an adapter and a connected line to the
// first CPU, over either kind of line:
// - ISO-on-TCP: CPU i on the test's loopback address plus i, all on one free
//   port that the server's [General] ISOonTCPPort names;
// - MPI: CPU i is station 2 + i on the bus behind the simulated serial
//   adapter, on the far side of a pseudo terminal mapped to COM3.
// Parameterised tests run the same cases over both kinds:
//
//   class VariableTest : public tovcom::test::CPlcLineTest {};
//   TEST_P(VariableTest, ...) { StartAll("127.0.12.1"); if (IsSkipped()) return; ... }
//   INSTANTIATE_TEST_SUITE_P(Lines, VariableTest, tovcom::test::kBothLineKinds,
//                            tovcom::test::PrintLineKind);

#include "comclient/TovcomClt.h"
#include "comserver/tests/TovcomSrvProcess.h"
#include "platform/tests/TestFolder.h"
#include "sim/Sim3964R.h"
#include "sim/SimMpiAdapter.h"
#include "sim/SimMpiBus.h"
#include "sim/SimPlc.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovcom::test
{
enum class ELineKind
{
    IsoOnTcp,
    Mpi,
};

inline const auto kBothLineKinds = ::testing::Values(ELineKind::IsoOnTcp, ELineKind::Mpi);

inline const char* LineKindName(ELineKind eKind)
{
    return eKind == ELineKind::IsoOnTcp ? "IsoOnTcp" : "Mpi";
}

inline std::string PrintLineKind(const ::testing::TestParamInfo<ELineKind>& info)
{
    return LineKindName(info.param);
}

// How a session reaches one PLC: the adapter of the line kind (ISO-on-TCP
// from 127.0.0.1, or the serial MPI adapter on COM3) and a line to the PLC.
// A plain value, so that client processes of a test take it along.
struct SPlcPath
{
    ELineKind eKind = ELineKind::IsoOnTcp;
    std::string strAddress;     // ISO-on-TCP
    std::uint8_t ucStation = 0; // MPI

    // The adapter; a session that asks for it after another shares it.
    TovResult CreateAdapter(TovContextHandle& context, std::int32_t hClient,
                            std::int32_t& hAdapter) const
    {
        if (eKind == ELineKind::Mpi)
            return TovMpiOverComPortCreateAdapter(&context, hClient, "COM3", 38400, 187500, 0, 31,
                                                  &hAdapter);
        return TovISOonTCPCreateAdapter(&context, hClient, "ISO", "ISO on TCP", "127.0.0.1",
                                        &hAdapter);
    }
    // A connected line; with the type check of the CPU when bCheckType.
    TovResult Connect(TovContextHandle& context, std::int32_t hClient, std::int32_t hAdapter,
                      const char* name, std::int32_t& hLine, bool bCheckType = false) const
    {
        if (eKind == ELineKind::Mpi)
            return bCheckType ? TovMpiOverComPortConnect_D(&context, hClient, hAdapter, name,
                                                           ucStation, &hLine)
                              : TovMpiOverComPortConnect(&context, hClient, hAdapter, name,
                                                         ucStation, &hLine);
        return bCheckType ? TovISOonTCPConnect_D(&context, hClient, hAdapter, name,
                                                 strAddress.c_str(), 2, &hLine)
                          : TovISOonTCPConnect(&context, hClient, hAdapter, name,
                                               strAddress.c_str(), 2, &hLine);
    }
};

class CPlcLineTest : public ::testing::TestWithParam<ELineKind>
{
protected:
    static constexpr std::uint8_t kFirstStation = 2;

    // The kind of line: the test's parameter, unless the fixture fixes it.
    explicit CPlcLineTest(std::optional<ELineKind> kind = std::nullopt)
        : m_eKind(kind ? *kind : GetParam())
    {
    }
    void TearDown() override
    {
        if (m_Context != nullptr)
            TovServerClose(&m_Context);
        m_Server.Kill();
        m_Line.Stop();
        if (!m_strTimeouts.empty())
            ::unsetenv("RUVI_TIMEOUTS");
    }

    // The simulator's CPU with the PDU size of an MPI line and DB 5 of 400
    // bytes besides its defaults.
    static sim::SCpuConfig DefaultCpu()
    {
        sim::SCpuConfig cpu;
        cpu.uMaxPduSize = 240;
        cpu.dataBlocks[5] = 400;
        return cpu;
    }

    bool IsMpi() const { return m_eKind == ELineKind::Mpi; }

    // The CPUs of m_Cpus, the server with the further [General] lines and the
    // named time-outs of m_strTimeouts, a session, an adapter and a line to
    // the first CPU.
    void StartAll(const std::string& address, const std::string& general = "")
    {
        StartPlcsAndServer(address, general);
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(TovServerOpen("Tester", &m_Context, &m_hClient), 0u) << m_Server.Output();
        ASSERT_EQ(Path().CreateAdapter(m_Context, m_hClient, m_hAdapter), 0u) << m_Server.Log();
        ASSERT_EQ(ConnectLine("Line", 0, m_hLine), 0u) << m_Server.Log();
    }
    // The CPUs and the server alone.
    void StartPlcsAndServer(const std::string& address, std::string general = "")
    {
        if (!m_strTimeouts.empty())
            ::setenv("RUVI_TIMEOUTS", m_strTimeouts.c_str(), 1);
        if (IsMpi())
            StartMpiStations(general);
        else
            StartIsoPlcs(address, general);
        if (IsSkipped() || HasFatalFailure())
            return;
        m_Server.WriteIni(general);
        m_Server.Start({"-debug"});
        ASSERT_TRUE(m_Server.WaitUntilServing()) << m_Server.Output();
    }

    // The way to CPU i.
    SPlcPath Path(std::size_t i = 0) const
    {
        SPlcPath path{m_eKind, {}, static_cast<std::uint8_t>(kFirstStation + i)};
        if (!IsMpi())
            path.strAddress = m_Plcs.at(i)->strAddress;
        return path;
    }
    // A further line of the test's session to CPU i.
    TovResult ConnectLine(const char* name, std::size_t i, std::int32_t& hLine,
                          bool bCheckType = false)
    {
        return Path(i).Connect(m_Context, m_hClient, m_hAdapter, name, hLine, bCheckType);
    }

    sim::CSimCpu& Cpu(std::size_t i = 0) { return IsMpi() ? m_Plcs.at(i)->cpu : IsoPlc(i).Cpu(); }
    sim::CSimFaults& Faults(std::size_t i = 0)
    {
        return IsMpi() ? m_Plcs.at(i)->faults : IsoPlc(i).Faults();
    }
    sim::CSimStats& Stats(std::size_t i = 0)
    {
        return IsMpi() ? m_Plcs.at(i)->stats : IsoPlc(i).Stats();
    }
    // The first CPU's blocks of the types that a download writes, SDBs
    // included, each with its record.
    std::map<sim::SBlockId, sim::ByteVector> Program()
    {
        std::map<sim::SBlockId, sim::ByteVector> blocks;
        for (const char letter :
             {sim::kLetterOB, sim::kLetterFB, sim::kLetterFC, sim::kLetterDB, sim::kLetterSDB})
            for (const std::uint16_t number : Cpu().ListBlocks(letter))
                Cpu().UploadBlock({letter, number}, blocks[{letter, number}]);
        return blocks;
    }
    // CPU i with its ISO-on-TCP front end.
    sim::CSimPlc& IsoPlc(std::size_t i = 0) { return *m_Plcs.at(i)->pIso; }
    // The serial MPI adapter and its bus.
    CSimMpiAdapter& MpiAdapter() { return m_MpiAdapter; }
    sim::CSimMpiBus& MpiBus() { return m_Bus; }

    const ELineKind m_eKind;
    // Set before StartAll.
    std::vector<sim::SCpuConfig> m_Cpus{DefaultCpu()};
    std::string m_strTimeouts;

    platform::test::CTestFolder m_Folder{"plcline"};
    CTovcomSrvProcess m_Server{m_Folder.Path()};
    TovContextHandle m_Context = nullptr;
    std::int32_t m_hClient = 0;
    std::int32_t m_hAdapter = 0;
    std::int32_t m_hLine = 0;

private:
    // One CPU: on its own address over ISO-on-TCP, or as a station of the bus.
    struct SPlc
    {
        explicit SPlc(const sim::SCpuConfig& config) : cpu(config) {}
        std::string strAddress;
        std::unique_ptr<sim::CSimPlc> pIso;
        sim::CSimCpu cpu; // the MPI station's
        sim::CSimFaults faults;
        sim::CSimStats stats;
    };

    // The first CPU takes a free port, the others the same one on their own
    // addresses; the server dials it.
    void StartIsoPlcs(const std::string& address, std::string& general)
    {
        std::uint16_t uPort = 0;
        in_addr first{};
        ASSERT_EQ(::inet_pton(AF_INET, address.c_str(), &first), 1) << address;
        for (const sim::SCpuConfig& config : m_Cpus)
        {
            auto plc = std::make_unique<SPlc>(config);
            in_addr next{htonl(ntohl(first.s_addr) + static_cast<std::uint32_t>(m_Plcs.size()))};
            char text[INET_ADDRSTRLEN];
            plc->strAddress = ::inet_ntop(AF_INET, &next, text, sizeof text);
            sim::SSimPlcSettings settings;
            settings.iso.sAddress = plc->strAddress;
            settings.iso.uPort = uPort;
            settings.cpu = config;
            plc->pIso = std::make_unique<sim::CSimPlc>(settings);
            ASSERT_EQ(plc->pIso->Start(), 0) << plc->strAddress << ":" << uPort;
            uPort = plc->pIso->Port();
            m_Plcs.push_back(std::move(plc));
        }
        general = "ISOonTCPPort=" + std::to_string(uPort) + "\r\n" + general;
    }
    void StartMpiStations(std::string& general)
    {
        for (const sim::SCpuConfig& config : m_Cpus)
        {
            auto plc = std::make_unique<SPlc>(config);
            m_Bus.AddStation(static_cast<std::uint8_t>(kFirstStation + m_Plcs.size()), plc->cpu,
                             plc->faults, &plc->stats);
            m_Plcs.push_back(std::move(plc));
        }
        m_Bus.Attach(m_MpiAdapter);
        ASSERT_EQ(m_Line.Start(m_Folder.Path() / "run", "COM3"), 0);
        general += "\r\n[ComPorts]\r\nCOM3=" + m_Line.GetLinkPath().string() + "\r\n";
    }

    std::vector<std::unique_ptr<SPlc>> m_Plcs;
    CSim3964R m_Line;
    CSimMpiAdapter m_MpiAdapter{m_Line};
    sim::CSimMpiBus m_Bus; // after the adapter and the stations: goes first
};

// The fixture of the cases that run over ISO-on-TCP only.
class CIsoPlcTest : public CPlcLineTest
{
protected:
    CIsoPlcTest() : CPlcLineTest(ELineKind::IsoOnTcp) {}
};
} // namespace tovcom::test
