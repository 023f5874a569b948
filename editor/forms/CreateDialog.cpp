/*
 * Builds the Qt dialog whose rules live in CCreateForm: the constructor makes and lays out every
 * control once, Show resets the name and type buttons and runs the dialog modally, and the OK and
 * Cancel buttons hand their index to m_Form. The form reads and changes the controls back through
 * the ICreateView methods this class implements, and ends exec through CloseForm. The close box
 * and Escape go through reject, which marks the form cancelled first. The name box filters every
 * change through CNameValidator, so it only ever holds what FilterNewName keeps.
 */
#include "editor/forms/CreateDialog.h"

#include "editor/model/RuntimeError.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>

namespace editor
{
namespace
{
// Keeps only what a name may hold, however the text came in: typed, pasted,
// dropped or composed by an input method.
class CNameValidator final : public QValidator
{
public:
    using QValidator::QValidator;

    // Always returns Acceptable, because the filtered text is already a valid name and nothing is
    // left half-valid. The cursor moves to the filtered length of the text before it: with "a-b"
    // and the cursor at 2 (after "-"), left(2) is "a-", which filters to "a", so the cursor goes
    // to 1 in "ab". Filtered names are ASCII only, so their byte count equals Qt's UTF-16
    // position.
    State validate(QString& szInput, int& nPos) const override
    {
        const QString szFiltered = FromUtf8(FilterNewName(szInput.toStdString()));
        if (szFiltered != szInput)
        {
            nPos = static_cast<int>(FilterNewName(szInput.left(nPos).toStdString()).size());
            szInput = szFiltered;
        }
        return Acceptable;
    }
};
} // namespace

frmCreate::frmCreate(QWidget* pOwner)
    : CFormDialog(pOwner, "frmCreate"), m_pNameLabel(new QLabel(this)),
      m_pName(new QLineEdit(this)), m_pTypeLabel(new QLabel(this)),
      m_pTypes(new QButtonGroup(this)), m_pOk(new QPushButton(this)),
      m_pCancel(new QPushButton(this))
{
    m_pName->setObjectName(QStringLiteral("txtName"));
    // Same limit as FilterNewName, so the box and the filter never disagree on where a long name
    // is cut.
    m_pName->setMaxLength(static_cast<int>(kNewNameMaxLength));
    m_pName->setValidator(new CNameValidator(m_pName));
    // About 24 wide characters, so a name near the limit shows without scrolling.
    m_pName->setMinimumWidth(m_pName->fontMetrics().horizontalAdvance(QString(24, QChar('W'))));
    m_pNameLabel->setBuddy(m_pName);
    m_pOk->setObjectName(QStringLiteral("cmdAction0"));
    // Enter in the name box clicks OK.
    m_pOk->setDefault(true);
    m_pCancel->setObjectName(QStringLiteral("cmdAction1"));

    auto* pLayout = new QGridLayout(this);
    pLayout->setSizeConstraint(QLayout::SetFixedSize);
    pLayout->addWidget(m_pNameLabel, 0, 0);
    pLayout->addWidget(m_pName, 0, 1);
    pLayout->addWidget(m_pTypeLabel, 1, 0, Qt::AlignTop);
    auto* pTypeColumn = new QVBoxLayout;
    // The H1 and KVZ buttons are never shown; the others stand MPI, Read/Write, ISO.
    for (const std::int32_t nType : {0, 3, 2, 1, 4})
    {
        auto* pButton = new QRadioButton(this);
        pButton->setObjectName(QStringLiteral("rbType%1").arg(nType));
        pButton->hide();
        m_pTypes->addButton(pButton, nType);
        m_TypeButtons[static_cast<std::size_t>(nType)] = pButton;
        pTypeColumn->addWidget(pButton);
    }
    pLayout->addLayout(pTypeColumn, 1, 1);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(m_pOk);
    pButtons->addWidget(m_pCancel);
    pLayout->addLayout(pButtons, 2, 0, 1, 2);

    // Only the buttons that can be shown (types 0, 3, 2) are chained, in their visual order.
    setTabOrder(m_pName, m_TypeButtons[0]);
    setTabOrder(m_TypeButtons[0], m_TypeButtons[3]);
    setTabOrder(m_TypeButtons[3], m_TypeButtons[2]);
    setTabOrder(m_TypeButtons[2], m_pOk);
    setTabOrder(m_pOk, m_pCancel);

    // The index matches the button's object name: 0 is OK and 1 is Cancel, as cmdAction_Click
    // expects.
    connect(m_pOk, &QPushButton::clicked, this, [this] { m_Form.cmdAction_Click(0, *this); });
    connect(m_pCancel, &QPushButton::clicked, this, [this] { m_Form.cmdAction_Click(1, *this); });
}

void frmCreate::Show()
{
    m_pName->clear();
    // An exclusive group keeps one button checked; every showing starts with none.
    m_pTypes->setExclusive(false);
    for (QRadioButton* pButton : m_TypeButtons)
        pButton->setChecked(false);
    m_pTypes->setExclusive(true);
    GUI_Init();
    m_pName->setFocus();
    // Blocks until CloseForm calls done or the dialog is rejected.
    exec();
}

void frmCreate::GUI_Init()
{
    RunGuarded("frmCreate.GUI_Init",
               [&]
               {
                   const SCreateCaptions captions = m_Form.Captions();
                   setWindowTitle(FromUtf8(captions.szTitle));
                   m_pNameLabel->setText(FromUtf8(captions.szName));
                   m_pTypeLabel->setText(FromUtf8(captions.szType));
                   // Captions list their type texts by network type, the same index as the
                   // buttons.
                   for (std::size_t i = 0; i < m_TypeButtons.size(); ++i)
                       m_TypeButtons[i]->setText(FromUtf8(captions.types[i]));
                   m_pOk->setText(FromUtf8(captions.szOk));
                   m_pCancel->setText(FromUtf8(captions.szCancel));
                   m_pTypeLabel->setVisible(m_Form.TypesShown());
                   for (const std::int32_t nType : CCreateForm::kShownTypes)
                       m_TypeButtons[static_cast<std::size_t>(nType)]->setVisible(
                           m_Form.TypesShown());
               });
}

void frmCreate::reject()
{
    // Runs before QDialog::reject ends exec, so bCancel is already true when the caller reads it.
    m_Form.CloseBox();
    QDialog::reject();
}

std::string frmCreate::NameText() const
{
    return m_pName->text().toStdString();
}

void frmCreate::ClearName()
{
    m_pName->clear();
}

std::optional<std::int32_t> frmCreate::CheckedType() const
{
    // The group is exclusive, so at most one button is checked; the first checked index is taken
    // as the type.
    for (std::size_t i = 0; i < m_TypeButtons.size(); ++i)
        if (m_TypeButtons[i]->isChecked())
            return static_cast<std::int32_t>(i);
    return std::nullopt;
}

void frmCreate::CloseForm()
{
    // Cancel closes through here too, so exec reports Accepted either way; only bCancel tells the
    // two apart.
    done(QDialog::Accepted);
}
} // namespace editor
