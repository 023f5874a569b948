/*
 * Tests the cDevice setters against a fresh project holding one network of the device's type. Each
 * table case runs its prepare steps and clears the dirty flag. It then makes one assignment and
 * compares three things: the value read back, the messages the notifier gained, and the dirty
 * flag. Further tests show that uniqueness checks ask the network named by gnActNetwork, not the
 * device's own network. They also show that a missing current network or project escapes as
 * CRuntimeError 91, and how GetNewMPISlaveNo numbers interact with the network's own MPI number.
 */
#include "editor/model/RuntimeError.h"
#include "editor/model/tests/ProjectFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace editor
{
namespace
{
using test::CProjectFixture;
using Strings = std::vector<std::string>;

// Each range message is this text followed by the allowed values, for example kRange + "0 .. 255".
const std::string kRange = "Error setting value. The valid range for this Value is: ";
const std::string k229 = "MPI slave number has to be unique within its network";
const std::string k232 = "The IP address is invalid";
// Both the KVZ and the RW port clashes expect this same text, whether read and write ports clash
// on one device or a port is already taken.
const std::string k233 = "The port number has to be unique within the network";
const std::string k235 = "The remote port numbers (read/write) must not be the same";
// The cases expect k238 and k239 exactly, so no address follows the colon in the recorded message.
const std::string k238 = "The IP address may not be a broadcast or a mulitcast address : ";
const std::string k239 = "The IP address may not be a loopback address : ";

class EditorDeviceSettersTest : public CProjectFixture
{
protected:
    // A network of the type holding the device, the current network.
    cDevice& AddDevice(std::int32_t nType)
    {
        // A new project for each device keeps devices from earlier cases out of the uniqueness
        // checks.
        NewProject();
        m_pNetwork = std::make_shared<cNetwork>();
        m_pNetwork->szNetworkName("Net");
        m_pNetwork->nNetworkType(nType);
        Main().gOPC->Networks().AddItem(m_pNetwork);
        // Setters that check uniqueness look at the current network, so the new network is made
        // current at position 1.
        Main().gnActNetwork = 1;
        auto pDevice = std::make_shared<cDevice>();
        pDevice->nDeviceType(nType);
        // The device joins the network before it is returned, so checks that scan the network's
        // devices already see it.
        m_pNetwork->Devices().AddItem(pDevice);
        return *pDevice;
    }
    // These are all messages since the fixture started; callers compare only the part after a
    // remembered size.
    const Strings& Messages() const { return m_Windows.notifier.Messages(); }

    std::shared_ptr<cNetwork> m_pNetwork;
};

TEST_F(EditorDeviceSettersTest, EveryAssignmentChecksItsValue)
{
    using Set = std::function<void(cDevice&)>;
    using Read = std::function<std::string(const cDevice&)>;
    // Renders int properties as text, so every case compares one string.
    const auto n = [](std::int32_t nValue) { return std::to_string(nValue); };
    struct SCase
    {
        std::int32_t nType;
        Set prepare; // accepted steps before the assignment under test
        Set set;
        Read read;
        std::string expected;
        std::string message; // "" for none
        // This is the expected dirty flag after the assignment. It does not simply follow
        // acceptance: nMPI_PLCType(5) reads 5 with no message yet stays clean.
        bool bDirty;
    };
    const Set none = [](cDevice&) {};
    // The cases are grouped by device type 0, 1, 2, 4, 3. A refused value keeps the default or the
    // prepared one: nTCPISO_SlotNo(256) reads 2, and nMPI_SlaveNo(30) is refused because 30 is the
    // network's default own MPI number. Some assignments change nothing without a message:
    // nTCPISO_PLCType(2) keeps 1 and nTCPRW_MaxGapSize(0) keeps 30. Setting a number the device
    // already holds again is accepted and marks it dirty. The last case expects nID 1 after
    // bDataDirty(true).
    const std::vector<SCase> cases = {
        {0, none, [](cDevice& d) { d.nDeviceType(5); }, [&](const cDevice& d) { return n(d.nDeviceType()); }, "0", kRange + "0/1/2/3/4", false},
        {0, none, [](cDevice& d) { d.nDeviceType(3); }, [&](const cDevice& d) { return n(d.nDeviceType()); }, "3", "", true},
        {0, none, [](cDevice& d) { d.szDeviceName(""); }, [](const cDevice& d) { return d.szDeviceName(); }, "", kRange + "non-empty string", false},
        {0, none, [](cDevice& d) { d.szDeviceName(" Press "); }, [](const cDevice& d) { return d.szDeviceName(); }, " Press ", "", true},
        {0, none, [](cDevice& d) { d.szFileName("Net.ini"); }, [](const cDevice& d) { return d.szFileName(); }, "Net.ini", "", true},
        {0, [](cDevice& d) { d.szTagFileName("Press.csv"); }, [](cDevice& d) { d.szTagFileName(""); }, [](const cDevice& d) { return d.szTagFileName(); }, "Press.csv", kRange + "non-empty string", false},
        {0, none, [](cDevice& d) { d.nMPI_SlaveNo(-1); }, [&](const cDevice& d) { return n(d.nMPI_SlaveNo()); }, "0", kRange + ">=0", false},
        {0, none, [](cDevice& d) { d.nMPI_SlaveNo(30); }, [&](const cDevice& d) { return n(d.nMPI_SlaveNo()); }, "0", k229, false},
        {0, none, [](cDevice& d) { d.nMPI_SlaveNo(5); }, [&](const cDevice& d) { return n(d.nMPI_SlaveNo()); }, "5", "", true},
        // Its own number again is kept (mended: no duplicate of itself).
        {0, [](cDevice& d) { d.nMPI_SlaveNo(5); }, [](cDevice& d) { d.nMPI_SlaveNo(5); }, [&](const cDevice& d) { return n(d.nMPI_SlaveNo()); }, "5", "", true},
        {0, none, [](cDevice& d) { d.szMPI_DynamicTags(" rw "); }, [](const cDevice& d) { return d.szMPI_DynamicTags(); }, "RW", "", true},
        {0, none, [](cDevice& d) { d.szMPI_DynamicTags("read"); }, [](const cDevice& d) { return d.szMPI_DynamicTags(); }, "RW", kRange + "RO / RW / OFF", false},
        {0, none, [](cDevice& d) { d.szMPI_Simulation(" on "); }, [](const cDevice& d) { return d.szMPI_Simulation(); }, " on ", "", true},
        {0, none, [](cDevice& d) { d.szMPI_Simulation("yes"); }, [](const cDevice& d) { return d.szMPI_Simulation(); }, "OFF", kRange + "ON/OFF", false},
        {0, none, [](cDevice& d) { d.nMPI_PLCType(5); }, [&](const cDevice& d) { return n(d.nMPI_PLCType()); }, "5", "", false},
        {0, [](cDevice& d) { d.nMPI_PLCType(5); }, [](cDevice& d) { d.szMPI_PLCType("S7"); }, [&](const cDevice& d) { return n(d.nMPI_PLCType()) + d.szMPI_PLCType(); }, "1S7", "", false},
        {0, none, [](cDevice& d) { d.szMPI_PLCType("S5"); }, [&](const cDevice& d) { return n(d.nMPI_PLCType()); }, "1", "", false},
        {1, none, [](cDevice& d) { d.szH1_LocalTSAP("TCP-1"); }, [](const cDevice& d) { return d.szH1_LocalTSAP(); }, "TCP-1", "", true},
        {1, none, [](cDevice& d) { d.szH1_RemoteTSAP(""); }, [](const cDevice& d) { return d.szH1_RemoteTSAP(); }, "", kRange + "non-empty string", false},
        {1, none, [](cDevice& d) { d.szH1_RemoteMACAddress("08:00:06:01:02:03"); }, [](const cDevice& d) { return d.szH1_RemoteMACAddress(); }, "08:00:06:01:02:03", "", true},
        {1, none, [](cDevice& d) { d.szH1_Active("Local"); }, [](const cDevice& d) { return d.szH1_Active(); }, "local", "", true},
        {1, [](cDevice& d) { d.szH1_Active("local"); }, [](cDevice& d) { d.szH1_Active("Remote"); }, [](const cDevice& d) { return d.szH1_Active(); }, "remote", "", true},
        {1, none, [](cDevice& d) { d.szH1_Active(" remote"); }, [](const cDevice& d) { return d.szH1_Active(); }, "remote", kRange + "remote/local", false},
        {1, none, [](cDevice& d) { d.szH1_DynamicTags("off"); }, [](const cDevice& d) { return d.szH1_DynamicTags(); }, "OFF", "", true},
        {1, none, [](cDevice& d) { d.nH1_PLCType(4); }, [&](const cDevice& d) { return n(d.nH1_PLCType()); }, "1", kRange + "1/2/3", false},
        {1, none, [](cDevice& d) { d.nH1_PLCType(3); }, [](const cDevice& d) { return d.szH1_PLCType(); }, "RUVI IEC1131", "", true},
        {1, none, [](cDevice& d) { d.szH1_PLCType("s7"); }, [&](const cDevice& d) { return n(d.nH1_PLCType()); }, "1", kRange + "S7/S5/RUVI IEC1131", false},
        {1, none, [](cDevice& d) { d.szH1_PLCType("S5"); }, [&](const cDevice& d) { return n(d.nH1_PLCType()) + d.szH1_PLCType(); }, "2S5", "", true},
        {1, none, [](cDevice& d) { d.szH1_Simulation("ON"); }, [](const cDevice& d) { return d.szH1_Simulation(); }, "ON", "", true},
        {2, none, [](cDevice& d) { d.nTCPISO_PLCType(2); }, [&](const cDevice& d) { return n(d.nTCPISO_PLCType()); }, "1", "", false},
        {2, none, [](cDevice& d) { d.szTCPISO_PLCType("S5"); }, [](const cDevice& d) { return d.szTCPISO_PLCType(); }, "S7", "", false},
        {2, none, [](cDevice& d) { d.nTCPISO_SlotNo(255); }, [&](const cDevice& d) { return n(d.nTCPISO_SlotNo()); }, "255", "", true},
        {2, none, [](cDevice& d) { d.nTCPISO_SlotNo(256); }, [&](const cDevice& d) { return n(d.nTCPISO_SlotNo()); }, "2", kRange + "0 .. 255", false},
        {2, none, [](cDevice& d) { d.szTCPISO_RemoteIP("plc-1"); }, [](const cDevice& d) { return d.szTCPISO_RemoteIP(); }, "plc-1", "", true},
        {2, none, [](cDevice& d) { d.szTCPISO_RemoteIP("300.1.1.1"); }, [](const cDevice& d) { return d.szTCPISO_RemoteIP(); }, "0.0.0.1", k232, false},
        {2, none, [](cDevice& d) { d.szTCPISO_DynamicTags("ro"); }, [](const cDevice& d) { return d.szTCPISO_DynamicTags(); }, "RO", "", true},
        {2, none, [](cDevice& d) { d.nTCPISO_CyclicTime(0); }, [&](const cDevice& d) { return n(d.nTCPISO_CyclicTime()); }, "1", kRange + "1..1000", false},
        {2, none, [](cDevice& d) { d.nTCPISO_CyclicTime(1000); }, [&](const cDevice& d) { return n(d.nTCPISO_CyclicTime()); }, "1000", "", true},
        {2, none, [](cDevice& d) { d.szTCPISO_Simulation("Off"); }, [](const cDevice& d) { return d.szTCPISO_Simulation(); }, "Off", "", true},
        {2, none, [](cDevice& d) { d.nTCPISO_PingEnabled(2); }, [&](const cDevice& d) { return n(d.nTCPISO_PingEnabled()); }, "1", kRange + "0 .. 1", false},
        {2, none, [](cDevice& d) { d.nTCPISO_MaxPDUSize(480); }, [&](const cDevice& d) { return n(d.nTCPISO_MaxPDUSize()); }, "480", "", true},
        {2, none, [](cDevice& d) { d.nTCPISO_MaxPDUSize(500); }, [&](const cDevice& d) { return n(d.nTCPISO_MaxPDUSize()); }, "960", kRange + "240, 480, 960", false},
        // Every new KVZ device holds local port 0, this one too.
        {4, none, [](cDevice& d) { d.nTCPKVZ_LocalPortRead(0); }, [&](const cDevice& d) { return n(d.nTCPKVZ_LocalPortRead()); }, "0", "", true},
        {4, [](cDevice& d) { d.nTCPKVZ_LocalPortRead(5000); }, [](cDevice& d) { d.nTCPKVZ_LocalPortRead(0); }, [&](const cDevice& d) { return n(d.nTCPKVZ_LocalPortRead()); }, "5000", k233, false},
        {4, [](cDevice& d) { d.nTCPKVZ_LocalPortRead(5000); }, [](cDevice& d) { d.nTCPKVZ_LocalPortWrite(0); }, [&](const cDevice& d) { return n(d.nTCPKVZ_LocalPortWrite()); }, "0", "", true},
        {4, [](cDevice& d) { d.nTCPKVZ_LocalPortRead(5000); }, [](cDevice& d) { d.nTCPKVZ_LocalPortWrite(5000); }, [&](const cDevice& d) { return n(d.nTCPKVZ_LocalPortWrite()); }, "0", k233, false},
        {4, none, [](cDevice& d) { d.nTCPKVZ_LocalPortWrite(65536); }, [&](const cDevice& d) { return n(d.nTCPKVZ_LocalPortWrite()); }, "0", kRange + "0 .. 65535", false},
        {4, none, [](cDevice& d) { d.nTCPKVZ_RemotePortRead(0); }, [&](const cDevice& d) { return n(d.nTCPKVZ_RemotePortRead()); }, "0", kRange + "1 .. 65535", false},
        {4, [](cDevice& d) { d.nTCPKVZ_RemotePortRead(4000); }, [](cDevice& d) { d.nTCPKVZ_RemotePortWrite(4000); }, [&](const cDevice& d) { return n(d.nTCPKVZ_RemotePortWrite()); }, "0", k233, false},
        {4, [](cDevice& d) { d.nTCPKVZ_RemotePortRead(4000); }, [](cDevice& d) { d.nTCPKVZ_RemotePortRead(4000); }, [&](const cDevice& d) { return n(d.nTCPKVZ_RemotePortRead()); }, "4000", "", true},
        {4, none, [](cDevice& d) { d.szTCPKVZ_RemoteIP(""); }, [](const cDevice& d) { return d.szTCPKVZ_RemoteIP(); }, "", kRange + "non-empty string", false},
        {4, none, [](cDevice& d) { d.szTCPKVZ_RemoteIP("0.0.0.0"); }, [](const cDevice& d) { return d.szTCPKVZ_RemoteIP(); }, "", k232, false},
        {4, none, [](cDevice& d) { d.szTCPKVZ_RemoteIP("224.1.2.3"); }, [](const cDevice& d) { return d.szTCPKVZ_RemoteIP(); }, "", k238, false},
        {4, none, [](cDevice& d) { d.szTCPKVZ_RemoteIP("255.1.1.1"); }, [](const cDevice& d) { return d.szTCPKVZ_RemoteIP(); }, "", k238, false},
        {4, none, [](cDevice& d) { d.szTCPKVZ_RemoteIP("127.0.0.1"); }, [](const cDevice& d) { return d.szTCPKVZ_RemoteIP(); }, "", k239, false},
        {4, none, [](cDevice& d) { d.szTCPKVZ_RemoteIP("127.0.0.2"); }, [](const cDevice& d) { return d.szTCPKVZ_RemoteIP(); }, "127.0.0.2", "", true},
        {4, none, [](cDevice& d) { d.szTCPKVZ_DynamicTags("Rw"); }, [](const cDevice& d) { return d.szTCPKVZ_DynamicTags(); }, "RW", "", true},
        {4, none, [](cDevice& d) { d.nTCPKVZ_PLCType(3); }, [&](const cDevice& d) { return n(d.nTCPKVZ_PLCType()); }, "1", kRange + "1/2", false},
        {4, none, [](cDevice& d) { d.szTCPKVZ_PLCType("S5"); }, [](const cDevice& d) { return d.szTCPKVZ_PLCType(); }, "S5", "", true},
        {4, none, [](cDevice& d) { d.szTCPKVZ_PLCType("s5"); }, [](const cDevice& d) { return d.szTCPKVZ_PLCType(); }, "S7", kRange + "S7/S5", false},
        {4, none, [](cDevice& d) { d.szTCPKVZ_Simulation("on"); }, [](const cDevice& d) { return d.szTCPKVZ_Simulation(); }, "on", "", true},
        {3, none, [](cDevice& d) { d.nTCPRW_LocalPortRead(0); }, [&](const cDevice& d) { return n(d.nTCPRW_LocalPortRead()); }, "0", "", true},
        {3, [](cDevice& d) { d.nTCPRW_LocalPortRead(2000); }, [](cDevice& d) { d.nTCPRW_LocalPortWrite(2000); }, [&](const cDevice& d) { return n(d.nTCPRW_LocalPortWrite()); }, "0", k233, false},
        {3, [](cDevice& d) { d.nTCPRW_LocalPortRead(2000); }, [](cDevice& d) { d.nTCPRW_LocalPortRead(2000); }, [&](const cDevice& d) { return n(d.nTCPRW_LocalPortRead()); }, "2000", "", true},
        {3, none, [](cDevice& d) { d.nTCPRW_LocalPortRead(-1); }, [&](const cDevice& d) { return n(d.nTCPRW_LocalPortRead()); }, "0", kRange + "0 .. 65535", false},
        {3, none, [](cDevice& d) { d.szTCPRW_RemoteIP("10.0.0.1"); }, [](const cDevice& d) { return d.szTCPRW_RemoteIP(); }, "10.0.0.1", "", true},
        {3, none, [](cDevice& d) { d.szTCPRW_RemoteIP("not an address"); }, [](const cDevice& d) { return d.szTCPRW_RemoteIP(); }, "0.0.0.1", k232, false},
        {3, none, [](cDevice& d) { d.nTCPRW_RemotePortRead(0); }, [&](const cDevice& d) { return n(d.nTCPRW_RemotePortRead()); }, "0", "", true},
        {3, [](cDevice& d) { d.nTCPRW_RemotePortWrite(5000); }, [](cDevice& d) { d.nTCPRW_RemotePortRead(5000); }, [&](const cDevice& d) { return n(d.nTCPRW_RemotePortRead()); }, "0", k235, false},
        {3, [](cDevice& d) { d.nTCPRW_RemotePortRead(5000); }, [](cDevice& d) { d.nTCPRW_RemotePortWrite(5000); }, [&](const cDevice& d) { return n(d.nTCPRW_RemotePortWrite()); }, "0", k235, false},
        {3, none, [](cDevice& d) { d.nTCPRW_RemotePortWrite(65536); }, [&](const cDevice& d) { return n(d.nTCPRW_RemotePortWrite()); }, "0", kRange + "1 .. 65535", false},
        {3, none, [](cDevice& d) { d.szTCPRW_DynamicTags("OFF"); }, [](const cDevice& d) { return d.szTCPRW_DynamicTags(); }, "OFF", "", true},
        {3, none, [](cDevice& d) { d.nTCPRW_PLCType(2); }, [](const cDevice& d) { return d.szTCPRW_PLCType(); }, "S5", "", true},
        {3, none, [](cDevice& d) { d.szTCPRW_PLCType("RUVI IEC1131"); }, [](const cDevice& d) { return d.szTCPRW_PLCType(); }, "S7", kRange + "S7/S5", false},
        {3, none, [](cDevice& d) { d.szTCPRW_Simulation("yes"); }, [](const cDevice& d) { return d.szTCPRW_Simulation(); }, "OFF", kRange + "ON/OFF", false},
        {3, none, [](cDevice& d) { d.nTCPRW_MaxGapSize(0); }, [&](const cDevice& d) { return n(d.nTCPRW_MaxGapSize()); }, "30", "", false},
        {3, none, [](cDevice& d) { d.nTCPRW_MaxGapSize(200); }, [&](const cDevice& d) { return n(d.nTCPRW_MaxGapSize()); }, "200", "", true},
        {3, none, [](cDevice& d) { d.nTCPRW_MaxGapSize(201); }, [&](const cDevice& d) { return n(d.nTCPRW_MaxGapSize()); }, "30", kRange + "0 .. 200", false},
        {3, none, [](cDevice& d) { d.nTCPRW_PingEnabled(0); }, [&](const cDevice& d) { return n(d.nTCPRW_PingEnabled()); }, "0", "", true},
        {3, none, [](cDevice& d) { d.bDataDirty(true); }, [&](const cDevice& d) { return n(d.nID()); }, "1", "", true},
    };
    for (std::size_t nCase = 0; nCase < cases.size(); ++nCase)
    {
        const SCase& c = cases[nCase];
        // The trace counts from 1, so a failure names the case's position in the table.
        SCOPED_TRACE("case " + std::to_string(nCase + 1));
        // A new project for each case means earlier cases cannot block ports or numbers.
        cDevice& device = AddDevice(c.nType);
        c.prepare(device);
        // Prepare steps may mark the device dirty. Clearing the flag here leaves only the effect
        // of the assignment under test.
        device.bDataDirty(false);
        // Messages from prepare steps lie before this count and are left out of the comparison.
        const auto nBefore = static_cast<std::ptrdiff_t>(Messages().size());
        c.set(device);
        EXPECT_EQ(c.read(device), c.expected);
        // At most one message may appear. A repeated or extra message fails the case as well.
        EXPECT_EQ(Strings(Messages().begin() + nBefore, Messages().end()),
                  c.message.empty() ? Strings{} : Strings{c.message});
        EXPECT_EQ(device.bDataDirty(), c.bDirty);
    }
}

TEST_F(EditorDeviceSettersTest, TheChecksAskTheCurrentNetwork)
{
    // The device sits in network 1, whose own MPI number is about to be freed.
    cDevice& device = AddDevice(0);
    auto pOther = std::make_shared<cNetwork>();
    pOther->szNetworkName("Other");
    pOther->nMPI_OwnMPINo(30); // the default; its own number blocks 30
    Main().gOPC->Networks().AddItem(pOther);
    // Network 2 becomes current although the device belongs to network 1.
    Main().gnActNetwork = 2;
    // With its own network no longer using 30, only the current network's own number can explain
    // the refusal below.
    ASSERT_TRUE(m_pNetwork->nMPI_OwnMPINo(0));
    EXPECT_FALSE(device.nMPI_SlaveNo(30));
    EXPECT_EQ(Messages().back(), k229);
    // Without a current network the run-time error reaches the caller.
    Main().gnActNetwork = 3;
    EXPECT_THROW(device.nMPI_SlaveNo(7), CRuntimeError);
    // With no project at all, the setter still throws, and the error number is checked below.
    Main().gOPC.reset();
    // EXPECT_THROW cannot inspect the error, so it is caught here to read its number.
    try
    {
        device.nMPI_SlaveNo(7);
        // This is reached only when the setter returns instead of throwing.
        ADD_FAILURE();
    }
    catch (const CRuntimeError& error)
    {
        EXPECT_EQ(error.Number(), 91);
    }
}

TEST_F(EditorDeviceSettersTest, NewMPIDevicesTakeTheNextFreeNumber)
{
    AddDevice(0);
    // Removes the only device, so the first numbers are handed out in an empty network.
    m_pNetwork->Devices().Remove(1);
    const auto addNew = [&]
    {
        auto pDevice = std::make_shared<cDevice>();
        // The number is set before the device joins the network. The check runs against the
        // current network's devices.
        pDevice->nMPI_SlaveNo(m_pNetwork->GetNewMPISlaveNo());
        m_pNetwork->Devices().AddItem(pDevice);
        return pDevice->nMPI_SlaveNo();
    };
    // The first number handed out in the emptied network is 2, and the next one is 3 because 2 is
    // then taken.
    EXPECT_EQ(addNew(), 2);
    EXPECT_EQ(addNew(), 3);
    EXPECT_TRUE(Messages().empty());

    // The second round starts from a new project, again emptied.
    AddDevice(0);
    m_pNetwork->Devices().Remove(1);
    // The network's own MPI number is now 2.
    ASSERT_TRUE(m_pNetwork->nMPI_OwnMPINo(2));
    // The setter refuses whatever GetNewMPISlaveNo hands out here with k229, so the new device
    // keeps its 0.
    EXPECT_EQ(addNew(), 0);
    EXPECT_EQ(Messages(), Strings{k229});
}
} // namespace
} // namespace editor
