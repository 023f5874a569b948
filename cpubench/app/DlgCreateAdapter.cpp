/*
 * Builds the adapter dialog, fills it from the stored input, shows only the fields of the chosen
 * connection type, and on Finish reads the fields back, checks them and stores them. Every field,
 * and each label of a type-dependent row, is registered in m_Controls under its id, which also
 * becomes its object name. ShowConnectionType switches visibility through that map, and accept
 * uses it to focus the field a check error names. Load runs after the port list is filled and the
 * signals are connected, so the stored port can be matched and the slot index and visible rows
 * follow the loaded values.
 */
#include "cpubench/app/DlgCreateAdapter.h"

#include "cpubench/app/DialogParts.h"
#include "cpubench/app/DialogText.h"
#include "desktop/PlainText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QValidator>

namespace cpubench
{
namespace
{
// Four numbers of 0 to 255 with dots between; parts may still be missing.
class CIpValidator : public QValidator
{
public:
    using QValidator::QValidator;
    // Splitting on dots keeps empty parts, so "192.168." is three parts with an empty last one and
    // is Acceptable. "1.2.3.4.5" has five parts and "300" exceeds 255, so both are Invalid. No
    // input yields Intermediate: a keystroke is either taken as typed or refused.
    State validate(QString& input, int&) const override
    {
        const QStringList parts = input.split(QLatin1Char('.'));
        if (parts.size() > 4)
            return Invalid;
        for (const QString& part : parts)
        {
            if (part.size() > 3)
                return Invalid;
            for (QChar c : part)
                if (!c.isDigit())
                    return Invalid;
            // Empty parts skip the range check; the three-digit limit above keeps toInt at 999 or
            // less.
            if (!part.isEmpty() && part.toInt() > 255)
                return Invalid;
        }
        return Acceptable;
    }
};

// Converts each entry in order, keeping duplicates and empty strings.
QStringList ToQt(const std::vector<std::string>& entries)
{
    QStringList list;
    for (const std::string& entry : entries)
        list << QString::fromStdString(entry);
    return list;
}

// Selects the first entry that begins with text; an editable list that has
// none shows the text itself.
void SelectPrefix(QComboBox* pCombo, const std::vector<std::string>& entries,
                  const std::string& text)
{
    // A negative index from FindPrefixEntry clears the combo's selection; an editable combo then
    // shows the stored text, a fixed one stays blank.
    const int nIndex = FindPrefixEntry(entries, text);
    pCombo->setCurrentIndex(nIndex);
    if (nIndex < 0 && pCombo->isEditable())
        pCombo->setEditText(QString::fromStdString(text));
}
} // namespace

QString IpText(std::uint32_t dwAddress)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(dwAddress >> 24)
        .arg((dwAddress >> 16) & 0xFF)
        .arg((dwAddress >> 8) & 0xFF)
        .arg(dwAddress & 0xFF);
}

std::uint32_t IpValue(const QString& text)
{
    std::uint32_t dwAddress = 0;
    const QStringList parts = text.split(QLatin1Char('.'));
    // Each step shifts the value by one byte and ORs in the next part, masked to its low byte;
    // missing or empty parts add 0, so "10.1" gives 0x0A010000.
    for (int i = 0; i < 4; ++i)
        dwAddress = dwAddress << 8 | (i < parts.size() ? (parts[i].toUInt() & 0xFF) : 0);
    return dwAddress;
}

