/*
 * Controls the main window. Start-up reads the command-line flags and binds the text and parser
 * libraries, then loads settings, captions and grids; closing saves the settings and offers to
 * save the project. The project tree drives most of the rest: a node click turns the node's key
 * into the active network and device positions in the shared program state, sets the Edit menu and
 * shows the node's property grid. Edit and tree events add, delete and rename networks and
 * devices, checking names and file names before they change the model. Saving returns a code that
 * the close and the File menu read, and a four-entry recent list persists through the settings.
 */
#include "editor/mainwindow/MainForm.h"

#include "editor/grids/PropertyEditing.h"
#include "editor/grids/WarningsList.h"
#include "editor/mainwindow/Settings.h"
#include "editor/mainwindow/ToolCommands.h"
#include "editor/model/Device.h"
#include "editor/model/Files.h"
#include "editor/model/MainProcedures.h"
#include "editor/model/Network.h"
#include "editor/model/Numbers.h"
#include "editor/model/Parser.h"
#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"
#include "editor/model/ProjectFiles.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/Setters.h"
#include "editor/model/TextRules.h"
#include "editor/model/Texts.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace editor
{
namespace
{
// One menu caption: the menu, the item index as the menus take it, and the text id GetText reads
// for it.
struct SCaption
{
    EMenu menu;
    int nIndex;
    int nTextId;
};

// The captions GetStaticTexts writes, in its order.
constexpr SCaption kMenuCaptions[] = {
    {EMenu::mnuMain, 1, 40},    {EMenu::mnuFile, 1, 41},     {EMenu::mnuFile, 2, 42},
    {EMenu::mnuFile, 3, 43},    {EMenu::mnuFile, 4, 44},     {EMenu::mnuFile, 21, 45},
    {EMenu::mnuMain, 2, 46},    {EMenu::mnuEdit, 1, 47},     {EMenu::mnuEdit, 2, 48},
    {EMenu::mnuEdit, 3, 49},    {EMenu::mnuEdit, 4, 50},     {EMenu::mnuEdit, 5, 51},
    {EMenu::mnuMain, 3, 52},    {EMenu::mnuExtras, 1, 53},   {EMenu::mnuExtras, 2, 54},
    {EMenu::mnuExtras, 3, 55},  {EMenu::mnuExtras, 4, 58},   {EMenu::mnuExtras, 5, 61},
    {EMenu::mnuExtras, 6, 62},  {EMenu::mnuExtras, 7, 63},   {EMenu::mnuExtras, 8, 64},
    {EMenu::mnuExtras, 9, 66},  {EMenu::mnuExtras, 10, 160}, {EMenu::mnuExtras, 11, 267},
    {EMenu::mnuExtras, 12, 67}, {EMenu::mnuSize, 1, 59},     {EMenu::mnuSize, 2, 60},
    {EMenu::mnuHelp, 1, 69},    {EMenu::mnuHelp, 2, 70},     {EMenu::mnuHelp, 3, 71},
    {EMenu::mnuHelp, 4, 72},    {EMenu::mnuTest, 1, 65},
};

// A toolbar button's number and its tool tip's text id; button 6 is the one SetDeleteButtonTag and
// SetDeleteButtonEnabled act on.
struct SToolTip
{
    int nButton;
    int nTextId;
};
// Buttons 2 to 4 share texts 41 to 43 with File items 1 to 3, and button 8 shares 160 with Extras
// item 10, the pair Form_Load enables together.
constexpr SToolTip kToolTips[] = {{2, 41}, {3, 42}, {4, 43}, {6, 73}, {8, 160}};

// The grids in the order SetFont and the start-up's hiding walk them.
constexpr EGrid kFontOrder[] = {
    EGrid::vsgOPC,       EGrid::vsgMPINW,    EGrid::vsgH1NW,      EGrid::vsgTCPISONW,
    EGrid::vsgTCPRWNW,   EGrid::vsgTCPKVZNW, EGrid::vsgMPIDVC,    EGrid::vsgH1DVC,
    EGrid::vsgTCPISODVC, EGrid::vsgTCPRWDVC, EGrid::vsgTCPKVZDVC, EGrid::vsgWarnings,
    EGrid::vsgTags,
};

// The size of the buffer LoadLanguageMenu hands to the profile read; only the returned length of
// it is used.
constexpr int kLanguageBlockSize = 1024;

// The root file's name of a new project and the one the open dialog offers.
constexpr const char* kRootFileName = "Tagserver.ini";

// Node kinds: 0 the root, 1 to 5 a network, 6 to 10 a device.
bool IsNetworkKind(int nKind)
{
    // Kind 1 maps to NetworkGrid(0), because ShowNodeGrid subtracts 1.
    return nKind >= 1 && nKind <= 5;
}
bool IsDeviceKind(int nKind)
{
    // Kind 6 maps to DeviceGrid(0); AddDevice gives a device the kind 6 plus its device type.
    return nKind >= 6 && nKind <= 10;
}

// The file name of a new or renamed network or PLC, refused with text 212
// when the project has a file of that name, or when the folder holds one
// that the project neither read nor wrote: another program's file (the
// simulator's park, say), which a save would replace.
bool FileNameFree(const cOPC& project, const std::string& szFile)
{
    // Both tests must pass; if either fails, text 212 shows with the file name.
    if (project.CheckFilenameUnique(szFile) && !IsForeignProjectFile(szFile))
        return true;
    Refuse(212, szFile);
    return false;
}

// The pieces of a node key between its "#" marks; the first one is empty.
std::vector<std::string_view> KeyPieces(std::string_view szKey)
{
    std::vector<std::string_view> pieces;
    for (;;)
    {
        const std::size_t nMark = szKey.find('#');
        // The tail after the last mark is always added, so "#1#3" yields "", "1" and "3", and a
        // key without "#" yields only itself.
        pieces.push_back(szKey.substr(0, nMark));
        if (nMark == std::string_view::npos)
            return pieces;
        // Skips the mark so the next search starts after it; a trailing "#" leaves an empty last
        // piece.
        szKey.remove_prefix(nMark + 1);
    }
}

// The 1-based position of the element whose nID the key piece names; 0 for none.
template <typename List> std::int32_t PositionOfId(const List& list, std::string_view szId)
{
    // The piece is compared as a number with each nID(), so "07" matches id 7; positions count
    // from 1 in iteration order.
    const double dId = Val(szId);
    std::int32_t nPosition = 0;
    for (const auto& pElement : list)
    {
        ++nPosition;
        if (pElement->nID() == dId)
            return nPosition;
    }
    return 0;
}

// The Edit menu's items 1 to 5 and whether "Testen" shows, per node kind.
struct SEditState
{
    // Indexes 0 to 4 stand for Edit items 1 to 5, in the order mnuEdit_Click dispatches them.
    bool bEnabled[5];
    bool bTestVisible;
};

// A splitter position as the settings hold it: whole numbers without a fraction.
std::string NumberText(double dValue)
{
    char szText[64];
    // Whole values print without a decimal point, so 2400.0 is written as "2400"; the 1e15 bound
    // keeps %.0f short, and any other value gets up to seven significant digits, so 2400.5 is
    // written as "2400.5".
    if (dValue == std::floor(dValue) && std::fabs(dValue) < 1e15)
        std::snprintf(szText, sizeof szText, "%.0f", dValue);
    else
        std::snprintf(szText, sizeof szText, "%.7g", dValue);
    return szText;
}

// Steps of the close that pass over their failures.
void Quietly(const std::function<void()>& step)
{
    // Only CRuntimeError is swallowed; any other exception still leaves the step's caller.
    try
    {
        step();
    }
    catch (const CRuntimeError&)
    {
    }
}
} // namespace

frmOPC::frmOPC(SMainControls controls, IEditorLibraries& libraries, ISettingsStore& settings,
               IProgramExit& exit, std::filesystem::path programFolder)
    : m_Controls(std::move(controls)), m_Libraries(libraries), m_Settings(settings), m_Exit(exit),
      m_ProgramFolder(std::move(programFolder)),
      m_Switcher(m_Controls.grids, m_Controls.visibility),
      m_TagList(m_Controls.grids[EGrid::vsgTags], m_Controls.lblTags, *this)
{
    // The tree's four events go to this form's handlers, the tag grid takes the tag list's events,
    // and the warnings grid takes handlers bound to its own label.
    m_Controls.tvwMain.SetEvents(
        {.NodeClick = [this](const STreeNode& node) { tvwMain_NodeClick(node); },
         .MouseDown = [this](int nButton, int nShift, int nX, int nY)
         { tvwMain_MouseDown(nButton, nShift, nX, nY); },
         .KeyDown = [this](int& nKeyCode, int nShift) { tvwMain_KeyDown(nKeyCode, nShift); },
         .AfterLabelEdit = [this](bool& bCancel, std::string_view szNewText)
         { tvwMain_AfterLabelEdit(bCancel, szNewText); }});
    m_Controls.grids[EGrid::vsgTags].SetEvents(m_TagList.Events());
    m_Controls.grids[EGrid::vsgWarnings].SetEvents(
        WarningsListEvents(m_Controls.grids[EGrid::vsgWarnings], m_Controls.lblWarnings));
}

std::string frmOPC::ProgramFile(const std::string& szName) const
{
    // An absolute szName replaces the program folder, as std::filesystem's "/" does.
    return (m_ProgramFolder / szName).string();
}

double frmOPC::DefaultSplitVert(int nFontSize) const
{
    // Takes the tallest of the five device layouts (types 0 to 4), so the split leaves room for
    // any device grid at kTreeTop plus that many rows in the given font.
    int nRows = 0;
    for (int nType = 0; nType <= 4; ++nType)
        nRows = std::max(nRows, PropertyGridLayout(DeviceGrid(nType))->nRows);
    return kTreeTop + m_Controls.view.GridRowsHeight(nRows, nFontSize);
}

std::string frmOPC::OpenDialogFolder() const
{
    // The program folder's INI, the tag server's project where both lie
    // together; where an installation has none, the project in hand or the
    // last one, else the user's home.
    const std::string szIni = ProgramFile("INI");
    // Each candidate is offered only if it exists as a folder.
    if (FolderExists(szIni))
        return szIni;
    const std::string& szProject = Main().gszProjectPath;
    if (!szProject.empty() && FolderExists(szProject))
        return szProject;
    // Only the first recent entry is tried, through its parent folder.
    if (!m_szMRU[0].empty())
    {
        const std::string szLast = std::filesystem::path(m_szMRU[0]).parent_path().string();
        if (!szLast.empty() && FolderExists(szLast))
            return szLast;
    }
    // An unset or empty HOME falls back to the root folder.
    const char* pszHome = std::getenv("HOME");
    return pszHome != nullptr && *pszHome != '\0' ? pszHome : "/";
}

bool frmOPC::Form_Load(const std::vector<std::string>& args)
{
    CProgramState& state = Main();
    // Each argument may hold several words split at single blanks. A word equal to -DEMO or -TEST
    // in any case sets its flag, and a flag once set stays set; two blanks in a row make an empty
    // word that matches nothing.
    for (const std::string& szArg : args)
    {
        std::string_view szRest = szArg;
        while (!szRest.empty())
        {
            const std::size_t nBlank = szRest.find(' ');
            const std::string szWord = UCase(szRest.substr(0, nBlank));
            state.gbDemo = state.gbDemo || szWord == "-DEMO";
            state.gbTest = state.gbTest || szWord == "-TEST";
            // The last word has no blank after it, so the whole rest is removed and the loop ends.
            szRest.remove_prefix(nBlank == std::string_view::npos ? szRest.size() : nBlank + 1);
        }
    }
    // Lets the window handle pending events before the library checks, which can end the program.
    for (int nPass = 0; nPass < 6; ++nPass)
        m_Controls.view.ProcessEvents();
    // The texts are bound before the parser check and before any GetText call. Either failure ends
    // the program and returns false before the settings are read.
    if (!m_Libraries.BindTexts())
    {
        EndWithMissingLibrary("Tagforge.so");
        return false;
    }
    if (!m_Libraries.CallParser())
    {
        EndWithMissingLibrary("Tagparse.so");
        return false;
    }
    // The order matters. GetSettings sets the rect, the font size and the language, and its
    // language click already runs GUI_Init and GetStaticTexts; then the grids are set up before
    // the captions, and the window moves to the stored rect before it shows.
    RunGuarded("frmOPC.Form_Load",
               [&]
               {
                   GetSettings();
                   GUI_Init(m_Controls.grids, *this);
                   BindPropertyGrids(m_Controls.grids);
                   GetStaticTexts();
                   ShowMRU();
                   m_Controls.view.Move(m_Rect);
                   // Every grid, the tree and both list labels are hidden before the view is
                   // shown.
                   for (const EGrid grid : kFontOrder)
                       m_Controls.visibility.SetGridVisible(grid, false);
                   m_Controls.view.SetTreeVisible(false);
                   m_Controls.visibility.SetLabelVisible(EListLabel::lblWarnings, false);
                   m_Controls.visibility.SetLabelVisible(EListLabel::lblTags, false);
                   m_Controls.view.Show();
                   for (const int nItem : kExtrasWithoutTool)
                       m_Controls.menus.SetVisible(EMenu::mnuExtras, nItem, false);
                   // In test mode, Extras item 10 and toolbar button 8 keep their state; otherwise
                   // both follow OPCServerInstalled.
                   if (!state.gbTest)
                   {
                       const bool bInstalled = OPCServerInstalled();
                       m_Controls.menus.SetEnabled(EMenu::mnuExtras, 10, bInstalled);
                       m_Controls.toolbar.SetEnabled(8, bInstalled);
                   }
               });
    return true;
}

// A failed start writes no settings: the stored ones stay for the next run.
void frmOPC::EndWithMissingLibrary(const char* pszFile)
{
    // The message names the missing file and the folder the library binding reads.
    Notifier().ShowMessage(std::string("Die Datei '") + pszFile + "' konnte nicht im Verzeichnis " +
                           m_Libraries.Folder().string() +
                           " gefunden werden. Die Anwendung wird beendet.");
    m_Controls.view.Hide();
    m_Exit.End();
}

std::string frmOPC::ReadSetting(const char* pszSection, const char* pszKey,
                                const char* pszDefault) const
{
    return m_Settings.GetSetting(kSettingsApp, pszSection, pszKey, pszDefault);
}

void frmOPC::WriteSetting(const char* pszSection, const char* pszKey, const std::string& szValue)
{
    m_Settings.SaveSetting(kSettingsApp, pszSection, pszKey, szValue);
}

void frmOPC::GetSettings()
{
    CProgramState& state = Main();
    // A failed read must not switch the delete question off.
    state.gbQueryOnDelete = true;
    RunGuarded(
        "frmOPC.GetSettings",
        [&]
        {
            // Reads MRU1 to MRU4 into slots 0 to 3; an empty entry is later hidden by ShowMRU.
            for (int nIndex = 1; nIndex <= 4; ++nIndex)
                m_szMRU[nIndex - 1] =
                    ReadSetting("MRU", ("MRU" + std::to_string(nIndex)).c_str(), "");
            m_Rect.nLeft = LeadingWhole(ReadSetting("Settings", "Left", "500"));
            m_Rect.nTop = LeadingWhole(ReadSetting("Settings", "Top", "500"));
            m_Rect.nWidth = LeadingWhole(ReadSetting("Settings", "Width", "12000"));
            m_Rect.nHeight = LeadingWhole(ReadSetting("Settings", "Height", "10000"));
            // A stored size of 12 or more selects 12, anything smaller selects 8, so a stored 10
            // gives 8.
            const bool bBig = LeadingWhole(ReadSetting("Settings", "Fontsize", "8")) >= 12;
            m_nFontSize = bBig ? 12 : 8;
            m_Controls.view.SetSplitHorz(
                Val(ReadSetting("Settings", "SplitHorz", kDefaultSplitHorz)));
            // The vertical split defaults to the height DefaultSplitVert computes for the chosen
            // font, formatted the way SaveSettings writes it.
            m_Controls.view.SetSplitVert(Val(ReadSetting(
                "Settings", "SplitVert", NumberText(DefaultSplitVert(m_nFontSize)).c_str())));
            m_Controls.menus.SetChecked(EMenu::mnuSize, 1, !bBig);
            m_Controls.menus.SetChecked(EMenu::mnuSize, 2, bBig);
            // The language menu is filled before the stored language is matched against its tags.
            LoadLanguageMenu();
            state.gnLanguage = WholeNumber(ReadSetting("Settings", "Language", "0"));
            // A stored 0, or a missing key (default "0"), selects language 9.
            if (state.gnLanguage == 0)
                state.gnLanguage = 9;
            // OPC_E.PDF stays the help file unless a matching language item's click below replaces
            // it.
            state.gszHelpFile = ProgramFile("OPC_E.PDF");
            const int nItems = m_Controls.menus.ItemCount(EMenu::mnuLanguage);
            // Only the first item whose tag's leading number equals the language is checked and
            // clicked; with no match, no item is checked and gnLanguage stays as read.
            for (int nIndex = 1; nIndex <= nItems; ++nIndex)
                if (CLng(Val(m_Controls.menus.Tag(EMenu::mnuLanguage, nIndex))) == state.gnLanguage)
                {
                    m_Controls.menus.SetChecked(EMenu::mnuLanguage, nIndex, true);
                    mnuLanguage_Click(nIndex);
                    break;
                }
            // These flags are read last, so an error earlier in the read leaves gbQueryOnDelete at
            // the true set above.
            state.gbShowHint = TruthValue(ReadSetting("Settings", "ShowHint", "True"));
            state.gbQueryOnDelete = TruthValue(ReadSetting("Settings", "QueryOnDelete", "True"));
            state.gbQueryOnSave = TruthValue(ReadSetting("Settings", "QueryOnSave", "True"));
        });
}

void frmOPC::LoadLanguageMenu()
{
    char szBuffer[kLanguageBlockSize];
    // Reads the Languages section of Tagforge.INI in the program folder.
    const std::uint32_t nLength = platform::GetPrivateProfileSection(
        "Languages", szBuffer, kLanguageBlockSize, ProgramFile("Tagforge.INI"));
    // The entries and the NUL that closes the list.
    const std::string szBlock = std::string(szBuffer, nLength) + '\0';
    const std::string szGerman = GetText(56);
    const std::string szEnglish = GetText(57);
    const std::vector<SLanguageItem> items = LanguageItems(szBlock, szGerman, szEnglish);
    IMenus& menus = m_Controls.menus;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        const int nIndex = static_cast<int>(i) + 1;
        // An item is added only when the list is longer than the menu; any surplus items already
        // in the menu are left as they were.
        if (nIndex > menus.ItemCount(EMenu::mnuLanguage))
            menus.AddItem(EMenu::mnuLanguage);
        menus.SetCaption(EMenu::mnuLanguage, nIndex, items[i].szCaption);
        menus.SetTag(EMenu::mnuLanguage, nIndex, items[i].szTag);
        menus.SetChecked(EMenu::mnuLanguage, nIndex, false);
        menus.SetVisible(EMenu::mnuLanguage, nIndex, true);
    }
}

