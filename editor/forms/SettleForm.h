#pragma once
// The rules of frmSettle, the form that cleans up the project folder: every
// file of the folder listed, marked as used by the loaded project or not, the
// unused ones checked, and the checked ones deleted after the question. It
// reads the project and never changes it; the window (Qt) is thin over this
// class.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace editor
{
struct SSettleCaptions
{
    std::string szTitle;
    std::string szClose;
    std::string szDelete;
    std::string szUsed;   // legend beside the check mark
    std::string szUnused; // legend beside the cross
};

// One file of the folder. The path is the one the folder listed, so the
// file deleted is exactly the one shown, whatever the letter case.
struct SSettleEntry
{
    std::string szName;
    std::string szPath;
    bool bUsed = false;
    bool bChecked = false;
    bool operator==(const SSettleEntry&) const = default;
};

// The list's one column is as wide as the list less this.
inline constexpr int kSettleColumnMarginTwips = 360;

class CSettleForm
{
public:
    // The captions; a run-time error is reported under "frmSettle.GUI_Init".
    std::optional<SSettleCaptions> GUI_Init() const;
    // ShowFiles, then MarkFiles.
    void Form_Load();
    // The folder's files (gszProjectPath) in the order listed, all unchecked;
    // none unless the folder is the project's own (bOwnsProjectFolder). A
    // run-time error is reported under "frmSettle.ShowFiles".
    void ShowFiles();
    // A file is used when its name equals, without regard to case, the
    // project's file name, a network's file name or a device's tag file
    // name, or when it is the file that the project reads for one of them
    // (ProjectFilePath); the unused ones are checked, unless a network file
    // could not be read when the project was loaded.
    void MarkFiles();

    // Text 272, a blank and the project folder.
    const std::string& ColumnHeader() const { return m_szHeader; }
    const std::vector<SSettleEntry>& Entries() const { return m_Entries; }
    // The user ticked or cleared an entry's box.
    void ListView1_ItemCheck(std::size_t nIndex, bool bChecked);
    // cmdAction(1), Delete Files, is enabled exactly while an entry is checked.
    bool DeleteEnabled() const;

    // 1 deletes the checked files after the delete question (text 271) and
    // lists the folder anew; true when the list was rebuilt. A read-only file
    // or one the user may not write stays, without a message. 0 (close) does
    // nothing here.
    bool cmdAction_Click(int nIndex);

private:
    void DeleteCheckedFiles() const;

    std::string m_szHeader;
    std::vector<SSettleEntry> m_Entries;
};
} // namespace editor
