/*
 * Tests how each protocol's network file keys are read and checked. LoadNetwork writes a project
 * with one network "Net" and a one-tag Tags.csv, then loads it. Each table case states the E lines
 * it must log, whether the network or station survives, and what the bus or station then reports.
 * For MPI a bad General section drops the whole network; for ISO-on-TCP and fetch/write a bad
 * station drops only that station and the network stays. The L lines checked at the end of each
 * test come from one of its loaded cases.
 */
#include "opcserver/fetchwrite/RWTCPBus.h"
#include "opcserver/fetchwrite/RWTCPStation.h"
#include "opcserver/iso/ISOonTCPBus.h"
#include "opcserver/iso/ISOonTCPStation.h"
#include "opcserver/mpi/MPIBus.h"
#include "opcserver/mpi/MPIStation.h"
#include "opcserver/project/tests/ProjectFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tagserver;
using tagserver::test::CProjectFixture;

namespace
{
class NetworkKeysTest : public CProjectFixture
{
protected:
    // A project with the one network "Net" of that protocol and network file text.
    // strGeneral is the [General] section of the project file.
    std::unique_ptr<COPCSrv> LoadNetwork(const char* szProtocol, const std::string& strNetwork,
                                         const std::string& strGeneral = "")
    {
        // strGeneral goes under the project file's own [General], while the network file is
        // written verbatim from strNetwork, so a case controls both levels.
        Write("Tagserver.ini", "[General]\n" + strGeneral + "\n[Net]\nProtocol=" + szProtocol +
                                   "\nConfiguration=Net.ini\n");
        Write("Net.ini", strNetwork);
        Write("Tags.csv", "Level;MW10\n");
        return LoadProject();
    }
    // Every expected E line, with "%F" standing for the network file.
    void ExpectErrors(const std::vector<std::string>& errors)
    {
        // Taken by value so the "%F" replacement edits a copy and not the caller's list; only the
        // first "%F" of a line is replaced.
        for (std::string strError : errors)
        {
            if (const auto nPos = strError.find("%F"); nPos != std::string::npos)
                strError.replace(nPos, 2, PathOf("Net.ini"));
            EXPECT_TRUE(Logged('E', strError)) << strError << "\n" << LogText();
        }
    }
};

TEST_F(NetworkKeysTest, MpiGeneralSection)
{
    // One General section per case; nCyclicTime and nLines are checked only when bLoaded is true.
    struct SCase
    {
        const char* szGeneral;
        bool bLoaded;
        std::int32_t nCyclicTime;
        std::int32_t nLines;
        std::vector<std::string> errors;
    };
    // Bounds shown by the cases: Baudrate 19200 and 115200 pass, 9600 fails; ComPort 0 and 99
    // pass, 100 fails; MaxMPISlaveNo 15, 31 and 126 pass, 30 fails; OwnMPISlaveNo 31 fails under
    // MaxMPISlaveNo 15, but 126 passes under 126. A missing key reads as -1. A bad CyclicTime (5
    // or 1001) only logs an error: 10 ms is used and the network loads. MaxSimultaneousMPILines
    // defaults to 4; 9 becomes 4 and 0 becomes 1 without an error, and the key spelled
    // MaxSimultaneousMpiLines is still found.
    const SCase cases[] = {
        {"Baudrate=19200\nComPort=0\nMaxMPISlaveNo=15\nOwnMPISlaveNo=0", true, 10, 4, {}},
        {"Baudrate=115200\nComPort=99\nMaxMPISlaveNo=126\nOwnMPISlaveNo=126\nCyclicTime=1000\n"
         "MaxSimultaneousMPILines=9",
         true,
         1000,
         4,
         {}},
        {"Baudrate=9600\nComPort=1\nMaxMPISlaveNo=31\nOwnMPISlaveNo=0",
         false,
         0,
         0,
         {"Invalid Baudrate (9600) in File %F"}},
        {"ComPort=1\nMaxMPISlaveNo=31\nOwnMPISlaveNo=0",
         false,
         0,
         0,
         {"Invalid Baudrate (-1) in File %F"}},
        {"Baudrate=38400\nComPort=100\nMaxMPISlaveNo=31\nOwnMPISlaveNo=0",
         false,
         0,
         0,
         {"Invalid ComPortNumber (100) in File %F"}},
        {"Baudrate=38400\nComPort=1\nMaxMPISlaveNo=30\nOwnMPISlaveNo=0",
         false,
         0,
         0,
         {"Invalid MaxMPISlaveNo (30) in File %F"}},
        {"Baudrate=38400\nComPort=1\nMaxMPISlaveNo=15\nOwnMPISlaveNo=31",
         false,
         0,
         0,
         {"Invalid OwnMPISlaveNo (31) in File %F"}},
        {"Baudrate=38400\nComPort=1\nMaxMPISlaveNo=31\nOwnMPISlaveNo=0\nCyclicTime=5\n"
         "MaxSimultaneousMpiLines=0",
         true,
         10,
         1,
         {"Invalid CyclicTime (5) in File %F, use 10 ms"}},
        {"Baudrate=38400\nComPort=1\nMaxMPISlaveNo=31\nOwnMPISlaveNo=0\nCyclicTime=1001",
         true,
         10,
         4,
         {"Invalid CyclicTime (1001) in File %F, use 10 ms"}},
        {"",
         false,
         0,
         0,
         {"Invalid Baudrate (-1) in File %F", "Invalid ComPortNumber (-1) in File %F",
          "Invalid MaxMPISlaveNo (-1) in File %F", "Invalid OwnMPISlaveNo (-1) in File %F"}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.szGeneral);
        const auto pServer =
            LoadNetwork("MPIoverCOMPORT", std::string("[General]\n") + c.szGeneral + "\n");
        ExpectErrors(c.errors);
        // A rejected General section leaves no network at all, rather than a network without
        // settings; the empty case shows all four required keys reported, not just the first.
        ASSERT_EQ(pServer->GetNetworks().size(), c.bLoaded ? 1u : 0u);
        if (!c.bLoaded)
            continue;
        // Only MPIoverCOMPORT networks reach here, so the cast to CMPIBUS holds.
        const auto& bus = static_cast<const CMPIBUS&>(*pServer->GetNetworks()[0]);
        EXPECT_EQ(bus.GetCyclicTime(), c.nCyclicTime);
        EXPECT_EQ(bus.GetMaxSimultaneousMpiLines(), c.nLines);
    }
    // Logged by the second case: its MaxSimultaneousMPILines=9 appears as the 4 that is used.
    EXPECT_TRUE(Logged('L', "Bus Net uses ComPort 99, Baudrate 115200, MaxMPISlaveNo 126, "
                            "OwnMPISLaveNo 126, CyclicTime 1000msec., MaxSimultaneousMpiLines 4"));
}

TEST_F(NetworkKeysTest, MpiStations)
{
    // Slave numbers 0 and 126 pass, while 127 and a missing key (-1) fail; PLCType accepts "Ruvi
    // iec1131" but not S9. Only A and B survive. The lookups below show that names match without
    // regard to case, and that slave 5 is not found because station E failed, which logs an error.
    const auto pServer = LoadNetwork(
        "MPIoverCOMPORT", "[General]\nBaudrate=38400\nComPort=1\nMaxMPISlaveNo=126\n"
                          "OwnMPISlaveNo=0\n\n"
                          "[A]\nMPISlaveNo=0\nVariables=Tags.csv\n\n"
                          "[B]\nMPISlaveNo=126\nVariables=Tags.csv\nPLCType=Ruvi iec1131\n\n"
                          "[C]\nMPISlaveNo=127\nVariables=Tags.csv\n\n"
                          "[D]\nVariables=Tags.csv\n\n"
                          "[E]\nMPISlaveNo=5\nVariables=Tags.csv\nPLCType=S9\n");
    ExpectErrors({"Invalid MPISlaveNo (127) for Station C in File %F",
                  "Invalid MPISlaveNo (-1) for Station D in File %F",
                  "Invalid PLC-Type for Station E in File %F",
                  "Create MPIStation E failed, Configurationfile = %F"});
    const auto& bus = static_cast<const CMPIBUS&>(*pServer->GetNetworks()[0]);
    ASSERT_EQ(bus.GetStations().size(), 2u);
    EXPECT_EQ(bus.FindStation("b")->GetPLCType(), PLCTypeIEC1131);
    EXPECT_EQ(*bus.GetStationNameFromMpiSlaveNo(126), "B");
    EXPECT_EQ(bus.GetStationNameFromMpiSlaveNo(5), nullptr);
    EXPECT_TRUE(Logged('E', "Station for MPI-Slave 5 not found"));
}

TEST_F(NetworkKeysTest, IsoOnTcpStations)
{
    struct SCase
    {
        const char* szKeys;
        bool bLoaded;
        std::int32_t nMaxPduSize;
        std::int32_t nCyclicTime;
        std::vector<std::string> errors;
        // Expected when the station sets no RemotePort and the project sets no ISOonTCPPort;
        // szProjectGeneral goes into the project's [General].
        std::int32_t nRemotePort = 102;
        const char* szProjectGeneral = "";
    };
    // Defaults are MaxPduSize 960 and CyclicTime 1, and CyclicTime 0 also gives 1; MaxPDUSize 480
    // is kept, while 1000 gives 240. SlotNo 0 and 127 pass, but 128 and a missing key fail.
    // RemotePort 0 and 65536 fail, and so does a project ISOonTCPPort of 70000, reported against
    // the station that inherits it. A host name such as plc1 is taken as the address, S7 passes as
    // PLC type and S5 does not, and a missing address shows as empty.
    const SCase cases[] = {
        {"SlotNo=2\nRemoteIPAddress=127.0.0.5", true, 960, 1, {}},
        {"SlotNo=2\nRemoteIPAddress=127.0.0.5\nRemotePort=10102", true, 960, 1, {}, 10102},
        // The project's port is every station's default; the station's own key wins.
        {"SlotNo=2\nRemoteIPAddress=127.0.0.5",
         true,
         960,
         1,
         {},
         10102,
         "ISOonTCPPort=10102"},
        {"SlotNo=2\nRemoteIPAddress=127.0.0.5\nRemotePort=2102",
         true,
         960,
         1,
         {},
         2102,
         "ISOonTCPPort=10102"},
        {"SlotNo=2\nRemoteIPAddress=127.0.0.5",
         false,
         0,
         0,
         {"Invalid Remote Port (70000) for Station S in File %F"},
         0,
         "ISOonTCPPort=70000"},
        {"SlotNo=2\nRemoteIPAddress=127.0.0.5\nRemotePort=0",
         false,
         0,
         0,
         {"Invalid Remote Port (0) for Station S in File %F"}},
        {"SlotNo=2\nRemoteIPAddress=127.0.0.5\nRemotePort=65536",
         false,
         0,
         0,
         {"Invalid Remote Port (65536) for Station S in File %F"}},
        {"SlotNo=0\nRemoteIPAddress=plc1\nMaxPDUSize=480\nCyclicTime=0\nPLCType=s7",
         true,
         480,
         1,
         {}},
        {"SlotNo=127\nRemoteIPAddress=127.0.0.5\nMaxPduSize=1000\nCyclicTime=50",
         true,
         240,
         50,
         {}},
        {"SlotNo=128\nRemoteIPAddress=127.0.0.5",
         false,
         0,
         0,
         {"Invalid Slot-No (128) for Station S in File %F"}},
        {"RemoteIPAddress=127.0.0.5",
         false,
         0,
         0,
         {"Invalid Slot-No (-1) for Station S in File %F"}},
        {"SlotNo=2\nRemoteIPAddress=127.0.0.5\nPLCType=S5",
         false,
         0,
         0,
         {"Invalid PLC-Type for Station S in File %F"}},
        {"SlotNo=2", false, 0, 0, {"Invalid Remote IP-Address () for Station S in File %F"}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.szKeys);
        const auto pServer = LoadNetwork(
            "ISOoverTCPIP",
            std::string("[General]\nLocalIPAddress=127.0.0.1\n\n[S]\n") + c.szKeys +
                "\nVariables=Tags.csv\n",
            c.szProjectGeneral);
        ExpectErrors(c.errors);
        ASSERT_EQ(pServer->GetNetworks().size(), 1u);
        const CBus& bus = *pServer->GetNetworks()[0];
        // Unlike MPI, a bad station leaves the network loaded with one station fewer.
        ASSERT_EQ(bus.GetStations().size(), c.bLoaded ? 1u : 0u);
        if (!c.bLoaded)
        {
            ExpectErrors({"Create ISOonTCP-Station S failed, Configurationfile = %F"});
            continue;
        }
        const auto& station = static_cast<const CISOonTCPStation&>(*bus.GetStations()[0]);
        EXPECT_EQ(station.GetMaxPduSize(), c.nMaxPduSize);
        EXPECT_EQ(station.GetCyclicTime(), c.nCyclicTime);
        EXPECT_EQ(station.GetRemotePort(), c.nRemotePort);
        EXPECT_EQ(station.GetLocalIPAddress(), "127.0.0.1");
        // Neither value is set by any case: the local address comes from the network's General
        // section, and every station reports the same request limit.
        EXPECT_EQ(station.GetMaxRequestBytes(), 65534u);
    }
    EXPECT_TRUE(Logged('L', "Bus Net uses local IP-Address 127.0.0.1"));
    // From the case with SlotNo 0 and address plc1 on the default port 102.
    EXPECT_TRUE(Logged('L', "Station S uses Remote-IP-Address plc1:102 with Slot-No 0, dynamic Tags: "
                            "read write (Default), Variables file = Tags.csv"));
}

TEST_F(NetworkKeysTest, FetchWriteStations)
{
    struct SCase
    {
        const char* szKeys;
        bool bLoaded;
        const char* szAddressText;
        std::vector<std::string> errors;
    };
    // An empty section fails on four points at once: the address, both remote ports, and the two
    // remote ports being equal, since both read 0. Local ports that are both 0, as when unset,
    // pass, but both 2000 fail. PLCType S5 passes and S6 does not, and a host name such as
    // plc.local is kept as text.
    const SCase cases[] = {
        {"RemoteIPAddress=127.0.0.7\nRemotePortRead=2000\nRemotePortWrite=2001",
         true,
         "127.0.0.7",
         {}},
        {"RemoteIPAddress=plc.local\nRemotePortRead=2000\nRemotePortWrite=2001\nLocalPortRead=0\n"
         "LocalPortWrite=0\nPLCType=S5",
         true,
         "plc.local",
         {}},
        {"",
         false,
         "",
         {"Invalid TCP/IP-Address (0.0.0.0) for Station S in File %F",
          "Invalid remote Port-No (0) for Read for Station S in File %F",
          "Invalid remote Port-No (0) for Write for Station S in File %F",
          "The remote port numbers must be different for Station S in File %F"}},
        {"RemoteIPAddress=127.0.0.7\nRemotePortRead=2000\nRemotePortWrite=2001\n"
         "LocalPortRead=2000\nLocalPortWrite=2000",
         false,
         "",
         {"The local port numbers must be different for Station S in File %F"}},
        {"RemoteIPAddress=127.0.0.7\nRemotePortRead=2000\nRemotePortWrite=2001\nPLCType=S6",
         false,
         "",
         {"Invalid PLC-Type for Station S in File %F"}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.szKeys);
        const auto pServer = LoadNetwork(
            "RWoverTCPIP", std::string("[General]\nLocalIPAddress=no address\n\n[S]\n") + c.szKeys +
                               "\nVariables=Tags.csv\n");
        ExpectErrors(c.errors);
        ASSERT_EQ(pServer->GetNetworks().size(), 1u);
        const auto& bus = static_cast<const CRWTCPBUS&>(*pServer->GetNetworks()[0]);
        EXPECT_EQ(bus.GetLocalIPAddressText(), "255.255.255.255");
        ASSERT_EQ(bus.GetStations().size(), c.bLoaded ? 1u : 0u);
        if (!c.bLoaded)
        {
            ExpectErrors({"Create RWTCPStation S failed, Configurationfile = %F"});
            continue;
        }
        const auto& station = static_cast<const CRWTCPStation&>(*bus.GetStations()[0]);
        EXPECT_EQ(station.GetRemoteAddressText(), c.szAddressText);
        // Every loaded station in these cases reports the same gap, ping and request size.
        EXPECT_EQ(station.GetMaxGapSize(), 30);
        EXPECT_TRUE(station.IsPingEnabled());
        EXPECT_EQ(station.GetMaxRequestBytes(), 4096u);
    }
    // From the first case, whose local ports were never set and read as 0.
    EXPECT_TRUE(Logged('L', "Station S uses TCP/IP-Address 127.0.0.7, Read-LocalPortNo 0, "
                            "Read-RemotePortNo 2000, Write-LocalPortNo 0, Write-RemotePortNo "
                            "2001, dynamic Tags: read write (Default), Variables file = Tags.csv"));
}
} // namespace
