#pragma once
// The rules of frmTest, the internal test form: paced by its timer, it
// drives the device selected in the tree through the OPC server: the
// command tag COMMAND (0 basic state, 1 initialise, 2 check), the
// subscription of every tag, the writing of their set values once all are
// good, and a protocol line per step in LOG/TESTPROT.TXT. No Qt here: the
// window is an ITestWindow, the control comes from a factory, the clock
// (protocol time, the wait before the check) is injected.

#include "editor/forms/OPCDataControl.h"
#include "editor/forms/RegionalFormats.h"
#include "editor/model/Interfaces.h"
#include "platform/Clock.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace editor::forms
{
enum class ETestLabel
{
    lblDVCName,
    lblDVCType,
    lblCurrRun,
    lblLastCommand,
};

class ITestWindow
{
public:
    virtual ~ITestWindow() = default;
    virtual std::string txtSollRuns() const = 0;
    virtual void SetSollRuns(std::string_view szText) = 0;
    virtual std::string txtInterval() const = 0;
    // Sets the text only; the form runs its change handler itself.
    virtual void SetInterval(std::string_view szText) = 0;
    virtual bool chkDoAbo() const = 0;
    virtual void SetDoAbo(bool bChecked) = 0;
    virtual bool chkDoCheck() const = 0;
    virtual void SetDoCheck(bool bChecked) = 0;
    virtual void SetLabel(ETestLabel label, std::string_view szText) = 0;
    virtual void SetTimerInterval(int nMilliseconds) = 0;
    virtual void SetTimerEnabled(bool bEnabled) = 0;
    virtual void SetStartEnabled(bool bEnabled) = 0;
    virtual void SetStopEnabled(bool bEnabled) = 0;
    // vsgTest: one header row, seven columns.
    virtual IGrid& vsgTest() = 0;
};

// The steps' numbers as the protocol names them.
enum ETestStep : std::int32_t
{
    stepGrundstellung = 0,
    stepInitialisieren = 1,
    stepPruefen = 2,
    stepUpdate = 3,
    stepTagsAbonnieren = 4,
};

class CTestForm
{
public:
    using FMakeControl = std::function<std::unique_ptr<IOPCDataControl>()>;

    // szProgramFolder holds LOG/TESTPROT.TXT; the clock gives the protocol's
    // time and waits before the check.
    CTestForm(ITestWindow& window, FMakeControl makeControl, const CRegionalFormats& formats,
              std::filesystem::path programFolder, platform::IClock& clock);
    ~CTestForm();
    CTestForm(const CTestForm&) = delete;
    CTestForm& operator=(const CTestForm&) = delete;

    // Reads the selected device, lays out the grid, connects and sends the
    // basic state; the timer stays off until Start.
    void Form_Load();
    // Stops the timer and disconnects; later ticks and events do nothing.
    void Form_Unload();
    bool IsLoaded() const { return m_bLoaded; }

    void cmdStart_Click();
    void cmdStop_Click();
    void txtInterval_Change();
    // One step of the run sequence; a tick that comes while a step or the
    // data-change handler runs (a message box's loop) is dropped.
    void Timer1_Timer();
    void opcDC_OnDataChanged(bool bOkay, const std::vector<SChangedItem>& items);

    std::int32_t nState() const { return m_nState; }
    std::int32_t nCurrRun() const { return m_nCurrRun; }
    std::int32_t nLastCommand() const { return m_nLastCommand; }
    const std::filesystem::path& ProtocolPath() const { return m_ProtocolPath; }

private:
    // The control while loaded; error 91 after the unload.
    IOPCDataControl& Control() const;
    void InitGrid();
    void SendCommand(std::int32_t nCommand);
    void AddCommandItems();
    void TagsSubscribe();
    void TagsUpdate();
    void WriteSetValue(const std::string& szItemId, const std::string& szTest,
                       const std::function<void(const std::function<void()>&)>& act);
    void SaveRunHeader(std::int32_t nCommand);
    void SaveResultArray(const std::string& szName, const std::string& szValue);
    // The protocol's leading columns up to the device name and its separator.
    std::string LineStart() const;
    void AppendLine(const char* szProcedure, const std::string& szLine);
    void FillGrid();
    std::string ItemId(std::string_view szTag) const;
    // The wait before the check: the interval in whole milliseconds, within
    // what the timer takes.
    std::uint32_t CheckDelay() const;

    ITestWindow& m_Window;
    FMakeControl m_MakeControl;
    const CRegionalFormats& m_Formats;
    std::filesystem::path m_ProtocolPath;
    platform::IClock& m_Clock;
    // Kept after the unload until the next load: a step that waited in a
    // message box while the form closed still finds it.
    std::unique_ptr<IOPCDataControl> m_pControl;
    bool m_bLoaded = false;
    std::string m_szDeviceName;
    std::int32_t m_nCurrRun = 0;
    std::int32_t m_nState = -1;
    std::int32_t m_nLastCommand = -1;
    bool m_bTagsSubscribed = false;
    bool m_bBusy = false;
};

// The form's own message: "Fehler <n> in Prozedur <procedure> : <description>".
void ReportTestError(std::string_view szProcedure, int nNumber, std::string_view szDescription,
                     std::string_view szSuffix = {});
} // namespace editor::forms