void frmOPC::SaveSettings()
{
    const CProgramState& state = Main();
    RunGuarded("frmOPC.SaveSettings",
               [&]
               {
                   // The recent list is written only when at least one entry is set, so an empty
                   // list never clears the stored entries.
                   bool bAnyRecent = false;
                   for (const std::string& szPath : m_szMRU)
                       bAnyRecent = bAnyRecent || !szPath.empty();
                   if (bAnyRecent)
                       for (int nIndex = 1; nIndex <= 4; ++nIndex)
                           WriteSetting("MRU", ("MRU" + std::to_string(nIndex)).c_str(),
                                        m_szMRU[nIndex - 1]);
                   WriteSetting("Settings", "Language", std::to_string(state.gnLanguage));
                   // The rect is written only in the normal window state; in any other state the
                   // stored rect stays as it was.
                   if (m_Controls.view.IsNormalState())
                   {
                       const SWindowRect rect = m_Controls.view.Rect();
                       WriteSetting("Settings", "Left", std::to_string(rect.nLeft));
                       WriteSetting("Settings", "Top", std::to_string(rect.nTop));
                       WriteSetting("Settings", "Width", std::to_string(rect.nWidth));
                       WriteSetting("Settings", "Height", std::to_string(rect.nHeight));
                   }
                   WriteSetting("Settings", "SplitHorz", NumberText(m_Controls.view.SplitHorz()));
                   WriteSetting("Settings", "SplitVert", NumberText(m_Controls.view.SplitVert()));
                   // The font size is read back from the OPC grid, which SetFont sets along with
                   // the others.
                   WriteSetting("Settings", "Fontsize",
                                std::to_string(m_Controls.grids[EGrid::vsgOPC].FontSize()));
                   WriteSetting("Settings", "ShowHint", TruthText(state.gbShowHint));
                   WriteSetting("Settings", "QueryOnDelete", TruthText(state.gbQueryOnDelete));
                   WriteSetting("Settings", "QueryOnSave", TruthText(state.gbQueryOnSave));
               });
}

