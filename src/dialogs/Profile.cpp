/*
 * Runs the modal dialogs that add, rename and delete profiles and carries the outcome into the
 * settings and the profile files. The name dialog only collects and checks a name; AskAddProfile
 * and AskRenameProfile act on it after the dialog has closed, and only when it was accepted. The
 * list dialog works at once: a deletion or rename there has already reached the files and settings
 * when it closes. EditProfiles therefore takes over the list's names however that dialog was
 * ended.
 */
#include "dialogs/Profile.h"

#include "dialogs/Question.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "settings/Profiles.h"
#include "settings/Settings.h"
#include "ui/Help.h"
#include "ui/HelpContexts.h"
#include "ui/Messages.h"
#include "ui/Mnemonics.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWhatsThis>

namespace {

// Falls back on the active window, so that a dialog opened without a parent still belongs to the
// window the user works in.
QWidget* ownerOf(QWidget* parent) {
    return parent ? parent : QApplication::activeWindow();
}

} // namespace

// Builds the controls with the option panel hidden and its number disabled. Prepare must run
// before the dialog is shown: it gives the label and the action button their texts and reveals the
// panel.
TProfileName::TProfileName(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TEditData"));
    setWindowTitle(tr("Profile"));
    setModal(true);
    // F1 anywhere in the dialog opens the help on profile names.
    ui::SetHelpContext(this, hc::CBLastBCopy);

    LProfile = new QLabel(this);
    LProfile->setObjectName(QStringLiteral("LProfile"));
    CBProfiles = new QComboBox(this);
    CBProfiles->setObjectName(QStringLiteral("CBProfiles"));
    CBProfiles->setEditable(true);
    // A new name is typed whole: no inline completion from the list.
    CBProfiles->setCompleter(nullptr);
    // Enter must not add the typed text to the list: BActionClick takes the list's items for the
    // existing names and would find the new name among them.
    CBProfiles->setInsertPolicy(QComboBox::NoInsert);
    CBProfiles->setMinimumWidth(320);
    // The label's mnemonic, Alt+N in both modes, moves the focus to its buddy.
    LProfile->setBuddy(CBProfiles);

    BAction = new QPushButton(this);
    BAction->setObjectName(QStringLiteral("BAction"));
    BAction->setDefault(true);
    BAction->setAutoDefault(true);
    connect(BAction, &QPushButton::clicked, this, &TProfileName::BActionClick);
    BCancel = new QPushButton(tr("Cancel"), this);
    BCancel->setObjectName(QStringLiteral("BCancel"));
    BCancel->setAccessibleName(tr("Cancel"));
    // Without auto-default, Cancel does not become the default button when it gets the focus, so
    // Enter stays with BAction.
    BCancel->setAutoDefault(false);
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);

    PProfile = new QWidget(this);
    PProfile->setObjectName(QStringLiteral("PProfile"));
    CBLastBCopy = new QCheckBox(tr("&Use last created copy as the previous copy"), PProfile);
    CBLastBCopy->setObjectName(QStringLiteral("CBLastBCopy"));
    CBLastBCopy->setAccessibleName(ui::WithoutMnemonic(CBLastBCopy->text()));
    ui::SetHelpContext(CBLastBCopy, hc::CBLastBCopy);
    // With copies based on the last one, a chain grows with every copy: a
    // new full copy after N of them keeps a restore to N levels and lets the
    // older chains be deleted.
    LFullCopy = new QLabel(tr("A new &full copy every"), PProfile);
    LFullCopy->setObjectName(QStringLiteral("LFullCopy"));
    SEFullCopy = new QSpinBox(PProfile);
    SEFullCopy->setObjectName(QStringLiteral("SEFullCopy"));
    // A spin box shows its special text at the minimum of its range, so 0 reads "never", while a
    // value such as 5 reads "5 copies". Raising the minimum would move "never" to another number.
    SEFullCopy->setRange(0, kMaxFullCopyEvery);
    SEFullCopy->setSpecialValueText(tr("never"));
    SEFullCopy->setSuffix(tr(" copies"));
    SEFullCopy->setAccessibleName(tr("A new full copy every N copies"));
    SEFullCopy->setAccessibleDescription(tr("0 (never): every copy is based on the last one"));
    ui::SetHelpContext(SEFullCopy, hc::CBLastBCopy);
    LFullCopy->setBuddy(SEFullCopy);
    auto* panel = new QGridLayout(PProfile);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->addWidget(CBLastBCopy, 0, 0, 1, 3);
    panel->addWidget(LFullCopy, 1, 0);
    panel->addWidget(SEFullCopy, 1, 1);
    panel->setColumnStretch(2, 1);
    const auto follow = [this](bool on) {
        LFullCopy->setEnabled(on);
        SEFullCopy->setEnabled(on);
    };
    connect(CBLastBCopy, &QCheckBox::toggled, this, follow);
    // The check box starts unchecked and toggled comes only with a change, so the first state is
    // set by hand.
    follow(false);
    PProfile->hide();

    auto* layout = new QGridLayout(this);
    layout->addWidget(LProfile, 0, 0, 1, 2);
    layout->addWidget(CBProfiles, 1, 0);
    layout->addWidget(BAction, 1, 1);
    layout->addWidget(PProfile, 2, 0);
    layout->addWidget(BCancel, 2, 1);
    layout->setColumnStretch(0, 1);
    // Ties the dialog to its size hint: it grows by itself when Prepare shows the panel, and the
    // user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Set by hand because Cancel was created before the panel's controls but comes last in the
    // order.
    setTabOrder(CBProfiles, BAction);
    setTabOrder(BAction, CBLastBCopy);
    setTabOrder(CBLastBCopy, SEFullCopy);
    setTabOrder(SEFullCopy, BCancel);
    ui::InstallHelpKey(this);
}

