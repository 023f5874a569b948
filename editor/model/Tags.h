#pragma once
// The tags of one device and its tag file: one tag a line, "name;address;
// access;HYL=..;HYU=..;LB=..;UB=..;TST=..;CMT=..", Windows-1252 on disk. The
// list keeps file order and is keyed on each tag's current name, letter case
// counting. A line the reader refuses (a bad or duplicate name) is no tag; it
// is written back as it was read, near where it stood.

#include "editor/model/Interfaces.h"
#include "editor/model/Tag.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace editor
{
// One line of a tag file taken apart: TABs read as blanks, fields split at
// ";" and trimmed, address and access right upper-cased, the named fields
// recognised by their exact upper-case names (the later one wins).
struct STagLine
{
    std::string szLine; // the line as the warnings quote it
    std::size_t nFields = 0;
    // A field from the fourth on that the tag cannot hold: one that is none
    // of the named fields (a comment holding ";" goes on in one) or names
    // one again.
    bool bCut = false;
    std::string szName;
    std::string szAddress;
    std::string szAccess;
    std::string szHystLB, szHystUB, szLB, szUB, szTest, szComment;
};
// nullopt for a line that holds only blanks.
std::optional<STagLine> SplitTagLine(std::string_view szLine);

// The lookup key of a name: each character followed by "+" (A-Z), "-" (a-z)
// or "*", so that a lookup without regard to case still tells Ab from AB.
std::string TagKey(std::string_view szName);

class cTags
{
public:
    using List = std::vector<std::shared_ptr<cTag>>;

    const std::string& szFileName() const { return m_szFileName; }
    // Any non-empty name.
    bool szFileName(std::string_view szValue);
    // The tag of that name; reports error 5 and answers none when there is none.
    std::shared_ptr<cTag> Tag(std::string_view szName) const;
    std::int32_t Count() const { return static_cast<std::int32_t>(m_List.size()); }
    // True when every tag has the good quality 192 (also for no tags).
    bool QualityOK() const;
    // Removes the first tag of exactly that name.
    void Remove(std::string_view szName);
    List::const_iterator begin() const { return m_List.begin(); }
    List::const_iterator end() const { return m_List.end(); }
    // Appends the tag; false when a tag of the same name is there (also a
    // second one without a name).
    bool AddItem(std::shared_ptr<cTag> pTag);
    // Reads the tag file into the list; problems become load warnings (type 3).
    // Always false, as the device ignores it.
    bool Refresh(std::int32_t nDeviceType, std::int32_t nPlcType);
    // Reads the text of a tag file (LF or CR LF line ends, Windows-1252).
    void ReadText(std::string_view bytes, std::int32_t nDeviceType, std::int32_t nPlcType);
    // Writes the tag file; false when it could not be written.
    bool Update(bool bFlag);
    // Fills the tag grid: header row, column widths of the device type, a row
    // per tag, the empty row for a new tag, cell (0, 0) selected.
    void Show(IGrid& grid, std::int32_t nDeviceType) const;
    // True when no tag has the name (compared exactly while the project is
    // case-sensitive, else trimmed and without regard to case).
    bool CheckUniqueTag(std::string_view szName) const;
    // True when a tag is marked changed.
    bool bDataDirty() const;

private:
    class CReading;
    void Warn(std::int32_t nText, const std::string& szLine) const;

    std::string m_szFileName;
    List m_List;
    // Each refused line as read (without its line end) with the number of
    // tags before it.
    std::vector<std::pair<std::size_t, std::string>> m_RefusedLines;
};
} // namespace editor
