#pragma once
// Test support: a fixture with tovcomsrv -debug in the test's folder, a
// simulated PLC on port 102 of a loopback address of the test's own, and a
// session of the client library with an ISO-on-TCP adapter and a connected
// line to the PLC.

#include "comclient/TovcomClt.h"
#include "comserver/tests/TovcomSrvProcess.h"
#include "platform/tests/TestFolder.h"
#include "sim/SimPlc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tovcom::test
{
class CIsoPlcTest : public ::testing::Test
{
protected:
    // The simulator's CPU with DB 5 of 400 bytes besides its defaults.
    static sim::SCpuConfig CpuConfig(std::uint16_t uMaxPduSize)
    {
        sim::SCpuConfig cpu;
        cpu.uMaxPduSize = uMaxPduSize;
        cpu.dataBlocks[5] = 400;
        return cpu;
    }

    // Skips the test when port 102 cannot be bound.
    void StartAll(const char* address, std::uint16_t uMaxPduSize = 240,
                  const std::string& general = "")
    {
        m_Server.WriteIni(general);
        m_Server.Start({"-debug"});
        ASSERT_TRUE(m_Server.WaitUntilServing()) << m_Server.Output();
        m_strPlc = address;
        sim::SSimPlcSettings settings;
        settings.iso.sAddress = address;
        settings.iso.uPort = 102;
        settings.cpu = CpuConfig(uMaxPduSize);
        m_pPlc = std::make_unique<sim::CSimPlc>(settings);
        const int error = m_pPlc->Start();
        if (error == EACCES)
            GTEST_SKIP() << "port 102 needs the right to bind it";
        ASSERT_EQ(error, 0);
        ASSERT_EQ(TovServerOpen("Tester", &m_Context, &m_hClient), 0u) << m_Server.Output();
        ASSERT_EQ(TovISOonTCPCreateAdapter(&m_Context, m_hClient, "ISO", "ISO on TCP",
                                           "127.0.0.1", &m_hAdapter),
                  0u);
        ASSERT_EQ(TovISOonTCPConnect(&m_Context, m_hClient, m_hAdapter, "Line", Plc(), 2,
                                     &m_hLine),
                  0u)
            << m_Server.Log();
    }
    void TearDown() override
    {
        if (m_Context != nullptr)
            TovServerClose(&m_Context);
    }

    const char* Plc() const { return m_strPlc.c_str(); }
    sim::CSimPlc& Sim() { return *m_pPlc; }

    platform::test::CTestFolder m_Folder{"isoplc"};
    CTovcomSrvProcess m_Server{m_Folder.Path()};
    std::string m_strPlc;
    std::unique_ptr<sim::CSimPlc> m_pPlc;
    TovContextHandle m_Context = nullptr;
    std::int32_t m_hClient = 0;
    std::int32_t m_hAdapter = 0;
    std::int32_t m_hLine = 0;
};
} // namespace tovcom::test
