#pragma once
// TEditData: the in-place editor of a blacklist entry's name. The list view
// asks it for a line edit over the name's cell; the edit ends when the user
// presses Enter or leaves the edit (for example by clicking a button). The
// name is stored first, then the delegate's closeEditor tells the owner.

#include <QPointer>
#include <QStyledItemDelegate>

class TEditData : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TEditData(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

    // The open editor, if any.
    QWidget* Editing() const { return editor_; }
    // Stores the open editor's text and closes it, as leaving it does.
    void EndEdit();

private:
    mutable QPointer<QWidget> editor_;
};