void frmOPC::Form_Unload(bool& bCancel)
{
    // Settings are written before any question or early return, and written again on result 3.
    SaveSettings();
    // If the save throws a CRuntimeError, nResult stays kSaveFailed and the default case keeps the
    // window open.
    std::int32_t nResult = kSaveFailed;
    Quietly([&] { nResult = OPCProjectSaveToDisk(false); });
    switch (nResult)
    {
    case 0:
        // Warnings the user asked to see stay in view, with the changes that
        // could not be written.
        if (m_bSaveWarningsShown)
            bCancel = true;
        else
            m_Exit.End();
        break;
    // Result 1 (no root file name) and result 2 (no project folder) show their text and keep the
    // window open.
    case 1:
        Quietly([] { Notifier().ShowMessage(GetText(213)); });
        bCancel = true;
        break;
    case 2:
        Quietly([] { Notifier().ShowMessage(GetText(214)); });
        bCancel = true;
        break;
    // Nothing was written: no project, nothing dirty, or the user said no to text 21. The settings
    // are saved again and the program ends.
    case 3:
        SaveSettings();
        m_Exit.End();
        break;
    default:
        // The save step failed and said so: the changes stay open.
        bCancel = true;
        break;
    }
}

std::int32_t frmOPC::OPCProjectSaveToDisk(bool bForce)
{
    CProgramState& state = Main();
    // Reset on every call, so only this save's warnings count for Form_Unload and for the File
    // menu's saved() check.
    m_bSaveWarningsShown = false;
    if (!state.gOPC)
        return 3;
    std::int32_t nResult = kSaveFailed;
    RunGuarded("frmOPC.OPCProjectSaveToDisk",
               [&]
               {
                   cOPC& project = *state.gOPC;
                   // Checked in order: not dirty and not forced gives 3, the user declining text
                   // 21 gives 3, no file name gives 1, and no folder gives 2. Only when all pass
                   // does UpdateAll run and the result become 0.
                   if (!bForce && !project.bOpcProjectDirty())
                       nResult = 3;
                   else if (state.gbQueryOnSave && !Notifier().AskYesNo(GetText(21)))
                       nResult = 3;
                   else if (project.szFileName().empty())
                       nResult = 1;
                   else if (state.gszProjectPath.empty())
                       nResult = 2;
                   else
                   {
                       project.UpdateAll(false);
                       nResult = 0;
                       // Warnings are offered only after UpdateAll; a yes shows them and sets
                       // m_bSaveWarningsShown, which makes Form_Unload and saved() keep the
                       // project open.
                       if (state.gSaveWarnings().Count() > 0 && Notifier().AskYesNo(GetText(206)))
                       {
                           m_bSaveWarningsShown = true;
                           state.gSaveWarnings().Show(m_Controls.grids[EGrid::vsgWarnings],
                                                      m_Controls.lblWarnings);
                       }
                   }
                   // Runs for every outcome reached in the guard, including 1 to 3, so the
                   // project's full name joins the recent list even when nothing was written.
                   SetNewMRU(project.szFullName());
               });
    return nResult;
}

