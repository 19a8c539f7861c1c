/*
 * Opens the editor for an entry's name, remembers it, and lets its owner end the edit on demand.
 */
#include "dialogs/EditData.h"

#include <QLineEdit>

TEditData::TEditData(QObject* parent) : QStyledItemDelegate(parent) {}

QWidget* TEditData::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    editor->setObjectName(QStringLiteral("EditData"));
    editor->setAccessibleName(QStringLiteral("Name of a folder or file"));
    editor_ = editor;
    return editor;
}

void TEditData::EndEdit() {
    QWidget* editor = editor_;
    if (!editor)
        return;
    // Cleared before the signals, so a call made from one of their slots finds no editor and
    // returns.
    editor_ = nullptr;
    Q_EMIT commitData(editor);
    Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
}
