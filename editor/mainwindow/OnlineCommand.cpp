/*
 * Fills the online view with the tag selected in the tag list of the active device and shows it.
 * This runs for item 1 of the test menu only, inside RunGuarded.
 */
#include "editor/forms/OnlineForm.h"
#include "editor/grids/TagList.h"
#include "editor/mainwindow/MainForm.h"
#include "editor/model/Device.h"
#include "editor/model/Network.h"
#include "editor/model/RuntimeError.h"

namespace editor
{
void frmOPC::mnuTest_Click(int nIndex, forms::COnlineForm& frmOnline)
{
    if (nIndex != 1)
        return;
    RunGuarded("frmOPC.mnuTest_Click",
               [&]
               {
                   const IGrid& vsgTags = m_Controls.grids[EGrid::vsgTags];
                   const std::string szKey = vsgTags.CellText(vsgTags.Row(), kTagKeyColumn);
                   // An empty key in the selected row of the tag list shows nothing.
                   if (szKey.empty())
                       return;
                   cDevice& device = ActDevice();
                   // The tag is looked up anew for each value; a key the list
                   // lacks is reported by the list first.
                   const auto tag = [&]() -> const cTag&
                   {
                       const std::shared_ptr<cTag> pTag = device.Tags().Tag(szKey);
                       // A key the active device has no tag for raises errObjectNotSet.
                       if (!pTag)
                           Raise(errObjectNotSet);
                       return *pTag;
                   };
                   frmOnline.szDeviceName(device.szDeviceName());
                   frmOnline.szTag(tag().szTag());
                   frmOnline.szData(tag().szData());
                   frmOnline.szRW(tag().szRW());
                   frmOnline.Show();
               });
}
} // namespace editor
