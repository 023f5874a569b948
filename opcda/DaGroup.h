#pragma once
// A client's group: its items, update rate and active flag, and what it last
// sent of each item. Collect decides what a pass sends; it does no I/O. The
// elements report their changes to the group, so a pass looks only at the
// items that changed or wait for a send, never at all it holds.

#include "opcda/DaAddressSpace.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace opcda
{
struct SItemValue
{
    std::uint32_t serverHandle = 0;
    std::uint32_t clientHandle = 0;
    ValueQT value;
};

class CDaGroup
{
public:
    using ElementPtr = std::shared_ptr<DaAddressSpaceElement>;

    CDaGroup(std::uint32_t handle, std::uint32_t updateRate, bool active, std::uint64_t nowTick);
    ~CDaGroup();
    CDaGroup(const CDaGroup&) = delete;
    CDaGroup& operator=(const CDaGroup&) = delete;

    std::uint32_t Handle() const { return m_dwHandle; }
    std::uint32_t UpdateRate() const { return m_dwUpdateRate; }
    bool IsActive() const { return m_bActive; }
    // A new rate starts a new period; becoming active sends every item once.
    void SetState(std::uint32_t updateRate, bool active, std::uint64_t nowTick);

    // The item is sent once at the next pass when its cache has been set.
    void AddItem(std::uint32_t serverHandle, std::uint32_t clientHandle, ElementPtr element);
    // The element of the removed item, null for an unknown handle.
    ElementPtr RemoveItem(std::uint32_t serverHandle);
    ElementPtr Find(std::uint32_t serverHandle) const;
    std::vector<ElementPtr> TakeAllElements();
    std::size_t ItemCount() const { return m_Items.size(); }

    // The items to send at this pass: on the group's period the items whose
    // value or quality differ from what was last sent, and at any pass the
    // items waiting for their first send after an add or an activation.
    std::vector<SItemValue> Collect(std::uint64_t nowTick);

private:
    struct SItem
    {
        std::uint32_t clientHandle = 0;
        ElementPtr element;
        SChangeLink link;    // the map keeps the item, and so the link, in place
        bool bForce = true;  // send once when the cache is set
        bool bDirty = false; // listed in m_Dirty
        bool bSent = false;
        Variant lastValue;
        Quality lastQuality = kQualityBad;
    };

    void Unlink(SItem& item);
    void Force(std::uint32_t serverHandle, SItem& item);
    // A reported item waiting for its first send goes at this pass, any
    // other at the next due one.
    void TakeReports();
    void SendForced(std::vector<SItemValue>& changes);
    void SendDirty(std::vector<SItemValue>& changes);
    void Send(std::uint32_t serverHandle, SItem& item, std::vector<SItemValue>& changes);

    std::uint32_t m_dwHandle;
    std::uint32_t m_dwUpdateRate;
    bool m_bActive;
    std::uint64_t m_uNextDue;
    std::map<std::uint32_t, SItem> m_Items;
    CChangeReports m_Reports;
    std::vector<std::uint32_t> m_Reported; // the reports of this pass
    // Waiting for their first send and to be looked at by the next pass:
    // added, activated or, having had no value then, reported since. One
    // still without a value leaves it until its first value's report.
    std::vector<std::uint32_t> m_Forced;
    std::vector<std::uint32_t> m_Dirty; // reported, for the next due pass
};
} // namespace opcda
