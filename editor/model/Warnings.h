#pragma once
// The warnings of reading and writing a project: what kind of object, which
// file, and the text, made in the interface language of the moment. They live
// in memory only and are shown in the main window's warnings grid.

#include "editor/model/Interfaces.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace editor
{
// Kinds of the object a warning concerns.
enum EWarningType : std::int32_t
{
    wtProject = 0,
    wtNetwork = 1,
    wtDevice = 2,
    wtTag = 3,
};

// Properties read as the getter name() and are set with name(value).
class cWarning
{
public:
    std::int32_t nType() const { return m_nType; }
    void nType(std::int32_t nValue) { m_nType = nValue; }
    // "OPC", "Network", "Device", "Tag"; empty for any other type. Not translated.
    std::string szType() const;
    const std::string& szFileName() const { return m_szFileName; }
    void szFileName(std::string szValue) { m_szFileName = std::move(szValue); }
    const std::string& szText() const { return m_szText; }
    void szText(std::string szValue) { m_szText = std::move(szValue); }

private:
    std::int32_t m_nType = 0;
    std::string m_szFileName;
    std::string m_szText;
};

class cWarnings
{
public:
    using List = std::vector<std::shared_ptr<cWarning>>;

    // The warning at the 1-based position; error 9 outside the list.
    std::shared_ptr<cWarning> Warning(std::int32_t nIndex) const;
    void Add(std::shared_ptr<cWarning> pWarning);
    void AddWarning(std::int32_t nType, std::string szFileName, std::string szText);
    std::int32_t Count() const { return static_cast<std::int32_t>(m_List.size()); }
    // Removes the warning at the 1-based position; error 9 outside the list.
    void Remove(std::int32_t nIndex);
    // Enumeration in list order.
    List::const_iterator begin() const { return m_List.begin(); }
    List::const_iterator end() const { return m_List.end(); }

    // Fills the warnings grid (type, file, text per row), clears the label and
    // makes the grid the visible one.
    void Show(IGrid& grid, ILabel& label) const;

private:
    std::size_t Position(std::int32_t nIndex) const;

    List m_List;
};
} // namespace editor
