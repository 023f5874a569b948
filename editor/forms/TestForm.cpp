/*
 * Runs the internal test sequence for the selected device over an OPC data control and writes a
 * protocol to LOG/TESTPROT.TXT. Form_Load makes the control, hooks its data-change callback, fills
 * the labels, grid and defaults, and sends the reset step. While Start keeps the timer running,
 * Timer1_Timer moves m_nState through subscribing tags, initialising, writing set values once
 * quality is good, an optional check and the reset. SendCommand writes the COMMAND item and sets
 * m_nState to the number of the step it sent, so the timer's cases are step numbers.
 * opcDC_OnDataChanged copies received values and qualities into the device's tags and the grid;
 * failures are skipped by Ignore or shown by Reported.
 */
#include "editor/forms/TestForm.h"

#include "editor/forms/OnlineForm.h"
#include "editor/forms/OnlineValues.h"
#include "editor/model/Device.h"
#include "editor/model/Network.h"
#include "editor/model/Numbers.h"
#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/TextRules.h"
#include "platform/Cp1252.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace editor::forms
{
namespace
{
// Items that AddCommandItems adds for every command sent; TagsUpdate writes no set value to them
// but still marks them dirty.
constexpr const char* kCommandTags[] = {"COMMAND", "RESULT", "RESULTARRAY"};
// The form's timer takes periods up to this.
constexpr double kMaxTimerPeriod = 65535;

// The project's separator of names, "/" while no project is loaded.
std::string UsedSeparator()
{
    return Main().gOPC ? Main().gOPC->szUsedSeparator() : std::string("/");
}

bool IsCommandTag(std::string_view szName)
{
    // An exact, case-sensitive match against kCommandTags.
    return std::find(std::begin(kCommandTags), std::end(kCommandTags), szName) !=
           std::end(kCommandTags);
}

const char* StepName(std::int32_t nCommand)
{
    // The name written into the protocol line; a number not listed gives "unbekanntes Kommando".
    switch (nCommand)
    {
    case stepGrundstellung:
        return "Grundstellung";
    case stepInitialisieren:
        return "Initialisierung";
    case stepPruefen:
        return "Prüfen";
    case stepUpdate:
        return "Update";
    case stepTagsAbonnieren:
        return "TagsAbonnieren";
    default:
        return "unbekanntes Kommando";
    }
}

const char* StepCaption(std::int32_t nCommand)
{
    // The text shown in lblLastCommand after a command; every step other than the first two shows
    // "Prüfen".
    switch (nCommand)
    {
    case stepGrundstellung:
        return "Grundstellung";
    case stepInitialisieren:
        return "Initialisieren";
    default:
        return "Prüfen";
    }
}

// An action whose failure the procedure skips.
void Ignore(const std::function<void()>& action)
{
    // Only CRuntimeError is caught; any other exception still leaves the caller.
    try
    {
        action();
    }
    catch (const CRuntimeError&)
    {
    }
}

// An action whose failure is shown, after which the procedure goes on;
// false after a failure.
bool Reported(std::string_view szProcedure, const std::function<void()>& action,
              std::string_view szSuffix = {})
{
    try
    {
        action();
        return true;
    }
    catch (const CRuntimeError& error)
    {
        // The message is shown, and the caller goes on with its next step.
        ReportTestError(szProcedure, error.Number(), error.Description(), szSuffix);
        return false;
    }
}

// A set value's element, read with a decimal point as the tag server reads
// set values; error 13 for a part that is no number.
double SetValuePart(std::string_view szPart)
{
    // std::from_chars accepts neither leading blanks nor a plus sign and always reads a point,
    // whatever the locale; so " +2.5" gives 2.5, and an empty part raises error 13.
    while (!szPart.empty() && (szPart.front() == ' ' || szPart.front() == '\t'))
        szPart.remove_prefix(1);
    if (!szPart.empty() && szPart.front() == '+')
        szPart.remove_prefix(1);
    double dValue = 0;
    const auto result = std::from_chars(szPart.data(), szPart.data() + szPart.size(), dValue);
    if (result.ec != std::errc())
        Raise(errTypeMismatch);
    return dValue;
}

// Each text between bars is one part, empty ones included: "1||3" gives "1", "" and "3", and a
// text without a bar gives itself alone.
std::vector<std::string_view> SplitParts(std::string_view szText)
{
    std::vector<std::string_view> parts;
    for (;;)
    {
        const std::size_t nBar = szText.find('|');
        parts.push_back(szText.substr(0, nBar));
        if (nBar == std::string_view::npos)
            return parts;
        szText.remove_prefix(nBar + 1);
    }
}

// The tag name of an item id: the text between the first and the second "/".
std::string TagOfItem(const std::string& szItemId)
{
    // Without any "/" errSubscript is raised; "D/T/x" and "D/T" both give "T".
    const std::size_t nFirst = szItemId.find('/');
    if (nFirst == std::string::npos)
        Raise(errSubscript);
    const std::size_t nSecond = szItemId.find('/', nFirst + 1);
    return szItemId.substr(nFirst + 1,
                           nSecond == std::string::npos ? std::string::npos : nSecond - nFirst - 1);
}
} // namespace

void ReportTestError(std::string_view szProcedure, int nNumber, std::string_view szDescription,
                     std::string_view szSuffix)
{
    // For example "Fehler 57 in Prozedur SaveRunHeader : Device I/O error" followed by the suffix,
    // shown through the notifier.
    std::string szText = "Fehler " + std::to_string(nNumber) + " in Prozedur ";
    szText += szProcedure;
    szText += " : ";
    szText += szDescription;
    szText += szSuffix;
    Notifier().ShowMessage(szText);
}

// The protocol path is fixed at construction; nothing here creates the LOG folder.
CTestForm::CTestForm(ITestWindow& window, FMakeControl makeControl, const CRegionalFormats& formats,
                     std::filesystem::path programFolder, platform::IClock& clock)
    : m_Window(window), m_MakeControl(std::move(makeControl)), m_Formats(formats),
      m_ProtocolPath(programFolder / "LOG" / "TESTPROT.TXT"), m_Clock(clock)
{
}

CTestForm::~CTestForm() = default;

IOPCDataControl& CTestForm::Control() const
{
    // Closed while a step waited in a message box: the rest of the step
    // fails, as actions on a control that is gone do.
    if (!m_bLoaded)
        Raise(errObjectNotSet);
    return *m_pControl;
}

std::string CTestForm::ItemId(std::string_view szTag) const
{
    // An item id is the device name, "/" and the tag, the form that TagOfItem takes apart again.
    return m_szDeviceName + "/" + std::string(szTag);
}

void CTestForm::Form_Load()
{
    // A new control on each load; its data changes come back to opcDC_OnDataChanged on this form.
    m_pControl = m_MakeControl();
    m_pControl->SetOnDataChanged([this](bool bOkay, const std::vector<SChangedItem>& items)
                                 { opcDC_OnDataChanged(bOkay, items); });
    // Set before the calls below, since SendCommand reaches the control through Control(), which
    // raises while unloaded.
    m_bLoaded = true;
    // A second opening subscribes again; else its first run would wait at
    // the quality gate for tags that were never subscribed.
    m_bTagsSubscribed = false;
    m_bBusy = false;
    // If no device can be had, the error is shown and m_szDeviceName keeps its previous text, so
    // item ids carry that name.
    Reported("Form_Load",
             [&]
             {
                 const cDevice& device = ActDevice();
                 m_szDeviceName = device.szDeviceName();
                 m_Window.SetLabel(ETestLabel::lblDVCName, m_szDeviceName);
                 m_Window.SetLabel(ETestLabel::lblDVCType, device.szDeviceTypeName());
             });
    Ignore([&] { InitGrid(); });
    // Demo mode talks to kDemoServer instead of kTagServer.
    Reported("Form_Load",
             [&] { m_pControl->SetServerName(Main().gbDemo ? kDemoServer : kTagServer); });
    m_Window.SetTimerEnabled(false);
    m_Window.SetStartEnabled(true);
    m_Window.SetStopEnabled(false);
    m_Window.SetSollRuns("1");
    m_Window.SetTimerInterval(5000);
    m_Window.SetInterval("5000");
    // Setting the text does not run the edit handler, so the interval rule is applied here; 5000
    // ms stays the period.
    txtInterval_Change();
    m_Window.SetDoAbo(false);
    m_Window.SetDoCheck(true);
    // No timer case matches -1; SendCommand below sets the state of the reset step, and the timer
    // stays off until Start.
    m_nState = -1;
    m_nCurrRun = 0;
    m_Window.SetLabel(ETestLabel::lblCurrRun, "0");
    m_nLastCommand = -1;
    SendCommand(stepGrundstellung);
}

void CTestForm::Form_Unload()
{
    if (!m_bLoaded)
        return;
    m_Window.SetTimerEnabled(false);
    // A failing disconnect is skipped; with m_bLoaded false, later ticks and data changes do
    // nothing and Control() raises.
    Ignore([&] { m_pControl->Disconnect(); });
    m_bLoaded = false;
}

void CTestForm::InitGrid()
{
    IGrid& grid = m_Window.vsgTest();
    static constexpr const char* kHeaders[] = {"",        "Tag", "Sollwert", "Istwert",
                                               "Quality", "OK",  ""};
    // Column 0 has width 0, so the tag name that FillGrid also puts there stays hidden.
    static constexpr int kWidths[] = {0, 1200, 2100, 2100, 1200, 900, 900};
    grid.SetColCount(7);
    grid.SetFixedCols(0);
    for (int nCol = 0; nCol < 7; ++nCol)
    {
        grid.SetCellText(0, nCol, kHeaders[nCol]);
        grid.SetColumnWidth(nCol, kWidths[nCol]);
    }
}

void CTestForm::cmdStart_Click()
{
    // The ticks now drive the steps from the current m_nState.
    m_Window.SetTimerEnabled(true);
    m_Window.SetStartEnabled(false);
    m_Window.SetStopEnabled(true);
}

void CTestForm::cmdStop_Click()
{
    // m_nState and m_nCurrRun stay as they are, so Start goes on from the same step.
    m_Window.SetTimerEnabled(false);
    m_Window.SetStartEnabled(true);
    m_Window.SetStopEnabled(false);
}

void CTestForm::txtInterval_Change()
{
    Ignore(
        [&]
        {
            // A value of 0 or less gives a 10 ms period, one of 65535.5 or more leaves the current
            // period, and any other is turned into a whole number by CLng and capped at 65535;
            // "70000" keeps the period, "1500" sets 1500.
            const double dValue = Val(m_Window.txtInterval());
            if (dValue <= 0)
            {
                m_Window.SetTimerInterval(10);
                return;
            }
            // A period the timer does not take leaves the one it has.
            if (dValue < kMaxTimerPeriod + 0.5)
                m_Window.SetTimerInterval(std::min(CLng(dValue), 65535));
        });
}

std::uint32_t CTestForm::CheckDelay() const
{
    // An unreadable interval gives 0 and no wait; values of 65535 or more wait 65535 ms.
    double dValue = 0;
    Ignore([&] { dValue = Val(m_Window.txtInterval()); });
    if (dValue <= 0)
        return 0;
    if (dValue >= kMaxTimerPeriod)
        return static_cast<std::uint32_t>(kMaxTimerPeriod);
    return static_cast<std::uint32_t>(CLng(dValue));
}

void CTestForm::Timer1_Timer()
{
    if (!m_bLoaded || m_bBusy)
        return;
    // The flag blocks a tick that a message box's event loop would start inside this one; SDone
    // clears it on every exit, thrown errors included.
    m_bBusy = true;
    struct SDone
    {
        bool& bBusy;
        ~SDone() { bBusy = false; }
    } done{m_bBusy};

    switch (m_nState)
    {
    case 0:
    {
        // Starts a run. With "1" runs wanted, the first pass makes m_nCurrRun 1 and goes on; the
        // next makes it 2 and stops, leaving the state here, so a later Start counts on and stops
        // at once unless the wanted number is raised.
        ++m_nCurrRun;
        m_Window.SetLabel(ETestLabel::lblCurrRun, std::to_string(m_nCurrRun));
        double dRuns = 0;
        Ignore([&] { dRuns = Val(m_Window.txtSollRuns()); });
        // An unreadable count gives 0, which stops at the first pass.
        if (dRuns < m_nCurrRun)
            cmdStop_Click();
        else if (m_Window.chkDoAbo() || !m_bTagsSubscribed)
        {
            // Tags are subscribed on the first run after loading and on every run while the
            // subscription box is checked; TagsSubscribe moves the state to 3 itself.
            TagsSubscribe();
            m_bTagsSubscribed = true;
        }
        else
            m_nState = 3;
        break;
    }
    case 3:
        // Sends the initialising step; m_nState then holds that step's number.
        SendCommand(stepInitialisieren);
        break;
    case 1:
    {
        bool bGood = false;
        // Waits tick by tick until the tag list's QualityOK is true; a failure counts as not good.
        Ignore([&] { bGood = ActDevice().Tags().QualityOK(); });
        if (bGood)
            TagsUpdate();
        break;
    }
    case 4:
        if (m_Window.chkDoCheck())
        {
            // The wait blocks the window, as it always did.
            m_Clock.SleepMs(CheckDelay());
            // Sent after a blocking wait of CheckDelay ms, the interval text capped at 65535.
            SendCommand(stepPruefen);
        }
        // With checking and subscribing both off, the reset step is sent now.
        if (!m_Window.chkDoCheck() && !m_Window.chkDoAbo())
            SendCommand(stepGrundstellung);
        // Without checking the state becomes 2 even after that send, so the next tick sends the
        // reset step.
        if (!m_Window.chkDoCheck())
            m_nState = 2;
        break;
    case 2:
        SendCommand(stepGrundstellung);
        break;
    // Any other state waits for the next tick without action.
    default:
        break;
    }
}

void CTestForm::SendCommand(std::int32_t nCommand)
{
    // Recorded first: opcDC_OnDataChanged writes result lines only while m_nLastCommand and
    // m_nState are both the check step.
    m_nLastCommand = nCommand;
    // Reconnects with the command items before COMMAND is written.
    AddCommandItems();
    // COMMAND is written as I4 and pushed with Update; a failure of either is skipped, and the
    // step still counts as sent.
    Ignore([&] { Control().Items().Item(ItemId("COMMAND"))->SetValue(Variant::FromI4(nCommand)); });
    Ignore([&] { Control().Update(); });
    m_Window.SetLabel(ETestLabel::lblLastCommand, std::to_string(nCommand));
    if (nCommand != stepGrundstellung)
        m_Window.SetLabel(ETestLabel::lblCurrRun, std::to_string(m_nCurrRun));
    SaveRunHeader(nCommand);
    // From here the timer switches on this step's number.
    m_nState = nCommand;
    m_Window.SetLabel(ETestLabel::lblLastCommand, StepCaption(nCommand));
    // The reset step sets every tag's quality to 0, so after initialising the quality gate in
    // Timer1_Timer waits for values received anew.
    if (nCommand == stepGrundstellung)
        Ignore(
            [&]
            {
                for (const auto& pTag : ActDevice().Tags())
                    pTag->nQuality(0);
            });
}

void CTestForm::AddCommandItems()
{
    try
    {
        // A failing Disconnect or Connect ends the method silently; a single item that cannot be
        // added is skipped.
        Control().Disconnect();
        for (const char* szTag : kCommandTags)
            Ignore([&] { Control().Items().AddItem(ItemId(szTag)); });
        Control().Connect();
    }
    catch (const CRuntimeError&)
    {
    }
}

void CTestForm::TagsSubscribe()
{
    m_nLastCommand = stepTagsAbonnieren;
    // Set before the reconnect, so the next tick sends the initialising step even when subscribing
    // fails.
    m_nState = 3;
    m_Window.SetLabel(ETestLabel::lblLastCommand, "Tags Anlegen");
    try
    {
        Control().Disconnect();
        // The item list is rebuilt from the device's tags; a tag that cannot be added is left out,
        // as is the whole list when the device cannot be had.
        Control().Items().RemoveAll();
        Ignore(
            [&]
            {
                for (const auto& pTag : ActDevice().Tags())
                    Ignore([&] { Control().Items().AddItem(ItemId(pTag->szTag())); });
            });
        Control().Connect();
    }
    catch (const CRuntimeError&)
    {
        // No protocol line when disconnecting, clearing or connecting failed.
        return;
    }
    SaveRunHeader(stepTagsAbonnieren);
}

void CTestForm::TagsUpdate()
{
    // A copy of the tag list; if the device cannot be had, the error is shown and no tag is
    // written, but the step still counts as done.
    std::vector<std::shared_ptr<cTag>> tags;
    Reported("TagsUpdate",
             [&]
             {
                 const cTags& list = ActDevice().Tags();
                 tags.assign(list.begin(), list.end());
             });
    for (const auto& pTag : tags)
    {
        const std::string szName = pTag->szTag();
        const std::string szTest = pTag->szTest();
        const std::string szItemId = ItemId(szName);
        // The suffix reads " Tag: NAMEWert: VALUE" for a tag NAME with the set value VALUE.
        const auto act = [&](const std::function<void()>& action)
        { Reported("TagsUpdate", action, " Tag: " + szName + "Wert: " + szTest); };
        if (!IsCommandTag(szName))
            WriteSetValue(szItemId, szTest, act);
        // Every tag, command tags too, is marked dirty and pushed with its own Update.
        act([&] { Control().Items().Item(szItemId)->SetIsDirty(true); });
        act([&] { Control().Update(); });
    }
    SaveRunHeader(stepUpdate);
    m_nState = 4;
    m_Window.SetLabel(ETestLabel::lblLastCommand, "Update");
}

void CTestForm::WriteSetValue(const std::string& szItemId, const std::string& szTest,
                              const std::function<void(const std::function<void()>&)>& act)
{
    // A text without "|" is one scalar set value; an empty one writes nothing.
    if (szTest.find('|') == std::string::npos)
    {
        // The control or the server converts the text to the item's type.
        if (!szTest.empty())
            act(
                [&] {
                    Control().Items().Item(szItemId)->SetValue(
                        Variant::FromBstr(platform::Utf8ToUtf16(szTest)));
                });
        return;
    }
    const std::vector<std::string_view> parts = SplitParts(szTest);
    std::optional<Variant> doubles;
    act(
        [&]
        {
            // A bar-separated text needs the item's current value as an array of doubles;
            // otherwise the error is shown and nothing is written.
            doubles = ToDoubles(Control().Items().Item(szItemId)->Value());
            if (!doubles)
                Raise(errTypeMismatch);
        });
    // Without the current elements the item is written with the value it
    // last received.
    if (!doubles)
        return;
    platform::CSafeArray& array = *doubles->Array();
    // Elements are replaced only when the current array has exactly as many elements as the text
    // has parts, e.g. "1|2|3" needs upper bound 2; otherwise the current elements are written back
    // unchanged.
    if (array.Count() != 0 && array.UpperBound() == static_cast<std::int64_t>(parts.size()) - 1)
        for (std::size_t i = 0; i < parts.size(); ++i)
            act(
                [&]
                {
                    const Variant element = Variant::FromR8(SetValuePart(parts[i]));
                    // A part that is no number or cannot be placed is reported alone; the other
                    // parts are still written.
                    if (array.PutElement(static_cast<std::int64_t>(i), element) != platform::S_OK)
                        Raise(errSubscript);
                });
    act(
        [&]
        {
            const std::shared_ptr<IOPCDataItem> pItem = Control().Items().Item(szItemId);
            Variant typed;
            // CNumericArray turns the doubles into an array of the item's own data type before it
            // is written.
            if (opcda::client::CNumericArray(*doubles, pItem->Datatype(), typed) != platform::S_OK)
                Raise(errTypeMismatch);
            pItem->SetValue(typed);
        });
}

void CTestForm::opcDC_OnDataChanged(bool, const std::vector<SChangedItem>& items)
{
    if (!m_bLoaded)
        return;
    // The previous flag is restored on exit instead of cleared, so a change arriving during a
    // timer step leaves that step marked busy.
    const bool bWasBusy = m_bBusy;
    m_bBusy = true;
    struct SDone
    {
        bool& bBusy;
        bool bWas;
        ~SDone() { bBusy = bWas; }
    } done{m_bBusy, bWasBusy};

    for (const SChangedItem& item : items)
        Ignore(
            [&]
            {
                // An item whose id has no "/" is dropped, as is a value for which Tag finds no
                // tag.
                const std::string szName = TagOfItem(item.itemId);
                std::string szText;
                if (item.value.IsArray())
                {
                    // An array is shown as an element list only if it converts to doubles;
                    // otherwise the tag gets an empty actual value.
                    if (const std::optional<Variant> doubles = ToDoubles(item.value))
                        szText = ElementList(*doubles, m_Formats);
                }
                else
                    szText = ValueText(item.value, m_Formats);
                if (const std::shared_ptr<cTag> pTag = ActDevice().Tags().Tag(szName))
                {
                    pTag->szTest2(szText);
                    pTag->nQuality(item.quality);
                }
            });
    Ignore([&] { FillGrid(); });
    // While the check step is both the state and the last command, every data change adds a line
    // with the current RESULTARRAY value.
    if (m_nState == stepPruefen && m_nLastCommand == stepPruefen)
        Ignore(
            [&]
            {
                if (const std::shared_ptr<cTag> pTag = ActDevice().Tags().Tag("RESULTARRAY"))
                    SaveResultArray("RESULTARRAY", pTag->szTest2());
            });
}

void CTestForm::FillGrid()
{
    IGrid& grid = m_Window.vsgTest();
    // Back to the header row alone before the rows are added again; drawing is off meanwhile.
    grid.SetRowCount(1);
    grid.SetRedraw(false);
    // Five tab-separated fields, the tag name twice, set value, actual value and quality, fill the
    // columns from 0.
    for (const auto& pTag : ActDevice().Tags())
        grid.AddRow(pTag->szTag() + "\t" + pTag->szTag() + "\t" + pTag->szTest() + "\t" +
                    pTag->szTest2() + "\t" + std::to_string(pTag->nQuality()));
    grid.SetRedraw(true);
}

std::string CTestForm::LineStart() const
{
    const std::string szSep = UsedSeparator();
    // Clock time in whole seconds, turned into local time.
    const std::time_t tNow = static_cast<std::time_t>(m_Clock.UnixMs() / 1000);
    std::tm now{};
    localtime_r(&tNow, &now);
    const cNetwork& network = ActNetwork();
    // Each field is padded by PadRight to 4, 18, 25, 15 and 15 characters and followed by the
    // separator, after a leading blank and separator.
    return " " + szSep + PadRight(std::to_string(m_nCurrRun), 4) + szSep +
           PadRight(m_Formats.FormatDateTime(now), 18) + szSep +
           PadRight(network.szNetworkTypeName(), 25) + szSep +
           PadRight(network.szNetworkName(), 15) + szSep +
           PadRight(ActDevice().szDeviceName(), 15) + szSep;
}

void CTestForm::SaveRunHeader(std::int32_t nCommand)
{
    std::string szLine;
    // If the line cannot be built, the error is shown and nothing is written.
    if (Reported("SaveRunHeader", [&] { szLine = LineStart() + StepName(nCommand); }))
        AppendLine("SaveRunHeader", szLine);
}

void CTestForm::SaveResultArray(const std::string& szName, const std::string& szValue)
{
    std::string szLine;
    if (Reported("SaveResultArray",
                 [&] { szLine = LineStart() + PadRight(szName, 12) + UsedSeparator() + szValue; }))
        AppendLine("SaveResultArray", szLine);
}

void CTestForm::AppendLine(const char* szProcedure, const std::string& szLine)
{
    // One open, one write and one close per line, so that the file may be
    // read or moved between two lines; the folder LOG is never created.
    const int fd = ::open(m_ProtocolPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // The file is opened with O_APPEND, so each line lands at the end, and O_CREAT makes a missing
    // file; a failed open drops the line.
    if (fd < 0)
    {
        // A missing folder gives 76, any other failure errPathAccess; either way a second message,
        // 52, follows.
        const bool bNoPath = errno == ENOENT || errno == ENOTDIR;
        ReportTestError(szProcedure, bNoPath ? 76 : errPathAccess,
                        bNoPath ? "Path not found" : RuntimeErrorDescription(errPathAccess));
        ReportTestError(szProcedure, 52, "Bad file name or number");
        return;
    }
    // The file is written in Windows-1252 with CRLF line ends.
    const std::string szBytes = platform::Utf8ToCp1252(szLine) + "\r\n";
    // A short or failed write is reported as 57; the file is closed either way.
    if (::write(fd, szBytes.data(), szBytes.size()) != static_cast<ssize_t>(szBytes.size()))
        ReportTestError(szProcedure, 57, "Device I/O error");
    ::close(fd);
}
} // namespace editor::forms
