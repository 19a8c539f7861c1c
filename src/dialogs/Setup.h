#pragma once
// TSetup: the settings dialog ("Settings Vardel"). It edits what is not part
// of one backup or restore: the confirmations and limitations, the folder of
// copies and the distribution folder, the archiver table, the blacklist and
// the scheduled backup. It works on copies of the archiver table and the
// blacklist, filled at every opening; only "Close" writes them back, after
// its checks. The schedule is written to the scheduler as it is changed,
// except its switch, which "Cancel" (and Esc) put back.

#include "engine/Globals.h"
#include "settings/ListModels.h"
#include "settings/Schedule.h"
#include "settings/Settings.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeView;
class TASetup;
class TCheckTreeView;
struct TCheckNode;
class TEditData;
class TTaskEdit;

class TSetup : public QDialog {
    Q_OBJECT
public:
    TSetup(TWizardSettings& settings, vdl::ProcessValues& values, QWidget* parent = nullptr);
    ~TSetup() override;

    // Fills the dialog, makes the tab ("General" or "Archivers") active and
    // shows the dialog modally; true when it was closed with "Close".
    bool ShowSettings(const QString& tab);
    // The tab of that name becomes the active one.
    void ShowTab(const QString& tab);
    void FillSettingsDialog();
    void ApplySettingsDialog();

    // "Close": the checks, in order; the first failing one shows its message,
    // makes its tab active and focuses its control. True when applied.
    bool BSCloseClick();
    // "Cancel" and Esc: the schedule's switch and the folder of copies come
    // back as they were when the dialog opened; nothing is applied.
    void BSCancelClick();

    void BFBrowseClick();
    void BDBrowseClick();

    void BAddClick();
    void BPropClick();
    void BDelClick();
    void BAClearClick();
    void BADefaultClick();

    void BBLAddClick();
    void BBLRenameClick();
    void BBLDelClick();
    void BBLClearClick();
    void BBLDefaultClick();

    void CBTaskClick();
    void TaskBoxChange();
    // "Advanced...": the schedule's editing window on trigger 0 of the task;
    // what it accepts is written to the task at once.
    void BTaskExtendedClick();
    void MTaskCommentExit();
    void TaskProfilesBoxChange();

    // Shows the archiver editor modally; true when it was accepted. Tests
    // put a scripted editor in its place.
    std::function<bool(TASetup& editor)> RunEditor;
    // Shows the schedule's editing window modally; true when it was
    // accepted. Tests put a scripted one in its place.
    std::function<bool(TTaskEdit& editor)> RunTaskEdit;

    TSchedule& Schedule() { return schedule_; }
    const TArchiverTable& Archivers() const { return archivers_; }
    const TBlackList& BlackList() const { return blackList_; }
    TASetup& Editor() { return *editor_; }
    TTaskEdit& TaskEditor() { return *taskEdit_; }

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildGeneral();
    QWidget* buildArchivers();
    QWidget* buildBlackList();
    QWidget* buildSchedule();
    void showSchedulePage();
    void showTaskSwitch(bool on);
    void showStatus(const QString& text);
    void takeInterval(bool taken);
    void enableSchedule();
    QString commentText() const;
    void selectCurrentArchiver();
    void endBlackListEdit();
    void toggleSelectedMark(std::uint8_t mark);
    void fail(const QString& message, QWidget* tab, QWidget* control);
    bool editArchiver(bool isNew);

    TWizardSettings& settings_;
    vdl::ProcessValues& values_;
    TSchedule schedule_;
    TSchedulePage page_;
    TArchiverTable archivers_;
    TBlackList blackList_;
    TArchiverListModel archiverModel_;
    TBlackListModel blackListModel_;

    // What "Cancel" puts back.
    QString openedFolder_;
    QString openedCab_; // the distribution box's text when the dialog opened
    bool openedTask_ = false;
    // The blacklist row being edited (-1 none), and whether an edit just
    // ended, so that the click on "Delete" that ends it deletes nothing.
    int editedRow_ = -1;
    bool editEnded_ = false;
    bool filling_ = false;

    QTabWidget* PCProperties_ = nullptr;
    QWidget* TSGeneral_ = nullptr;
    QWidget* TSArchivers_ = nullptr;
    QWidget* TSBlackList_ = nullptr;
    QWidget* TSSheduler_ = nullptr;
    TCheckTreeView* CTVSetup_ = nullptr;
    // The option nodes, by their place in options_.
    enum TOption : int { optAskDeleteProfile, optAskOtherFolder, optNoEmptyFiles, optCount };
    TCheckNode* options_[optCount] = {};
    QComboBox* FolderCopyBox_ = nullptr;
    QComboBox* CabFolderBox_ = nullptr;
    QListView* LBArchivers_ = nullptr;
    QTreeView* BlackListView_ = nullptr;
    TEditData* editData_ = nullptr;
    QCheckBox* CBTask_ = nullptr;
    QComboBox* TaskBox_ = nullptr;
    QPushButton* BTaskExtended_ = nullptr;
    QFrame* PTaskStatus_ = nullptr;
    QLabel* LTaskStatus_ = nullptr;
    QLabel* LSProfile_ = nullptr;
    QComboBox* TaskProfilesBox_ = nullptr;
    QLabel* LTaskComment_ = nullptr;
    QPlainTextEdit* MTaskComment_ = nullptr;
    TASetup* editor_ = nullptr;
    TTaskEdit* taskEdit_ = nullptr;
};
