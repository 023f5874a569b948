#pragma once
// The OPC client control as the editor's forms see it: a server name, an
// item list, Connect, Disconnect, Update and the data-changed event. A form
// holds an IOPCDataControl, so that its tests can hand it a recording fake.
// Failures raise the editor's run-time error with the HRESULT as its number;
// the layer never shows a message.

#include "opcda/client/OpcDataControl.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace editor::forms
{
using opcda::DateTime;
using opcda::Quality;
using opcda::client::SChangedItem;
using platform::Variant;

// The numbers the control raises.
constexpr int kErrServerNotRegistered = static_cast<int>(0x800401F3u); // invalid class string
constexpr int kErrServerUnavailable = static_cast<int>(0x800706BAu);   // server unavailable
constexpr int kErrInvalidArgument = static_cast<int>(0x80070057u);

class IOPCDataItem
{
public:
    virtual ~IOPCDataItem() = default;
    virtual std::string ItemID() const = 0;
    virtual Variant Value() const = 0;
    // The value to write; marks the item for the next Update.
    virtual void SetValue(const Variant& value) = 0;
    virtual bool IsDirty() const = 0;
    virtual void SetIsDirty(bool dirty) = 0;
    // The canonical variant type the server reported.
    virtual platform::VARTYPE Datatype() const = 0;
    virtual opcda::Quality Quality() const = 0;
    // Time stamp in UTC.
    virtual DateTime Time() const = 0;
};

class IOPCDataItems
{
public:
    virtual ~IOPCDataItems() = default;
    // Raises kErrInvalidArgument for an id already in the list.
    virtual void AddItem(const std::string& itemId) = 0;
    virtual void RemoveAll() = 0;
    // Raises kErrInvalidArgument for an id not in the list.
    virtual std::shared_ptr<IOPCDataItem> Item(const std::string& itemId) = 0;
};

class IOPCDataControl
{
public:
    using FDataChanged = std::function<void(bool bOkay, const std::vector<SChangedItem>& items)>;

    virtual ~IOPCDataControl() = default;
    virtual void SetServerName(const std::string& progId) = 0;
    virtual std::string ServerName() const = 0;
    virtual IOPCDataItems& Items() = 0;
    // Connects and makes the group with the listed items. Raises
    // kErrServerNotRegistered or kErrServerUnavailable; false without an
    // error when the server makes no group.
    virtual bool Connect() = 0;
    // Ends the connection; the item list stays.
    virtual void Disconnect() = 0;
    // Writes the marked items.
    virtual void Update() = 0;
    // The form's handler of the data-changed event.
    virtual void SetOnDataChanged(FDataChanged handler) = 0;
};
} // namespace editor::forms