void frmOPC::ShowProjectTitle()
{
    // Needs a project in gOPC; the pointer is dereferenced without a check.
    m_Controls.view.SetTitle(GetText(1) + " - (" + Main().gOPC->szFullName() + ")");
}

void frmOPC::SetNewMRU(const std::string& szPath)
{
    RunGuarded("frmOPC.SetNewMRU",
               [&]
               {
                   // A project without a folder has no path to open again.
                   if (szPath.find('/') == std::string::npos)
                       return;
                   // Duplicates are matched without regard to case, and a path already listed
                   // keeps its place instead of moving to the front.
                   const std::string szUpper = UCase(szPath);
                   for (const std::string& szEntry : m_szMRU)
                       if (UCase(szEntry) == szUpper)
                           return;
                   // Drops the last of the four entries and puts the new one first, so the list
                   // stays four long: with A, B, C, D, adding E gives E, A, B, C.
                   m_szMRU.pop_back();
                   m_szMRU.insert(m_szMRU.begin(), szPath);
                   ShowMRU();
               });
}

void frmOPC::ShowMRU()
{
    RunGuarded("frmOPC.ShowMRU",
               [&]
               {
                   IMenus& menus = m_Controls.menus;
                   // Item 10 shows only when at least one entry is set; items 11 to 14 show
                   // entries 1 to 4.
                   menus.SetVisible(EMenu::mnuFile, 10, false);
                   for (int nIndex = 1; nIndex <= 4; ++nIndex)
                   {
                       const std::string& szEntry = m_szMRU[nIndex - 1];
                       // A path is shown as it is: "&" would otherwise mark a shortcut key.
                       std::string szCaption;
                       for (const char c : szEntry)
                           szCaption += c == '&' ? "&&" : std::string(1, c);
                       menus.SetCaption(EMenu::mnuFile, 10 + nIndex, szCaption);
                       menus.SetVisible(EMenu::mnuFile, 10 + nIndex, !szEntry.empty());
                       if (!szEntry.empty())
                           menus.SetVisible(EMenu::mnuFile, 10, true);
                   }
               });
}

