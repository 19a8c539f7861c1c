/*
 * Builds the archiver editor and moves values between its fields and a TArchiverEditor. The
 * constructor lays out the fields and connects the buttons; Start then fills the fields and sets
 * what they are checked against, so it comes before each showing. BACloseClick runs CheckArchiver
 * on the current fields and closes the dialog only when no message comes back. The caller then
 * reads Accepted and Editor.
 */
#include "dialogs/ASetup.h"

#include "dialogs/Buttons.h"
#include "ui/FileDialogs.h"
#include "ui/Help.h"
#include "ui/HelpContexts.h"
#include "ui/Messages.h"
#include "ui/Mnemonics.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TASetup::TASetup(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TASetup"));
    setWindowTitle(tr("Settings of the archiver"));
    setMinimumSize(386, 310);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("PArchiver"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* grid = new QGridLayout(panel);
    panel->setLayout(grid);

    int row = 0;
    // Adds one row to the grid. A field without a button spans columns 1 and 2, so its right edge
    // lines up with the buttons of the other rows.
    auto place = [&](QLabel* label, QWidget* edit, QWidget* button = nullptr) {
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1, 1, button ? 1 : 2);
        if (button)
            grid->addWidget(button, row, 2);
        ++row;
    };
    auto label = [&](const QString& text) { return new QLabel(text, panel); };
    // The buddy makes the label's shortcut letter move the focus to the field. The accessible name
    // is the label without its marks: "&Location:" becomes "Location".
    auto edit = [&](const char* name, QLabel* buddy, int helpContext) {
        auto* e = new QLineEdit(panel);
        e->setObjectName(QString::fromLatin1(name));
        buddy->setBuddy(e);
        e->setAccessibleName(buddy->text().remove(u'&').remove(u':'));
        ui::SetHelpContext(e, helpContext);
        return e;
    };

    QLabel* lType = label(tr("&Archiver:"));
    EAType_ = edit("EAType", lType, hc::EAType);
    place(lType, EAType_);

    QLabel* lPath = label(tr("&Location:"));
    EAPath_ = edit("EAPath", lPath, hc::EAPath);
    BPBrowse_ = MakeButton(panel, "BPBrowse", tr("&Browse..."), hc::BPBrowse);
    BPBrowse_->setAccessibleName(tr("Browse for the archiver"));
    place(lPath, EAPath_, BPBrowse_);

    CBUnPack_ = new QCheckBox(tr("Use other program for &unpacking"), panel);
    CBUnPack_->setObjectName(QStringLiteral("CBUnPack"));
    CBUnPack_->setAccessibleName(ui::WithoutMnemonic(CBUnPack_->text()));
    ui::SetHelpContext(CBUnPack_, hc::CBUnPack);
    grid->addWidget(CBUnPack_, row++, 0, 1, 3);

    LUAPath_ = label(tr("L&ocation:"));
    LUAPath_->setObjectName(QStringLiteral("LUAPath"));
    EUAPath_ = edit("EUAPath", LUAPath_, hc::EUAPath);
    // Both path labels read "Location" once the "&" is gone, so this field gets a name that tells
    // them apart for a screen reader.
    EUAPath_->setAccessibleName(tr("Location for unpacking"));
    BUBrowse_ = MakeButton(panel, "BUBrowse", tr("Bro&wse..."), hc::BUBrowse);
    BUBrowse_->setAccessibleName(tr("Browse for the unpacking program"));
    place(LUAPath_, EUAPath_, BUBrowse_);

    QLabel* lExt = label(tr("E&xtension:"));
    EAExt_ = edit("EAExt", lExt, hc::EAExt);
    place(lExt, EAExt_);

    QLabel* heading = label(tr("Switches:"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    grid->addWidget(heading, row++, 0, 1, 3);

    QLabel* lPack = label(tr("&Packing:"));
    EAPack_ = edit("EAPack", lPack, hc::EAPack);
    EAPack_->setAccessibleName(tr("Switches for packing"));
    place(lPack, EAPack_);
    QLabel* lUnPack = label(tr("U&npacking:"));
    EAUnPack_ = edit("EAUnPack", lUnPack, hc::EAUnPack);
    EAUnPack_->setAccessibleName(tr("Switches for unpacking"));
    place(lUnPack, EAUnPack_);
    QLabel* lList = label(tr("&Filelist switch:"));
    EAFilelist_ = edit("EAFilelist", lList, hc::EAFilelist);
    place(lList, EAFilelist_);
    grid->setColumnStretch(1, 1);
    // By now row is the first unused row. Giving it the stretch sends spare height below the
    // fields instead of between them.
    grid->setRowStretch(row, 1);

    QPushButton* help = MakeButton(this, "BHelp", tr("&Help"), hc::BHelp);
    QPushButton* close = MakeButton(this, "BAClose", tr("&Close"), hc::BAClose);
    QPushButton* cancel = MakeButton(this, "BACancel", tr("Cancel"), hc::BACancel);
    // MakeButton turns auto-default off, so Enter presses this button wherever the focus is among
    // the others.
    close->setDefault(true);
    close->setAutoDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(help);
    buttons->addStretch(1);
    buttons->addWidget(close);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addLayout(buttons);

    connect(close, &QPushButton::clicked, this, [this] { BACloseClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] { BACancelClick(); });
    connect(help, &QPushButton::clicked, this, [this] { BHelpClick(); });
    connect(BPBrowse_, &QPushButton::clicked, this, [this] { BPBrowseClick(); });
    connect(BUBrowse_, &QPushButton::clicked, this, [this] { BUBrowseClick(); });
    connect(CBUnPack_, &QCheckBox::toggled, this, [this] { CBUnPackClick(); });
    ui::InstallHelpKey(this);
    // The box starts unchecked and has sent no toggled signal, so the unpacking fields are
    // disabled here.
    CBUnPackClick();
}

void TASetup::Start(const TArchiverEditor& editor, const TArchiverTable& table, bool isNew) {
    // Only the address is kept, so the table must stay alive until the dialog is closed.
    table_ = &table;
    isNew_ = isNew;
    // Esc closes a QDialog through reject() without passing BACancelClick, so the flag has to be
    // false from the start.
    accepted_ = false;
    SetFields(editor);
    EAType_->setFocus();
}

void TASetup::SetFields(const TArchiverEditor& editor) {
    EAType_->setText(editor.EAType);
    EAPath_->setText(editor.EAPath);
    CBUnPack_->setChecked(editor.CBUnPack);
    EUAPath_->setText(editor.EUAPath);
    EAExt_->setText(editor.EAExt);
    EAPack_->setText(editor.EAPack);
    EAUnPack_->setText(editor.EAUnPack);
    EAFilelist_->setText(editor.EAFilelist);
    // setChecked sends toggled only when the state changes. This call brings the unpacking fields
    // in line when it does not.
    CBUnPackClick();
}

// Takes the texts just as typed. The unpacking path is included even when its check box is off, so
// the caller must look at CBUnPack too.
TArchiverEditor TASetup::Editor() const {
    TArchiverEditor e;
    e.EAType = EAType_->text();
    e.EAPath = EAPath_->text();
    e.CBUnPack = CBUnPack_->isChecked();
    e.EUAPath = EUAPath_->text();
    e.EAExt = EAExt_->text();
    e.EAPack = EAPack_->text();
    e.EAUnPack = EAUnPack_->text();
    e.EAFilelist = EAFilelist_->text();
    return e;
}

bool TASetup::BACloseClick() {
    // Stands in when Start has not been called and there is no table to check against.
    static const TArchiverTable empty;
    const QString message = CheckArchiver(Editor(), table_ ? *table_ : empty, isNew_);
    if (!message.isEmpty()) {
        ui::ShowError(message, this);
        return false;
    }
    // Set before accept(), so that whatever reacts to the closing dialog already sees the flag.
    accepted_ = true;
    accept();
    return true;
}

void TASetup::BACancelClick() {
    accepted_ = false;
    reject();
}

void TASetup::CBUnPackClick() {
    // Disabling keeps the text, so a path typed earlier is back when the box is checked again.
    const bool on = CBUnPack_->isChecked();
    LUAPath_->setEnabled(on);
    EUAPath_->setEnabled(on);
    BUBrowse_->setEnabled(on);
}

void TASetup::BPBrowseClick() {
    const QString file = ui::OpenProgramName(this, tr("Location:"), EAPath_->text());
    // An empty name means nothing was chosen, and the path in the field stays.
    if (!file.isEmpty())
        EAPath_->setText(file);
}

void TASetup::BUBrowseClick() {
    const QString file = ui::OpenProgramName(this, tr("Location:"), EUAPath_->text());
    if (!file.isEmpty())
        EUAPath_->setText(file);
}

void TASetup::BHelpClick() {
    ui::ShowHelpTopic(QStringLiteral("AddArchiver"), QString(), this);
}
