/*
 * Tests how item IDs are split and how the address space answers for a project that SetUp writes
 * and loads: one MPI network whose stations all share Tags.csv. Press, Ro, Off and Boiler are
 * simulated; Real is not. The fixture registers the project with SetServerProject and sets the
 * delimiter to '/', and TearDown undoes this in reverse order: session, application, stop flag,
 * project pointer, then the project. Some tests only ask the root element or build DynamicTag
 * objects directly; others start the OPC layer and go through a session and a group.
 */
#include "opcserver/networks/Bus.h"
#include "opcserver/project/DynamicTag.h"
#include "opcserver/project/ServerItems.h"
#include "opcserver/project/tests/ProjectFixture.h"

#include "opcda/Application.h"
#include "opcda/DaSession.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace tagserver;
using tagserver::test::CProjectFixture;

namespace
{
TEST(ItemIdTest, StationAndTagParts)
{
    const std::string strLong = std::string(600, 'S') + "/MW10";
    struct SCase
    {
        std::string strItemId;
        char cSeparator;
        std::string strStation;
        std::string strTag;
    };
    // With '!', "Press/Level" holds no separator, so all of it becomes the station and the tag is
    // empty; '\0' gives the same. The 600-character station is cut to 512 characters, yet its tag
    // is still MW10 because the tag is looked for in the whole ID.
    const SCase cases[] = {
        {"Press", '/', "Press", ""},
        {"Press/", '/', "Press", ""},
        {"Press/Level", '/', "Press", "Level"},
        {"Press/DB1/W0", '/', "Press", "DB1/W0"},
        {"Press!Level", '!', "Press", "Level"},
        {"Press/Level", '!', "Press/Level", ""},
        {"/Level", '/', "", "Level"},
        {"Press/Level", '\0', "Press/Level", ""},
        {strLong, '/', std::string(512, 'S'), "MW10"},
        {"", '/', "", ""},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(GetNodePart(c.strItemId, c.cSeparator), c.strStation) << c.strItemId;
        EXPECT_EQ(GetTagPart(c.strItemId, c.cSeparator), c.strTag) << c.strItemId;
    }
}

class AddressSpaceTest : public CProjectFixture
{
protected:
    void SetUp() override
    {
        Write("Tagserver.ini", "[General]\nUsedSeparator=/\n\n[Net]\nProtocol=MPIoverCOMPORT\n"
                               "Configuration=Net.ini\n");
        // The stations differ only in Simulation (ON, on, absent) and DynamicTags (RO, OFF,
        // absent), and the expected results below rest on these settings. Ro gives read-only
        // address items, Off takes configured tags but no addresses, and Real is not simulated.
        Write("Net.ini", "[General]\nBaudrate=38400\nComPort=1\nMaxMPISlaveNo=31\n"
                         "OwnMPISlaveNo=0\n\n"
                         "[Press]\nMPISlaveNo=2\nVariables=Tags.csv\nSimulation=ON\n\n"
                         "[Ro]\nMPISlaveNo=3\nVariables=Tags.csv\nSimulation=on\nDynamicTags=RO\n\n"
                         "[Off]\nMPISlaveNo=4\nVariables=Tags.csv\nSimulation=ON\n"
                         "DynamicTags=OFF\n\n"
                         "[Real]\nMPISlaveNo=5\nVariables=Tags.csv\n\n"
                         "[Boiler]\nMPISlaveNo=6\nVariables=Tags.csv\nSimulation=ON\n");
        // Each row gives a name, an address and rights, with an optional TST=n. The read test
        // shows TST as the simulated value: Level reads 5 and Valve reads true. Alpha's lower-case
        // "rw" still browses with rights 3.
        Write("Tags.csv", "Level;MW10;RW;TST=5\nValve;MX2.0;RO;TST=1\nAlpha;DB5,REAL8;rw\n");
        m_pProject = LoadProject();
        SetServerProject(m_pProject.get());
        m_pApp = opcda::Application::getApp();
        m_pApp->setAddressSpaceDelimiter('/');
    }
    void TearDown() override
    {
        // The session goes before the application is released. The project pointer is cleared
        // before the project is deleted, so no Server* function reaches a freed project.
        m_pSession.reset();
        opcda::Application::releaseApp();
        SetStopping(false);
        SetServerProject(nullptr);
        m_pProject.reset();
    }
    // Starts the layer with the server's creator and opens a session with one group.
    void StartLayer()
    {
        // ASSERT_ in a void helper ends only the helper; the calling test carries on after such a
        // failure.
        ASSERT_EQ(m_pApp->initialize(new MyCreator), 0);
        ASSERT_EQ(m_pApp->start(), 0);
        ASSERT_EQ(m_pApp->ready(), 0);
        m_pSession = m_pApp->openSession("test");
        std::uint32_t dwRevised = 0;
        ASSERT_EQ(m_pSession->AddGroup(1000, true, m_dwGroup, dwRevised), opcda::S_OK);
    }
    std::vector<opcda::SItemResult> Add(const std::vector<std::string>& itemIds)
    {
        std::vector<opcda::SItemDef> defs;
        // Client handles are the 1-based positions in the list, because defs.size() is read before
        // the push.
        for (const std::string& strItemId : itemIds)
            defs.push_back({strItemId, static_cast<std::uint32_t>(defs.size() + 1)});
        return m_pSession->AddItems(m_dwGroup, defs);
    }

