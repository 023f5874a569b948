#pragma once
// The OPC client control on the client library, for a Qt program: events
// reach the handler on the thread that made the control, through its event
// loop, never inside a call of the control; one at a time (a handler that
// runs a nested loop gets the next event after it returns); nothing of a
// connection after Disconnect has returned, nothing after the control is gone.

#include "editor/forms/OPCDataControl.h"

#include <deque>
#include <memory>

class QObject;

namespace editor::forms
{
class COPCDataControl : public IOPCDataControl, private IOPCDataItems
{
public:
    // The forms' settings: update rate 1000 ms, active, time-out 20000 ms,
    // asynchronous writes, connection monitored every 5000 ms.
    COPCDataControl();
    ~COPCDataControl() override;
    COPCDataControl(const COPCDataControl&) = delete;
    COPCDataControl& operator=(const COPCDataControl&) = delete;

    void SetServerName(const std::string& progId) override;
    std::string ServerName() const override;
    IOPCDataItems& Items() override { return *this; }
    bool Connect() override;
    void Disconnect() override;
    void Update() override;
    void SetOnDataChanged(FDataChanged handler) override;

    // The library's control, for settings the forms never change.
    opcda::client::COpcDataControl& Library() { return *m_pControl; }

private:
    struct SEvent
    {
        unsigned generation;
        bool bOkay;
        std::vector<SChangedItem> items;
    };

    void AddItem(const std::string& itemId) override;
    void RemoveAll() override;
    std::shared_ptr<IOPCDataItem> Item(const std::string& itemId) override;

    // Hands the library's events of this generation to the event loop.
    void Listen();
    void Deliver(SEvent event);

    // Declared first, gone last: events posted to it die with it.
    std::unique_ptr<QObject> m_pContext;
    std::unique_ptr<opcda::client::COpcDataControl> m_pControl;
    FDataChanged m_OnDataChanged;
    unsigned m_nGeneration = 0; // counts the Disconnects
    std::deque<SEvent> m_Pending;
    bool m_bDelivering = false;
};
} // namespace editor::forms
