/*
 * Shows the windows and message boxes of the installer and the uninstaller, and calls the setup
 * steps in the order their answers allow. RunInstaller shows TLicense, whose Yes brings up
 * TInstall; Start there checks the folder, waits for a running copy and installs, and the Finished
 * signal carries the exit status back to the event loop. RunUninstaller has no window of its own:
 * it makes a plan, asks its questions one after the other and then removes. Both return 0 or 1 as
 * the status of the run.
 */
#include "setup/USetup.h"

#include "engine/FileUtils.h"
#include "setup/UninstallSteps.h"
#include "ui/Messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace setup {

namespace {

// The parent given here owns the new widget and deletes it, as with the two helpers below.
QFrame* sunkenLine(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPushButton* button(const QString& name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // Screen readers get the caption without the '&' that marks a shortcut key, or the object name
    // when a button has no caption.
    b->setAccessibleName(caption.isEmpty() ? name : QString(caption).remove(u'&'));
    return b;
}

QCheckBox* checkBox(const QString& name, const QString& caption, QWidget* parent) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setAccessibleName(caption);
    // Boxes start ticked, so a choice the user leaves alone counts as yes.
    box->setChecked(true);
    return box;
}

} // namespace

QString SetupCaption() {
    return QStringLiteral("Setup Vardel");
}

QString UninstallCaption() {
    return QStringLiteral("Deleting Vardel");
}

// --- TLicense ---

TLicense::TLicense(const QString& licenseText, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TLicense"));
    setWindowTitle(SetupCaption());

    auto* intro = new QLabel(tr("Please read the following license agreement. Use the scroll "
                                "bar to see the rest of the agreement."),
                             this);
    intro->setObjectName(QStringLiteral("LCLicense"));
    intro->setWordWrap(true);
    auto* text = new QPlainTextEdit(this);
    text->setObjectName(QStringLiteral("MLicense"));
    text->setReadOnly(true);
    text->setPlainText(licenseText);
    text->setAccessibleName(tr("License agreement"));
    // A scroll bar that is permanently there has a known width, which the calculation of the
    // minimum width below includes.
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The agreement keeps its own line breaks: the memo is as wide as its
    // longest line, within reason.
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    int widest = 0;
    for (const QString& line : licenseText.split(u'\n'))
        widest = std::max(widest, text->fontMetrics().horizontalAdvance(line));
    // With a frame of 1, a document margin of 4 and a scroll bar of 16, this is 2 * (1 + 4) + 16 +
    // 8 = 34 pixels. A longest line of 600 then gives a minimum width of 634, one of 300 is raised
    // to 468 and one of 1200 is held at 900, where the memo scrolls sideways.
    const int margins = 2 * (text->frameWidth() + int(text->document()->documentMargin())) +
                        text->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
    text->setMinimumSize(std::clamp(widest + margins, 468, 900), 220);
    auto* question = new QLabel(tr("Do you accept all the terms of the license agreement? "
                                   "If you choose No, the setup will close. To install Vardel, "
                                   "you must accept this agreement."),
                                this);
    question->setObjectName(QStringLiteral("LCQuestion"));
    question->setWordWrap(true);
    auto* yes = button(QStringLiteral("BYes"), tr("Yes"), this);
    auto* no = button(QStringLiteral("BNo"), tr("No"), this);
    yes->setDefault(true);
    // The buttons are passed on as signals of this widget. It takes no decision itself;
    // RunInstaller connects to both and chooses what follows.
    connect(yes, &QPushButton::clicked, this, &TLicense::BYesClick);
    connect(no, &QPushButton::clicked, this, &TLicense::BNoClick);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(yes);
    buttons->addWidget(no);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(text, 1);
    layout->addWidget(question);
    layout->addLayout(buttons);
}

// Looks the agreement up in the same list of files that the installation copies. A file that is
// missing or does not open leads to the message at the end, which the caller shows in place of the
// agreement. Reading stops after 1 << 20 bytes (1,048,576), so a wrong, huge file cannot fill the
// memo.
QString TLicense::LoadLicense(const QString& programFile) {
    for (const TProgramFile& file : ProgramFiles(programFile)) {
        if (file.Name != QStringLiteral("License.txt"))
            continue;
        QFile license(file.Source);
        if (license.open(QIODevice::ReadOnly))
            return QString::fromUtf8(license.read(1 << 20));
    }
    return tr("The license agreement (License.txt) is missing from this copy of Vardel.");
}

// --- TInstall ---

