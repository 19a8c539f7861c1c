#pragma once
// The "Restoration of backup copy" page: the choice of a copy of the folder
// of copies and what it holds (read from its descriptor), the target folders
// of its two trees, the distribution folder, and the three options of the
// restore. The lists and check boxes are those of the settings (TRestorePage);
// the page shows them and writes the user's changes back at once.
//
// "Start" asks CheckPage, ConfirmFolders and ConfirmWinePrograms; the restore job then takes
// Request(), which names the copy in the folder of copies the page was filled
// from, so a change of that folder never makes the job write into another
// folder's descriptor.

#include "engine/UBackup.h"
#include "jobs/Jobs.h"
#include "settings/Settings.h"
#include "wizard/WizardServices.h"

#include <QDateTime>
#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class THistoryList;
class TJobRunner;

class TUnPackPage : public QWidget {
    Q_OBJECT

public:
    // `services` and `openSettings` (the settings dialog on a tab, followed by
    // the wizard) outlive the page.
    TUnPackPage(TWizardSettings& settings, vdl::ProcessValues& values,
                const TWizardServices& services, std::function<void(const QString&)> openSettings,
                QWidget* parent = nullptr);
    ~TUnPackPage() override;

    // Refills the list of copies from the folder of copies and shows the
    // selected copy. The "Restore" boxes keep the user's choice when the
    // same copy as before is selected again. True when there are copies.
    bool RefreshRestoreCopyList();
    // Shows the selected copy: reads its descriptor and fills the labels,
    // the comment, the applications and the proposed folders.
    void UCopyNameBoxClick();

    // The checks before a restore starts; a failure shows its message, brings
    // its tab up and focuses the control to correct.
    bool CheckPage();
    // The question about restoring into other folders than the copy's own.
    // False when the user does not go on.
    bool ConfirmFolders();
    // The copy holds the registry of a Wine prefix and the target prefix's
    // programs run: asks whether to end them (the restore then ends them
    // before it writes anything). False when the user does not go on.
    bool ConfirmWinePrograms();

    // The selected copy's name, empty when none.
    QString SelectedCopy() const;
    TRestoreChoices Choices() const;
    // The request of the restore job for the selected copy.
    TRestoreRequest Request() const;
    // The copy as the page shows it.
    const TBackUp& Copy() const { return copy_; }
    // The help topic of the visible tab; empty for "Applications".
    QString helpTopic() const;

    void CBNoUnPackFilesClick();
    void CBUWindowsClick();
    void CBUPFilesClick();
    void UCabBoxExit();
    void UWindowsBoxExit();
    void UPFilesBoxExit();
    void BUBCabClick();
    void BUBWindowsClick();
    void BUBPFilesClick();
    // "Preview": a dry run of the restore with the page's choices on the job
    // thread; its report shows in a dialog. Nothing is written.
    void BUPreviewClick();
    bool previewRunning() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct FolderGroup {
        QGroupBox* group = nullptr;
        QCheckBox* restore = nullptr;
        QComboBox* box = nullptr;
        QPushButton* browse = nullptr;
        QList<QLabel*> labels; // captions and values
        QLabel* files = nullptr;
        QLabel* folders = nullptr;
        QLabel* archive = nullptr;
        QLabel* archiveSize = nullptr;
    };

    QWidget* buildGeneral();
    QWidget* buildFolders();
    QWidget* buildApplications();
    QWidget* buildComment();
    FolderGroup buildFolderGroup(QWidget* parent, bool windows);
    QComboBox* historyBox(const char* name, THistoryList& list, QWidget* parent);
    QCheckBox* checkBox(const char* name, const QString& caption, int helpContext, bool& value,
                        QWidget* parent);
    void clearCopy();
    void applyEnabled();
    void syncChecks();
    void browse(THistoryList& list, const QString& title);
    void showTab(QWidget* tab, QWidget* focus);
    void error(const QString& text);
    // The descriptor of the selected copy in the folder the page was filled
    // from.
    QString descriptorFile() const;
    QString sizeText(std::int64_t bytes) const;
    QString dateText(const QDateTime& time) const;
    void previewFinished(bool completed);

    TWizardSettings& settings_;
    vdl::ProcessValues& values_;
    const TWizardServices& services_;
    std::function<void(const QString&)> openSettings_;
    // The copy shown, read from its descriptor.
    TBackUp copy_;
    std::shared_ptr<const TCopy> read_; // the copy shown, as read
    bool copyShown_ = false;
    // The folder of copies the list was filled from, and the descriptor's
    // size and time when it was read, to notice a change before "Start".
    QString filledFrom_;
    qint64 descriptorSize_ = -1;
    QDateTime descriptorTime_;
    // The user agreed to end the target prefix's programs for this Start.
    bool endWine_ = false;

    QTabWidget* PCUnPack = nullptr;
    QWidget* TSUGeneral = nullptr;
    QWidget* TSUFolders = nullptr;
    QWidget* TSUApplications = nullptr;
    QWidget* TSUCommentary = nullptr;
    QComboBox* UCopyNameBox = nullptr;
    QLabel* LUDate = nullptr;
    QLabel* LUASize = nullptr;
    QLabel* LUFiles = nullptr;
    QLabel* LUFolders = nullptr;
    QComboBox* UCabBox = nullptr;
    QPushButton* BUBCab = nullptr;
    QCheckBox* CBNoUnPackFiles = nullptr;
    QCheckBox* CBControlCRC32 = nullptr;
    QCheckBox* CBDelFiles = nullptr;
    FolderGroup windows_;
    FolderGroup pfiles_;
    QListWidget* UApplicationsBox = nullptr;
    QPlainTextEdit* MUComment = nullptr;
    QPushButton* BUPreview = nullptr;
    // The dry run of "Preview"; the runner goes first, waiting for its run.
    std::unique_ptr<TBackUp> previewJob_;
    QString previewCopy_;
    std::unique_ptr<TJobRunner> previewRunner_;
};
