#pragma once
// The demo server opcdemo on the layer: registered under the sample server's
// ProgID, it serves an array whose elements count up every period and a few
// simulated scalars, so that an OPC client can be tried without a plant.
// Every value is a function of the number of whole periods since the start;
// Tick moves them on and reports them to the items that clients hold.

#include "opcda/Application.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace opcda::demo
{
inline constexpr const char* kDemoProgId = "Softing.OPCToolboxDemo_ServerDA.1";
inline constexpr const char* kDemoVersionIndependentProgId = "Softing.OPCToolboxDemo_ServerDA";
// Beside the tag server's socket, named after the ProgID.
std::string DemoSocketPath();

struct SDemoItem
{
    const char* szItemId;
    platform::VARTYPE vt;
    Variant (*value)(std::uint64_t nSteps); // the value after nSteps periods
};
// The items in browse order; the part before the dot is their branch.
std::span<const SDemoItem> DemoItems();
// An item's value after nSteps periods; empty for an unknown item.
Variant DemoValue(std::string_view itemId, std::uint64_t nSteps);

class CDemoElement;

// The elements that clients hold and the clock of the values.
class CDemoWorld
{
public:
    // The period is the named time-out "OpcDemoPeriod" (1000 ms).
    CDemoWorld();
    std::uint32_t PeriodMs() const { return m_uPeriodMs; }
    // Reports the values of the current period to every element in the
    // address space once the period has moved on.
    void Tick();
    void Added(CDemoElement& element);
    void Removed(CDemoElement& element);

private:
    // The whole periods since the start, by platform::Clock().
    std::uint64_t Steps() const;
    void Report(CDemoElement& element, std::uint64_t nSteps);

    std::uint64_t m_uStartMs;
    std::uint32_t m_uPeriodMs;
    std::mutex m_Lock;
    std::set<CDemoElement*> m_Live;
    std::uint64_t m_uReported = 0;
};

// The layer's creator: the address space, its elements and transactions.
class CDemoCreator final : public Creator
{
public:
    explicit CDemoCreator(CDemoWorld& world) : m_World(world) {}
    DaAddressSpaceRoot* createDaAddressSpaceRoot() override;
    DaTransaction* createTransaction(TransactionType type, std::vector<DaRequest*> requests,
                                     std::uint32_t session) override;
    DaAddressSpaceElement* createInternalDaAddressSpaceElement(const std::string& itemId,
                                                               const std::string& name,
                                                               std::uint32_t userData,
                                                               std::uint32_t objectHandle,
                                                               std::uint32_t parentHandle) override;

private:
    CDemoWorld& m_World;
};

// The identity under which the demo registers and serves.
void ApplyDemoIdentity(Application& app, const std::string& socketPath);
} // namespace opcda::demo
