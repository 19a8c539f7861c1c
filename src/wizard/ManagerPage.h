#pragma once
// The "Backup Manager" page: the copies of the folder of copies as a tree in
// which each copy stands under the copy it is based on, the statistics,
// applications and comment of the selected copy, and the deletion of a copy
// with its archives.

#include "controls/CheckTreeView.h"
#include "jobs/CopyModel.h"

#include <QWidget>

class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

class TManagerPage : public QWidget {
    Q_OBJECT

public:
    explicit TManagerPage(QWidget* parent = nullptr);

    // Reads the folder of copies into the tree and selects the first copy;
    // answers the number of copies (the page is shown only with some).
    int BuildCopyTree(const QString& copiesFolder);
    // Empties the tree and the details; the page holds no table until it is
    // built again.
    void FreeCopyTable();
    // The folder of copies changed while the page is shown: the tree is read
    // from the new folder, keeping the selected copy when it is there too.
    // Answers the number of copies now shown. Without a table, nothing is
    // read.
    int CopiesFolderChanged(const QString& copiesFolder);

    int CopyCount() const { return static_cast<int>(model_.Table().Copies.size()); }
    // The name of the selected copy, empty when none.
    QString SelectedCopy() const;
    // Selects the copy of that name (without regard to case); false when the
    // tree does not hold it.
    bool SelectCopy(const QString& name);
    const TCopyModel& Model() const { return model_; }

public Q_SLOTS:
    // "Delete copy": the selected copy, after the question, unless another
    // copy is based on it.
    void BMDeleteClick();
    // "Verify": asks for the check of the selected copy on the progress page.
    void BMVerifyClick();
    // "Delete old copies...": asks how many of the newest full copies to
    // keep, shows what goes, asks to confirm, and deletes the older chains
    // under the lock of the folder of copies.
    void BMForgetClick();

Q_SIGNALS:
    // "Verify" was clicked with a copy selected.
    void verifyRequested(const QString& copy);
    // The last copy was deleted: the tree is empty.
    void emptied();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CTVCopyChange(const QModelIndex& current);
    // The table entry of a copy name: the same spelling first, then without
    // regard to case; -1 when none.
    int findCopy(const QString& name) const;
    void clearDetails();
    // Writes DeleteCopy's lines about what it left alone to the log.
    static void logLeftAlone(const QStringList& leftAlone);
    // Shows the tree again after copies left it.
    void showAfterDeleting();
    void selectIndex(const QModelIndex& index);
    QString sizeText(std::int64_t bytes) const;
    QString countText(std::int64_t count, std::int64_t bytes) const;

    TCopyModel model_;
    bool built_ = false;
    bool deleting_ = false; // the tree's selection moves while a row leaves it
    QLocale locale_;

    TCheckTreeView* CTVCopy = nullptr;
    QPushButton* BMDelete = nullptr;
    QPushButton* BMVerify = nullptr;
    QPushButton* BMForget = nullptr;
    QTabWidget* PCMStatistics = nullptr;
    QGroupBox* GBMCopyInfo = nullptr;
    QLabel* LMDate = nullptr;
    QLabel* LMASize = nullptr;
    QLabel* LMFiles = nullptr;
    QLabel* LMFolders = nullptr;
    QGroupBox* GBMWindows = nullptr;
    QLabel* LMNAWindows = nullptr;
    QLabel* LMSAWindows = nullptr;
    QLabel* LMFWindows = nullptr;
    QLabel* LMDWindows = nullptr;
    QGroupBox* GBMPFiles = nullptr;
    QLabel* LMNAPFiles = nullptr;
    QLabel* LMSAPFiles = nullptr;
    QLabel* LMFPFiles = nullptr;
    QLabel* LMDPFiles = nullptr;
    QListWidget* LBMApplications = nullptr;
    QPlainTextEdit* MComment = nullptr;
};
