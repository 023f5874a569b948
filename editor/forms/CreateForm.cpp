/*
 * Holds the rules of the new-name dialog apart from its widgets. FilterNewName trims input to the
 * allowed characters and length. cmdAction_Click runs OK or Cancel against an ICreateView. On OK
 * it checks the type (mode 0 only) and the name, showing a message for each failure. Passed values
 * are kept in m_nType and m_szName, and m_bCancel records how the dialog ended. The caller reads
 * these after the dialog closes.
 */
#include "editor/forms/CreateForm.h"

#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/Setters.h"
#include "editor/model/TextRules.h"
#include "editor/model/Texts.h"

namespace editor
{
namespace
{
bool IsNameCharacter(char ch)
{
    // Explicit ASCII ranges, not isalnum, so the result never depends on the locale and bytes of
    // non-ASCII UTF-8 characters never match.
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == '_' || ch == '.';
}
} // namespace

std::string FilterNewName(std::string_view szText)
{
    // Every allowed character is ASCII, so the bytes of any other UTF-8
    // character are dropped whole.
    std::string szName;
    // Characters past the limit are skipped rather than ending the loop. For example, "my
    // net-1.ini" becomes "mynet1.ini".
    for (const char ch : szText)
        if (IsNameCharacter(ch) && szName.size() < kNewNameMaxLength)
            szName += ch;
    return szName;
}

SCreateCaptions CCreateForm::Captions() const
{
    return {GetText(m_nMode == 0 ? 37 : 38),
            GetText(32),
            GetText(33),
            {GetText(34), GetText(35), GetText(36), GetText(27), GetText(26)},
            GetText(30),
            GetText(31)};
}

void CCreateForm::cmdAction_Click(std::int32_t nIndex, ICreateView& view)
{
    RunGuarded("frmCreate.cmdAction_Click",
               [&]
               {
                   // Trimmed before any check, so a name of blanks only counts as empty.
                   const std::string szName(Trim(view.NameText()));
                   if (nIndex == 1)
                   {
                       m_bCancel = true;
                       view.CloseForm();
                       return;
                   }
                   // Any index other than 0 or 1 does nothing.
                   if (nIndex != 0)
                       return;
                   m_bCancel = false;
                   // Mode 0 reports a missing type and then checks the name all the same.
                   const bool bTypeOk = m_nMode != 0 || CheckType(view);
                   const bool bNameOk = CheckName(szName, view);
                   if (bTypeOk && bNameOk)
                       view.CloseForm();
               });
}

void CCreateForm::CloseBox()
{
    m_bCancel = true;
}

bool CCreateForm::CheckType(ICreateView& view)
{
    const std::optional<std::int32_t> nChecked = view.CheckedType();
    // m_nType changes only when a button is checked.
    if (!nChecked)
    {
        Notifier().ShowMessage(GetText(208));
        return false;
    }
    m_nType = *nChecked;
    return true;
}

bool CCreateForm::CheckName(const std::string& szName, ICreateView& view)
{
    if (szName.empty())
    {
        Notifier().ShowMessage(GetText(209));
        view.ClearName();
        return false;
    }
    const bool bNetwork = m_nMode == 0;
    // Unique against the loaded project: network names in mode 0, device names otherwise. Refuse
    // reports the clash with the name.
    if (bNetwork ? !LoadedProject().CheckNetworkNameUnique(szName)
                 : !LoadedProject().CheckDeviceNameUnique(szName))
        return Refuse(bNetwork ? 210 : 211, szName);
    // Stored only once the name passes, so a refused name never replaces the previous one.
    m_szName = szName;
    return true;
}
} // namespace editor
