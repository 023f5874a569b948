#pragma once
// frmOnline: the online view of one tag. The main window keeps one for the
// editor run and feeds it as the tag list's command does:
//     frmOnline.Form().szDeviceName(..); .szTag(..); .szData(..); .szRW(..);
//     frmOnline.Form().Show();
// szTag loads the form (captions, server, item, connect) before it shows;
// OK and the close box unload it, which disconnects.

#include "editor/forms/FormDialog.h"
#include "editor/forms/OnlineForm.h"

#include <array>

class QLabel;
class QPushButton;

namespace editor
{
class frmOnline final : public CFormDialog, private forms::IOnlineWindow
{
public:
    // The program's: the OPC client control on the client library, the
    // user's regional formats and the parser library's time conversion.
    explicit frmOnline(QWidget* pOwner = nullptr);
    frmOnline(QWidget* pOwner, forms::COnlineForm::FMakeControl makeControl,
              const CRegionalFormats& formats, forms::FUtc2LocalTime utc2Local);

    forms::COnlineForm& Form() { return m_Form; }
    // Label1(nIndex), 0 to 11.
    QLabel& Label(int nIndex) const { return *m_pLabels.at(static_cast<std::size_t>(nIndex)); }

private:
    void SetCaptions(const forms::SOnlineCaptions& captions) override;
    void SetLabel(int nIndex, std::string_view szText) override;
    void ShowModal() override;

    std::array<QLabel*, 12> m_pLabels{};
    QPushButton* m_pOk;
    forms::COnlineForm m_Form;
};
} // namespace editor
