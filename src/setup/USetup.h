#pragma once
// The setup program's windows: the agreement page TLicense and the setup
// window TInstall, and the runs of "vdl /install" and "vdl /uninstall".
// Every box goes through the message service, so tests answer them.

#include "setup/InstallSteps.h"
#include "setup/Manifest.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeView;

namespace setup {

// The captions of the setup program's boxes.
QString SetupCaption();     // "Setup Vardel"
QString UninstallCaption(); // "Deleting Vardel"

// The agreement page: License.txt beside the running program, "Yes" and "No".
class TLicense : public QWidget {
    Q_OBJECT
public:
    explicit TLicense(const QString& licenseText, QWidget* parent = nullptr);
    // The agreement text: License.txt among the program's files, or a line
    // that says where it is missing.
    static QString LoadLicense(const QString& programFile);

Q_SIGNALS:
    void BYesClick();
    void BNoClick();
};

// What the setup window asks of the world around it; tests replace the
// start of the installed program.
struct TInstallServices {
    QString ProgramFile;     // the running program, whose files are installed
    QStringList ServedTrees; // host folders of the served Windows trees
    TSetupPaths Paths;       // the per-user folders
    std::function<void(const QString& program)> StartProgram; // "Run the program ..."
};

class TInstall : public QWidget {
    Q_OBJECT
public:
    explicit TInstall(TInstallServices services, QWidget* parent = nullptr);

    // "Start": checks the destination and installs; the window closes when
    // the installation ended or the user gave it up.
    void BStartClick();
    void BCancelClick();
    // A folder chosen in the folder list: the destination is it and "vardel".
    void FoldersBoxChange(const QString& folder);
    // A drive (root folder) chosen: the folder list shows it.
    void DriveBoxChange(int index);

    // Set when the window has closed: 0 installed, 1 ended without installing.
    int Result() const { return result_; }

Q_SIGNALS:
    void Finished(int result);

private:
    void finish(int result);

    TInstallServices services_;
    QLineEdit* ESFolder_ = nullptr;
    QTreeView* FoldersBox_ = nullptr;
    QComboBox* DriveBox_ = nullptr;
    QFileSystemModel* folders_ = nullptr;
    QCheckBox* CBDesktop_ = nullptr;
    QCheckBox* CBStart_ = nullptr;
    QCheckBox* CBQuickLaunch_ = nullptr;
    QCheckBox* CBRun_ = nullptr;
    int result_ = 1;
};

// "vdl /install": the agreement page, then the setup window; answers the
// process's exit status once the windows have closed.
int RunInstaller(const TInstallServices& services);

// "vdl /uninstall": the questions, then the removal of the installation in
// the running program's folder. Answers the exit status: 0 removed or
// declined by the user, 1 refused or still running.
int RunUninstaller(const QString& programFile, const TSetupPaths& paths);

} // namespace setup