void frmOPC::ShowNodeGrid(const std::optional<STreeNode>& node)
{
    const CProgramState& state = Main();
    // With no node or no project, the grids stay as they are.
    if (!node || !state.gOPC)
        return;
    // A CRuntimeError while showing is not reported and may leave a grid partly filled.
    try
    {
        // The node's tag is its kind; kind 0 shows the project grid.
        const int nKind = node->nTag;
        if (nKind == 0)
        {
            state.gOPC->Show(m_Controls.grids[EGrid::vsgOPC]);
            return;
        }
        if (!IsNetworkKind(nKind) && !IsDeviceKind(nKind))
            return;
        // A network or device that is gone shows nothing.
        const auto pNetwork = state.gOPC->Networks().Network(state.gnActNetwork);
        if (!pNetwork)
            return;
        if (IsNetworkKind(nKind))
        {
            // Kinds 1 to 5 pick network grids 0 to 4 and kinds 6 to 10 pick device grids 0 to 4; a
            // device also fills the tag grid.
            pNetwork->Show(m_Controls.grids[NetworkGrid(nKind - 1)]);
            return;
        }
        if (const auto pDevice = pNetwork->Devices().Device(state.gnActDevice))
            pDevice->Show(m_Controls.grids[DeviceGrid(nKind - 6)],
                          m_Controls.grids[EGrid::vsgTags]);
    }
    catch (const CRuntimeError&)
    {
    }
}

void frmOPC::GetStaticTexts()
{
    RunGuarded("frmOPC.GetStaticTexts",
               [&]
               {
                   // Sets the title to text 1 alone; only ShowProjectTitle adds a project's name.
                   m_Controls.view.SetTitle(GetText(1));
                   SetGridHeaderTexts(m_Controls.grids);
                   for (const SCaption& caption : kMenuCaptions)
                       m_Controls.menus.SetCaption(caption.menu, caption.nIndex,
                                                   GetText(caption.nTextId));
                   for (const SToolTip& tip : kToolTips)
                       m_Controls.toolbar.SetToolTip(tip.nButton, GetText(tip.nTextId));
               });
}

void frmOPC::SetFont()
{
    RunGuarded("frmOPC.SetFont",
               [&]
               {
                   // Every grid in kFontOrder and the tree take m_nFontSize.
                   for (const EGrid grid : kFontOrder)
                       m_Controls.grids[grid].SetFontSize(m_nFontSize);
                   m_Controls.tvwMain.SetFontSize(m_nFontSize);
               });
}

void frmOPC::mnuSize_Click(int nIndex)
{
    RunGuarded("frmOPC.mnuSize_Click",
               [&]
               {
                   // Only item 1 (size 8) and item 2 (size 12) change the size; any other index
                   // reapplies the current one.
                   if (nIndex == 1 || nIndex == 2)
                   {
                       m_nFontSize = nIndex == 1 ? 8 : 12;
                       m_Controls.menus.SetChecked(EMenu::mnuSize, 1, nIndex == 1);
                       m_Controls.menus.SetChecked(EMenu::mnuSize, 2, nIndex == 2);
                   }
                   SetFont();
               });
}

void frmOPC::mnuLanguage_Click(int nIndex)
{
    CProgramState& state = Main();
    RunGuarded("frmOPC.mnuLanguage_Click",
               [&]
               {
                   IMenus& menus = m_Controls.menus;
                   // The tag holds the language number, optionally followed by a comma and a help
                   // file: "7,help.pdf" sets language 7 and help.pdf in the program folder.
                   const std::string szTag = menus.Tag(EMenu::mnuLanguage, nIndex);
                   // An empty tag has no first field.
                   if (szTag.empty())
                       Raise(errSubscript);
                   const std::size_t nComma = szTag.find(',');
                   state.gnLanguage = CLng(Val(std::string_view(szTag).substr(0, nComma)));
                   m_Controls.view.SetLanguage(state.gnLanguage);
                   // A help file is taken only when the tag has exactly two fields; "7" or "7,a,b"
                   // fall back to OPC_D.PDF.
                   const bool bTwoFields = nComma != std::string::npos &&
                                           szTag.find(',', nComma + 1) == std::string::npos;
                   state.gszHelpFile =
                       ProgramFile(bTwoFields ? szTag.substr(nComma + 1) : "OPC_D.PDF");
                   // Unchecks every item, then checks only the clicked one.
                   const int nItems = menus.ItemCount(EMenu::mnuLanguage);
                   for (int nItem = 1; nItem <= nItems; ++nItem)
                       menus.SetChecked(EMenu::mnuLanguage, nItem, false);
                   menus.SetChecked(EMenu::mnuLanguage, nIndex, true);
                   // Reloads captions and grid headers, runs GUI_Init, then shows the selected
                   // node's grid again.
                   GetStaticTexts();
                   GUI_Init(m_Controls.grids, *this);
                   ShowNodeGrid(m_Controls.tvwMain.SelectedNode());
               });
}

bool frmOPC::CheckFileExists(const std::string& szPath) const
{
    return FileExists(szPath);
}

std::int32_t frmOPC::SaveWithMessages(bool bForce)
{
    const std::int32_t nResult = OPCProjectSaveToDisk(bForce);
    // Shows the same texts 213 and 214 that Form_Unload shows for results 1 and 2, and still
    // returns the code to the caller.
    if (nResult == 1)
        Notifier().ShowMessage(GetText(213));
    else if (nResult == 2)
        Notifier().ShowMessage(GetText(214));
    return nResult;
}

void frmOPC::ShowProjectTree()
{
    IProjectTree& tree = m_Controls.tvwMain;
    // Rebuilds the tree from the project; when it has any node, the first one is selected and
    // clicked, so the active indexes, the Edit menu and the grid follow it.
    Main().gOPC->ShowTVWStructure(tree);
    if (tree.NodeCount() < 1)
        return;
    const STreeNode root = tree.Node(1);
    tree.SelectNode(root.szKey);
    tvwMain_NodeClick(root);
}

