/*
 * Keeps warnings in a vector of shared pointers behind 1-based positions. Warning and Remove both
 * translate positions through Position. Show writes one tab-separated row per warning into the
 * grid inside RunGuarded, whose second callable turns redraw back on after the first switched it
 * off.
 */
#include "editor/model/Warnings.h"

#include "editor/model/ProgramState.h"
#include "editor/model/RuntimeError.h"

namespace editor
{
std::string cWarning::szType() const
{
    // The labels are fixed strings, so they do not follow the interface language.
    switch (m_nType)
    {
    case wtProject:
        return "OPC";
    case wtNetwork:
        return "Network";
    case wtDevice:
        return "Device";
    case wtTag:
        return "Tag";
    default:
        return "";
    }
}

std::size_t cWarnings::Position(std::int32_t nIndex) const
{
    // Position 0 and Count()+1 raise errSubscript. With three warnings, position 3 maps to element
    // 2.
    if (nIndex < 1 || nIndex > Count())
        Raise(errSubscript);
    return static_cast<std::size_t>(nIndex - 1);
}

std::shared_ptr<cWarning> cWarnings::Warning(std::int32_t nIndex) const
{
    return m_List[Position(nIndex)];
}

void cWarnings::Add(std::shared_ptr<cWarning> pWarning)
{
    m_List.push_back(std::move(pWarning));
}

// Builds the warning from the three values, moving the strings in, and appends it at the end.
void cWarnings::AddWarning(std::int32_t nType, std::string szFileName, std::string szText)
{
    auto pWarning = std::make_shared<cWarning>();
    pWarning->nType(nType);
    pWarning->szFileName(std::move(szFileName));
    pWarning->szText(std::move(szText));
    Add(std::move(pWarning));
}

void cWarnings::Remove(std::int32_t nIndex)
{
    // Erasing shifts later warnings down, so each of their 1-based positions drops by one.
    m_List.erase(m_List.begin() + static_cast<std::ptrdiff_t>(Position(nIndex)));
}

void cWarnings::Show(IGrid& grid, ILabel& label) const
{
    RunGuarded(
        "cWarnings.Show",
        [&]
        {
            // The grid starts again from its header row. The rows of an earlier Show do not stay.
            grid.ReduceToHeader();
            // Redraw stays off while the rows are added. The cleanup callable below switches it on
            // again.
            grid.SetRedraw(false);
            for (const auto& pWarning : m_List)
                grid.AddRow(pWarning->szType() + "\t" + pWarning->szFileName() + "\t" +
                            pWarning->szText());
            label.SetCaption("");
            GridSwitcher().SetVisible(&grid);
        },
        [&] { grid.SetRedraw(true); });
}
} // namespace editor
