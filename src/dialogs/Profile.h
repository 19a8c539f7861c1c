#pragma once
// The profile dialogs: the name dialog that adds and renames a profile, the
// list of profiles with "Delete" and "Rename" (TProfile), and the calls that
// the backup page, the start page's "Start" and the profile menu make. They
// work on the settings' profile lists and the profile files
// (settings/Profiles.h); the windows keep nothing of their own.
//
// Used on the UI thread only.

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QWidget;
struct TWizardSettings;

// The name dialog (object name "TEditData"): a profile name typed or picked
// from the existing names, "Add" or "Close" to take it, "Cancel", and in both
// modes the panel with "Use last created copy as the previous copy" and,
// under it, the number of copies after which a new full copy is started
// (enabled while copies are based on the last one).
class TProfileName : public QDialog {
    Q_OBJECT
public:
    enum TMode { Rename = 0, Add = 1 };

    explicit TProfileName(QWidget* parent = nullptr);

    // Fills the names and sets caption, label and button for the mode. In
    // Rename mode `index` is the entry being renamed, and a name that another
    // entry holds is refused: a rename never replaces another profile.
    void Prepare(TMode mode, const QStringList& names, const QString& text, int index = -1);

    // The button's check: the name without blanks around it; an empty or
    // unusable name is an error, an existing one asks to overwrite.
    void BActionClick();

    bool Accepted() const { return accepted_; }
    QString Name() const;
    bool UseLastCopy() const;
    void SetUseLastCopy(bool on);
    // A new full copy every N copies; 0 (never) unless copies are based on
    // the last one.
    int FullCopyEvery() const;
    void SetFullCopyEvery(int copies);

    QLabel* LProfile;
    QComboBox* CBProfiles;
    QPushButton* BAction;
    QPushButton* BCancel;
    QWidget* PProfile;
    QCheckBox* CBLastBCopy;
    QLabel* LFullCopy;
    QSpinBox* SEFullCopy;

private:
    TMode mode_ = Add;
    int index_ = -1;
    bool accepted_ = false;
};

// TProfile, "Properties of profiles": the list of profiles with "Delete",
// "Rename" and "Close". Deleting asks first (while QDelProfile is on) and
// removes the file; renaming goes through the name dialog and moves the file.
// The list, the files and the settings' CurrentProfile change together.
class TProfile : public QDialog {
    Q_OBJECT
public:
    // `current`: the profile the backup page reflects (its menu item is
    // checked), followed through renames.
    TProfile(TWizardSettings& settings, const QString& current, QWidget* parent = nullptr);

    void BPDeleteClick();
    void BPRenameClick();

    QStringList Names() const;
    // The name now of the entry that was named `original` when the dialog
    // opened; empty when it was deleted.
    QString NameNow(const QString& original) const;
    QString Current() const { return current_; }

    QListWidget* LBProfiles;
    QPushButton* BPDelete;
    QPushButton* BPRename;
    QPushButton* BPClose;

protected:
    bool event(QEvent* event) override;

private:
    TWizardSettings& settings_;
    QString current_;
};

// At "Start" with "Create profile for express backup copying", and from the
// menu's "Add" (with empty texts): asks a name for a new profile, proposing
// `proposedName`. When accepted, the name goes to both profile lists,
// UseLastCopy takes the dialog's check box and FullCopyEvery its number of
// copies, and the profile is saved, naming
// `copyName` as its base copy when the box is checked. The caller collects
// both trees' selections into the settings before. Answers the name of the
// saved profile as the lists hold it (the menu checks the item of that
// name), empty when the user cancelled or the save failed (after an error
// box).
QString AskAddProfile(TWizardSettings& settings, const QString& proposedName,
                      const QString& copyName, QWidget* parent = nullptr);

// Asks a new name for entry `index` of `names` and renames its file. Answers
// the new name, or the old one when nothing was renamed ("Cannot rename."
// when the file could not be moved). Only the renamed profile's own name in
// another letter case counts as its name; another profile's name is refused.
QString AskRenameProfile(const QStringList& names, int index, QWidget* parent = nullptr);

// The menu's "Edit": shows TProfile over ProfilesBox, then refills
// ProfilesBox in the dialog's order and applies the saved order again.
// `current` is the profile whose menu item is checked; answers its name
// after renames (the caller checks the item of that name), empty when it was
// deleted. CurrentProfile follows a rename and is emptied by a deletion.
QString EditProfiles(TWizardSettings& settings, const QString& current, QWidget* parent = nullptr);