    std::unique_ptr<COPCSrv> m_pProject;
    opcda::Application* m_pApp = nullptr;
    std::shared_ptr<opcda::CDaSession> m_pSession;
    std::uint32_t m_dwGroup = 0;
};

TEST_F(AddressSpaceTest, ElementDataClassifiesItemIds)
{
    MyDaAddressSpaceRoot root;
    struct SCase
    {
        const char* szItemId;
        opcda::HRESULT hr;
        std::uint32_t dwIoMode;
        std::uint32_t dwRights;
        platform::VARTYPE vt;
    };
    // Names match here regardless of case ("press/", "PRESS/level"). A station ID, or an ID that
    // is no item, gets kIoModeNone and has children. A tag or PLC address gets report mode, rights
    // (1 read, 3 read-write) and a type: MW gives VT_UI2 and MX gives VT_BOOL. An unknown station
    // or an empty ID gives OPC_E_BADTYPE and no element.
    const SCase cases[] = {
        {"Press", opcda::S_OK, opcda::kIoModeNone, 0, 0},
        {"press/", opcda::S_OK, opcda::kIoModeNone, 0, 0},
        {"PRESS/level", opcda::S_OK, opcda::kIoModeReport, 3, platform::VT_UI2},
        {"Press/Valve", opcda::S_OK, opcda::kIoModeReport, 1, platform::VT_BOOL},
        {"Press/MW20", opcda::S_OK, opcda::kIoModeReport, 3, platform::VT_UI2},
        {"Ro/MW20", opcda::S_OK, opcda::kIoModeReport, 1, platform::VT_UI2},
        {"Ro/Level", opcda::S_OK, opcda::kIoModeReport, 3, platform::VT_UI2},
        // Not an item: the station part names the station.
        {"Off/MW20", opcda::S_OK, opcda::kIoModeNone, 0, 0},
        {"Press/SB0", opcda::S_OK, opcda::kIoModeNone, 0, 0},
        {"Off/Level", opcda::S_OK, opcda::kIoModeReport, 3, platform::VT_UI2},
        {"Nowhere/MW20", opcda::OPC_E_BADTYPE, 0, 0, 0},
        {"Nowhere", opcda::OPC_E_BADTYPE, 0, 0, 0},
        {"", opcda::OPC_E_BADTYPE, 0, 0, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.szItemId);
        opcda::DaAddressSpaceElement* pRaw = nullptr;
        EXPECT_EQ(root.queryAddressSpaceElementData(c.szItemId, pRaw), c.hr);
        // The caller owns the returned element, so it is wrapped at once and deleted on each turn
        // of the loop.
        const std::unique_ptr<opcda::DaAddressSpaceElement> pElement(pRaw);
        // An element comes back exactly when the result is S_OK; without one, the remaining checks
        // are skipped.
        ASSERT_EQ(pElement != nullptr, c.hr == opcda::S_OK);
        if (!pElement)
            continue;
        EXPECT_EQ(pElement->getItemId(), c.szItemId);
        EXPECT_EQ(pElement->getName(), c.szItemId);
        EXPECT_EQ(pElement->getIoMode(), c.dwIoMode);
        EXPECT_EQ(pElement->getHasChildren(), c.dwIoMode == opcda::kIoModeNone);
        if (c.dwIoMode == opcda::kIoModeNone)
            continue;
        EXPECT_EQ(pElement->getAccessRights(), c.dwRights);
        EXPECT_EQ(pElement->getDatatype(), c.vt);
    }
}

// Whatever ID a client names after a station's name is taken (as the station
// when it names no tag) and traced: as one line of text, whatever it holds.
TEST_F(AddressSpaceTest, AnItemIdIsTracedEscaped)
{
    // The newline and the escape byte must appear in the log as \x0A and \x1B, so the traced ID
    // stays on one log line.
    const std::string strItemId = "Press/MW2\n-E-; forged\x1B[2J";
    std::unique_ptr<DynamicTag> pTag = std::make_unique<DynamicTag>(strItemId, strItemId, 0, 1, 0);
    // Resetting deletes the tag, which writes the "delete Tag" line checked below.
    pTag.reset();
    const std::string strShown = "Press/MW2\\x0A-E-; forged\\x1B[2J";
    EXPECT_TRUE(Logged('T', "create new DynamicTag for " + strShown));
    EXPECT_TRUE(Logged('T', "create new Node for " + strShown));
    EXPECT_TRUE(Logged('T', "delete Tag for " + strShown));
    EXPECT_EQ(LogText().find("\n-E-; forged"), std::string::npos);
}

TEST_F(AddressSpaceTest, BrowseListsStationsSortedAndConfiguredTagsOnly)
{
    MyDaAddressSpaceRoot root;
    const auto browse = [&](const std::string& strElementId)
    {
        std::vector<opcda::DaAddressSpaceElement*> children;
        EXPECT_EQ(root.queryAddressSpaceElementChildren(strElementId, children), opcda::S_OK);
        std::vector<std::string> lines;
        for (opcda::DaAddressSpaceElement* pRaw : children)
        {
            const std::unique_ptr<opcda::DaAddressSpaceElement> pChild(pRaw);
            lines.push_back(pChild->getName() + " " + pChild->getItemId() + " " +
                            std::to_string(pChild->getIoMode()) + " " +
                            std::to_string(pChild->getAccessRights()));
        }
        return lines;
    };
    // Browsing the root lists every station by name in sorted order, with io mode 0 and rights 1.
    // Browsing a station lists only Tags.csv entries, and their item IDs are built from the name
    // as it was browsed ("press"). An unknown station still gives S_OK, but with no children.
    EXPECT_EQ(browse(""),
              (std::vector<std::string>{"Boiler Boiler 0 1", "Off Off 0 1", "Press Press 0 1",
                                        "Real Real 0 1", "Ro Ro 0 1"}));
    EXPECT_EQ(browse("press"),
              (std::vector<std::string>{"Alpha press/Alpha 2 3", "Level press/Level 2 3",
                                        "Valve press/Valve 2 1"}));
    EXPECT_TRUE(browse("Nowhere").empty());
}

TEST_F(AddressSpaceTest, ClientsReadAndWriteSimulatedItems)
{
    StartLayer();
    // Off/MW20 fails because Off takes no address items, and Press fails because it names only a
    // station. Real/Level is accepted although Real is not simulated, and Ro/MW20 is accepted with
    // read rights only.
    const auto results = Add({"Press/Level", "Press/MW20", "Off/MW20", "Nowhere/Level",
                              "Press/Valve", "Real/Level", "Press", "Ro/MW20"});
    ASSERT_EQ(results.size(), 8u);
    EXPECT_EQ(results[0].result, opcda::S_OK);
    EXPECT_EQ(results[1].result, opcda::S_OK);
    EXPECT_EQ(results[2].result, opcda::OPC_E_BADTYPE);
    EXPECT_EQ(results[3].result, opcda::OPC_E_BADTYPE);
    EXPECT_EQ(results[4].result, opcda::S_OK);
    EXPECT_EQ(results[5].result, opcda::S_OK);
    EXPECT_EQ(results[6].result, opcda::OPC_E_BADTYPE); // a station holds no value
    EXPECT_EQ(results[7].accessRights, 1u);
    const std::uint32_t hLevel = results[0].serverHandle;
    const std::uint32_t hAddress = results[1].serverHandle;
    const std::uint32_t hValve = results[4].serverHandle;
    const std::uint32_t hReal = results[5].serverHandle;

    // Level reads its TST value 5 as VT_UI2 and Valve reads true; Press/MW20 is read, but its
    // value is not checked.
    const auto reads = m_pSession->Read(m_dwGroup, {hLevel, hAddress, hValve});
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].result, opcda::S_OK);
    EXPECT_EQ(reads[0].value.getQuality(), OPC_QUALITY_GOOD);
    EXPECT_EQ(reads[0].value.getData(), platform::Variant::FromUI2(5));
    EXPECT_EQ(reads[2].value.getData(), platform::Variant::FromBool(true));

    // Level is RW and takes 7, while Valve is RO, so its write is refused with OPC_E_BADRIGHTS.
    const auto writes =
        m_pSession->Write(m_dwGroup, {hLevel, hValve, hReal},
                          {platform::Variant::FromUI2(7), platform::Variant::FromBool(false),
                           platform::Variant::FromUI2(1)});
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0], opcda::S_OK);
    EXPECT_EQ(writes[1], opcda::OPC_E_BADRIGHTS);
    EXPECT_EQ(writes[2], opcda::E_FAIL); // no network took the item
    // Reading again shows that the simulated station kept the written value 7.
    const auto after = m_pSession->Read(m_dwGroup, {hLevel});
    EXPECT_EQ(after[0].value.getData(), platform::Variant::FromUI2(7));
    EXPECT_TRUE(Logged('T', "AddRequest for Item Press/Level"));
}

