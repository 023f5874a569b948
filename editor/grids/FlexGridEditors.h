#pragma once
// The in-place editors of a CFlexGrid and the delegate that makes them.
// Every character bound for the text editor passes one filter, whatever
// brings it (a key, the opening key, pasted text); input methods, drops,
// the context menu and middle-button pastes are off, so nothing bypasses it.

#include <QLineEdit>
#include <QStyledItemDelegate>

#include <functional>

namespace editor
{
class CFlexGridModel;

class CFlexLineEdit final : public QLineEdit
{
public:
    // The filter gets a character code and answers the code to insert, 0 to
    // drop it; 8 is Backspace.
    using Filter = std::function<int(int nKeyAscii)>;

    CFlexLineEdit(QWidget* pParent, Filter filter);
    // Inserts each character through the filter.
    void InsertFiltered(const QString& szText);

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;

private:
    void InsertCode(int nKeyAscii);

    Filter m_Filter;
};

// What the delegate asks of its grid.
class IFlexEditorHost
{
public:
    virtual ~IFlexEditorHost() = default;
    // The choices of the editor about to open; empty for a text box.
    virtual QStringList EditorChoices() const = 0;
    // True when the editor opens empty (it was opened by a typed character).
    virtual bool EditorOpensEmpty() const = 0;
    virtual int FilterEditorKey(int nKeyAscii) = 0;
};

class CFlexGridDelegate final : public QStyledItemDelegate
{
public:
    CFlexGridDelegate(QObject* pParent, IFlexEditorHost& host, const CFlexGridModel& model)
        : QStyledItemDelegate(pParent), m_Host(host), m_Model(model)
    {
    }

    QWidget* createEditor(QWidget* pParent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* pEditor, const QModelIndex& index) const override;
    void setModelData(QWidget* pEditor, QAbstractItemModel* pModel,
                      const QModelIndex& index) const override;
    // Fixed cells are drawn as headers, never as current or selected.
    void paint(QPainter* pPainter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

protected:
    // Enter confirms a text editor at once and moves on, as Tab does.
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    IFlexEditorHost& m_Host;
    const CFlexGridModel& m_Model;
};
} // namespace editor