CDlgCreateAdapter::CDlgCreateAdapter(QWidget* pParent, std::uint16_t nLangId, IComPortLister& ports,
                                     bool bCreateLink)
    : QDialog(pParent), m_nLangId(nLangId)
{
    const bool bGerman = IsGerman(nLangId);
    setObjectName(QStringLiteral("dlg137"));
    setWindowTitle(ByLanguage(nLangId, "Create new adapter", "Neuen Adapter anlegen"));
    // Names a widget "ctl" plus its id and records it in m_Controls, so accept and
    // ShowConnectionType can reach it by id.
    auto remember = [this](std::int32_t nId, auto* pWidget)
    {
        pWidget->setObjectName(QStringLiteral("ctl") + QString::number(nId));
        m_Controls[nId] = pWidget;
        return pWidget;
    };
    // Editable combos get NoInsert, so typed text stays as the current text without joining the
    // list. The port and slot lists are editable only when the language is not German.
    auto combo = [this, &remember](std::int32_t nId, bool bEditable)
    {
        auto* pCombo = remember(nId, new QComboBox(this));
        pCombo->setEditable(bEditable);
        if (bEditable)
            pCombo->setInsertPolicy(QComboBox::NoInsert);
        return pCombo;
    };
    auto edit = [this, &remember](std::int32_t nId) { return remember(nId, new QLineEdit(this)); };
    // One digit validator, owned by the dialog, serves all three address fields.
    auto* pDigits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);

    // Created in the order of the tab chain.
    m_pType = combo(kIdConnectionType, false);
    m_pType->addItems({QStringLiteral("MPI"), QStringLiteral("Ethernet")});
    m_pName = edit(kIdAdapterName);
    m_pDescription = edit(kIdDescription);
    m_pComPort = combo(kIdComPort, !bGerman);
    m_pLocalIp = edit(kIdLocalIp);
    m_pComBaudrate = combo(kIdComBaudrate, true);
    m_pComBaudrate->addItems(ToQt(ComBaudrateEntries(TextLanguageOf(nLangId))));
    m_pRemoteIp = edit(kIdRemoteIp);
    m_pBusBaudrate = edit(kIdBusBaudrate);
    // The bus baudrate is shown only as stored, yet Take still returns it.
    m_pBusBaudrate->setReadOnly(true);
    m_pSlot = combo(kIdSlot, !bGerman);
    m_pSlot->addItems(ToQt(SlotEntries()));
    m_pOwnAddress = edit(kIdOwnAddress);
    m_pPlcAddress = edit(kIdPlcAddress);
    m_pHighestAddress = edit(kIdHighestAddress);
    for (QLineEdit* pEdit : {m_pOwnAddress, m_pPlcAddress, m_pHighestAddress})
        pEdit->setValidator(pDigits);
    for (QLineEdit* pEdit : {m_pLocalIp, m_pRemoteIp})
        pEdit->setValidator(new CIpValidator(this));
    for (QLineEdit* pEdit : {m_pName, m_pDescription})
        pEdit->setMaxLength(static_cast<int>(kMaxParameterChars));
    m_pCreateLink = remember(
        kIdCreateLink, new QCheckBox(ByLanguage(nLangId, "Create link", "&Link erstellen"), this));
    m_pCreateLink->setChecked(bCreateLink);

    auto* pLayout = new QGridLayout(this);
    auto* pIcon = new QLabel(this);
    const int nSize = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
    pIcon->setPixmap(
        style()->standardIcon(QStyle::SP_DriveNetIcon, nullptr, this).pixmap(nSize, nSize));
    // The icon spans the first three rows in column 0; labels go in column 1 and fields in column
    // 2.
    pLayout->addWidget(pIcon, 0, 0, 3, 1, Qt::AlignTop);
    auto row =
        [this, pLayout](int nRow, std::int32_t nLabelId, const QString& label, QWidget* pField)
    {
        // A label id of 0 leaves the label unregistered, since AddLabel records only nonzero ids.
        // The type-dependent labels are registered so that ShowConnectionType can hide them along
        // with their fields.
        QLabel* pLabel = AddLabel(nLabelId, label);
        pLabel->setBuddy(pField);
        pLayout->addWidget(pLabel, nRow, 1);
        pLayout->addWidget(pField, nRow, 2);
    };
    row(0, 0, ByLanguage(nLangId, "Connection type", "Verbindungstyp"), m_pType);
    row(1, 0, ByLanguage(nLangId, "Name of adapter", "Name d. &Adapters"), m_pName);
    row(2, 0, ByLanguage(nLangId, "Description", "Be&schreibung"), m_pDescription);
    // The Ethernet fields take the places of the first three MPI fields.
    row(3, 1078, QStringLiteral("&Port"), m_pComPort);
    // Rows 3 to 5 hold two widgets per cell; ShowConnectionType keeps only one set visible at a
    // time.
    row(3, 1086, ByLanguage(nLangId, "Local IP address", "Lokale IP Adresse"), m_pLocalIp);
    row(4, 1079, QStringLiteral("Baud&rate"), m_pComBaudrate);
    row(4, 1088, ByLanguage(nLangId, "PLC IP address", "CPU IP Adresse"), m_pRemoteIp);
    row(5, 1080, QStringLiteral("&Busbaudrate"), m_pBusBaudrate);
    row(5, 1089, ByLanguage(nLangId, "Slot number (Rack)", "Steckplatz (Rack)"), m_pSlot);
    row(6, 1081, ByLanguage(nLangId, "Own MPI-number", "&Eigene MPI Nr."), m_pOwnAddress);
    row(7, 1082, ByLanguage(nLangId, "MPI-number of PLC", "MPI Nr. der &CPU"), m_pPlcAddress);
    row(8, 1083, ByLanguage(nLangId, "Max. MPI slave No", "&Max. MPI Slave Nr."),
        m_pHighestAddress);
    pLayout->addWidget(m_pCreateLink, 9, 2);
    AddFinishCancel(*this, *pLayout, 10, 3, nLangId);
    pLayout->setColumnStretch(2, 1);
    pLayout->setRowStretch(12, 1);

    // The ports are added before Load so that SelectPrefix can match the stored port among them.
    m_pComPort->addItems(ToQt(BuildComPortList(ports.PortNames())));
    // Connected before Load so that the slot selection Load makes also updates m_nSlotIndex.
    connect(m_pSlot, &QComboBox::currentIndexChanged, this,
            [this](int nIndex) { m_nSlotIndex = nIndex; });
    // textEdited fires only when the user types, not on setEditText, so loading keeps the index
    // while typing in the editable list drops it to -1.
    if (m_pSlot->lineEdit())
        connect(m_pSlot->lineEdit(), &QLineEdit::textEdited, this, [this] { m_nSlotIndex = -1; });
    // Also connected before Load, so a changed type index there re-runs ShowConnectionType.
    connect(m_pType, &QComboBox::currentIndexChanged, this, [this] { ShowConnectionType(); });
    Load();
    setMinimumWidth(420);
}

