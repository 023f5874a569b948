/*
 * The rules of the online tag view. The property setters store the tag data and load the form on
 * first use. Loading makes a control through the factory, binds the data-changed handler, clears
 * the value fields, sets the captions and connects with one item. Show runs the window modally and
 * then unloads, which drops the control, so each showing starts with a fresh control. Data-changed
 * events for that item fill the value, quality and time stamp fields.
 */
#include "editor/forms/OnlineForm.h"

#include "editor/model/ProgramState.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/Texts.h"

namespace editor::forms
{
namespace
{
// Element types the view converts to doubles rather than showing them as
// they come.
bool ShownConverted(platform::VARTYPE vt)
{
    using namespace platform;
    // Scalars are never converted; ValueText shows them directly.
    if ((vt & VT_ARRAY) == 0)
        return false;
    switch (vt & VT_TYPEMASK)
    {
    case VT_I1:
    case VT_UI2:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
        return true;
    default:
        return false;
    }
}
} // namespace

COnlineForm::COnlineForm(IOnlineWindow& window, FMakeControl makeControl,
                         const CRegionalFormats& formats, FUtc2LocalTime utc2Local)
    : m_Window(window), m_MakeControl(std::move(makeControl)), m_Formats(formats),
      m_Utc2Local(std::move(utc2Local))
{
}

COnlineForm::~COnlineForm() = default;

std::string COnlineForm::szTag() const
{
    // Without -DEMO this joins device name and tag, so device "PLC1" and tag "Motor" give
    // "PLC1/Motor".
    return Main().gbDemo ? m_szTag : m_szDeviceName + "/" + m_szTag;
}

void COnlineForm::szTag(std::string_view szValue)
{
    // The tag is stored before EnsureLoaded, so a load started here adds the item with this tag.
    // The device name must therefore be set first, because later changes do not reach a control
    // that is already loaded.
    m_szTag = Main().gbDemo ? std::string(kDemoItem) : std::string(szValue);
    EnsureLoaded();
    // The label joins device name and tag even with -DEMO, where the subscribed item is the demo
    // item alone.
    m_Window.SetLabel(lblItemId, m_szDeviceName + "/" + m_szTag);
}

void COnlineForm::szData(std::string_view szValue)
{
    m_szData = szValue;
    EnsureLoaded();
    m_Window.SetLabel(lblAddress, m_szData);
}

void COnlineForm::szRW(std::string_view szValue)
{
    m_szRW = szValue;
    EnsureLoaded();
    m_Window.SetLabel(lblAccessRight, m_szRW);
}

void COnlineForm::Show()
{
    EnsureLoaded();
    m_Window.ShowModal();
    // Unloading after the window closes disconnects and drops the control. The next property set
    // or Show loads the form again.
    Form_Unload();
}

// Setting a property loads the form, as reading one of its controls would.
void COnlineForm::EnsureLoaded()
{
    if (!IsLoaded())
        Form_Load();
}

void COnlineForm::Form_Load()
{
    // A fresh window: the fields are empty until the properties and the
    // server fill them.
    m_pControl = m_MakeControl();
    m_pControl->SetOnDataChanged([this](bool bOkay, const std::vector<SChangedItem>& items)
                                 { opcDC_OnDataChanged(bOkay, items); });
    for (const int nLabel :
         {lblItemId, lblAddress, lblAccessRight, lblValue, lblQuality, lblTimeStamp})
        m_Window.SetLabel(nLabel, "");
    // The server is chosen again at each load from the demo flag; ServerName reports this choice.
    m_szServer = Main().gbDemo ? kDemoServer : kTagServer;
    if (!RunGuarded("frmOnline.Form_Load",
                    [&]
                    {
                        m_Window.SetCaptions({GetText(150), GetText(4), GetText(5), GetText(6),
                                              GetText(151), GetText(152), GetText(153),
                                              GetText(30)});
                    }))
        return;
    try
    {
        m_pControl->SetServerName(m_szServer);
        // The item id comes from szTag(), the same id that opcDC_OnDataChanged compares against.
        m_pControl->Items().AddItem(szTag());
        // A server that makes no group stays silent: the live rows stay empty.
        m_pControl->Connect();
    }
    catch (const CRuntimeError&)
    {
        // A CRuntimeError from any of the three steps, such as kErrServerNotRegistered, shows one
        // message naming the server. The control is kept.
        Notifier().ShowMessage(m_szServer + " " + GetText(231));
    }
}

void COnlineForm::Form_Unload()
{
    if (!m_pControl)
        return;
    RunGuarded("frmOnline.Form_Unload", [&] { m_pControl->Disconnect(); });
    // The control is reset even when Disconnect fails, so IsLoaded becomes false in every case.
    m_pControl.reset();
}

// bOkay is not used; only entries whose id equals the current item id update the fields.
void COnlineForm::opcDC_OnDataChanged(bool, const std::vector<SChangedItem>& items)
{
    RunGuarded("frmOnline.opcDC_OnDataChanged",
               [&]
               {
                   const std::string szItemId = szTag();
                   for (const SChangedItem& item : items)
                   {
                       if (item.itemId != szItemId)
                           continue;
                       ShowValue(item);
                       m_Window.SetLabel(lblQuality, QualityText(item.quality));
                       // Without a time stamp, the field keeps its previous text, which is empty
                       // right after a load.
                       if (item.time.isSet())
                           m_Window.SetLabel(lblTimeStamp, LocalTimeStamp(item.time, m_Utc2Local));
                   }
               });
}

void COnlineForm::ShowValue(const SChangedItem& item)
{
    if (ShownConverted(item.datatype))
    {
        // A value that is no array (an empty one while the quality is bad)
        // keeps the field's text; quality and time still show.
        const std::optional<Variant> doubles = ToDoubles(item.value);
        if (doubles && doubles->Array()->Count() != 0)
            m_Window.SetLabel(lblValue, ElementList(*doubles, m_Formats));
        return;
    }
    const platform::CSafeArray* pArray = item.value.Array();
    if (pArray == nullptr)
    {
        m_Window.SetLabel(lblValue, ValueText(item.value, m_Formats));
        return;
    }
    // An empty array leaves the value field as it was.
    if (pArray->Count() == 0)
        return;
    // Only an upper bound above 0 shows a list. Otherwise the element at the lower bound is shown
    // bare, so bounds 0 to 0 holding 7 show "7" and not "(7)".
    if (pArray->UpperBound() > 0)
    {
        m_Window.SetLabel(lblValue, ElementList(item.value, m_Formats));
        return;
    }
    Variant element;
    pArray->GetElement(pArray->LowerBound(), element);
    m_Window.SetLabel(lblValue, ValueText(element, m_Formats));
}
} // namespace editor::forms
