#pragma once
// What the main window's procedures ask of the window itself: its menus and
// toolbar, its frame, the settings store and the end of the program. The Qt
// window implements them; the tests use recording fakes.

#include "editor/model/Interfaces.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace editor
{
// The menu arrays of the main window. Items count from 1 as the handlers
// number them; mnuMain holds the titles (5: the tag list's popup, never in
// the menu bar).
enum class EMenu
{
    mnuMain,
    mnuFile,
    mnuEdit,
    mnuExtras,
    mnuSize,
    mnuLanguage,
    mnuLog,
    mnuHelp,
    mnuTest,
};

class IMenus
{
public:
    virtual ~IMenus() = default;
    // Items of the menu; the language menu grows with AddItem.
    virtual int ItemCount(EMenu menu) const = 0;
    // A new item at the end, hidden, without caption or tag.
    virtual void AddItem(EMenu menu) = 0;
    // An item that does not exist raises error 9, as a control array does.
    virtual std::string Caption(EMenu menu, int nIndex) const = 0;
    virtual void SetCaption(EMenu menu, int nIndex, std::string_view szCaption) = 0;
    virtual std::string Tag(EMenu menu, int nIndex) const = 0;
    virtual void SetTag(EMenu menu, int nIndex, std::string_view szTag) = 0;
    virtual void SetEnabled(EMenu menu, int nIndex, bool bEnabled) = 0;
    virtual void SetVisible(EMenu menu, int nIndex, bool bVisible) = 0;
    virtual bool Checked(EMenu menu, int nIndex) const = 0;
    virtual void SetChecked(EMenu menu, int nIndex, bool bChecked) = 0;
};

// The toolbar's buttons by their 1-based slot.
class IToolbar
{
public:
    virtual ~IToolbar() = default;
    virtual bool Enabled(int nButton) const = 0;
    virtual void SetEnabled(int nButton, bool bEnabled) = 0;
    virtual int Tag(int nButton) const = 0;
    virtual void SetTag(int nButton, int nTag) = 0;
    virtual void SetToolTip(int nButton, std::string_view szToolTip) = 0;
};

// The window's rectangle in twips: the outer size is the client area plus
// the frame (kFrameWidth, kFrameHeight in WindowLayout.h).
struct SWindowRect
{
    int nLeft = 0;
    int nTop = 0;
    int nWidth = 0;
    int nHeight = 0;
    bool operator==(const SWindowRect&) const = default;
};

// What frmCreate answers when it has closed.
struct SCreateResult
{
    bool bCancel = true;
    std::string szName;
    std::int32_t nType = 0;
};

// The window itself; its folder dialog serves "Save project as".
class IMainView : public IFolderDialog
{
public:
    virtual void SetTitle(std::string_view szTitle) = 0;
    // The language of the interface (a Windows language id) for what the
    // window system itself shows: buttons of message boxes, file dialogs.
    virtual void SetLanguage(std::int32_t nLanguage) = 0;
    // Delivers the window system's pending messages once.
    virtual void ProcessEvents() = 0;
    virtual SWindowRect Rect() const = 0;
    virtual void Move(const SWindowRect& rect) = 0;
    // Neither minimized nor maximized.
    virtual bool IsNormalState() const = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void SetTreeVisible(bool bVisible) = 0;
    // The tree: lines, buttons, pictures and text, the indentation in twips,
    // labels edited only when the program starts it.
    virtual void SetTreeStyle(int nIndentTwips) = 0;
    // The splitter bars' positions in twips: the tree splitter's left edge,
    // the tag splitter's top edge.
    virtual double SplitHorz() const = 0;
    virtual void SetSplitHorz(double dLeft) = 0;
    virtual double SplitVert() const = 0;
    virtual void SetSplitVert(double dTop) = 0;
    // The height in twips of a property grid of nRows rows at the font
    // size, its frame included.
    virtual double GridRowsHeight(int nRows, int nFontSize) const = 0;
    // The open dialog in the folder with the file name preset and one filter,
    // described by szFilterText, that lists only files of that name in any
    // letter case; the chosen file's path, nullopt on Cancel.
    virtual std::optional<std::string> ChooseOpenFile(std::string_view szFolder,
                                                      std::string_view szFileName,
                                                      std::string_view szFilterText) = 0;
    // frmCreate in the mode (0 network, 1 PLC), modal.
    virtual SCreateResult ShowCreateForm(std::int32_t nMode) = 0;
    // frmTest for the selected device, modal without an owner; unloaded
    // when it closes.
    virtual void ShowTestForm() = 0;
    // The menu under a title as a context menu at a point in twips: 2 (Edit)
    // in the tree, 5 (the tag popup) in the tag list. Returns when it has
    // closed, after the chosen command ran.
    virtual void PopupMenu(int nTitle, int nX, int nY) = 0;
    // Queues a Tab keystroke to the tag list, handled after the running handler.
    virtual void PostTabKey() = 0;
};

// The per-user settings store, by application, section and key, text only.
class ISettingsStore
{
public:
    virtual ~ISettingsStore() = default;
    virtual std::string GetSetting(std::string_view szApp, std::string_view szSection,
                                   std::string_view szKey, std::string_view szDefault) const = 0;
    virtual void SaveSetting(std::string_view szApp, std::string_view szSection,
                             std::string_view szKey, std::string_view szValue) = 0;
};

// The end of the program: no handler of any window runs after it.
class IProgramExit
{
public:
    virtual ~IProgramExit() = default;
    virtual void End() = 0;
};
} // namespace editor