TInstall::TInstall(TInstallServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    // From here on use services_: the parameter has been moved from and its contents are gone.
    setObjectName(QStringLiteral("TInstall"));
    setWindowTitle(tr("Setup Vardel 1.19"));

    auto* heading = new QLabel(tr("Welcome to the VDL Setup program"), this);
    heading->setObjectName(QStringLiteral("LCInstall"));
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    heading->setFont(bold);
    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    image->setAccessibleName(tr("Vardel"));
    // Without vardel.png among the program's files the label simply stays empty.
    for (const TProgramFile& file : ProgramFiles(services_.ProgramFile))
        if (file.Name == QStringLiteral("vardel.png"))
            image->setPixmap(QPixmap(file.Source));

    auto* folderLabel = new QLabel(tr("Select Destination Folder:"), this);
    folderLabel->setObjectName(QStringLiteral("LCFolder"));
    ESFolder_ = new QLineEdit(this);
    ESFolder_->setObjectName(QStringLiteral("ESFolder"));
    folderLabel->setBuddy(ESFolder_);
    ESFolder_->setAccessibleName(tr("Select Destination Folder:"));

    folders_ = new QFileSystemModel(this);
    // Hidden folders too: the proposed one lies in ~/.local/share.
    folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    // One model rooted at "/" serves both entries of DriveBox_; changing the drive moves the root
    // of the view, not that of the model.
    folders_->setRootPath(QStringLiteral("/"));
    FoldersBox_ = new QTreeView(this);
    FoldersBox_->setObjectName(QStringLiteral("FoldersBox"));
    FoldersBox_->setAccessibleName(tr("Folders"));
    FoldersBox_->setModel(folders_);
    // Column 0 holds the folder's name; the others, such as size and date, are hidden to leave a
    // plain tree.
    for (int column = 1; column < folders_->columnCount(); ++column)
        FoldersBox_->hideColumn(column);
    FoldersBox_->header()->hide();
    FoldersBox_->setMinimumHeight(120);
    connect(FoldersBox_, &QTreeView::clicked, this,
            [this](const QModelIndex& index) { FoldersBoxChange(folders_->filePath(index)); });

    // The roots a folder can be chosen under: the home folder and the whole
    // file system.
    DriveBox_ = new QComboBox(this);
    DriveBox_->setObjectName(QStringLiteral("DriveBox"));
    DriveBox_->setAccessibleName(tr("Drive"));
    // The second argument is the host path that DriveBoxChange reads back with itemData. The home
    // folder has to stay at index 0, which the constructor selects at its end.
    DriveBox_->addItem(tr("Home folder"), services_.Paths.Home);
    DriveBox_->addItem(tr("File system"), QStringLiteral("/"));
    // Connected after the items are added: the first addItem changes the current index from -1 to
    // 0 and would otherwise call DriveBoxChange while the window is half built.
    connect(DriveBox_, &QComboBox::currentIndexChanged, this, &TInstall::DriveBoxChange);

    auto* group = new QGroupBox(tr(" Shortcuts "), this);
    group->setObjectName(QStringLiteral("GBShortcut"));
    CBDesktop_ = checkBox(QStringLiteral("CBDesktop"), tr("Create shortcut on Desktop"), group);
    CBStart_ =
        checkBox(QStringLiteral("CBStart"), tr("Create shortcut in Start Menu group"), group);
    // The desktops of this host have no Quick Launch bar.
    CBQuickLaunch_ =
        checkBox(QStringLiteral("CBQuickLaunch"), tr("Create shortcut in Quick Launch"), group);
    // It stays ticked but cannot be changed, and TInstallRequest has no field for it, so its state
    // does not affect the installation.
    CBQuickLaunch_->setEnabled(false);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(CBDesktop_);
    groupLayout->addWidget(CBStart_);
    groupLayout->addWidget(CBQuickLaunch_);
    groupLayout->addStretch(1);
    CBRun_ = checkBox(QStringLiteral("CBRun"), tr("Run the program after installation"), this);

    auto* start = button(QStringLiteral("BStart"), tr("Start"), this);
    auto* cancel = button(QStringLiteral("BCancel"), tr("Cancel"), this);
    start->setDefault(true);
    connect(start, &QPushButton::clicked, this, &TInstall::BStartClick);
    connect(cancel, &QPushButton::clicked, this, &TInstall::BCancelClick);

    auto* top = new QHBoxLayout;
    top->addWidget(heading, 1);
    top->addWidget(image);
    auto* left = new QVBoxLayout;
    left->addWidget(folderLabel);
    left->addWidget(ESFolder_);
    left->addWidget(FoldersBox_, 1);
    left->addWidget(DriveBox_);
    auto* right = new QVBoxLayout;
    right->addWidget(group);
    right->addWidget(CBRun_);
    right->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addLayout(left, 3);
    middle->addLayout(right, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(start);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(sunkenLine(this));
    layout->addLayout(middle, 1);
    layout->addWidget(sunkenLine(this));
    layout->addLayout(buttons);
    setMinimumSize(476, 289);

    // The proposed destination: the per-user data folder and "vardel".
    DriveBoxChange(0);
    const QString data = services_.Paths.DataHome;
    // The current index can be set before the view has the folder's parents on screen; the
    // directoryLoaded handler below scrolls to it as they arrive.
    FoldersBox_->setCurrentIndex(folders_->index(data));
    // The folders are read in the background; the proposed one is shown
    // once its parents are there.
    connect(folders_, &QFileSystemModel::directoryLoaded, this,
            [this] { FoldersBox_->scrollTo(FoldersBox_->currentIndex()); });
    // setCurrentIndex does not emit clicked, so the destination line is filled by hand. With a
    // DataHome of /home/user/.local/share it reads /home/user/.local/share/vardel, the same as
    // DefaultInstallFolder.
    FoldersBoxChange(data);
}

// Replaces whatever the line held, including a path the user typed. cleanPath strips a closing
// slash except from the root, so the test avoids a double one: "/opt/" gives "/opt/vardel" and "/"
// gives "/vardel".
void TInstall::FoldersBoxChange(const QString& folder) {
    QString base = QDir::cleanPath(folder);
    if (!base.endsWith(u'/'))
        base += u'/';
    ESFolder_->setText(base + QStringLiteral("vardel"));
}

// Moves the tree only; the destination line keeps its text until a folder is clicked.
void TInstall::DriveBoxChange(int index) {
    const QString root = DriveBox_->itemData(index).toString();
    FoldersBox_->setRootIndex(folders_->index(root));
}

// The order matters: the destination is checked and created first, then a copy running from it has
// to end, and the files are copied last. A refused destination or a failed copy leaves the window
// open for another try; the other ways out go through finish().
void TInstall::BStartClick() {
    const QString text = ESFolder_->text();
    // CheckDestination refuses this folder, since the files would be copied onto the ones they are
    // read from.
    const QString running = QFileInfo(services_.ProgramFile).absolutePath();
    const QString problem = CheckDestination(text, running, services_.ServedTrees);
    if (!problem.isEmpty()) {
        ui::ShowError(problem, this);
        ESFolder_->setFocus();
        return;
    }
    // The text may be a DOS path, so the host folder is worked out from it; the steps below use
    // that folder and no longer the text.
    const QString folder = DestinationFolder(text);
    // The box is shown again while the lock is still held, up to the default of five times. The
    // lambda returns true for Yes, which makes WaitForRunningCopy look at the lock once more.
    const bool free = WaitForRunningCopy(folder, [this] {
        return ui::ShowBox(SetupCaption(),
                           QStringLiteral("Attention! The installation program has detected, "
                                          "\r\nthat now is started by Vardel.\r\n\r\nClose the "
                                          "given application and press the YES button\r\nfor "
                                          "continuation of installation, or NO for an exit."),
                           ui::MsgIcon::Warning, ui::MsgButtons::YesNo, this) == ui::MsgAnswer::Yes;
    });
    // Answering No and a copy that outlasts the questions are treated alike here: the installer
    // ends with status 1.
    if (!free) {
        finish(1);
        return;
    }
    TInstallRequest request;
    request.ProgramFile = services_.ProgramFile;
    request.InstallFolder = folder;
    request.Desktop = CBDesktop_->isChecked();
    request.StartMenu = CBStart_->isChecked();
    const TInstallOutcome outcome = InstallProgram(request, services_.Paths);
    if (!outcome.Done) {
        // A full disk or a folder that turned unwritable: the window stays,
        // so another folder can be chosen.
        ui::ShowBox(SetupCaption(), outcome.Error, ui::MsgIcon::Error, ui::MsgButtons::Ok, this);
        return;
    }
    // Links and entries that could not be made do not undo the installation; they are listed, and
    // the success message still follows.
    if (!outcome.Warnings.isEmpty())
        ui::ShowBox(SetupCaption(),
                    QStringLiteral("Error at creation of shortcuts:\n\r") +
                        outcome.Warnings.join(QStringLiteral("\n\r")),
                    ui::MsgIcon::Warning, ui::MsgButtons::Ok, this);
    ui::ShowBox(SetupCaption(), QStringLiteral("The installation pass successfully."),
                ui::MsgIcon::Information, ui::MsgButtons::Ok, this);
    // StartProgram may be unset, hence the test before the call. It receives the installed
    // program's path, not that of the running installer, and is called before finish() ends the
    // event loop.
    if (CBRun_->isChecked() && services_.StartProgram)
        services_.StartProgram(outcome.Program);
    finish(0);
}

void TInstall::BCancelClick() {
    finish(1);
}

// The result is stored before close(), which delivers the close event before it returns. Finished
// is emitted last, because RunInstaller takes the status from it and leaves its loop.
void TInstall::finish(int result) {
    result_ = result;
    close();
    Q_EMIT Finished(result);
}

// --- The runs ---

int RunInstaller(const TInstallServices& services) {
    // Both windows and the loop live on the stack until exec() returns, so the lambdas below may
    // hold references to them. The install window is built now but stays hidden until the license
    // is accepted.
    TLicense license(TLicense::LoadLicense(services.ProgramFile));
    TInstall install(services);
    QEventLoop loop;
    // Stays 1 unless Finished brings another value, so declining the license also ends with 1.
    int status = 1;
    QObject::connect(&license, &TLicense::BNoClick, &loop, [&] { loop.quit(); });
    QObject::connect(&license, &TLicense::BYesClick, &install, [&] {
        license.hide();
        install.show();
    });
    QObject::connect(&install, &TInstall::Finished, &loop, [&](int result) {
        status = result;
        loop.quit();
    });
    // The signals above decide when the run ends. With Qt's default, closing the last window would
    // ask the whole application to quit. The setting is not restored afterwards.
    QApplication::setQuitOnLastWindowClosed(false);
    license.show();
    loop.exec();
    return status;
}

int RunUninstaller(const QString& programFile, const TSetupPaths& paths) {
    // The uninstaller works on the folder it was started from, so it has to be run from the
    // installed copy.
    const QString folder = QFileInfo(programFile).absolutePath();
    // The plan is made before the first question, so an installation that cannot be removed is
    // reported without asking the user anything.
    const TUninstallPlan plan = PlanUninstall(folder, paths);
    if (!plan.Problem.isEmpty()) {
        ui::ShowBox(UninstallCaption(), plan.Problem, ui::MsgIcon::Error, ui::MsgButtons::Ok);
        return 1;
    }
    auto ask = [](const QString& text, ui::MsgIcon icon) {
        return ui::ShowBox(UninstallCaption(), text, icon, ui::MsgButtons::YesNo) ==
               ui::MsgAnswer::Yes;
    };
    // Declining is a normal end and returns 0; the status 1 is kept for a plan with a problem and
    // for a copy that still runs.
    if (!ask(QStringLiteral("You want to delete Vardel?"), ui::MsgIcon::Question))
        return 0;
    // WaitForRunningCopy returns false both for a No and for a copy that never ended. This flag
    // tells them apart: a No ends quietly with 0, the other case shows an error and returns 1.
    bool declined = false;
    const bool free = WaitForRunningCopy(plan.Folder, [&] {
        declined = !ask(QStringLiteral("Attention! The program of deleting has detected, "
                                       "\r\nthat now is started by Vardel.\r\n\r\nClose the "
                                       "given application and press the YES button \r\nfor "
                                       "continuation of deleting, whether or not for an exit."),
                        ui::MsgIcon::Warning);
        return !declined;
    });
    if (!free) {
        if (declined)
            return 0;
        ui::ShowBox(UninstallCaption(),
                    QStringLiteral("Vardel is still running, so nothing was removed."),
                    ui::MsgIcon::Error, ui::MsgButtons::Ok);
        return 1;
    }
    // The question is put only when there are profiles, and a No skips just this step; the rest of
    // the removal goes on.
    if (plan.HasProfiles &&
        ask(QStringLiteral("Delete the profiles of the program?"), ui::MsgIcon::Question))
        DeleteProfileFiles(plan.Folder);
    // The copies are not deleted here; the user is told where they are. If the settings name
    // C:\Copies and the host folder is /home/user/Copies, both are shown, the second in brackets.
    // When the two are the same path, or no host folder is known, one is enough.
    if (!plan.CopiesFolder.isEmpty()) {
        // The drive path as the settings name it, and where a file manager
        // of this host finds it.
        const QString where =
            plan.CopiesHostFolder.isEmpty() ||
                    QDir::cleanPath(plan.CopiesHostFolder) == RemoveSlash(plan.CopiesFolder)
                ? QString()
                : QStringLiteral(" (") + plan.CopiesHostFolder + QLatin1Char(')');
        ui::ShowBox(UninstallCaption(),
                    QStringLiteral("Attention! The copies created by the program are in a "
                                   "folder \"") +
                        RemoveSlash(plan.CopiesFolder) + QLatin1Char('"') + where +
                        QStringLiteral(".\r\nYou can delete them manually."),
                    ui::MsgIcon::Warning, ui::MsgButtons::Ok);
    }
    // The scheduled task is looked up by the installed program's path, built from the plan's
    // folder. It goes before the program does, so that no task is left to start a file already
    // removed.
    RemoveScheduledTask(plan.Folder + QStringLiteral("/vdl"));
    // Comes last because the questions and the steps above still work with the installed folder,
    // and the uninstaller itself runs from there. Linux keeps a deleted executable usable for a
    // process that is already running it.
    RemoveInstallation(plan);
    return 0;
}

} // namespace setup
