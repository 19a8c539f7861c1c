// vdlscreens: opens the wizard on a program folder (the sample system's) and
// writes pictures of its windows as PNG files: the start page, the About box,
// the Backup Manager with a copy selected, the three tabs of the backup page,
// the four tabs of the restore page for that copy and its preview, the
// profile dialogs, the settings dialog's tabs and the archiver editor, the
// setup program's agreement page and setup window, and the progress page
// during and after an express backup.

#include "dialogs/ASetup.h"
#include "dialogs/About.h"
#include "dialogs/Profile.h"
#include "dialogs/Question.h"
#include "dialogs/Setup.h"
#include "dialogs/TaskEdit.h"
#include "jobs/Jobs.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "setup/USetup.h"
#include "wizard/BackupPage.h"
#include "wizard/ForgetDialog.h"
#include "wizard/ManagerPage.h"
#include "wizard/ProgressPage.h"
#include "wizard/RestorePage.h"
#include "wizard/UWizard.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

const char kUsage[] = "usage: vdlscreens --home DIR --out DIR [--select COPY]\n"
                      "  --home DIR     the program folder (vdl.ini, Profiles\\)\n"
                      "  --out DIR      where the PNG files are written\n"
                      "  --select COPY  the copy selected on the manager page\n";

int usage(const char* problem) {
    std::fprintf(stderr, "vdlscreens: %s\n%s", problem, kUsage);
    return 2;
}

// Lets the layouts and any queued work settle before a picture is taken.
void settle() {
    for (int i = 0; i < 5; ++i) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

bool save(QWidget* window, const QString& folder, const QString& name) {
    settle();
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!window->grab().save(file)) {
        std::fprintf(stderr, "vdlscreens: cannot write %s\n", file.toLocal8Bit().constData());
        return false;
    }
    std::printf("%s\n", file.toLocal8Bit().constData());
    return true;
}

