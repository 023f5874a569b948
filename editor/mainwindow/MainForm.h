#pragma once
// The editor's main window as its procedures see it, without Qt: start-up,
// settings, language, static texts, font size and close, over the window's
// interfaces. The Qt window (CMainWindow) builds the controls and routes its
// events here.

#include "editor/grids/GridLayout.h"
#include "editor/grids/GridSwitcher.h"
#include "editor/grids/TagList.h"
#include "editor/mainwindow/MainWindowInterfaces.h"
#include "editor/model/Interfaces.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace editor
{
namespace forms
{
class COnlineForm;
}
class IToolWindows;
class IProgramLauncher;

// The binding of the two libraries at start: each answers whether it could
// be called.
class IEditorLibraries
{
public:
    virtual ~IEditorLibraries() = default;
    // The folder the libraries are looked for in, named in the message.
    virtual std::filesystem::path Folder() const = 0;
    // The text library's ResInit.
    virtual bool BindTexts() = 0;
    // The parser library's ParserIsValidSource("MB10", 0, 1).
    virtual bool CallParser() = 0;
};

// The controls of the main window that the procedures work on.
struct SMainControls
{
    CMainGrids grids;
    IProjectTree& tvwMain;
    ILabel& lblTags;
    ILabel& lblWarnings;
    IControlVisibility& visibility;
    IMenus& menus;
    IToolbar& toolbar;
    IMainView& view;
};

// The application name of the editor's settings.
inline constexpr const char* kSettingsApp = "ROZIZUDOVARE";

// The tree's top edge as designed, where the grids begin too.
inline constexpr double kTreeTop = 510;
// The tree splitter without a stored position: wide enough for the labels
// of the tree at 12 points in our fonts.
inline constexpr const char* kDefaultSplitHorz = "3000";

// What the save step answers beyond its four results: an unexpected error
// ended it, and every caller stops.
inline constexpr std::int32_t kSaveFailed = 4;

class frmOPC final : private IGuiInitHost, private ITagListHost
{
public:
    // szProgramFolder holds the language list Tagforge.INI and the help
    // files (TAGFORGE_ROOT moves it).
    frmOPC(SMainControls controls, IEditorLibraries& libraries, ISettingsStore& settings,
           IProgramExit& exit, std::filesystem::path programFolder);

    // Start-up with the command line's words; false when a library failed
    // and the program ended.
    bool Form_Load(const std::vector<std::string>& args);
    // Close: settings written, the save step's result decides; bCancel keeps
    // the window open.
    void Form_Unload(bool& bCancel);

    void GetStaticTexts();
    void SetFont() override;
    void mnuSize_Click(int nIndex);
    void mnuLanguage_Click(int nIndex);
    // New 1, Open 2, Save 3, Save as 4, the recent entries 11 to 14, End 21.
    void mnuFile_Click(int nIndex);
    // The tag list's "Check online value": the tag of the list's current row
    // in the online view, shown modally; nothing for a row without a tag.
    void mnuTest_Click(int nIndex, forms::COnlineForm& frmOnline);
    // Add network 1, Delete network 2, Add PLC 3, Delete PLC 4, Rename 5;
    // item 6, the device test, comes with its form.
    void mnuEdit_Click(int nIndex);
    // A menu title about to open: File and Extras follow whether a project
    // is loaded.
    void mnuMain_Click(int nIndex);
    // The tools, help and log commands and the toolbar (ToolCommands.cpp).
    void SetTools(IToolWindows& windows, IProgramLauncher& launcher);
    void mnuExtras_Click(int nIndex);
    void mnuLog_Click(int nIndex);
    void mnuHelp_Click(int nIndex);
    void Toolbar1_ButtonClick(int nButton);

    // The save step: 0 written, 1 no file name, 2 no folder, 3 nothing to do,
    // kSaveFailed after an unexpected error. Its save warnings shown at the
    // user's wish keep the project open as results 1 and 2 do: New, Open, a
    // recent entry and the close stop.
    std::int32_t OPCProjectSaveToDisk(bool bForce);
    // Opens the project of the root file: tree, root selected, caption, recent list.
    void OPCProjectLoadFromDisk(const std::string& szFile);
    // The recent list: a path not yet in it goes to the top; the File menu
    // follows. Nothing for a path without a folder (a project not yet saved
    // as).
    void SetNewMRU(const std::string& szPath);
    void ShowMRU();
    // Shows the grid of the node's kind, filled from gnActNetwork and
    // gnActDevice; failures leave the grids as they are.
    void ShowNodeGrid(const std::optional<STreeNode>& node);

    // The project tree's events.
    void tvwMain_NodeClick(const STreeNode& node);
    void tvwMain_MouseDown(int nButton, int nShift, int nX, int nY);
    void tvwMain_KeyDown(int& nKeyCode, int nShift);
    void tvwMain_AfterLabelEdit(bool& bCancel, std::string_view szNewText);
    // 1-based positions named by a node key ("#1#<network>#<device>"); 0 for none.
    std::int32_t GetNWIndexFromKey(std::string_view szKey);
    // Within the network at gnActNetwork.
    std::int32_t GetDVCIndexFromKey(std::string_view szKey);

    int nFontSize() const { return m_nFontSize; }
    const std::string& szMRU(int nIndex) const { return m_szMRU.at(nIndex - 1); }
    CGridSwitcher& GridSwitcher() { return m_Switcher; }
    CTagList& TagList() { return m_TagList; }

private:
    void GetSettings();
    void SaveSettings();
    void LoadLanguageMenu();
    void EndWithMissingLibrary(const char* pszFile);
    std::string ReadSetting(const char* pszSection, const char* pszKey,
                            const char* pszDefault) const;
    void WriteSetting(const char* pszSection, const char* pszKey, const std::string& szValue);
    std::string ProgramFile(const std::string& szName) const;
    // Where the open dialog starts.
    std::string OpenDialogFolder() const;
    // Where the tag splitter stands without a stored position: under the
    // tallest device grid, all of its rows shown at the font size.
    double DefaultSplitVert(int nFontSize) const;
    bool CheckFileExists(const std::string& szPath) const;
    // The save step with the messages of results 1 and 2.
    std::int32_t SaveWithMessages(bool bForce);
    // The tree of the project, its root selected and clicked.
    void ShowProjectTree();
    // The caption naming the project's root file with its folder.
    void ShowProjectTitle();
    void AddNetwork();
    void DeleteNetwork();
    void AddDevice();
    void DeleteDevice();
    // Error 91 while SetTools has not been called.
    IToolWindows& Tools() const;
    IProgramLauncher& Launcher() const;

    // What GUI_Init asks of the window.
    void SetTreeStyle(int nIndentTwips) override;
    void SetEditItemEnabled(int nIndex, bool bEnabled) override;
    void SetEditItemVisible(int nIndex, bool bVisible) override;
    void SetToolbarButtonEnabled(int nIndex, bool bEnabled) override;

    // What the tag list asks of the window.
    void SetDeleteButtonTag(int nTag) override;
    void SetDeleteButtonEnabled(bool bEnabled) override;
    void PopupTagMenu(int nX, int nY) override;
    void PostTabKey() override;

    SMainControls m_Controls;
    IEditorLibraries& m_Libraries;
    ISettingsStore& m_Settings;
    IProgramExit& m_Exit;
    std::filesystem::path m_ProgramFolder;
    CGridSwitcher m_Switcher;
    SWindowRect m_Rect{500, 500, 12000, 10000};
    std::int32_t m_nFontSize = 8;
    std::vector<std::string> m_szMRU = std::vector<std::string>(4);
    CTagList m_TagList;
    // The button of the last press in the tree (1 left, 2 right) and where
    // it was, in twips: the Edit menu pops up there.
    int m_nTreeMouseButton = 0;
    int m_nTreeMouseX = 0;
    int m_nTreeMouseY = 0;
    IToolWindows* m_pTools = nullptr;
    IProgramLauncher* m_pLauncher = nullptr;
    // The last save step showed its warnings because the user asked to see them.
    bool m_bSaveWarningsShown = false;
};
} // namespace editor