QLabel* CDlgCreateAdapter::AddLabel(std::int32_t nId, const QString& text)
{
    auto* pLabel = new QLabel(text, this);
    if (nId != 0)
    {
        pLabel->setObjectName(QStringLiteral("ctl") + QString::number(nId));
        m_Controls[nId] = pLabel;
    }
    return pLabel;
}

void CDlgCreateAdapter::Load()
{
    CRegistryZugriff store;
    // The stored values seed m_Input, so Input() returns them until a Finish replaces them.
    m_Input = LoadAdapterInput(store);
    m_pBusBaudrate->setText(QString::fromStdString(m_Input.strBusBaudrate));
    m_pName->setText(QString::fromStdString(m_Input.strName));
    m_pDescription->setText(QString::fromStdString(m_Input.strDescription));
    m_pOwnAddress->setText(QString::fromStdString(m_Input.strOwnAddress));
    m_pPlcAddress->setText(QString::fromStdString(m_Input.strPlcAddress));
    m_pHighestAddress->setText(QString::fromStdString(m_Input.strHighestAddress));
    // setCurrentText selects a matching baudrate entry or, since this list is editable, shows the
    // text as typed.
    m_pComBaudrate->setCurrentText(QString::fromStdString(m_Input.strComBaudrate));
    // The names are read back from the combo, because its items came from BuildComPortList rather
    // than from the raw port names.
    std::vector<std::string> ports;
    for (int i = 0; i < m_pComPort->count(); ++i)
        ports.push_back(m_pComPort->itemText(i).toStdString());
    SelectPrefix(m_pComPort, ports, m_Input.strComPort);
    SelectPrefix(m_pSlot, SlotEntries(), m_Input.strSlot);
    // Setting the type signals only on a change. The explicit call below covers a stored type
    // equal to the initial index 0.
    m_pType->setCurrentIndex(m_Input.nConnectionType);
    m_pLocalIp->setText(IpText(m_Input.dwLocalIp));
    m_pRemoteIp->setText(IpText(m_Input.dwRemoteIp));
    ShowConnectionType();
}

