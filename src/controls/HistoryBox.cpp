/*
 * Ties a combo box to a history list in both directions: changes of the list are copied into the
 * box, and typed text goes into the list. The list must outlive the box, because the handlers keep
 * a reference to it.
 */
#include "controls/HistoryBox.h"

#include "settings/HistoryList.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

void ShowHistoryList(QComboBox* box, const THistoryList& list) {
    const QSignalBlocker blocker(box);
    if (box->currentIndex() != list.ItemIndex())
        box->setCurrentIndex(list.ItemIndex());
    // The same text is not set again: the caret stays where the user typed.
    if (box->isEditable() && box->currentText() != list.Text())
        box->setEditText(list.Text());
}

void BindHistoryBox(QComboBox* box, THistoryList& list) {
    if (box->isEditable())
        box->setCompleter(nullptr);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setModel(&list);
    ShowHistoryList(box, list);
    const auto follow = [box, &list] { ShowHistoryList(box, list); };
    QObject::connect(&list, &THistoryList::ItemIndexChanged, box, follow);
    QObject::connect(&list, &THistoryList::TextChanged, box, follow);
    // A combo box adjusts its own current entry when rows come, go or move, so the list's choice
    // is put back after each such change.
    QObject::connect(&list, &QAbstractItemModel::modelReset, box, follow);
    QObject::connect(&list, &QAbstractItemModel::rowsInserted, box, follow);
    QObject::connect(&list, &QAbstractItemModel::rowsRemoved, box, follow);
    QObject::connect(&list, &QAbstractItemModel::rowsMoved, box, follow);
    if (box->isEditable()) {
        // textEdited is sent for the user's typing only, so text set by ShowHistoryList does not
        // come back to the list.
        QObject::connect(box->lineEdit(), &QLineEdit::textEdited, box,
                         [&list](const QString& text) { list.SetText(text); });
    }
}