// Waits, with the event loop running, until `done` holds; false after
// two minutes.
bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 120000)
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The progress page during an express backup of the selected profile, held
// in its archiving step by a stand-in archiver that waits for a gate file,
// and after the backup.
bool progressPictures(TWizard& wizard, vdl::ProcessValues& values, const QString& home,
                      const QString& out) {
    wizard.BPrevClick();
    auto* express = wizard.findChild<QRadioButton*>(QStringLiteral("RBExpressPack"));
    if (!express || !express->isEnabled()) {
        std::fprintf(stderr, "vdlscreens: no profile for an express backup\n");
        return false;
    }
    express->click();

    // Every archiver of the table waits (the profile chooses its own when
    // the backup starts).
    TArchiverTable& archivers = values.Archivers;
    const QString gate = QDir(home).filePath(QStringLiteral("screens-gate"));
    QFile::remove(gate);
    QStringList realPaths, scripts;
    for (int i = 0; i < archivers.Count(); ++i) {
        realPaths << archivers.At(i).Path;
        const QString program = host::FindProgram(archivers.At(i).Path);
        if (program.isEmpty())
            continue;
        const QString script = QDir(home).filePath(QStringLiteral("screens-archiver%1").arg(i));
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly))
            continue;
        file.write("#!/bin/sh\nwhile [ ! -e '" + QFile::encodeName(gate) +
                   "' ]; do sleep 0.05; done\nexec '" + QFile::encodeName(program) + "' \"$@\"\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);
        archivers.At(i).Path = host::DosPath(script);
        scripts << script;
    }

    TProgressPage* page = wizard.progressPage();
    bool ended = false;
    QObject::connect(page, &TProgressPage::jobEnded, [&ended](bool) { ended = true; });
    wizard.BStartClick();
    const auto archiving = [page] {
        for (int i = 0; i < page->TaskCount(); ++i) {
            const TTask task = page->TaskAt(i);
            if ((task == TTask::ArchiveWindows || task == TTask::ArchivePFiles) &&
                page->StateAt(i) == TTaskState::Executing)
                return true;
        }
        return false;
    };
    bool ok = page->JobRunning() && waitFor([&] { return archiving() || ended; }) && !ended;
    if (ok)
        ok = save(&wizard, out, QStringLiteral("progress"));
    else
        std::fprintf(stderr, "vdlscreens: the express backup did not reach its archiving: %s\n",
                     wizard.runner().errorText().toLocal8Bit().constData());
    QFile(gate).open(QIODevice::WriteOnly);
    ok = waitFor([&ended] { return ended; }) && ok;
    ok = ok && save(&wizard, out, QStringLiteral("progress-done"));
    for (int i = 0; i < archivers.Count() && i < realPaths.size(); ++i)
        archivers.At(i).Path = realPaths.at(i);
    QFile::remove(gate);
    for (const QString& script : scripts)
        QFile::remove(script);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vardel"));

    QString home, out, select;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (i + 1 >= args.size())
            return usage("an option lacks its value");
        if (a == QLatin1String("--home"))
            home = args[++i];
        else if (a == QLatin1String("--out"))
            out = args[++i];
        else if (a == QLatin1String("--select"))
            select = args[++i];
        else
            return usage("unknown argument");
    }
    if (home.isEmpty() || out.isEmpty())
        return usage("--home and --out are needed");
    if (!QFileInfo(home).isDir())
        return usage("the program folder does not exist");
    if (!QDir().mkpath(out))
        return usage("the folder for the pictures cannot be made");

    host::SetProgramFolder(host::DosPath(QFileInfo(home).absoluteFilePath()));
    TWizardSettings settings;
    vdl::ProcessValues& values = vdl::Values();
    StartProgram(settings, values);
    if (!settings.LoadProblem.isEmpty()) {
        std::fprintf(stderr, "vdlscreens: %s\n", settings.LoadProblem.toLocal8Bit().constData());
        return 1;
    }

    TWizard wizard(settings, values, ProgramServices());
    wizard.InitializeWizard();
    wizard.show();
    bool ok = save(&wizard, out, QStringLiteral("start"));

    {
        TAbout about(&wizard, false);
        about.show();
        ok = save(&about, out, QStringLiteral("about")) && ok;
    }

    {
        // The profile dialogs over the sample's profiles.
        const QStringList names = settings.ProfilesBox.Items();
        TProfileName add(&wizard);
        add.Prepare(TProfileName::Add, names, QStringLiteral("Weekly"));
        add.show();
        ok = save(&add, out, QStringLiteral("profile-add")) && ok;
        if (!names.isEmpty()) {
            TProfileName rename(&wizard);
            rename.Prepare(TProfileName::Rename, names, names.first(), 0);
            rename.show();
            ok = save(&rename, out, QStringLiteral("profile-rename")) && ok;
        }
        TProfile list(settings, settings.CurrentProfile, &wizard);
        list.show();
        ok = save(&list, out, QStringLiteral("profile-edit")) && ok;
        TQuestion question(&wizard);
        question.SetQuestion(QStringLiteral("Delete the profile?"));
        question.show();
        ok = save(&question, out, QStringLiteral("question")) && ok;
    }

    {
        // The settings dialog on each tab, and the archiver editor on the
        // current archiver. Nothing is applied.
        TSetup setup(settings, values, &wizard);
        setup.FillSettingsDialog();
        setup.show();
        auto* tabs = setup.findChild<QTabWidget*>(QStringLiteral("PCProperties"));
        const char* const names[] = {"settings-general", "settings-archivers", "settings-blacklist",
                                     "settings-schedule"};
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            ok = save(&setup, out, QString::fromLatin1(names[i])) && ok;
        }
        if (const TArchiverParameter* current = setup.Archivers().CurrentEntry()) {
            TASetup& editor = setup.Editor();
            editor.Start(TArchiverEditor::Of(*current), setup.Archivers(), false);
            editor.show();
            ok = save(&editor, out, QStringLiteral("archiver")) && ok;
            editor.hide();
        }
        // The schedule's editing window ("Advanced..."): a weekly backup on
        // Monday and Wednesday evenings, then a monthly one on a day that
        // does not come in every month, with its message.
        TTaskEdit& schedule = setup.TaskEditor();
        TTaskTrigger weekly = MakeTrigger(tiWeekly, QDateTime(QDate(2026, 12, 18), QTime(21, 15)));
        weekly.TypeWords[1] = 0x0A;
        schedule.Start(weekly, QDate(2026, 12, 18));
        schedule.show();
        ok = save(&schedule, out, QStringLiteral("schedule-editor")) && ok;
        TTriggerForm monthly = schedule.Form();
        monthly.Interval = tiMonthly;
        monthly.Day = QStringLiteral("31");
        schedule.SetForm(monthly);
        schedule.BOKClick();
        ok = save(&schedule, out, QStringLiteral("schedule-editor-error")) && ok;
        schedule.hide();
        setup.hide();
    }

    // The backup page, one picture per tab.
    if (auto* pack = wizard.findChild<QRadioButton*>(QStringLiteral("RBPack"))) {
        pack->click();
        wizard.BNextClick();
        TPackPage* backup = wizard.backupPage();
        if (!backup->isVisible()) {
            std::fprintf(stderr, "vdlscreens: the backup page did not open\n");
            return 1;
        }
        const std::pair<TPackPage::TTab, const char*> tabs[] = {
            {TPackPage::General, "backup-general"},
            {TPackPage::Files, "backup-files"},
            {TPackPage::Comment, "backup-comment"}};
        for (const auto& [tab, name] : tabs) {
            backup->showTab(tab);
            ok = save(&wizard, out, QString::fromLatin1(name)) && ok;
        }
        backup->showTab(TPackPage::General);
        wizard.BPrevClick();
    }

    // The setup program, with the agreement of the sources.
    {
        QFile agreement(QStringLiteral(VDL_LICENSE_FILE));
        agreement.open(QIODevice::ReadOnly);
        setup::TLicense license(QString::fromUtf8(agreement.readAll()));
        license.show();
        ok = save(&license, out, QStringLiteral("license")) && ok;
        setup::TInstallServices services;
        services.ProgramFile = QCoreApplication::applicationFilePath();
        services.Paths = setup::TSetupPaths::FromEnvironment();
        setup::TInstall install(services);
        install.show();
        ok = save(&install, out, QStringLiteral("install")) && ok;
    }

    auto* manager = wizard.findChild<QRadioButton*>(QStringLiteral("RBManager"));
    if (!manager || !manager->isEnabled()) {
        std::fprintf(stderr, "vdlscreens: the Backup Manager cannot be chosen (no copies?)\n");
        return 1;
    }
    manager->click();
    wizard.BNextClick();
    TManagerPage* page = wizard.managerPage();
    if (!page->isVisible() || page->CopyCount() == 0) {
        std::fprintf(stderr, "vdlscreens: the Backup Manager page did not open\n");
        return 1;
    }
    if (!select.isEmpty() && !page->SelectCopy(select)) {
        std::fprintf(stderr, "vdlscreens: no copy named %s\n", select.toLocal8Bit().constData());
        return 1;
    }
    ok = save(&wizard, out, QStringLiteral("manager")) && ok;
    {
        // "Delete old copies..." over the same copies, keeping one full copy.
        TForgetDialog forget(page->Model().Table(), &wizard);
        forget.SEKeep->setValue(1);
        forget.show();
        ok = save(&forget, out, QStringLiteral("forget")) && ok;
    }

    // The check of the same copy on the progress page, ended, with its summary.
    bool verified = false;
    const QMetaObject::Connection verifyEnded = QObject::connect(
        wizard.progressPage(), &TProgressPage::jobEnded, [&verified](bool) { verified = true; });
    page->BMVerifyClick();
    ok = waitFor([&verified] { return verified; }) &&
         save(&wizard, out, QStringLiteral("verify")) && ok;
    QObject::disconnect(verifyEnded);

    // The restore page with the same copy, one picture per tab.
    wizard.BPrevClick();
    auto* unpack = wizard.findChild<QRadioButton*>(QStringLiteral("RBUnPack"));
    unpack->click();
    wizard.BNextClick();
    TUnPackPage* restore = wizard.restorePage();
    if (!restore->isVisible()) {
        std::fprintf(stderr, "vdlscreens: the restore page did not open\n");
        return 1;
    }
    if (!select.isEmpty()) {
        THistoryList& copies = settings.Restore.UCopyNameBox;
        copies.SetItemIndex(copies.IndexOf(select));
        restore->UCopyNameBoxClick();
    }
    auto* tabs = restore->findChild<QTabWidget*>(QStringLiteral("PCUnPack"));
    const char* const tabNames[] = {"restore-general", "restore-folders", "restore-comment",
                                    "restore-applications"};
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        ok = save(&wizard, out, QString::fromLatin1(tabNames[i])) && ok;
    }
    // "Preview..." of the same copy with the page's options.
    tabs->setCurrentIndex(0);
    if (auto* preview = restore->findChild<QPushButton*>(QStringLiteral("BUPreview"))) {
        preview->click();
        QDialog* dialog = nullptr;
        if (waitFor([&] {
                dialog = wizard.findChild<QDialog*>(QStringLiteral("FPreview"));
                return dialog && dialog->isVisible();
            })) {
            ok = save(dialog, out, QStringLiteral("restore-preview")) && ok;
            dialog->close();
        } else {
            std::fprintf(stderr, "vdlscreens: the preview did not open\n");
            ok = false;
        }
    }

    ok = progressPictures(wizard, values, home, out) && ok;

    // Closing saves the settings into the program folder, which is a scratch copy.
    wizard.close();
    return ok ? 0 : 1;
}
