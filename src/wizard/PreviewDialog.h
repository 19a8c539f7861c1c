#pragma once
// "Preview": what a restore of the chosen copy with the page's options would
// change, tree by tree, as a read-only text. Nothing has been written when it
// shows.

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;

class TPreviewDialog : public QDialog {
    Q_OBJECT
public:
    // `lines`: the plan's report; `copy`: the copy's name.
    TPreviewDialog(const QString& copy, const QStringList& lines, QWidget* parent = nullptr);

private:
    QPlainTextEdit* MPreview = nullptr;
};
