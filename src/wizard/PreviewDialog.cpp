/*
 * Builds a dialog that shows the given report lines under a heading naming the copy, with a single
 * button that closes it; the widgets are children of the dialog and are deleted with it.
 */
#include "wizard/PreviewDialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TPreviewDialog::TPreviewDialog(const QString& copy, const QStringList& lines, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("FPreview"));
    setWindowTitle(QStringLiteral("Preview of the restore"));
    setAccessibleName(QStringLiteral("Preview of the restore"));

    auto* heading = new QLabel(
        QStringLiteral("Nothing has been written. A restore of the copy \"%1\" with these options "
                       "would change:")
            .arg(copy),
        this);
    heading->setObjectName(QStringLiteral("LPreview"));
    heading->setWordWrap(true);

    MPreview = new QPlainTextEdit(this);
    MPreview->setObjectName(QStringLiteral("MPreview"));
    MPreview->setAccessibleName(QStringLiteral("What the restore would change"));
    MPreview->setReadOnly(true);
    // Each report line stays on one row, and a long one is reached by scrolling sideways.
    MPreview->setLineWrapMode(QPlainTextEdit::NoWrap);
    MPreview->setPlainText(lines.join(QLatin1Char('\n')));
    heading->setBuddy(MPreview);

    auto* buttons = new QDialogButtonBox(this);
    // The reject role makes a click emit the box's rejected(), which the connection below turns
    // into closing the dialog, the same result as Escape.
    QPushButton* close = buttons->addButton(QStringLiteral("&Close"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("BPClose"));
    close->setAccessibleName(QStringLiteral("Close"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    // The stretch of 1 gives the text the extra height when the dialog grows.
    layout->addWidget(MPreview, 1);
    layout->addWidget(buttons);
    resize(560, 420);
}
