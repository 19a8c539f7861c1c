#pragma once
// The "Making of backup copy" page: what goes into a copy and how it is made.
// Three tabs ("General": copy name, archiver, options and base copy;
// "Files": the two folders with their trees; "Comment": the copy's comment
// and its files) and the profile menu. The page shows the backup page of the
// settings (TBackupPage) and writes every change straight back into it; it
// keeps nothing of its own that the settings hold.

#include "settings/Settings.h"

#include <QWidget>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TFolderTreeView;

// What the page asks of the window around it.
struct TPackPageHooks {
    // An error box: caption "VDL: Error", error icon.
    std::function<void(const QString& text)> Error;
    // The settings dialog on one of its tabs ("General", "Archivers").
    std::function<void(const QString& tab)> OpenSettings;
    // The profile dialog that adds a profile of the page as it stands; the
    // proposed name and the copy a profile that takes its last copy names.
    // Answers the name of the saved profile, empty when none was saved.
    std::function<QString(const QString& proposedName, const QString& copyName)> AskAddProfile;
    // The dialog that renames and deletes profiles; `current` is the profile
    // the page reflects. Answers its name after renames, empty when it was
    // deleted.
    std::function<QString(const QString& current)> EditProfiles;
};

class TPackPage : public QWidget {
    Q_OBJECT

public:
    enum TTab { General = 0, Files = 1, Comment = 2 };

    TPackPage(TWizardSettings& settings, vdl::ProcessValues& values, TPackPageHooks hooks,
              QWidget* parent = nullptr);

    // Shows the settings' backup page again (after a load, a profile, a
    // refill of the lists).
    void ShowSettings();
    // The archiver list, from the archiver table.
    void FillArchivers();

    // The check before a backup starts and before a profile is added: an
    // error box for the first failure, with its tab shown and its control
    // focused. True when the page can start a backup.
    bool CheckPage();
    // The trees show the folders the folder boxes select.
    void ApplyTreeRoots();
    // The trees' marks into the settings' selection lists.
    void CollectSelection();

    // The name of the copy this page makes today (with the date when asked).
    QString FinalCopyName() const;
    // "Start" with "Create profile for express backup copying": a profile of
    // the page named after the copy, whose base copy is the copy this backup
    // makes.
    void AddProfileAtStart();

    // The profile menu: "Add", "Edit", a separator, "Default", then one item
    // per profile of the start page's list, in its order.
    void RebuildProfileMenu();
    QMenu* profileMenu() const { return MProfiles; }
    // The profile item that carries the check mark, or "Default"; empty
    // when none.
    QString checkedProfileItem() const;

    int currentTab() const;
    void showTab(TTab tab);

    // The page's handlers, named after their controls and events.
    void BProfileClick();
    void IDefaultClick();
    void ProfilesMenuChange(const QString& profile);
    void IPAddClick();
    void ForgetCurrentProfile();
    void UncheckProfileMenu();
    void PCopyNameBoxExit();
    void PWindowsBoxExit();
    void PPFilesBoxExit();
    void BPBWindowsClick();
    void BPBPFilesClick();
    void BPBCommentClick();
    void PCommentBoxExit();
    void BCClearClick();
    void BCSaveClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addProfile(const QString& proposedName, const QString& copyName);
    QWidget* buildGeneral();
    QWidget* buildFiles();
    QWidget* buildComment();
    // Whether a change of a check box makes the page differ from a profile.
    enum class TProfileEffect { Forgets, Keeps };
    QCheckBox* checkBox(const char* name, const QString& caption, int helpContext,
                        bool TBackupPage::*field, QWidget* parent,
                        TProfileEffect effect = TProfileEffect::Forgets);
    QComboBox* historyBox(const char* name, THistoryList& list, int helpContext, QWidget* parent,
                          bool editable);
    void applyDependencies();
    void error(const QString& text);
    void focusOn(TTab tab, QWidget* control);

    // The folder boxes: a chosen folder becomes its tree's root.
    struct TFolderSide {
        THistoryList* list = nullptr;
        TSelection* selection = nullptr;
        QComboBox* box = nullptr;
        QCheckBox* include = nullptr;
        QPushButton* browse = nullptr;
        TFolderTreeView* tree = nullptr;
        QString title;
    };
    void folderBoxClick(TFolderSide& side);
    void folderBoxExit(TFolderSide& side);
    void browseFolder(TFolderSide& side);
    void PCommentBoxClick();
    void showComment();
    void loadComment();

    TWizardSettings& settings_;
    vdl::ProcessValues& values_;
    TPackPageHooks hooks_;
    bool loading_ = false; // the controls follow the settings: no handler runs
    TFolderSide windows_;
    TFolderSide pfiles_;
    // The root each tree shows, so that choosing its own folder again keeps
    // the marks.
    QString windowsRoot_;
    QString pfilesRoot_;
    void showTree(TFolderSide& side, const QString& root);
    // Puts the stored marks, or the default ones, on a tree with a root.
    void markTree(TFolderSide& side, const QString& root);

    QTabWidget* PCPack = nullptr;
    QPushButton* BProfile = nullptr;
    QMenu* MProfiles = nullptr;
    QAction* IDefault = nullptr;
    QComboBox* PCopyNameBox = nullptr;
    QComboBox* PArchiversBox = nullptr;
    QCheckBox* CBPBaseCopy = nullptr;
    QComboBox* PBaseCopyBox = nullptr;
    QCheckBox* CBPAddDate = nullptr;
    QCheckBox* CBPUseDate = nullptr;
    QComboBox* PCommentBox = nullptr;
    QPlainTextEdit* MPComment = nullptr;
};
