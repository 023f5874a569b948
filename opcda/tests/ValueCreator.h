#pragma once
// A small server application with values, for the protocol's tests and the
// test server program: a station PLC1 with a few items that hold a value
// from the moment they are added (one never gets any), and writes that
// become the new values.

#include "opcda/tests/TestServer.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace opcda::test
{
struct SValueTag
{
    platform::VARTYPE vt;
    std::uint32_t rights;
    Variant value;
    Quality quality = kQualityGood;
    bool bValue = true; // false: the item never gets a value
};

struct SValueWorld
{
    std::mutex lock;
    std::map<std::string, SValueTag> tags;
    // "added ID" and "removed ID", on the layer's threads.
    std::function<void(const std::string&)> onEvent;
    // Runs before a write is carried out, as a slow PLC would hold it.
    std::function<void()> onWrite;

    SValueWorld()
    {
        platform::CSafeArray array(platform::VT_I2, 0, 3);
        for (int i = 0; i < 3; ++i)
            array.PutElement(i, Variant::FromI2(static_cast<std::int16_t>(i + 1)));
        tags = {
            {"PLC1/MW10", {platform::VT_UI2, kAccessReadWrite, Variant::FromUI2(10)}},
            {"PLC1/REAL", {platform::VT_R4, kAccessReadWrite, Variant::FromR4(3.5f)}},
            {"PLC1/TEXT", {platform::VT_BSTR, kAccessReadWrite, Variant::FromBstr(u"hi")}},
            {"PLC1/ARR",
             {platform::VT_ARRAY | platform::VT_I2, kAccessReadWrite,
              Variant::FromArray(std::move(array))}},
            {"PLC1/RO", {platform::VT_I4, kAccessReadable, Variant::FromI4(-7)}},
            {"PLC1/Gr\xFC\xDF"
             "e",
             {platform::VT_BOOL, kAccessReadWrite, Variant::FromBool(true)}},
            {"PLC1/BAD", {platform::VT_UI2, kAccessReadWrite, Variant::FromUI2(0), 0x18}},
            {"PLC1/NEVER", {platform::VT_UI2, kAccessReadable, Variant(), kQualityBad, false}},
        };
    }
    void Event(const std::string& text)
    {
        if (onEvent)
            onEvent(text);
    }
    void Record(const std::string&) {} // calls are not watched here
};

class CValueElement : public DaAddressSpaceElement
{
public:
    CValueElement(SValueWorld& world, const std::string& itemId, std::uint32_t handle)
        : DaAddressSpaceElement(itemId, itemId.substr(itemId.find('/') + 1), 0, handle, 0),
          m_World(world)
    {
        std::lock_guard guard(world.lock);
        const auto it = world.tags.find(itemId);
        if (it != world.tags.end())
        {
            setIoMode(kIoModeReport);
            setDatatype(it->second.vt);
            setAccessRights(it->second.rights);
        }
        else
            setHasChildren(true);
    }
    void addedToAddressSpace() override
    {
        ValueQT value;
        bool bValue = false;
        {
            std::lock_guard guard(m_World.lock);
            const SValueTag& tag = m_World.tags.at(getItemId());
            DateTime now;
            now.now();
            value = ValueQT(tag.value, tag.quality, now);
            bValue = tag.bValue;
        }
        if (bValue)
            valueChanged(value);
        m_World.Event("added " + getItemId());
    }
    void removedFromAddressSpace() override { m_World.Event("removed " + getItemId()); }

private:
    SValueWorld& m_World;
};

using CValueRoot = CStationRoot<SValueWorld, CValueElement>;

class CValueTransaction : public DaTransaction
{
public:
    CValueTransaction(SValueWorld& world, TransactionType type, std::vector<DaRequest*> requests,
                      std::uint32_t session)
        : DaTransaction(type, std::move(requests), session), m_World(world)
    {
    }
    HRESULT handleReadRequests() override { return answerReadsFromCache(); }
    HRESULT handleWriteRequests() override
    {
        if (m_World.onWrite)
            m_World.onWrite();
        {
            std::lock_guard guard(m_World.lock);
            for (DaRequest* request : getRequests())
            {
                m_World.tags.at(request->getAddressSpaceElement()->getItemId()).value =
                    request->getValue().getData();
                request->setResult(S_OK);
            }
        }
        valuesChanged();
        return completeRequests();
    }

private:
    SValueWorld& m_World;
};

using CValueCreator = CWorldCreator<SValueWorld, CValueRoot, CValueTransaction, CValueElement>;

// The server's settings as the tag server applies them, with the socket.
inline void ApplyTestSettings(Application& app, const std::string& socketPath,
                              std::function<uid_t(int)> peerUid = {},
                              std::function<void(char, const std::string&)> log = {})
{
    app.setClsid("{5C1F2E4A-7B3D-4E8F-9A60-2D7C81B4F3E5}");
    app.setProgId("RUVI.OPCServer.1");
    app.setVersionIndependentProgId("RUVI.OPCServer");
    app.setDescription("RUVI OPC Server");
    app.setServiceName("RuviOpcServer");
    app.setVendorInfo("Ruvi");
    SSocketConfig socket;
    socket.path = socketPath;
    socket.peerUid = std::move(peerUid);
    socket.log = std::move(log);
    app.setSocket(socket);
}
} // namespace opcda::test