void frmOPC::OPCProjectLoadFromDisk(const std::string& szFile)
{
    CProgramState& state = Main();
    // The wait cursor is cleared after the guard, even when the load fails.
    Notifier().SetWaitCursor(true);
    RunGuarded("frmOPC.OPCProjectLoadFromDisk",
               [&]
               {
                   if (szFile.empty())
                       return;
                   if (!CheckFileExists(szFile))
                   {
                       Notifier().ShowMessage(GetText(201) + " " + szFile);
                       return;
                   }
                   // Load warnings start fresh for each load.
                   state.NewLoadWarnings();
                   // Splits at the last "/": "/p/x/Tagserver.ini" gives the folder "/p/x/" with
                   // its slash and the file "Tagserver.ini"; a name without "/" gives an empty
                   // folder.
                   const std::size_t nSlash = szFile.rfind('/');
                   const std::size_t nName = nSlash == std::string::npos ? 0 : nSlash + 1;
                   state.gszProjectPath = szFile.substr(0, nName);
                   // The old project is replaced before Refresh, so if Refresh throws, gOPC holds
                   // the new, partly read project.
                   state.gOPC = std::make_shared<cOPC>();
                   state.gOPC->szFileName(std::string_view(szFile).substr(nName));
                   state.gOPC->Refresh();
                   // The tree is shown before the warnings question and before the recent list and
                   // title are updated.
                   ShowProjectTree();
                   if (state.gLoadWarnings().Count() > 0 && Notifier().AskYesNo(GetText(202)))
                       state.gLoadWarnings().Show(m_Controls.grids[EGrid::vsgWarnings],
                                                  m_Controls.lblWarnings);
                   SetNewMRU(state.gOPC->szFullName());
                   ShowProjectTitle();
               });
    Quietly([] { Notifier().SetWaitCursor(false); });
}

void frmOPC::mnuFile_Click(int nIndex)
{
    CProgramState& state = Main();
    // Results 1 and 2 keep the project open; so do a save step that failed
    // and save warnings that the user asked to see.
    const auto saved = [this]
    {
        const std::int32_t nResult = SaveWithMessages(false);
        // True means go on: the project was written with no warnings shown, or nothing needed
        // writing. Results 1 and 2, kSaveFailed, or shown warnings give false.
        return (nResult == 0 && !m_bSaveWarningsShown) || nResult == 3;
    };
    RunGuarded("frmOPC.mnuFile_Click",
               [&]
               {
                   switch (nIndex)
                   {
                   // New: once saved() allows it, a fresh project gets the root file name but no
                   // folder.
                   case 1:
                       if (!saved())
                           return;
                       state.gOPC = std::make_shared<cOPC>();
                       state.gOPC->szFileName(kRootFileName);
                       // A new project has no folder: its first Save asks for Save as
                       // instead of writing over the previous project's root file.
                       state.gszProjectPath.clear();
                       ShowProjectTree();
                       m_Controls.view.SetTitle(GetText(1));
                       break;
                   case 2:
                   {
                       if (!saved())
                           return;
                       // The dialog starts in OpenDialogFolder and offers the root file name; if
                       // it gives no file, nothing loads.
                       const std::optional<std::string> file = m_Controls.view.ChooseOpenFile(
                           OpenDialogFolder(), kRootFileName, "(" + GetText(13) + ")");
                       if (file)
                           OPCProjectLoadFromDisk(*file);
                       break;
                   }
                   case 3:
                       // Forced, so the project is written even when it is not dirty; the save
                       // question is still asked.
                       SaveWithMessages(true);
                       break;
                   case 4:
                   {
                       if (!state.gOPC)
                           return;
                       // Save as: the chosen folder gets a trailing "/" so it matches the form of
                       // gszProjectPath, then the project is written there.
                       std::string szFolder = BrowseForFolder(m_Controls.view);
                       if (szFolder.empty())
                           return;
                       if (szFolder.back() != '/')
                           szFolder += '/';
                       if (!FolderExists(szFolder))
                           return;
                       // Compared before the assignment, so the title is redrawn only when the
                       // folder changed.
                       const bool bMoved = szFolder != state.gszProjectPath;
                       state.gszProjectPath = szFolder;
                       SaveWithMessages(true);
                       if (bMoved)
                           ShowProjectTitle();
                       break;
                   }
                   // Items 11 to 14 open recent entries 0 to 3.
                   case 11:
                   case 12:
                   case 13:
                   case 14:
                   {
                       if (!saved())
                           return;
                       // The path as stored: a caption would show "&" as an access key.
                       OPCProjectLoadFromDisk(m_szMRU[static_cast<std::size_t>(nIndex - 11)]);
                       break;
                   }
                   case 21:
                   {
                       // Exit takes the same path as closing the window; the cancel flag it sets
                       // is dropped here.
                       bool bCancel = false;
                       Form_Unload(bCancel);
                       break;
                   }
                   default:
                       break;
                   }
               });
}

void frmOPC::mnuMain_Click(int nIndex)
{
    RunGuarded("frmOPC.mnuMain_Click",
               [&]
               {
                   const bool bProject = Main().gOPC != nullptr;
                   // When a top menu opens, its items that need a project follow whether one is
                   // loaded: File items 3 and 4, and Extras items 1 and 2.
                   if (nIndex == 1)
                   {
                       m_Controls.menus.SetEnabled(EMenu::mnuFile, 3, bProject);
                       m_Controls.menus.SetEnabled(EMenu::mnuFile, 4, bProject);
                   }
                   else if (nIndex == 3)
                   {
                       m_Controls.menus.SetEnabled(EMenu::mnuExtras, 1, bProject);
                       m_Controls.menus.SetEnabled(EMenu::mnuExtras, 2, bProject);
                   }
               });
}

std::int32_t frmOPC::GetNWIndexFromKey(std::string_view szKey)
{
    std::int32_t nPosition = 0;
    RunGuarded("frmOPC.GetNWIndexFromKey",
               [&]
               {
                   // "#1#3#7" splits into "", "1", "3" and "7"; piece 2 ("3") is the network id,
                   // which gives that network's position. Keys with fewer pieces, such as the
                   // root's, give 0.
                   const std::vector<std::string_view> pieces = KeyPieces(szKey);
                   if (pieces.size() < 3)
                       return;
                   nPosition = PositionOfId(LoadedProject().Networks(), pieces[2]);
               });
    return nPosition;
}

std::int32_t frmOPC::GetDVCIndexFromKey(std::string_view szKey)
{
    std::int32_t nPosition = 0;
    RunGuarded("frmOPC.GetDVCIndexFromKey",
               [&]
               {
                   // Piece 3 is the device id, looked up in the network that gnActNetwork names,
                   // so gnActNetwork must already be set from the same key.
                   const std::vector<std::string_view> pieces = KeyPieces(szKey);
                   if (pieces.size() < 4)
                       return;
                   const auto pNetwork = LoadedProject().Networks().Network(Main().gnActNetwork);
                   if (pNetwork)
                       nPosition = PositionOfId(pNetwork->Devices(), pieces[3]);
               });
    return nPosition;
}

