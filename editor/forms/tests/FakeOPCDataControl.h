#pragma once
// A recording OPC client control for the forms' tests: it records every call
// in order ("ServerName RUVI.OPCServer.1", "AddItem Press/Speed", "Connect",
// "Update Press/Speed=\"5\"", "Disconnect", ...), keeps its items in memory,
// raises as the real one does, and lets the test fire data changes.

#include "editor/forms/OPCDataControl.h"
#include "editor/model/RuntimeError.h"
#include "opcda/client/ValueNotation.h"

#include <algorithm>
#include <map>

namespace editor::forms::test
{
class CFakeOPCDataItem : public IOPCDataItem
{
public:
    explicit CFakeOPCDataItem(std::string itemId) : m_ItemId(std::move(itemId)) {}

    std::string ItemID() const override { return m_ItemId; }
    Variant Value() const override { return m_Value; }
    void SetValue(const Variant& value) override
    {
        m_Value = value;
        m_bDirty = true;
    }
    bool IsDirty() const override { return m_bDirty; }
    void SetIsDirty(bool dirty) override { m_bDirty = dirty; }
    platform::VARTYPE Datatype() const override { return m_vtDatatype; }
    opcda::Quality Quality() const override { return m_wQuality; }
    DateTime Time() const override { return m_Time; }

    std::string m_ItemId;
    Variant m_Value;
    bool m_bDirty = false;
    platform::VARTYPE m_vtDatatype = platform::VT_EMPTY;
    opcda::Quality m_wQuality = opcda::kQualityBad;
    DateTime m_Time;
};

class CFakeOPCDataControl : public IOPCDataControl, private IOPCDataItems
{
public:
    void SetServerName(const std::string& progId) override
    {
        m_ServerName = progId;
        m_Calls.push_back("ServerName " + progId);
    }
    std::string ServerName() const override { return m_ServerName; }
    IOPCDataItems& Items() override { return *this; }
    bool Connect() override
    {
        m_Calls.push_back("Connect");
        if (m_nConnectError != 0)
            throw CRuntimeError(m_nConnectError, "connect failed");
        m_bConnected = m_bConnectResult;
        return m_bConnectResult;
    }
    void Disconnect() override
    {
        m_Calls.push_back("Disconnect");
        m_bConnected = false;
    }
    void Update() override
    {
        std::string call = "Update";
        for (const auto& item : m_Items)
            if (item->m_bDirty)
            {
                call += " " + item->m_ItemId + "=" + opcda::client::FormatValue(item->m_Value);
                item->m_bDirty = false;
            }
        m_Calls.push_back(call);
    }
    void SetOnDataChanged(FDataChanged handler) override { m_OnDataChanged = std::move(handler); }

    // Fires the event as the real control would, the items' state stored.
    void FireDataChanged(const std::vector<SChangedItem>& items, bool bOkay = true)
    {
        for (const SChangedItem& changed : items)
            if (const auto item = Find(changed.itemId))
            {
                item->m_Value = changed.value;
                item->m_wQuality = changed.quality;
                item->m_Time = changed.time;
                item->m_vtDatatype = changed.datatype;
            }
        if (m_OnDataChanged)
            m_OnDataChanged(bOkay, items);
    }

    std::vector<std::string> m_Calls;
    std::string m_ServerName;
    std::vector<std::shared_ptr<CFakeOPCDataItem>> m_Items;
    bool m_bConnected = false;
    bool m_bConnectResult = true; // false: the server made no group
    int m_nConnectError = 0;      // else Connect raises it

private:
    std::shared_ptr<CFakeOPCDataItem> Find(const std::string& itemId) const
    {
        const auto it = std::find_if(m_Items.begin(), m_Items.end(),
                                     [&](const auto& item) { return item->m_ItemId == itemId; });
        return it == m_Items.end() ? nullptr : *it;
    }
    void AddItem(const std::string& itemId) override
    {
        m_Calls.push_back("AddItem " + itemId);
        if (Find(itemId))
            throw CRuntimeError(kErrInvalidArgument, "already in the list");
        m_Items.push_back(std::make_shared<CFakeOPCDataItem>(itemId));
    }
    void RemoveAll() override
    {
        m_Calls.push_back("RemoveAll");
        m_Items.clear();
    }
    std::shared_ptr<IOPCDataItem> Item(const std::string& itemId) override
    {
        if (auto item = Find(itemId))
            return item;
        throw CRuntimeError(kErrInvalidArgument, "not in the list");
    }

    FDataChanged m_OnDataChanged;
};

// The control a form owns and drops when it unloads: it forwards to a fake
// that the test keeps, so the calls stay readable afterwards. Like the real
// control, it delivers no event once it is gone.
class COwnedFakeOPCDataControl final : public IOPCDataControl
{
public:
    explicit COwnedFakeOPCDataControl(std::shared_ptr<CFakeOPCDataControl> pFake)
        : m_pFake(std::move(pFake))
    {
    }
    ~COwnedFakeOPCDataControl() override { m_pFake->SetOnDataChanged({}); }
    COwnedFakeOPCDataControl(const COwnedFakeOPCDataControl&) = delete;
    COwnedFakeOPCDataControl& operator=(const COwnedFakeOPCDataControl&) = delete;

    void SetServerName(const std::string& progId) override { m_pFake->SetServerName(progId); }
    std::string ServerName() const override { return m_pFake->ServerName(); }
    IOPCDataItems& Items() override { return m_pFake->Items(); }
    bool Connect() override { return m_pFake->Connect(); }
    void Disconnect() override { m_pFake->Disconnect(); }
    void Update() override { m_pFake->Update(); }
    void SetOnDataChanged(FDataChanged handler) override
    {
        m_pFake->SetOnDataChanged(std::move(handler));
    }

private:
    std::shared_ptr<CFakeOPCDataControl> m_pFake;
};

// A factory of such controls that keeps every fake it made, in order.
class CFakeControlFactory
{
public:
    std::unique_ptr<IOPCDataControl> operator()()
    {
        m_Fakes.push_back(std::make_shared<CFakeOPCDataControl>());
        if (m_Prepare)
            m_Prepare(*m_Fakes.back());
        return std::make_unique<COwnedFakeOPCDataControl>(m_Fakes.back());
    }
    CFakeOPCDataControl& Last() const { return *m_Fakes.back(); }
    std::size_t Count() const { return m_Fakes.size(); }

    std::vector<std::shared_ptr<CFakeOPCDataControl>> m_Fakes;
    // Runs on each new fake (a connect error to raise, ...).
    std::function<void(CFakeOPCDataControl&)> m_Prepare;
};
} // namespace editor::forms::test
