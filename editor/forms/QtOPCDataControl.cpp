/*
 * Adapts the OPC client library's control for the forms. Settings, connection and the item list
 * pass straight to the library object. Each data event is copied, stamped with the current
 * connection generation and posted to the Qt event loop of m_pContext's thread. Deliver queues
 * those events and hands them to the handler one at a time, dropping any of an older generation
 * and any that arrive while no handler is set. Disconnect raises the generation before it
 * registers a fresh callback.
 */
#include "editor/forms/QtOPCDataControl.h"

#include "editor/model/RuntimeError.h"

#include <QMetaObject>
#include <QObject>

namespace editor::forms
{
namespace
{
// Forwards every call to the library item it holds.
class COPCDataItem : public IOPCDataItem
{
public:
    explicit COPCDataItem(opcda::client::ItemPtr pItem) : m_pItem(std::move(pItem)) {}

    std::string ItemID() const override { return m_pItem->ItemID(); }
    Variant Value() const override { return m_pItem->Value(); }
    void SetValue(const Variant& value) override { m_pItem->SetValue(value); }
    bool IsDirty() const override { return m_pItem->IsDirty(); }
    void SetIsDirty(bool dirty) override { m_pItem->SetIsDirty(dirty); }
    platform::VARTYPE Datatype() const override { return m_pItem->Datatype(); }
    opcda::Quality Quality() const override { return m_pItem->Quality(); }
    DateTime Time() const override { return m_pItem->Time(); }

private:
    opcda::client::ItemPtr m_pItem;
};
} // namespace

COPCDataControl::COPCDataControl()
    : m_pContext(std::make_unique<QObject>()),
      m_pControl(std::make_unique<opcda::client::COpcDataControl>())
{
    m_pControl->SetUpdateRate(1000);
    m_pControl->SetActive(true);
    m_pControl->SetTimeout(20000);
    m_pControl->SetMonitorConnection(true);
    m_pControl->SetMonitorTimeout(5000);
    Listen();
}

COPCDataControl::~COPCDataControl()
{
    // The library callback captures this, so it is cleared before the library control is
    // destroyed.
    m_pControl->SetOnDataChanged({});
    m_pControl.reset();
}

void COPCDataControl::SetServerName(const std::string& progId)
{
    m_pControl->SetServerName(progId);
}

std::string COPCDataControl::ServerName() const
{
    return m_pControl->ServerName();
}

bool COPCDataControl::Connect()
{
    if (m_pControl->Connect())
        return true;
    switch (m_pControl->ConnectFailure())
    {
    case opcda::client::EConnectFailure::NotRegistered:
        throw CRuntimeError(kErrServerNotRegistered, m_pControl->LastError());
    case opcda::client::EConnectFailure::NoAnswer:
        throw CRuntimeError(kErrServerUnavailable, m_pControl->LastError());
    default:
        return false; // the server answered but made no group
    }
}

void COPCDataControl::Disconnect()
{
    ++m_nGeneration;
    m_pControl->Disconnect();
    // Events of the ended connection still in the library carry the old
    // generation from here on.
    Listen();
}

void COPCDataControl::Update()
{
    // The answers come later, as each item's write result.
    m_pControl->Update();
}

void COPCDataControl::SetOnDataChanged(FDataChanged handler)
{
    m_OnDataChanged = std::move(handler);
}

void COPCDataControl::AddItem(const std::string& itemId)
{
    // An item the server refuses stays listed; its event tells the form.
    if (m_pControl->Items().AddItem(itemId) == opcda::E_INVALIDARG)
        throw CRuntimeError(kErrInvalidArgument,
                            "The item \"" + itemId + "\" is already in the list");
}

void COPCDataControl::RemoveAll()
{
    m_pControl->Items().RemoveAll();
}

std::shared_ptr<IOPCDataItem> COPCDataControl::Item(const std::string& itemId)
{
    opcda::client::ItemPtr pItem = m_pControl->Items().Item(itemId);
    // A null item means the id is not listed, and it becomes a run-time error instead of a null
    // pointer.
    if (!pItem)
        throw CRuntimeError(kErrInvalidArgument, "The item \"" + itemId + "\" is not in the list");
    return std::make_shared<COPCDataItem>(std::move(pItem));
}

void COPCDataControl::Listen()
{
    m_pControl->SetOnDataChanged(
        [this, generation = m_nGeneration](bool bOkay, const std::vector<SChangedItem>& items)
        {
            // Queued to m_pContext, the call runs on the thread that owns that object, from its
            // event loop, and never inside the library's call; items is copied into the event.
            QMetaObject::invokeMethod(
                m_pContext.get(),
                [this, event = SEvent{generation, bOkay, items}]() mutable
                { Deliver(std::move(event)); },
                Qt::QueuedConnection);
        });
}

void COPCDataControl::Deliver(SEvent event)
{
    m_Pending.push_back(std::move(event));
    if (m_bDelivering)
        return; // a handler runs a nested loop: its successor waits for it
    m_bDelivering = true;
    // SDone clears m_bDelivering even when the handler throws, so a later Deliver can work through
    // the queue again.
    struct SDone
    {
        bool& bDelivering;
        ~SDone() { bDelivering = false; }
    } done{m_bDelivering};
    while (!m_Pending.empty())
    {
        SEvent next = std::move(m_Pending.front());
        m_Pending.pop_front();
        // Example: Disconnect raised m_nGeneration from 0 to 1, so an event queued with generation
        // 0 is popped here and discarded.
        if (next.generation == m_nGeneration && m_OnDataChanged)
            m_OnDataChanged(next.bOkay, next.items);
    }
}
} // namespace editor::forms
