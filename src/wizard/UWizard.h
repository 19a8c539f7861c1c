#pragma once
// TWizard: the program's main window. Five pages share one place (start,
// backup, restore, manager, progress) above a row of buttons; the page flow
// (PageFlow.h) decides what shows. Closing, by any way, saves the settings;
// while a job runs it asks first and stops the job: the window says
// "Stopping…" and closes when the job has ended, without waiting for it
// meanwhile.

#include "engine/UBackup.h"
#include "jobs/JobRunner.h"
#include "settings/Settings.h"
#include "wizard/PageFlow.h"
#include "wizard/WizardServices.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QStackedWidget;
class TManagerPage;
class TPackPage;
class TProgressPage;
class TUnPackPage;

class TWizard : public QWidget {
    Q_OBJECT
public:
    TWizard(TWizardSettings& settings, vdl::ProcessValues& values, TWizardServices services,
            QWidget* parent = nullptr);
    ~TWizard() override;

    // After the settings and profile names were loaded: fills the start page
    // from them, lists the copies, and selects the profile of an express
    // backup asked for on the command line (started once, when the window is
    // first shown). An unknown profile is ignored.
    void InitializeWizard(const QString& expressProfile = QString());

    // The lists of copies of the folder of copies (base copies and copies to
    // restore) and the choices that depend on them. True when there are
    // copies.
    bool RefreshCopyLists();
    // The profile list and the choices that depend on it.
    void RefreshProfileLists();

    // The folder of copies changed (in the settings dialog): the lists of
    // copies are refilled, and a page whose copy is gone returns to the
    // start page.
    void CopiesFolderChanged();

    TManagerPage* managerPage() const { return managerPage_; }
    TPackPage* backupPage() const { return backupPage_; }
    TProgressPage* progressPage() const { return progressPage_; }
    // The restore page: its check, its question and the request "Start"
    // hands to the restore job.
    TUnPackPage* restorePage() const { return restorePage_; }

    // The state the settings dialog edits.
    TWizardSettings& settings() { return settings_; }
    vdl::ProcessValues& values() { return values_; }

    const TPageFlow& flow() const { return flow_; }
    TBackUp& job() { return job_; }
    TJobRunner& runner() { return runner_; }
    bool jobRunning() const { return jobRunning_; }
    // The window was closed during a job and closes when the job has ended.
    bool closing() const { return closing_; }
    // The help topic of the visible page; empty when its button does nothing.
    QString helpTopic() const;

    void BNextClick();
    void BPrevClick();
    void BStartClick();
    void BHelpClick();
    // The manager page's "Verify": the check of a copy and its chain on the
    // progress page.
    void VerifyCopy(const QString& copy);

    // Makes the window fit this room (the screen's, less the frame): when
    // the layout needs more, the pages scroll. Called at the first showing.
    void FitTo(const QSize& room);

Q_SIGNALS:
    // After a change of the folder of copies, once the lists were refilled.
    void copiesFolderChanged();
    // The settings were saved and the window is closing.
    void settingsSaved(bool ok);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildStartPage();
    QWidget* buildTitledPage(const QString& name, const QString& title);
    QPushButton* addButton(const char* name, const QString& caption, int helpContext);
    // The settings dialog; a change of the folder of copies is followed.
    void openSettings(const QString& tab);
    void fillProfileList();
    bool fillCopyLists();
    void chooseAction(TBaseAction action);
    void applyChoices();
    void applyView();
    void jobFinished(int run, bool completed);
    // The drive links of the served prefix are watched: a drive added or
    // pointed elsewhere while the program runs is followed.
    void watchDrives();
    void drivesChanged();
    // The notification of a job's end, when the window is minimized or the
    // command line started the job.
    void notifyEnd(bool completed);
    void error(const QString& text);
    bool saveSettings();

    TWizardSettings& settings_;
    vdl::ProcessValues& values_;
    TWizardServices services_;
    TPageFlow flow_;
    TBackUp job_;
    TJobRunner runner_;
    bool jobRunning_ = false;
    bool autoStart_ = false;
    bool closing_ = false;
    bool drivesChanged_ = false; // read again when the running job ends
    // The running job was started by the command line (an express backup):
    // its end is told in a notification.
    bool commandLineJob_ = false;

    QStackedWidget* pages_ = nullptr;
    QScrollArea* scroll_ = nullptr; // when the screen is smaller than the window
    QWidget* pageWidgets_[5] = {};
    QPushButton* buttons_[ButtonCount] = {};
    QRadioButton* rbPack_ = nullptr;
    QRadioButton* rbExpressPack_ = nullptr;
    QRadioButton* rbUnPack_ = nullptr;
    QRadioButton* rbManager_ = nullptr;
    QComboBox* profilesBox_ = nullptr;
    QLabel* progressTitle_ = nullptr;
    TManagerPage* managerPage_ = nullptr;
    TPackPage* backupPage_ = nullptr;
    TProgressPage* progressPage_ = nullptr;
    TUnPackPage* restorePage_ = nullptr;
};
