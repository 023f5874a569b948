#pragma once
// The thirteen grids of the main window with the two list labels, as real
// widgets in a window of their own, for widget tests and pictures of the
// layouts. The panel shows and hides them as the switching says and applies
// the font size as the main window's SetFont does.

#include "editor/grids/FlexGrid.h"
#include "editor/grids/FormLabel.h"
#include "editor/grids/GridLayout.h"
#include "editor/grids/GridSwitcher.h"

#include <QWidget>

#include <array>
#include <string>

namespace editor::test
{
class CGridPanel final : public QWidget, public IControlVisibility, public IGuiInitHost
{
public:
    CGridPanel()
    {
        for (std::size_t i = 0; i < kGridCount; ++i)
        {
            const auto id = static_cast<EGrid>(i);
            m_pGrids[i] = new CFlexGrid(std::string(GridName(id)), this);
            m_Grids.Set(id, *m_pGrids[i]);
        }
        lblWarnings = new CFormLabel(this);
        lblTags = new CFormLabel(this);
    }

    CFlexGrid& Grid(EGrid grid) const { return *m_pGrids[static_cast<std::size_t>(grid)]; }
    const CMainGrids& Grids() const { return m_Grids; }

    void SetGridVisible(EGrid grid, bool bVisible) override { Grid(grid).setVisible(bVisible); }
    void SetLabelVisible(EListLabel label, bool bVisible) override
    {
        (label == EListLabel::lblTags ? lblTags : lblWarnings)->setVisible(bVisible);
    }

    void SetTreeStyle(int) override {}
    void SetEditItemEnabled(int, bool) override {}
    void SetEditItemVisible(int, bool) override {}
    void SetToolbarButtonEnabled(int, bool) override {}
    void SetFont() override
    {
        for (CFlexGrid* pGrid : m_pGrids)
            pGrid->SetFontSize(nFontSize);
    }

    int nFontSize = 8;
    CFormLabel* lblWarnings;
    CFormLabel* lblTags;

private:
    std::array<CFlexGrid*, kGridCount> m_pGrids{};
    CMainGrids m_Grids;
};
} // namespace editor::test
