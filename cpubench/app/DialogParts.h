#pragma once
// Parts that several of Cpubench's dialogs share: the Finish and Cancel row
// under a line, and the choosers that tests replace.

#include <cstdint>

class QDialog;
class QGridLayout;

namespace cpubench
{
// The sunken line in row nRow and, right-aligned below it, Finish ("btn1",
// the default, accepts) and Cancel ("btn2", rejects), across nColumns.
void AddFinishCancel(QDialog& dialog, QGridLayout& layout, int nRow, int nColumns,
                     std::uint16_t nLangId);

// The chooser a test set, else the program's own of type TOwn.
template <class TOwn, class TChooser> TChooser& ChooserOr(TChooser* pSet)
{
    static TOwn s_Own;
    return pSet != nullptr ? *pSet : s_Own;
}
} // namespace cpubench
