/*
 * Builds a test world and the layer's application objects that act on it. A creator makes the
 * root, the elements and the transactions, all sharing one STestWorld. The root answers validation
 * and browsing from the world's tag map plus the station PLC1, and elements enter and leave the
 * world's live set as the layer adds and removes them. Transactions answer reads from the cache
 * and record writes, failing those on PLC1/FAIL. Every call is recorded as a string, so a test can
 * take the sequence and compare it.
 */
#pragma once
// A small server application for the layer's tests: a few items, a "global
// lock" as the tag server has one, and a record of every call that reaches it.

#include "opcda/Application.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace opcda::test
{
// Per-tag type and access rights, which CTestElement copies into an element made for that item id.
struct STag
{
    platform::VARTYPE vt;
    std::uint32_t rights;
};

class CTestElement;

// What the application knows and saw; every member under lock.
struct STestWorld
{
    // Recursive because the element callbacks lock it and then call Record, which locks it again
    // on the same thread.
    std::recursive_mutex lock; // the application's global lock
    std::map<std::string, STag> tags{
        {"PLC1/MW10", {platform::VT_UI2, kAccessReadWrite}},
        {"PLC1/DINT", {platform::VT_I4, kAccessReadWrite}},
        {"PLC1/RO", {platform::VT_UI2, kAccessReadable}},
        {"PLC1/TEXT", {platform::VT_BSTR, kAccessReadWrite}},
        {"PLC1/ARR", {platform::VT_ARRAY | platform::VT_I2, kAccessReadWrite}},
        {"PLC1/FAIL", {platform::VT_UI2, kAccessReadWrite}}, // every write fails
    };
    std::vector<std::string> calls;
    // Raw pointers, not owned. They are inserted by addedToAddressSpace and erased by
    // removedFromAddressSpace.
    std::set<CTestElement*> live; // elements a driver may reach
    std::vector<Variant> written;
    bool terminated = false;
    // Counts every call that Record sees while terminated is true.
    int callsAfterTerminate = 0;

    void Record(const std::string& call)
    {
        std::lock_guard guard(lock);
        calls.push_back(call);
        if (terminated)
            ++callsAfterTerminate;
    }
    std::vector<std::string> TakeCalls()
    {
        std::lock_guard guard(lock);
        // Hands back everything recorded so far and leaves the list empty, so the next take starts
        // fresh.
        return std::exchange(calls, {});
    }
};

class CTestElement : public DaAddressSpaceElement
{
public:
    // An id found in tags gets report mode, its type and its rights. "PLC1" is marked as having
    // children. Any other id keeps the base class's settings.
    CTestElement(STestWorld& world, const std::string& itemId, std::uint32_t handle)
        : DaAddressSpaceElement(itemId, itemId, 0, handle, 0), m_World(world)
    {
        const auto it = world.tags.find(itemId);
        if (it != world.tags.end())
        {
            setIoMode(kIoModeReport);
            setDatatype(it->second.vt);
            setAccessRights(it->second.rights);
        }
        else if (itemId == "PLC1")
        {
            setHasChildren(true);
        }
    }
    // Records the deletion, which takes the world's lock, so elements must not outlive the world.
    ~CTestElement() override { m_World.Record("deleted " + getItemId()); }

    void addedToAddressSpace() override
    {
        std::lock_guard guard(m_World.lock);
        m_World.Record("added " + getItemId());
        m_World.live.insert(this);
    }
    void removedFromAddressSpace() override
    {
        std::lock_guard guard(m_World.lock);
        m_World.Record("removed " + getItemId());
        m_World.live.erase(this);
    }

private:
    STestWorld& m_World;
};

// The root of a test world: the station PLC1 with the world's tags.
template <class World, class Element> class CStationRoot : public DaAddressSpaceRoot
{
public:
    explicit CStationRoot(World& world) : m_World(world) {}
    // Records every validation and refuses unknown ids with OPC_E_BADTYPE. A known id gets a new
    // Element with handle 0, which the root does not keep.
    HRESULT queryAddressSpaceElementData(const std::string& itemId,
                                         DaAddressSpaceElement*& element) override
    {
        m_World.Record("validate " + itemId);
        if (!m_World.tags.contains(itemId) && itemId != "PLC1")
            return OPC_E_BADTYPE;
        element = new Element(m_World, itemId, 0);
        return S_OK;
    }
    HRESULT queryAddressSpaceElementChildren(const std::string& elementId,
                                             std::vector<DaAddressSpaceElement*>& children) override
    {
        // An empty id is the top level, holding only PLC1. PLC1 lists every tag in the map's
        // sorted order. Any other id gets no children, still with S_OK.
        if (elementId.empty())
            children.push_back(new Element(m_World, "PLC1", 0));
        else if (elementId == "PLC1")
            for (const auto& [id, tag] : m_World.tags)
                children.push_back(new Element(m_World, id, 0));
        return S_OK;
    }

private:
    World& m_World;
};
using CTestRoot = CStationRoot<STestWorld, CTestElement>;

class CTestTransaction : public DaTransaction
{
public:
    CTestTransaction(STestWorld& world, TransactionType type, std::vector<DaRequest*> requests,
                     std::uint32_t session)
        : DaTransaction(type, std::move(requests), session), m_World(world)
    {
    }
    // Records how many requests arrived, then answers them all from the layer's cache.
    HRESULT handleReadRequests() override
    {
        m_World.Record("read " + std::to_string(getRequests().size()));
        return answerReadsFromCache();
    }
    // The lock covers only the recording and the setting of results. A request for PLC1/FAIL gets
    // E_FAIL and every other request S_OK, yet every value is kept in written. completeRequests
    // runs only when valuesChanged succeeds, and the method returns S_OK either way.
    HRESULT handleWriteRequests() override
    {
        {
            std::lock_guard guard(m_World.lock);
            m_World.Record("write " + std::to_string(getRequests().size()));
            for (DaRequest* request : getRequests())
            {
                m_World.written.push_back(request->getValue().getData());
                request->setResult(
                    request->getAddressSpaceElement()->getItemId() == "PLC1/FAIL" ? E_FAIL : S_OK);
            }
        }
        if (Succeeded(valuesChanged()))
            completeRequests();
        return S_OK;
    }

private:
    STestWorld& m_World;
};

// The layer's creator for a test world: its root, its transactions and the
// elements it makes, each recorded.
template <class World, class Root, class Transaction, class Element>
class CWorldCreator : public Creator
{
public:
    explicit CWorldCreator(World& world) : m_World(world) {}
    DaAddressSpaceRoot* createDaAddressSpaceRoot() override { return new Root(m_World); }
    DaTransaction* createTransaction(TransactionType type, std::vector<DaRequest*> requests,
                                     std::uint32_t session) override
    {
        return new Transaction(m_World, type, std::move(requests), session);
    }
    // Records the creation and passes the layer's objectHandle to the element, where the root's
    // elements always get 0.
    DaAddressSpaceElement* createInternalDaAddressSpaceElement(const std::string& itemId,
                                                               const std::string&, std::uint32_t,
                                                               std::uint32_t objectHandle,
                                                               std::uint32_t) override
    {
        m_World.Record("create " + itemId);
        return new Element(m_World, itemId, objectHandle);
    }

private:
    World& m_World;
};
using CTestCreator = CWorldCreator<STestWorld, CTestRoot, CTestTransaction, CTestElement>;
} // namespace opcda::test