void frmOPC::tvwMain_NodeClick(const STreeNode& node)
{
    CProgramState& state = Main();
    RunGuarded("frmOPC.tvwMain_NodeClick",
               [&]
               {
                   // The network comes first, because GetDVCIndexFromKey reads gnActNetwork.
                   state.gnActNetwork = GetNWIndexFromKey(node.szKey);
                   state.gnActDevice = GetDVCIndexFromKey(node.szKey);
                   if (state.gOPC)
                   {
                       const int nKind = node.nTag;
                       // For example, a network kind enables add network, delete network and
                       // rename; a device kind enables delete device and rename.
                       SEditState edit{{false, false, false, false, false}, false};
                       if (nKind == 0)
                           edit.bEnabled[0] = true;
                       else if (IsNetworkKind(nKind))
                           edit.bEnabled[1] = edit.bEnabled[2] = edit.bEnabled[4] = true;
                       else if (IsDeviceKind(nKind))
                       {
                           edit.bEnabled[3] = edit.bEnabled[4] = true;
                           // The test item shows only for a device, and only in test mode.
                           edit.bTestVisible = state.gbTest;
                       }
                       for (int nItem = 1; nItem <= 5; ++nItem)
                           m_Controls.menus.SetEnabled(EMenu::mnuEdit, nItem,
                                                       edit.bEnabled[nItem - 1]);
                       m_Controls.menus.SetVisible(EMenu::mnuEdit, 6, edit.bTestVisible);
                       if (IsNetworkKind(nKind) || IsDeviceKind(nKind))
                       {
                           // Button 6 is tagged 1 for a network or 2 for a device and then
                           // enabled; for the root it is disabled.
                           m_Controls.toolbar.SetTag(6, IsNetworkKind(nKind) ? 1 : 2);
                           m_Controls.toolbar.SetEnabled(6, true);
                       }
                       else
                           m_Controls.toolbar.SetEnabled(6, false);
                       // Only a right click, button 2 as MouseDown recorded it, opens popup menu 2
                       // at the recorded point.
                       if (nKind >= 0 && nKind <= 10 && m_nTreeMouseButton == 2)
                       {
                           // Before the menu opens: a delete chosen in it
                           // clicks the new root, which must not pop the menu
                           // up again.
                           m_nTreeMouseButton = 1;
                           m_Controls.view.PopupMenu(2, m_nTreeMouseX, m_nTreeMouseY);
                       }
                   }
                   // The grid is shown even without a project; ShowNodeGrid then returns at once.
                   ShowNodeGrid(node);
               });
}

void frmOPC::tvwMain_MouseDown(int nButton, int /*nShift*/, int nX, int nY)
{
    RunGuarded("frmOPC.tvwMain_MouseDown",
               [&]
               {
                   // Records the button and the point that NodeClick reads to open the popup.
                   m_nTreeMouseButton = nButton;
                   m_nTreeMouseX = nX;
                   m_nTreeMouseY = nY;
                   IProjectTree& tree = m_Controls.tvwMain;
                   if (tree.NodeCount() < 1)
                       return;
                   if (const std::optional<STreeNode> selected = tree.SelectedNode())
                       tree.SelectNode(tree.Node(selected->nIndex).szKey);
               });
}

void frmOPC::tvwMain_KeyDown(int& nKeyCode, int /*nShift*/)
{
    RunGuarded("frmOPC.tvwMain_KeyDown",
               [&]
               {
                   const std::optional<STreeNode> selected = m_Controls.tvwMain.SelectedNode();
                   if (!selected)
                       return;
                   const int nKind = selected->nTag;
                   // Delete removes the selected network or device through the same Edit items as
                   // the menu, and F2 starts a rename; the root and other kinds ignore both keys.
                   if (nKeyCode == kKeyDelete && IsNetworkKind(nKind))
                       mnuEdit_Click(2);
                   else if (nKeyCode == kKeyDelete && IsDeviceKind(nKind))
                       mnuEdit_Click(4);
                   else if (nKeyCode == kKeyF2 && (IsNetworkKind(nKind) || IsDeviceKind(nKind)))
                       mnuEdit_Click(5);
               });
}

void frmOPC::tvwMain_AfterLabelEdit(bool& bCancel, std::string_view szNewText)
{
    const bool bDone = RunGuarded(
        "frmOPC.tvwMain_AfterLabelEdit",
        [&]
        {
            const std::optional<STreeNode> selected = m_Controls.tvwMain.SelectedNode();
            // Only networks and devices can be renamed; for other nodes bCancel stays unchanged.
            if (!selected || !(IsNetworkKind(selected->nTag) || IsDeviceKind(selected->nTag)))
                return;
            const std::string szName(szNewText);
            const auto refuse = [&](std::int32_t nTextId, const std::string& szWhat)
            {
                Refuse(nTextId, szWhat);
                bCancel = true;
            };
            // The parser's verdict maps to a refusal text, and 0 means the name passes.
            if (const std::int32_t nTextId =
                    NodeNameTextId(ParserLibrary().IsValidNodeName(szName)))
                return refuse(nTextId, szName);
            // The name becomes a file name, where "\" separates folders, and a
            // section of the network file, whose values end at ";".
            if (szName.find_first_of("\\;") != std::string::npos)
                return refuse(224, szName);
            cOPC& project = LoadedProject();
            if (IsNetworkKind(selected->nTag))
            {
                if (!project.CheckNetworkNameUnique(szName))
                    return refuse(210, szName);
                // A network's file is the new name plus ".ini", and a device's tag file the name
                // plus ".csv": "Line2" gives "Line2.ini".
                const std::string szFile = szName + ".ini";
                if (!FileNameFree(project, szFile))
                {
                    bCancel = true;
                    return;
                }
                cNetwork& network = ActNetwork();
                // The file name is set only after the name setter succeeds; if either returns
                // false, the node keeps its old text.
                if (!network.szNetworkName(szName) || !network.szFileName(szFile))
                    bCancel = true;
            }
            else
            {
                if (!project.CheckDeviceNameUnique(szName))
                    return refuse(211, szName);
                const std::string szFile = szName + ".csv";
                if (!FileNameFree(project, szFile))
                {
                    bCancel = true;
                    return;
                }
                cDevice& device = ActDevice();
                if (!device.szDeviceName(szName) || !device.szTagFileName(szFile))
                    bCancel = true;
            }
            // The grid is shown again, so it reflects the new name and file.
            ShowNodeGrid(selected);
        });
    // A rename that failed half-way keeps the node's old text.
    if (!bDone)
        bCancel = true;
}

