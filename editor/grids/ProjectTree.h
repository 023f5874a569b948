#pragma once
// The project tree: a tree widget whose nodes carry a key, a kind (tag) and
// an image name. A press selects the node under the pointer; NodeClick comes
// after MouseDown per click on a node (either button) and per move of the
// selection by a key, so the Delete and F2 handlers never see a stale node.
// Label edits start only from the program (StartLabelEdit).

#include "editor/model/Interfaces.h"

#include <QTreeWidget>

#include <unordered_map>
#include <vector>

namespace editor
{
class CProjectTree final : public QTreeWidget, public IProjectTree
{
public:
    explicit CProjectTree(std::string szName = "tvwMain", QWidget* pParent = nullptr);

    void Clear() override;
    void AddNode(std::string_view szParentKey, std::string_view szKey, std::string_view szText,
                 std::string_view szImage, int nTag, bool bExpanded) override;
    void Show() override;
    int NodeCount() const override { return static_cast<int>(m_Items.size()); }
    STreeNode Node(int nIndex) const override;
    std::optional<STreeNode> SelectedNode() const override;
    void SelectNode(std::string_view szKey) override;
    void StartLabelEdit() override;
    void SetEvents(STreeEvents events) override { m_Events = std::move(events); }
    void SetFontSize(int nPoints) override;
    int FontSize() const override { return font().pointSize(); }

    // The label editor's end, queued by its delegate outside the commit.
    void EndLabelEdit(const QString& szKey, const QString& szText);

protected:
    void mousePressEvent(QMouseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    STreeNode NodeOf(const QTreeWidgetItem* pItem) const;
    QTreeWidgetItem* Find(const QString& szKey) const;
    void RaiseEvent(std::string_view szEvent, const std::function<void()>& handler);
    void NodeClicked(QTreeWidgetItem* pItem);

    std::string m_szName;
    STreeEvents m_Events;
    std::vector<QTreeWidgetItem*> m_Items; // in the order added
    std::unordered_map<QString, QTreeWidgetItem*> m_ByKey;
};
} // namespace editor