TEST_F(AddressSpaceTest, AtTheStopDataPointsLetGoOfTheirElements)
{
    MyCreator creator;
    std::unique_ptr<opcda::DaAddressSpaceElement> pElement(
        creator.createInternalDaAddressSpaceElement("Press/Level", "Press/Level", 0, 1, 0));
    auto& tag = static_cast<DynamicTag&>(*pElement);
    EXPECT_EQ(tag.GetKind(), DynamicTagItem);
    EXPECT_EQ(tag.getName(), "Level");
    tag.addedToAddressSpace();
    CDataPoint* pDataPoint = tag.GetDataPoint();
    ASSERT_NE(pDataPoint, nullptr);
    EXPECT_EQ(pDataPoint->GetQuality(), OPC_QUALITY_GOOD);

    // From here on, removing the element must not delete its data point; pDataPoint is used below
    // after the element is gone.
    SetStopping(true);
    tag.removedFromAddressSpace();
    EXPECT_EQ(tag.GetDataPoint(), nullptr);
    pElement.reset();
    // The project keeps the data point until it is deleted; it reports to no
    // element any more, so a driver delivering now touches no freed element.
    pDataPoint->SetOpcReadQuality(OPC_QUALITY_COMM_FAILURE);
    EXPECT_EQ(pDataPoint->GetQuality(), OPC_QUALITY_COMM_FAILURE);
    EXPECT_TRUE(Logged('T', "RemoveRequest for Item Press/Level"));
    EXPECT_TRUE(Logged('T', "delete Tag for Press/Level"));
}

TEST_F(AddressSpaceTest, ARemovedItemDeletesItsDataPoint)
{
    MyCreator creator;
    for (const char* szItemId : {"Press/Level", "Real/Level", "Press", "Press/SB0"})
    {
        SCOPED_TRACE(szItemId);
        // Each tag lives on the stack for one loop turn. Press (a bare station) and Press/SB0 get
        // no data point, and removal leaves the pointer null in every case.
        DynamicTag tag(szItemId, szItemId, 0, 1, 0);
        tag.addedToAddressSpace();
        // Only an item of a station that some network serves gets a data point.
        EXPECT_EQ(tag.GetDataPoint() != nullptr,
                  std::string(szItemId) == "Press/Level" || std::string(szItemId) == "Real/Level");
        tag.removedFromAddressSpace();
        EXPECT_EQ(tag.GetDataPoint(), nullptr);
    }
}
} // namespace
