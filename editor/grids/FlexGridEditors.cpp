#include "editor/grids/FlexGridEditors.h"

#include "editor/grids/FlexGridHeader.h"
#include "editor/grids/FlexGridModel.h"
#include "editor/grids/FormCodes.h"
#include "editor/model/Interfaces.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QPainter>

namespace editor
{
CFlexLineEdit::CFlexLineEdit(QWidget* pParent, Filter filter)
    : QLineEdit(pParent), m_Filter(std::move(filter))
{
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setDragEnabled(false);
    setAcceptDrops(false);
    setFrame(false);
}

void CFlexLineEdit::InsertCode(int nKeyAscii)
{
    nKeyAscii = m_Filter(nKeyAscii);
    if (nKeyAscii == 0)
        return;
    if (nKeyAscii == kBackspace)
        backspace();
    else
        insert(QString(QChar(static_cast<char16_t>(nKeyAscii))));
}

void CFlexLineEdit::InsertFiltered(const QString& szText)
{
    for (const QChar ch : szText)
        InsertCode(ch.unicode());
}

void CFlexLineEdit::keyPressEvent(QKeyEvent* pEvent)
{
    if (pEvent->matches(QKeySequence::Paste))
    {
        InsertFiltered(QApplication::clipboard()->text());
        return;
    }
    if (pEvent->key() == Qt::Key_Backspace && pEvent->modifiers() == Qt::NoModifier)
    {
        InsertCode(8);
        return;
    }
    const QString szText = pEvent->text();
    if (!szText.isEmpty() && szText.front().isPrint() &&
        !(pEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
    {
        InsertFiltered(szText);
        return;
    }
    // Confirm, cancel, navigation and editing shortcuts pass unfiltered; a
    // shortcut that would insert text (undo, redo, cut's counterpart) has
    // nothing to insert but what already passed the filter.
    QLineEdit::keyPressEvent(pEvent);
}

void CFlexLineEdit::mouseReleaseEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() == Qt::MiddleButton)
        return; // the selection paste would bypass the filter
    QLineEdit::mouseReleaseEvent(pEvent);
}

bool CFlexGridDelegate::eventFilter(QObject* pObject, QEvent* pEvent)
{
    // Enter confirms and moves on as Tab does, so that a row is typed with
    // one Enter after each cell. At once: the base confirms an Enter only
    // once the event loop comes round again, and a key typed before that
    // would still go into the editor.
    auto* pEdit = dynamic_cast<CFlexLineEdit*>(pObject);
    if (pEdit != nullptr && pEvent->type() == QEvent::KeyPress)
    {
        if (IsEnterKey(*static_cast<QKeyEvent*>(pEvent)))
        {
            emit commitData(pEdit);
            emit closeEditor(pEdit, QAbstractItemDelegate::EditNextItem);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(pObject, pEvent);
}

QWidget* CFlexGridDelegate::createEditor(QWidget* pParent, const QStyleOptionViewItem&,
                                         const QModelIndex&) const
{
    const QStringList choices = m_Host.EditorChoices();
    if (!choices.isEmpty())
    {
        auto* pCombo = new QComboBox(pParent);
        pCombo->setEditable(false);
        pCombo->addItems(choices);
        // Picking an entry confirms the edit.
        QObject::connect(pCombo, &QComboBox::activated, this,
                         [this, pCombo]
                         {
                             auto* pSelf = const_cast<CFlexGridDelegate*>(this);
                             emit pSelf->commitData(pCombo);
                             emit pSelf->closeEditor(pCombo,
                                                     QAbstractItemDelegate::SubmitModelCache);
                         });
        return pCombo;
    }
    IFlexEditorHost& host = m_Host;
    return new CFlexLineEdit(pParent, [&host](int nKey) { return host.FilterEditorKey(nKey); });
}

void CFlexGridDelegate::setEditorData(QWidget* pEditor, const QModelIndex& index) const
{
    const QString szText = m_Model.Text(index.row(), index.column());
    if (auto* pCombo = qobject_cast<QComboBox*>(pEditor))
    {
        pCombo->setCurrentIndex(std::max(0, pCombo->findText(szText)));
        return;
    }
    auto* pEdit = static_cast<CFlexLineEdit*>(pEditor);
    if (m_Host.EditorOpensEmpty())
        pEdit->clear();
    else
    {
        pEdit->setText(szText);
        pEdit->selectAll();
    }
}

void CFlexGridDelegate::setModelData(QWidget* pEditor, QAbstractItemModel* pModel,
                                     const QModelIndex& index) const
{
    if (auto* pCombo = qobject_cast<QComboBox*>(pEditor))
        pModel->setData(index, pCombo->currentText());
    else
        pModel->setData(index, static_cast<QLineEdit*>(pEditor)->text());
}

void CFlexGridDelegate::paint(QPainter* pPainter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    if (!m_Model.IsFixed(index.row(), index.column()))
        QStyledItemDelegate::paint(pPainter, option, index);
    else
        PaintFixedCell(pPainter, option.rect, m_Model.Text(index.row(), index.column()),
                       option.widget);
}
} // namespace editor