void frmOPC::mnuEdit_Click(int nIndex)
{
    RunGuarded("frmOPC.mnuEdit_Click",
               [&]
               {
                   // Items 1 to 5 follow SEditState's order; item 6 opens the test form.
                   switch (nIndex)
                   {
                   case 1:
                       AddNetwork();
                       break;
                   case 2:
                       DeleteNetwork();
                       break;
                   case 3:
                       AddDevice();
                       break;
                   case 4:
                       DeleteDevice();
                       break;
                   case 5:
                       m_Controls.tvwMain.StartLabelEdit();
                       break;
                   case 6:
                       m_Controls.view.ShowTestForm();
                       break;
                   default:
                       break;
                   }
               });
}

void frmOPC::AddNetwork()
{
    // Create form 0 returns the new network's name and type, or a cancel.
    const SCreateResult created = m_Controls.view.ShowCreateForm(0);
    if (created.bCancel)
        return;
    cOPC& project = LoadedProject();
    const std::string& szName = created.szName;
    // The name is checked for uniqueness before the file name; each refusal shows its text and
    // adds nothing.
    if (!project.CheckNetworkNameUnique(szName))
    {
        Refuse(210, szName);
        return;
    }
    // A network named like the root file would be saved over it.
    const std::string szFile = szName + ".ini";
    if (!FileNameFree(project, szFile))
        return;
    // Name, file and type are set before AddItem; the MPI COM port is drawn only after the network
    // has joined, and only for type 0.
    auto pNetwork = std::make_shared<cNetwork>();
    pNetwork->szNetworkName(szName);
    pNetwork->szFileName(szFile);
    pNetwork->nNetworkType(created.nType);
    if (!project.Networks().AddItem(pNetwork))
        return;
    if (created.nType == 0)
        pNetwork->nMPI_COMPort(project.GetNewMPICOMPort());
    // Added under the root key "#1" with key "#1#<id>" and kind 1 plus the type, so type 0 becomes
    // kind 1 and GetNWIndexFromKey finds the id again.
    m_Controls.tvwMain.AddNode("#1", "#1#" + std::to_string(pNetwork->nID()), szName, "NET",
                               1 + created.nType, true);
}

void frmOPC::DeleteNetwork()
{
    cOPC& project = LoadedProject();
    const std::string szName = ActNetwork().szNetworkName();
    // ConfirmDelete asks with text 22 and the network's name.
    if (!ConfirmDelete(GetText(22) + " (" + szName + ")"))
        return;
    // Removes by gnActNetwork, the 1-based position, marks the data dirty, and rebuilds the tree,
    // which selects and clicks the first node.
    project.Networks().Remove(Main().gnActNetwork);
    project.bDataDirty(true);
    ShowProjectTree();
}

void frmOPC::AddDevice()
{
    const SCreateResult created = m_Controls.view.ShowCreateForm(1);
    if (created.bCancel)
        return;
    cOPC& project = LoadedProject();
    const std::string& szName = created.szName;
    // Both checks run before the return; the network check compares names without regard to case.
    bool bUnique = project.CheckDeviceNameUnique(szName);
    if (!bUnique)
        Refuse(211, szName);
    cNetwork& network = ActNetwork();
    const std::string szUpper = UCase(szName);
    for (const auto& pDevice : network.Devices())
        if (UCase(pDevice->szDeviceName()) == szUpper)
        {
            Refuse(211, szName);
            bUnique = false;
        }
    if (!bUnique)
        return;
    // A tag file that a loaded project keeps under another name stays its own.
    const std::string szTagFile = szName + ".csv";
    if (!FileNameFree(project, szTagFile))
        return;
    // The selected node becomes the parent; if none is selected, errObjectNotSet is raised.
    const std::optional<STreeNode> parent = m_Controls.tvwMain.SelectedNode();
    if (!parent)
        Raise(errObjectNotSet);
    auto pDevice = std::make_shared<cDevice>();
    // The device carries the network's file name and the network's type as its own; a type 0
    // device also draws a new MPI slave number.
    pDevice->szFileName(network.szFileName());
    pDevice->szDeviceName(szName);
    pDevice->szTagFileName(szTagFile);
    pDevice->nDeviceType(network.nNetworkType());
    if (network.nNetworkType() == 0)
        pDevice->nMPI_SlaveNo(network.GetNewMPISlaveNo());
    if (!network.Devices().AddItem(pDevice))
        return;
    // The key is the parent key plus "#<id>" and the kind is 6 plus the device type, matching
    // GetDVCIndexFromKey and ShowNodeGrid.
    m_Controls.tvwMain.AddNode(parent->szKey, parent->szKey + "#" + std::to_string(pDevice->nID()),
                               szName, "DEVICE", 6 + pDevice->nDeviceType(), true);
}

void frmOPC::DeleteDevice()
{
    const std::string szName = ActDevice().szDeviceName();
    if (!ConfirmDelete(GetText(23) + " (" + szName + ")"))
        return;
    cNetwork& network = ActNetwork();
    // Removes by gnActDevice; the network, not the project, is marked dirty.
    network.Devices().Remove(Main().gnActDevice);
    network.bDataDirty(true);
    ShowProjectTree();
}

void frmOPC::SetDeleteButtonTag(int nTag)
{
    // The same button that NodeClick tags 1 or 2.
    m_Controls.toolbar.SetTag(6, nTag);
}

void frmOPC::SetDeleteButtonEnabled(bool bEnabled)
{
    m_Controls.toolbar.SetEnabled(6, bEnabled);
}

void frmOPC::PopupTagMenu(int nX, int nY)
{
    // Opens popup menu 5 at the given point.
    m_Controls.view.PopupMenu(5, nX, nY);
}

void frmOPC::PostTabKey()
{
    m_Controls.view.PostTabKey();
}

void frmOPC::SetTreeStyle(int nIndentTwips)
{
    m_Controls.view.SetTreeStyle(nIndentTwips);
}

void frmOPC::SetEditItemEnabled(int nIndex, bool bEnabled)
{
    // Takes Edit items by the same index mnuEdit_Click dispatches on.
    m_Controls.menus.SetEnabled(EMenu::mnuEdit, nIndex, bEnabled);
}

void frmOPC::SetEditItemVisible(int nIndex, bool bVisible)
{
    m_Controls.menus.SetVisible(EMenu::mnuEdit, nIndex, bVisible);
}

void frmOPC::SetToolbarButtonEnabled(int nIndex, bool bEnabled)
{
    // Takes toolbar buttons by the numbers used above, such as 6 and 8.
    m_Controls.toolbar.SetEnabled(nIndex, bEnabled);
}
} // namespace editor
