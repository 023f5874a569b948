#pragma once
// SetVisible of the main window's grids: the grid just filled is shown (a
// device grid with the tag list and its label, the warnings list with its
// label) and every other grid and label hidden, whatever was visible before.

#include "editor/grids/GridLayout.h"
#include "editor/model/Interfaces.h"

namespace editor
{
// The two labels that come and go with their lists.
enum class EListLabel
{
    lblWarnings,
    lblTags,
};

// What the switching sets; the main window implements it.
class IControlVisibility
{
public:
    virtual ~IControlVisibility() = default;
    virtual void SetGridVisible(EGrid grid, bool bVisible) = 0;
    virtual void SetLabelVisible(EListLabel label, bool bVisible) = 0;
};

class CGridSwitcher final : public IGridSwitcher
{
public:
    CGridSwitcher(const CMainGrids& grids, IControlVisibility& controls)
        : m_Grids(grids), m_Controls(controls)
    {
    }

    // A grid that is not one of the thirteen, and the tag list itself,
    // change nothing; nullptr hides all. Errors: "modMain.SetVisible".
    void SetVisible(IGrid* pGrid) override;

private:
    const CMainGrids& m_Grids;
    IControlVisibility& m_Controls;
};
} // namespace editor
