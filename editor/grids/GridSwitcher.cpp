/*
 * Shows one grid of the main window and hides the rest through IControlVisibility. It walks
 * kSwitchOrder so that every grid and both list labels are set on each call.
 */
#include "editor/grids/GridSwitcher.h"

#include "editor/model/RuntimeError.h"

namespace editor
{
namespace
{
// The order in which the grids are set: the tag list after the warnings.
constexpr EGrid kSwitchOrder[] = {
    EGrid::vsgOPC,       EGrid::vsgMPINW,    EGrid::vsgH1NW,      EGrid::vsgTCPISONW,
    EGrid::vsgTCPRWNW,   EGrid::vsgTCPKVZNW, EGrid::vsgMPIDVC,    EGrid::vsgH1DVC,
    EGrid::vsgTCPISODVC, EGrid::vsgTCPRWDVC, EGrid::vsgTCPKVZDVC, EGrid::vsgWarnings,
    EGrid::vsgTags,
};
} // namespace

void CGridSwitcher::SetVisible(IGrid* pGrid)
{
    RunGuarded("modMain.SetVisible",
               [&]
               {
                   std::optional<EGrid> shown;
                   if (pGrid != nullptr)
                   {
                       shown = m_Grids.Find(pGrid);
                       // Asking for the tag list, or for a control that is none of the thirteen,
                       // returns before anything is hidden.
                       if (!shown || *shown == EGrid::vsgTags)
                           return;
                   }
                   const bool bDevice = shown && IsDeviceGrid(*shown);
                   for (const EGrid grid : kSwitchOrder)
                       m_Controls.SetGridVisible(grid, grid == shown ||
                                                           (bDevice && grid == EGrid::vsgTags));
                   m_Controls.SetLabelVisible(EListLabel::lblWarnings, shown == EGrid::vsgWarnings);
                   m_Controls.SetLabelVisible(EListLabel::lblTags, bDevice);
               });
}
} // namespace editor
