/*
 * A QTreeWidget that keeps each node's key, tag and index in item data roles, plus a list of items
 * in insertion order for Node and a key map for lookups. It turns Qt's mouse, key and label-edit
 * input into the handlers in m_Events, each call going through RaiseEvent, which guards it under
 * the tree's name and the event's. Label edits come back from the delegate as a queued
 * EndLabelEdit, so the handler runs after Qt has closed the editor and can veto the new text.
 */
#include "editor/grids/ProjectTree.h"

#include "editor/grids/FormCodes.h"
#include "editor/grids/QtText.h"
#include "editor/model/EventGuard.h"
#include "editor/model/RuntimeError.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace editor
{
namespace
{
constexpr int kKeyRole = Qt::UserRole;
constexpr int kTagRole = Qt::UserRole + 1;
constexpr int kIndexRole = Qt::UserRole + 2;

// The label editor hands its text to the tree's AfterLabelEdit instead of
// writing it: the handler decides, after the commit, whether it stays.
class CLabelDelegate final : public QStyledItemDelegate
{
public:
    explicit CLabelDelegate(CProjectTree* pTree) : QStyledItemDelegate(pTree), m_pTree(pTree) {}

    // The model argument is ignored and nothing is written here. Key and text are copied into the
    // queued call because the item may be gone by the time it runs; the editor is taken to be a
    // QLineEdit.
    void setModelData(QWidget* pEditor, QAbstractItemModel*,
                      const QModelIndex& index) const override
    {
        const QString szKey = index.data(kKeyRole).toString();
        const QString szText = static_cast<QLineEdit*>(pEditor)->text();
        CProjectTree* pTree = m_pTree;
        QMetaObject::invokeMethod(
            pTree, [pTree, szKey, szText] { pTree->EndLabelEdit(szKey, szText); },
            Qt::QueuedConnection);
    }

private:
    CProjectTree* m_pTree;
};

QIcon ImageIcon(const QStyle* pStyle, std::string_view szImage)
{
    // Any image name other than ROOT or NET gets the computer icon.
    if (szImage == "ROOT")
        return pStyle->standardIcon(QStyle::SP_DirHomeIcon);
    if (szImage == "NET")
        return pStyle->standardIcon(QStyle::SP_DriveNetIcon);
    return pStyle->standardIcon(QStyle::SP_ComputerIcon);
}
} // namespace

CProjectTree::CProjectTree(std::string szName, QWidget* pParent)
    : QTreeWidget(pParent), m_szName(std::move(szName))
{
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // No click or key opens the label editor; only StartLabelEdit does.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new CLabelDelegate(this));
}

void CProjectTree::RaiseEvent(std::string_view szEvent, const std::function<void()>& handler)
{
    GuardEvent(EventLabel(m_szName, szEvent), handler);
}

void CProjectTree::Clear()
{
    // Both lookups are emptied along with the widget, so neither keeps a pointer to a deleted
    // item.
    clear();
    m_Items.clear();
    m_ByKey.clear();
}

QTreeWidgetItem* CProjectTree::Find(const QString& szKey) const
{
    const auto it = m_ByKey.find(szKey);
    return it == m_ByKey.end() ? nullptr : it->second;
}

void CProjectTree::AddNode(std::string_view szParentKey, std::string_view szKey,
                           std::string_view szText, std::string_view szImage, int nTag,
                           bool bExpanded)
{
    QTreeWidgetItem* pParent = nullptr;
    // An empty parent key makes a top-level node; an unknown one raises errSubscript.
    if (!szParentKey.empty())
    {
        pParent = Find(FromUtf8(szParentKey));
        if (pParent == nullptr)
            Raise(errSubscript);
    }
    auto* pItem = pParent != nullptr ? new QTreeWidgetItem(pParent) : new QTreeWidgetItem(this);
    pItem->setText(0, FromUtf8(szText));
    pItem->setIcon(0, ImageIcon(style(), szImage));
    pItem->setData(0, kKeyRole, FromUtf8(szKey));
    pItem->setData(0, kTagRole, nTag);
    pItem->setData(0, kIndexRole, NodeCount() + 1);
    pItem->setFlags(pItem->flags() | Qt::ItemIsEditable);
    pItem->setExpanded(bExpanded);
    m_Items.push_back(pItem);
    // A repeated key points the map at the newer item while m_Items keeps both.
    m_ByKey[FromUtf8(szKey)] = pItem;
}

void CProjectTree::Show()
{
    show();
}

STreeNode CProjectTree::NodeOf(const QTreeWidgetItem* pItem) const
{
    return {pItem->data(0, kKeyRole).toString().toStdString(), pItem->text(0).toStdString(),
            pItem->data(0, kTagRole).toInt(), pItem->data(0, kIndexRole).toInt()};
}

STreeNode CProjectTree::Node(int nIndex) const
{
    // Indexes are 1-based: Node(1) is the first item in m_Items.
    if (nIndex < 1 || nIndex > NodeCount())
        Raise(errSubscript);
    return NodeOf(m_Items[nIndex - 1]);
}

std::optional<STreeNode> CProjectTree::SelectedNode() const
{
    const QTreeWidgetItem* pItem = currentItem();
    if (pItem == nullptr)
        return std::nullopt;
    return NodeOf(pItem);
}

void CProjectTree::SelectNode(std::string_view szKey)
{
    QTreeWidgetItem* pItem = Find(FromUtf8(szKey));
    if (pItem == nullptr)
        Raise(errSubscript);
    setCurrentItem(pItem);
}

void CProjectTree::SetFontSize(int nPoints)
{
    QFont sized = font();
    sized.setPointSize(nPoints);
    setFont(sized);
}

void CProjectTree::StartLabelEdit()
{
    if (QTreeWidgetItem* pItem = currentItem())
        editItem(pItem, 0);
}

void CProjectTree::EndLabelEdit(const QString& szKey, const QString& szText)
{
    // The handler sets bCancel to keep the old label. The item is looked up by key afterwards
    // because the handler may have removed or rebuilt nodes.
    bool bCancel = false;
    const std::string szNew = szText.toStdString();
    RaiseEvent("AfterLabelEdit",
               [&]
               {
                   if (m_Events.AfterLabelEdit)
                       m_Events.AfterLabelEdit(bCancel, szNew);
               });
    if (QTreeWidgetItem* pItem = Find(szKey); pItem != nullptr && !bCancel)
        pItem->setText(0, szText);
}

void CProjectTree::NodeClicked(QTreeWidgetItem* pItem)
{
    const STreeNode node = NodeOf(pItem);
    RaiseEvent("NodeClick",
               [&]
               {
                   if (m_Events.NodeClick)
                       m_Events.NodeClick(node);
               });
}

void CProjectTree::mousePressEvent(QMouseEvent* pEvent)
{
    // Coordinates go to the handler in twips: a press at x 10 pixels arrives as 150.
    const QPoint pos = pEvent->position().toPoint();
    RaiseEvent("MouseDown",
               [&]
               {
                   if (m_Events.MouseDown)
                       m_Events.MouseDown(FormButton(pEvent->button()),
                                          FormShift(pEvent->modifiers()), pos.x() * kTwipsPerPixel,
                                          pos.y() * kTwipsPerPixel);
               });
    // The handler may have rebuilt the tree: look the node up only now.
    QTreeWidgetItem* pItem = itemAt(pos);
    // Only the left button gets Qt's own handling. Other buttons just take focus, yet still select
    // the node under the pointer below.
    if (pEvent->button() == Qt::LeftButton)
        QTreeWidget::mousePressEvent(pEvent); // expand boxes, focus
    else
        setFocus(Qt::MouseFocusReason);
    pItem = itemAt(pos);
    if (pItem == nullptr)
        return;
    setCurrentItem(pItem);
    NodeClicked(pItem);
}

void CProjectTree::keyPressEvent(QKeyEvent* pEvent)
{
    // While a label is being edited, keys go to the editor and raise no KeyDown.
    if (state() == QAbstractItemView::EditingState)
    {
        QTreeWidget::keyPressEvent(pEvent);
        return;
    }
    int nKeyCode = FormKeyCode(pEvent->key());
    RaiseEvent("KeyDown",
               [&]
               {
                   if (m_Events.KeyDown)
                       m_Events.KeyDown(nKeyCode, FormShift(pEvent->modifiers()));
               });
    // If the code was set to 0 during KeyDown, the key is swallowed; keys that had no code to
    // begin with still go on.
    if (nKeyCode == 0 && FormKeyCode(pEvent->key()) != 0)
        return;
    const QTreeWidgetItem* pBefore = currentItem();
    QTreeWidget::keyPressEvent(pEvent);
    // Navigation by keys raises NodeClick too, but only when the current node actually changed.
    if (QTreeWidgetItem* pNow = currentItem(); pNow != nullptr && pNow != pBefore)
        NodeClicked(pNow);
}
} // namespace editor