void CDlgCreateAdapter::ShowConnectionType()
{
    // Any index but kConnectionTypeEthernetIndex, including -1 for no selection, shows the MPI
    // fields.
    const bool bEthernet = m_pType->currentIndex() == kConnectionTypeEthernetIndex;
    // The numeric ids are the labels registered in the constructor's rows.
    for (std::int32_t nId : {kIdLocalIp, kIdRemoteIp, kIdSlot, 1086, 1088, 1089})
        m_Controls[nId]->setVisible(bEthernet);
    for (std::int32_t nId : {kIdComPort, kIdComBaudrate, kIdBusBaudrate, kIdOwnAddress,
                             kIdPlcAddress, kIdHighestAddress, 1078, 1079, 1080, 1081, 1082, 1083})
        m_Controls[nId]->setVisible(!bEthernet);
}

SAdapterInput CDlgCreateAdapter::Take() const
{
    // All fields are read whatever the type, so the values of the hidden type are checked and
    // stored too.
    SAdapterInput input;
    input.strBusBaudrate = m_pBusBaudrate->text().toStdString();
    input.bCreateLink = m_pCreateLink->isChecked();
    input.strOwnAddress = m_pOwnAddress->text().toStdString();
    input.strHighestAddress = m_pHighestAddress->text().toStdString();
    input.strName = m_pName->text().toStdString();
    input.strComPort = m_pComPort->currentText().toStdString();
    input.strPlcAddress = m_pPlcAddress->text().toStdString();
    input.strDescription = m_pDescription->text().toStdString();
    input.strSlot = m_pSlot->currentText().toStdString();
    input.strComBaudrate = m_pComBaudrate->currentText().toStdString();
    input.nConnectionType = m_pType->currentIndex();
    // The tracked index is used instead of the combo's, so text typed into the slot list reports
    // -1.
    input.nSlotIndex = m_nSlotIndex;
    input.dwLocalIp = IpValue(m_pLocalIp->text());
    input.dwRemoteIp = IpValue(m_pRemoteIp->text());
    return input;
}

void CDlgCreateAdapter::accept()
{
    const SAdapterInput input = Take();
    // An error carries the message and the id of the failing field; the dialog stays open and
    // nothing is stored.
    if (const auto error = ValidateAdapterInput(input, TextLanguageOf(m_nLangId)))
    {
        desktop::CMessageBox box(QMessageBox::Warning, TableText(kTextApplicationTitle, m_nLangId),
                                 QString::fromStdString(error->strMessage), QMessageBox::Ok, this);
        box.exec();
        // Focus goes to the field the error names. Its text, or an editable combo's edit text, is
        // selected for retyping.
        QWidget* pField = m_Controls[error->nControlId];
        pField->setFocus();
        if (auto* pEdit = qobject_cast<QLineEdit*>(pField))
            pEdit->selectAll();
        else if (auto* pCombo = qobject_cast<QComboBox*>(pField); pCombo && pCombo->lineEdit())
            pCombo->lineEdit()->selectAll();
        return;
    }
    // Only checked input reaches m_Input and the store, and only then does the dialog close as
    // accepted.
    m_Input = input;
    CRegistryZugriff store;
    StoreAdapterInput(store, m_Input);
    QDialog::accept();
}
} // namespace cpubench