// Puts the dialog in its starting state for one run. The index is kept for BActionClick, which
// uses it to tell the renamed entry from the others; the default of -1 matches no entry.
void TProfileName::Prepare(TMode mode, const QStringList& names, const QString& text, int index) {
    mode_ = mode;
    index_ = index;
    // Only BActionClick sets this to true, so Cancel and Esc leave it false.
    accepted_ = false;
    CBProfiles->clear();
    CBProfiles->addItems(names);
    if (mode == Add) {
        setWindowTitle(tr("Added profile"));
        LProfile->setText(tr("Specify a &name of the profile for current settings:"));
        BAction->setText(tr("&Add"));
        // Adding items to an empty combo box selects the first one. The selection is taken back
        // here, and the proposed text is put in after that.
        CBProfiles->setCurrentIndex(-1);
        CBProfiles->setEditText(text);
    } else {
        setWindowTitle(tr("Rename profile"));
        LProfile->setText(tr("Specify a new &name of the profile:"));
        BAction->setText(tr("&Close"));
        CBProfiles->setCurrentIndex(index);
        CBProfiles->setEditText(text);
    }
    // The accessible names are derived from the texts, so they follow once the mode has set them.
    BAction->setAccessibleName(ui::WithoutMnemonic(BAction->text()));
    CBProfiles->setAccessibleName(ui::WithoutMnemonic(LProfile->text()));
    PProfile->show();
    CBProfiles->setFocus();
    // With the whole text selected, the first key typed replaces the proposed or old name.
    CBProfiles->lineEdit()->selectAll();
}

// Checks the name against the list's entries. A refused name, a declined overwrite and a name held
// by another profile all return with the dialog open and the focus back in the name box; the other
// cases fall through to the end and close it.
void TProfileName::BActionClick() {
    QStringList names;
    for (int i = 0; i < CBProfiles->count(); ++i)
        names << CBProfiles->itemText(i);
    const TProfileNameEntry entry = CheckProfileNameEntry(CBProfiles->currentText(), names);
    // Name() reads the box, so the checked form of the name is written back: the caller gets this
    // one and not the text as it was typed.
    CBProfiles->setEditText(entry.Name);
    switch (entry.Verdict) {
    case TProfileNameEntry::Refuse:
        ui::ShowError(entry.Message, this);
        CBProfiles->setFocus();
        return;
    case TProfileNameEntry::AskOverwrite:
        if (mode_ == Rename) {
            // Another profile's file must never be replaced by a rename (the
            // host's rename would do so silently); only the renamed
            // profile's own name, in another letter case, may be taken.
            bool ownName = index_ >= 0 && index_ < names.size() &&
                           host::SameText(names.at(index_), entry.Name);
            // The renamed entry matches; now no other entry may. With "Home" and "Work" and index_
            // 0, "HOME" passes both tests, while "work" already fails the first. Were there also
            // an entry "home" at 1, "HOME" would be refused here.
            for (int i = 0; ownName && i < names.size(); ++i) {
                if (i != index_ && host::SameText(names.at(i), entry.Name))
                    ownName = false;
            }
            if (!ownName) {
                ui::ShowError(tr("A profile with such name already exists."), this);
                CBProfiles->setFocus();
                return;
            }
        }
        if (!ui::AskAttention(entry.Message, this)) {
            CBProfiles->setFocus();
            return;
        }
        break;
    case TProfileNameEntry::Accept:
        break;
    }
    accepted_ = true;
    accept();
}

