#pragma once
// The rules of frmOnline, the online view of one tag: its item id, address
// and access right, and the value, quality and time stamp the OPC server
// delivers for it. One object lives for the editor run and keeps the four
// properties; each loading makes a fresh control with the one item, and
// closing the window disconnects it. No Qt here: the window is an
// IOnlineWindow, the control comes from a factory.

#include "editor/forms/OPCDataControl.h"
#include "editor/forms/OnlineValues.h"
#include "editor/forms/RegionalFormats.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace editor::forms
{
// The sample server of the -DEMO word and its item.
inline constexpr const char* kDemoServer = "Softing.OPCToolboxDemo_ServerDA.1";
inline constexpr const char* kDemoItem = "increment.UI2 array";
// The system's OPC server, as the editor asks for it.
inline constexpr const char* kTagServer = "Ruvi.OPCServer.1";

// Label1's value fields.
enum EOnlineLabel : int
{
    lblItemId = 3,
    lblAddress = 4,
    lblAccessRight = 5,
    lblValue = 9,
    lblQuality = 10,
    lblTimeStamp = 11,
};

struct SOnlineCaptions
{
    std::string szTitle;
    std::string szTag;
    std::string szDestination;
    std::string szAccessRight;
    std::string szValue;
    std::string szQuality;
    std::string szTimeStamp;
    std::string szOk;
};

class IOnlineWindow
{
public:
    virtual ~IOnlineWindow() = default;
    virtual void SetCaptions(const SOnlineCaptions& captions) = 0;
    // One of the value fields (EOnlineLabel).
    virtual void SetLabel(int nIndex, std::string_view szText) = 0;
    // Shows the window modally and returns when OK or the close box closed it.
    virtual void ShowModal() = 0;
};

class COnlineForm
{
public:
    using FMakeControl = std::function<std::unique_ptr<IOPCDataControl>()>;

    COnlineForm(IOnlineWindow& window, FMakeControl makeControl, const CRegionalFormats& formats,
                FUtc2LocalTime utc2Local);
    ~COnlineForm();
    COnlineForm(const COnlineForm&) = delete;
    COnlineForm& operator=(const COnlineForm&) = delete;

    const std::string& szDeviceName() const { return m_szDeviceName; }
    void szDeviceName(std::string_view szValue) { m_szDeviceName = szValue; }
    // The item id: device name, "/" and the tag; with -DEMO the demo item alone.
    std::string szTag() const;
    // Stores the tag (the demo item with -DEMO) and shows the item id;
    // loads the form first when it is not loaded.
    void szTag(std::string_view szValue);
    const std::string& szData() const { return m_szData; }
    void szData(std::string_view szValue);
    const std::string& szRW() const { return m_szRW; }
    void szRW(std::string_view szValue);

    // Loads the form when needed, shows it modally and unloads it when it closes.
    void Show();
    bool IsLoaded() const { return m_pControl != nullptr; }
    // The ProgID chosen at the last load.
    const std::string& ServerName() const { return m_szServer; }

    void EnsureLoaded();
    void Form_Load();
    // Disconnects and drops the control.
    void Form_Unload();
    void opcDC_OnDataChanged(bool bOkay, const std::vector<SChangedItem>& items);

private:
    void Load();
    void ShowValue(const SChangedItem& item);

    IOnlineWindow& m_Window;
    FMakeControl m_MakeControl;
    const CRegionalFormats& m_Formats;
    FUtc2LocalTime m_Utc2Local;
    std::string m_szDeviceName;
    std::string m_szTag;
    std::string m_szData;
    std::string m_szRW;
    std::string m_szServer;
    std::unique_ptr<IOPCDataControl> m_pControl;
};
} // namespace editor::forms
