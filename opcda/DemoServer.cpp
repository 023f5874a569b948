/*
 * Serves a fixed set of demo items whose values are pure functions of a step count, grouped under
 * two branches by the part of the ID before the dot. CDemoRoot answers browse and lookup queries
 * with throwaway elements that have no world. Elements that the layer creates through CDemoCreator
 * carry the CDemoWorld and register with it when they are added to the address space. The world
 * reports a registered element's value at once on Added, and again from Tick whenever the count of
 * whole periods has moved on, all under one mutex. Reads are answered from those reported values,
 * and every write is refused.
 */
#include "opcda/DemoServer.h"

#include "opcda/OpcRegistration.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>

namespace opcda::demo
{
namespace
{
constexpr std::int64_t kArrayElements = 5;

// Five UI2 elements that count up from nSteps: after 7 steps they hold 7, 8, 9, 10 and 11, and the
// cast wraps them at 65536.
Variant CountingArray(std::uint64_t nSteps)
{
    platform::CSafeArray array(platform::VT_UI2, 0, kArrayElements);
    for (std::int64_t i = 0; i < kArrayElements; ++i)
        array.PutElement(i, Variant::FromUI2(static_cast<std::uint16_t>(nSteps + i)));
    return Variant::FromArray(std::move(array));
}

// Item IDs, types and value functions, in browse order. The I4 value wraps so that it stays
// non-negative, the R8 value gains 0.5 per step, the sine repeats every 60 steps (15 steps give
// 100), and the toggle is true on odd steps.
constexpr SDemoItem kItems[] = {
    {"increment.UI2 array", platform::VT_ARRAY | platform::VT_UI2, CountingArray},
    {"increment.I4", platform::VT_I4,
     [](std::uint64_t nSteps)
     { return Variant::FromI4(static_cast<std::int32_t>(nSteps % 0x80000000u)); }},
    {"increment.R8", platform::VT_R8,
     [](std::uint64_t nSteps) { return Variant::FromR8(static_cast<double>(nSteps) / 2); }},
    {"simulation.sine", platform::VT_R8,
     [](std::uint64_t nSteps)
     { return Variant::FromR8(100 * std::sin(2 * std::numbers::pi * (nSteps % 60) / 60)); }},
    {"simulation.toggle", platform::VT_BOOL,
     [](std::uint64_t nSteps) { return Variant::FromBool(nSteps % 2 == 1); }},
};
constexpr const char* kBranches[] = {"increment", "simulation"};

// A linear, case-sensitive search for the exact ID; branches and unknown IDs give nullptr.
const SDemoItem* FindItem(std::string_view itemId)
{
    const auto it = std::find_if(std::begin(kItems), std::end(kItems),
                                 [&](const SDemoItem& item) { return item.szItemId == itemId; });
    return it != std::end(kItems) ? it : nullptr;
}

bool IsBranch(std::string_view itemId)
{
    return std::find(std::begin(kBranches), std::end(kBranches), itemId) != std::end(kBranches);
}
} // namespace

class CDemoElement final : public DaAddressSpaceElement
{
public:
    // The name is the text after the first dot, so "increment.I4" gives "I4". A branch has no dot,
    // so find gives npos, npos + 1 wraps to 0, and the name is the whole ID.
    CDemoElement(CDemoWorld* pWorld, const std::string& itemId, std::uint32_t objectHandle)
        : DaAddressSpaceElement(itemId, itemId.substr(itemId.find('.') + 1), 0, objectHandle, 0),
          m_pWorld(pWorld)
    {
        // A known item becomes a readable leaf of its table type whose value the server reports;
        // anything else becomes a node with children.
        if (const SDemoItem* pItem = FindItem(itemId))
        {
            setIoMode(kIoModeReport);
            setDatatype(pItem->vt);
            setAccessRights(kAccessReadable);
        }
        else
            setHasChildren(true);
    }
    void addedToAddressSpace() override
    {
        // Elements made by CDemoRoot have no world, so they are never registered or reported to.
        if (m_pWorld != nullptr)
            m_pWorld->Added(*this);
    }
    void removedFromAddressSpace() override
    {
        if (m_pWorld != nullptr)
            m_pWorld->Removed(*this);
    }

private:
    CDemoWorld* m_pWorld;
};

namespace
{
class CDemoRoot final : public DaAddressSpaceRoot
{
public:
    HRESULT queryAddressSpaceElementData(const std::string& itemId,
                                         DaAddressSpaceElement*& element) override
    {
        element = nullptr;
        // An ID that is neither in kItems nor in kBranches is refused with OPC_E_BADTYPE, and
        // element stays null.
        if (FindItem(itemId) == nullptr && !IsBranch(itemId))
            return OPC_E_BADTYPE;
        element = new CDemoElement(nullptr, itemId, 0);
        return S_OK;
    }
    HRESULT queryAddressSpaceElementChildren(const std::string& elementId,
                                             std::vector<DaAddressSpaceElement*>& children) override
    {
        // An empty ID lists the two branches. Any other ID lists the items whose ID starts with it
        // plus a dot, so "simulation" gives the sine and the toggle, and an item's own ID gives
        // none.
        if (elementId.empty())
            for (const char* szBranch : kBranches)
                children.push_back(new CDemoElement(nullptr, szBranch, 0));
        else
            for (const SDemoItem& item : kItems)
                if (std::string_view(item.szItemId).starts_with(elementId + "."))
                    children.push_back(new CDemoElement(nullptr, item.szItemId, 0));
        return S_OK;
    }
};

// Reads come from the values last reported; the items take no writes.
class CDemoTransaction final : public DaTransaction
{
public:
    using DaTransaction::DaTransaction;
    HRESULT handleReadRequests() override { return answerReadsFromCache(); }
    HRESULT handleWriteRequests() override
    {
        // Every write request is answered with OPC_E_BADRIGHTS, in line with the readable-only
        // access rights the items are given.
        for (DaRequest* request : getRequests())
            request->setResult(OPC_E_BADRIGHTS);
        return completeRequests();
    }
};
} // namespace

std::string DemoSocketPath()
{
    // The demo's socket sits in the directory of DefaultSocketPath and is named after kDemoProgId.
    return (std::filesystem::path(DefaultSocketPath()).parent_path() /
            (std::string(kDemoProgId) + ".sock"))
        .string();
}

std::span<const SDemoItem> DemoItems()
{
    return kItems;
}

Variant DemoValue(std::string_view itemId, std::uint64_t nSteps)
{
    const SDemoItem* pItem = FindItem(itemId);
    // An unknown ID gives a default Variant.
    return pItem != nullptr ? pItem->value(nSteps) : Variant{};
}

CDemoWorld::CDemoWorld()
    : m_uStartMs(platform::Clock().TickMs()),
      m_uPeriodMs(std::max<std::uint32_t>(platform::Timeout("OpcDemoPeriod", 1000), 1))
{
}

std::uint64_t CDemoWorld::Steps() const
{
    // With a 1000 ms period and 2500 ms elapsed, this gives 2.
    return (platform::Clock().TickMs() - m_uStartMs) / m_uPeriodMs;
}

void CDemoWorld::Tick()
{
    std::lock_guard guard(m_Lock);
    const std::uint64_t nSteps = Steps();
    // Nothing is sent until the count changes. A Tick in period 0 reports nothing, because Added
    // already reported step 0.
    if (nSteps == m_uReported)
        return;
    m_uReported = nSteps;
    for (CDemoElement* pElement : m_Live)
        Report(*pElement, nSteps);
}

void CDemoWorld::Added(CDemoElement& element)
{
    std::lock_guard guard(m_Lock);
    m_Live.insert(&element);
    // A new element gets the last reported step at once, so it has a value before the next Tick.
    Report(element, m_uReported);
}

void CDemoWorld::Removed(CDemoElement& element)
{
    std::lock_guard guard(m_Lock);
    m_Live.erase(&element);
}

void CDemoWorld::Report(CDemoElement& element, std::uint64_t nSteps)
{
    // The quality is always good, and the time stamp is the wall clock at the moment of reporting,
    // not the start of the period.
    element.valueChanged(ValueQT(DemoValue(element.getItemId(), nSteps), kQualityGood,
                                 DateTime::fromUnixMs(platform::Clock().UnixMs())));
}

DaAddressSpaceRoot* CDemoCreator::createDaAddressSpaceRoot()
{
    return new CDemoRoot();
}

DaTransaction* CDemoCreator::createTransaction(TransactionType type,
                                               std::vector<DaRequest*> requests,
                                               std::uint32_t session)
{
    return new CDemoTransaction(type, std::move(requests), session);
}

DaAddressSpaceElement* CDemoCreator::createInternalDaAddressSpaceElement(const std::string& itemId,
                                                                         const std::string&,
                                                                         std::uint32_t,
                                                                         std::uint32_t objectHandle,
                                                                         std::uint32_t)
{
    // Only the elements made here carry the world, so only they join m_Live.
    return new CDemoElement(&m_World, itemId, objectHandle);
}

void ApplyDemoIdentity(Application& app, const std::string& socketPath)
{
    app.setAppType(1);
    app.setClsid("{3E8D1B52-6F0A-4C97-B2E4-95A7C0D1F826}");
    app.setProgId(kDemoProgId);
    app.setVersionIndependentProgId(kDemoVersionIndependentProgId);
    app.setDescription("OPC demo server");
    app.setMajorVersion(1);
    app.setVendorInfo("Ruvi GmbH");
    // The delimiter matches the dot that splits a branch from its item in the IDs.
    app.setAddressSpaceDelimiter('.');
    app.setSocket({socketPath, {}, {}});
}
} // namespace opcda::demo
