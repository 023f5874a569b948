#pragma once
// The address space as the server application provides it: the root that
// answers browse and validation, and the elements that items are made of.

#include "opcda/OpcResult.h"
#include "opcda/ValueQT.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace opcda
{
// Access rights of an element.
enum AccessRights : std::uint32_t
{
    kAccessReadable = 1,
    kAccessWriteable = 2,
    kAccessReadWrite = 3,
};

// How an element delivers values: branches have none, items report changes.
enum IoMode : std::uint32_t
{
    kIoModeNone = 0,
    kIoModePoll = 1,
    kIoModeReport = 2,
};

struct DaProperty
{
    std::uint32_t id = 0;
    std::string name;
    platform::VARTYPE datatype = platform::VT_EMPTY;
};

// The items of one group whose elements stored a value since the group last
// looked, so that its pass costs what changed rather than what it holds.
class CChangeReports
{
public:
    // An element's report: the group's server handle of the item.
    void Report(std::uint32_t serverHandle);
    // Swaps the reports into handles (cleared first): both keep their room.
    void Take(std::vector<std::uint32_t>& handles);

private:
    std::mutex m_Lock; // a leaf lock, taken under an element's cache lock
    std::vector<std::uint32_t> m_Handles;
};

// One item's subscription to its element's changes, held inside the item.
// bQueued keeps an item in the reports once however often its value changes
// before the group looks.
struct SChangeLink
{
    CChangeReports* pReports = nullptr;
    std::uint32_t serverHandle = 0;
    std::atomic<bool> bQueued{false};
    // Its element's list runs through the links themselves: a session may
    // hold 100,000 items on one element, so removing one must not walk the
    // others, and no item costs an allocation of its own for its place.
    SChangeLink* pPrev = nullptr;
    SChangeLink* pNext = nullptr;
};

class DaAddressSpaceElement
{
public:
    DaAddressSpaceElement() = default;
    DaAddressSpaceElement(std::string itemId, std::string name, std::uint32_t userData,
                          std::uint32_t objectHandle, std::uint32_t parentHandle);
    virtual ~DaAddressSpaceElement() = default;
    DaAddressSpaceElement(const DaAddressSpaceElement&) = delete;
    DaAddressSpaceElement& operator=(const DaAddressSpaceElement&) = delete;

    const std::string& getName() const { return m_Name; }
    void setName(std::string name) { m_Name = std::move(name); }
    const std::string& getItemId() const { return m_ItemId; }
    void setItemId(std::string itemId) { m_ItemId = std::move(itemId); }
    std::uint32_t getAccessRights() const { return m_dwAccessRights; }
    void setAccessRights(std::uint32_t rights) { m_dwAccessRights = rights; }
    std::uint32_t getIoMode() const { return m_dwIoMode; }
    void setIoMode(std::uint32_t ioMode) { m_dwIoMode = ioMode; }
    platform::VARTYPE getDatatype() const { return m_vtDatatype; }
    void setDatatype(platform::VARTYPE vt) { m_vtDatatype = vt; }
    bool getHasChildren() const { return m_bHasChildren; }
    void setHasChildren(bool hasChildren) { m_bHasChildren = hasChildren; }
    std::uint32_t getUserData() const { return m_dwUserData; }
    std::uint32_t getObjectHandle() const { return m_dwObjectHandle; }
    std::uint32_t getParentHandle() const { return m_dwParentHandle; }

    // Called by the layer on one of its threads: the first client added the
    // element, or the last one removed it (also when the server terminates).
    virtual void addedToAddressSpace() {}
    virtual void removedFromAddressSpace() {}
    virtual HRESULT queryProperties(std::vector<DaProperty>& properties);

    // From any thread, also while the caller holds its own locks: the layer
    // keeps the value as the element's cache value, so that a read returns
    // the time of the latest one. Only a value or quality that differs from
    // the cache, or the first value since the add, reaches the groups: a
    // driver hands over every read, and most find nothing new. Ignored
    // (S_FALSE) while the element is not in the address space.
    HRESULT valueChanged(const ValueQT& value);
    HRESULT getCacheValue(ValueQT& value) const;

private:
    friend class CDaAddressSpace;
    friend class CDaGroup;

    struct SCacheState
    {
        ValueQT value;
        bool bSet = false; // a value arrived since the add
    };
    // Only the layer: the state of the cache in one step.
    SCacheState ReadCache() const;
    // Every reported value reaches the link until it is unsubscribed;
    // after Unsubscribe returns no report reaches it any more. A link is
    // unsubscribed once, from the element it was subscribed to.
    void Subscribe(SChangeLink* link);
    void Unsubscribe(SChangeLink* link);
    void EnterAddressSpace();
    void LeaveAddressSpace();

    std::string m_ItemId;
    std::string m_Name;
    std::uint32_t m_dwUserData = 0;
    std::uint32_t m_dwObjectHandle = 0;
    std::uint32_t m_dwParentHandle = 0;
    std::uint32_t m_dwAccessRights = kAccessReadable;
    std::uint32_t m_dwIoMode = kIoModeNone;
    platform::VARTYPE m_vtDatatype = platform::VT_EMPTY;
    bool m_bHasChildren = false;

    // A leaf lock: held for copying only, never while calling out.
    mutable std::mutex m_CacheLock;
    SCacheState m_Cache;
    bool m_bInAddressSpace = false;
    SChangeLink* m_pFirstLink = nullptr;
};

class DaAddressSpaceRoot
{
public:
    virtual ~DaAddressSpaceRoot() = default;
    // 0 and an element (owned by the caller), or an OPC error code.
    virtual HRESULT queryAddressSpaceElementData(const std::string& itemId,
                                                 DaAddressSpaceElement*& element) = 0;
    // The children of a branch ("" is the root); the elements are the caller's.
    virtual HRESULT
    queryAddressSpaceElementChildren(const std::string& elementId,
                                     std::vector<DaAddressSpaceElement*>& children) = 0;
};
} // namespace opcda