QString TProfileName::Name() const {
    return CBProfiles->currentText();
}

bool TProfileName::UseLastCopy() const {
    return CBLastBCopy->isChecked();
}

void TProfileName::SetUseLastCopy(bool on) {
    CBLastBCopy->setChecked(on);
}

// The spin box keeps its number while it is disabled, so the check box decides: with 5 in the box
// the answer is 5 when checked and 0 when not.
int TProfileName::FullCopyEvery() const {
    return CBLastBCopy->isChecked() ? SEFullCopy->value() : 0;
}

// The spin box holds the value within its range: -1 becomes 0, and a number above
// kMaxFullCopyEvery becomes that maximum.
void TProfileName::SetFullCopyEvery(int copies) {
    SEFullCopy->setValue(copies);
}

// The settings are held by reference and must outlive the dialog. The current name is a copy,
// which deletions and renames update and Current() answers.
TProfile::TProfile(TWizardSettings& settings, const QString& current, QWidget* parent)
    : QDialog(parent), settings_(settings), current_(current) {
    setObjectName(QStringLiteral("TProfile"));
    setWindowTitle(tr("Properties of profiles"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    setModal(true);
    ui::SetHelpContext(this, hc::LBProfiles);

    LBProfiles = new QListWidget(this);
    LBProfiles->setObjectName(QStringLiteral("LBProfiles"));
    LBProfiles->setAccessibleName(tr("Profiles"));
    LBProfiles->setMinimumSize(250, 150);
    // Each entry keeps the name it had when the dialog opened, so the caller
    // can follow an entry through renames.
    for (const QString& name : settings.ProfilesBox.Items()) {
        auto* item = new QListWidgetItem(name, LBProfiles);
        item->setData(Qt::UserRole, name);
    }
    // Delete and Rename work on the current item, so one is chosen from the start. In an empty
    // list there is none, and both buttons do nothing.
    if (LBProfiles->count() > 0)
        LBProfiles->setCurrentRow(0);
    ui::SetHelpContext(LBProfiles, hc::LBProfiles);

    BPDelete = new QPushButton(tr("&Delete"), this);
    BPDelete->setObjectName(QStringLiteral("BPDelete"));
    BPDelete->setAccessibleName(tr("Delete"));
    // Without auto-default here and on Rename, Enter stays with Close even while the focus is on
    // one of these buttons.
    BPDelete->setAutoDefault(false);
    ui::SetHelpContext(BPDelete, hc::BPDelete);
    connect(BPDelete, &QPushButton::clicked, this, &TProfile::BPDeleteClick);

    BPRename = new QPushButton(tr("&Rename"), this);
    BPRename->setObjectName(QStringLiteral("BPRename"));
    BPRename->setAccessibleName(tr("Rename"));
    BPRename->setAutoDefault(false);
    ui::SetHelpContext(BPRename, hc::BPRename);
    connect(BPRename, &QPushButton::clicked, this, &TProfile::BPRenameClick);

    BPClose = new QPushButton(tr("&Close"), this);
    BPClose->setObjectName(QStringLiteral("BPClose"));
    BPClose->setAccessibleName(tr("Close"));
    BPClose->setDefault(true);
    ui::SetHelpContext(BPClose, hc::BPClose);
    connect(BPClose, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(BPDelete);
    buttons->addWidget(BPRename);
    buttons->addStretch(1);
    buttons->addWidget(BPClose);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(LBProfiles, 1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(LBProfiles, BPDelete);
    setTabOrder(BPDelete, BPRename);
    setTabOrder(BPRename, BPClose);
    ui::InstallHelpKey(this);
}

// Works in the order question, file, list entry, remembered names, so a deletion that is declined
// or fails leaves the entry and the names as they were.
void TProfile::BPDeleteClick() {
    QListWidgetItem* item = LBProfiles->currentItem();
    if (!item)
        return;
    if (AskDeleteProfile(settings_, this) != ui::MsgAnswer::Yes)
        return;
    // Copied, because the item is destroyed below while the name is still needed for the
    // comparisons.
    const QString name = item->text();
    // A profile whose file cannot be deleted stays listed: it would be
    // listed again at the next start. A file that is gone already is no
    // failure.
    const QString file = ProfileFileName(name);
    if (!DeleteProfile(name) && !file.isEmpty() && host::PathExists(file)) {
        ui::ShowError(tr("Cannot delete the profile."), this);
        return;
    }
    // takeItem hands the item over to the caller, so it is deleted here.
    delete LBProfiles->takeItem(LBProfiles->row(item));
    // The backup page's profile and the settings' CurrentProfile may differ, so each is compared
    // and emptied on its own.
    if (host::SameText(current_, name))
        current_.clear();
    if (host::SameText(settings_.CurrentProfile, name))
        settings_.CurrentProfile.clear();
}

void TProfile::BPRenameClick() {
    QListWidgetItem* item = LBProfiles->currentItem();
    if (!item)
        return;
    const QString old = item->text();
    // The file is moved inside this call. It answers the old name after a cancel or a failure, so
    // equal names mean there is nothing to update. The row serves as the index because Names()
    // keeps the rows' order.
    const QString renamed = AskRenameProfile(Names(), LBProfiles->row(item), this);
    if (renamed == old)
        return;
    if (host::SameText(current_, old))
        current_ = renamed;
    if (host::SameText(settings_.CurrentProfile, old))
        settings_.CurrentProfile = renamed;
    // Only the visible text changes. The name under Qt::UserRole stays as it was at the opening,
    // since NameNow searches by it.
    item->setText(renamed);
}

// Searches by the opening names, not the visible ones. If "Work" is deleted and "Home" is then
// renamed to "Work", asking for "Work" answers an empty text and asking for "Home" answers "Work".
QString TProfile::NameNow(const QString& original) const {
    for (int i = 0; i < LBProfiles->count(); ++i) {
        if (LBProfiles->item(i)->data(Qt::UserRole).toString() == original)
            return LBProfiles->item(i)->text();
    }
    return {};
}

bool TProfile::event(QEvent* event) {
    // The title bar's help button opens this dialog's help topic.
    if (event->type() == QEvent::EnterWhatsThisMode) {
        // The mode is left at once, because the topic opens without waiting for a click on a
        // control.
        QWhatsThis::leaveWhatsThisMode();
        ui::ShowHelpTopic(QStringLiteral("Profiles"), QStringLiteral("LBProfiles"), this);
        return true;
    }
    return QDialog::event(event);
}

QStringList TProfile::Names() const {
    QStringList names;
    for (int i = 0; i < LBProfiles->count(); ++i)
        names << LBProfiles->item(i)->text();
    return names;
}

QString AskAddProfile(TWizardSettings& settings, const QString& proposedName,
                      const QString& copyName, QWidget* parent) {
    TProfileName dialog(ownerOf(parent));
    dialog.SetUseLastCopy(settings.UseLastCopy);
    dialog.SetFullCopyEvery(settings.FullCopyEvery);
    dialog.Prepare(TProfileName::Add, settings.ProfilesBox.Items(), proposedName);
    RunDialog(dialog);
    if (!dialog.Accepted())
        return {};
    // AddProfile gets this number through the settings and not as an argument, so it is stored
    // before the call.
    settings.FullCopyEvery = dialog.FullCopyEvery();
    QString message;
    if (!AddProfile(settings, dialog.Name(), dialog.UseLastCopy(), copyName, &message)) {
        ui::ShowError(message, ownerOf(parent));
        return {};
    }
    // An existing profile that was written over keeps its entry's spelling.
    return settings.ProfilesBox.Item(settings.ProfilesBox.IndexOf(dialog.Name()));
}

// An index outside the list answers an empty text without opening a dialog.
QString AskRenameProfile(const QStringList& names, int index, QWidget* parent) {
    if (index < 0 || index >= names.size())
        return {};
    const QString old = names.at(index);
    TProfileName dialog(ownerOf(parent));
    dialog.Prepare(TProfileName::Rename, names, old, index);
    RunDialog(dialog);
    if (!dialog.Accepted())
        return old;
    const QString name = dialog.Name();
    // When the file cannot be moved, the old name is answered, so the caller's list goes on
    // matching the files.
    if (!RenameProfile(old, name)) {
        ui::ShowError(QStringLiteral("Cannot rename."), ownerOf(parent));
        return old;
    }
    return name;
}

QString EditProfiles(TWizardSettings& settings, const QString& current, QWidget* parent) {
    // Read before the dialog's names replace the list, since the selected profile is found again
    // by its name.
    const QString selected = settings.ProfilesBox.Selected();
    TProfile dialog(settings, current, ownerOf(parent));
    RunDialog(dialog);

    // The names in the dialog's order; the start page's choice follows its
    // profile through a rename.
    settings.ProfilesBox.SetItems(dialog.Names());
    // Stays empty when nothing was selected or the selected profile was deleted; no entry is
    // chosen here in that case.
    const QString chosen = selected.isEmpty() ? QString() : dialog.NameNow(selected);
    if (!chosen.isEmpty())
        settings.ProfilesBox.SetItemIndex(settings.ProfilesBox.IndexOf(chosen));
    RefreshProfileLists(settings);
    return dialog.Current();
}
