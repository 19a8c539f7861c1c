// vdl: the program. On a display it opens the wizard, or brings the wizard
// of its program folder forward when one is open; started with "/P" and a
// profile name without a display (or while a wizard is open), it runs that
// profile's express backup without a window and ends with the job, as the
// scheduler starts it.

#include "engine/Log.h"
#include "jobs/Jobs.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Notify.h"
#include "platform/Text.h"
#include "settings/Schedule.h"
#include "setup/USetup.h"
#include "ui/Identity.h"
#include "ui/InstanceLock.h"
#include "ui/WizardChannel.h"
#include "wizard/CommandLine.h"
#include "wizard/UWizard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <cstdio>
#include <memory>

namespace {

bool headless() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return platform == "offscreen" || platform == "minimal" ||
           (qgetenv("DISPLAY").isEmpty() && qgetenv("WAYLAND_DISPLAY").isEmpty());
}

// The setup window's view of the world: the served Windows trees (no
// installation goes inside them) and the start of the installed program.
setup::TInstallServices InstallServices(const QString& program, const setup::TSetupPaths& paths) {
    setup::TInstallServices services;
    services.ProgramFile = program;
    services.Paths = paths;
    vdl::ProcessValues& values = vdl::Values();
    FindSystemFolders(values);
    for (const QString& tree : {values.WinDir, values.PFilesDir})
        if (const std::optional<QString> hostTree = host::HostPath(tree);
            hostTree && !tree.isEmpty())
            services.ServedTrees << *hostTree;
    services.StartProgram = [](const QString& installed) {
        QProcess::startDetached(installed, {});
    };
    return services;
}

const char* const kHelpText =
    "usage: vdl [/P<profile>] [/install | /uninstall] [--help | --version]\n"
    "  (no option)   opens the wizard\n"
    "  /P<profile>   runs the express backup of that profile; without a display\n"
    "                it runs without a window and ends with the job, as the\n"
    "                schedule starts it\n"
    "  /install      installs Vardel for this user (a per-user installation)\n"
    "  /uninstall    removes a per-user installation\n"
    "  --help        shows this text\n"
    "  --version     shows the version\n"
    "The command line of Vardel without windows is vdlcli; see vdlcli --help.\n"
    "Exit status of /P: 0 done, 1 stopped on an error, 2 bad usage, 3 refused,\n"
    "4 done with problems (what was left out is listed on standard error).\n";

// The express backup of a run without a window, through the front end that
// vdlcli shares; its exit status.
int expressBackup(TWizardSettings& settings, vdl::ProcessValues& values, const QString& profile,
                  QString& why) {
    TBackUp job;
    const TExpressResult result = RunExpressBackup(job, settings, values, profile);
    // Closing saves the settings.
    if (!SaveSettings(settings, values)) {
        std::fprintf(stderr, "vdl: the settings cannot be saved to %s\n",
                     host::EncodeText(SettingsFileName()).constData());
        if (result != TExpressResult::UnknownProfile)
            return 1;
    }
    if (result == TExpressResult::Refused) {
        std::fprintf(stderr, "vdl: %s\n", host::EncodeText(job.ErrorText).constData());
        why = job.ErrorText;
        return 3;
    }
    for (const QString& note : job.Notes)
        std::printf("vdl: %s\n", host::EncodeText(note).constData());
    if (result == TExpressResult::UnknownProfile) {
        std::fprintf(stderr, "vdl: no profile named %s\n", profile.toLocal8Bit().constData());
        why = QStringLiteral("there is no profile of that name");
        return 2;
    }
    if (result == TExpressResult::DoneWithProblems) {
        for (const QString& problem : job.ProblemLines())
            std::fprintf(stderr, "vdl: %s\n", problem.toLocal8Bit().constData());
        return 4;
    }
    if (result == TExpressResult::Stopped) {
        // The reason is in the log too.
        for (const QString& error : job.ErrorText.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            std::fprintf(stderr, "vdl: %s\n", error.toLocal8Bit().constData());
        why = job.ErrorText.section(QLatin1Char('\n'), 0, 0);
    }
    return result == TExpressResult::Done ? 0 : 1;
}

const char* statusText(int status) {
    switch (status) {
    case 0:
        return "done";
    case 2:
        return "bad usage or no such profile";
    case 3:
        return "refused";
    case 4:
        return "done with problems";
    default:
        return "stopped on an error";
    }
}

// The express backup without a window, as the schedule starts it: its
// start and end go to the log, with the reason when it did not run or
// stopped, and to a notification on a desktop. Answers the exit status.
int expressWithoutWindow(TWizardSettings& settings, vdl::ProcessValues& values,
                         const QString& profile) {
    const QString name = QStringLiteral("The express backup of the profile \"%1\"").arg(profile);
    // Settings that could not be read are neither used nor saved over.
    if (!settings.LoadProblem.isEmpty()) {
        std::fprintf(stderr, "vdl: %s\n", host::EncodeText(settings.LoadProblem).constData());
        WriteLogLine(name + QStringLiteral(" did not start: ") + settings.LoadProblem);
        host::Notify(QStringLiteral("Vardel"),
                     name + QStringLiteral(" did not start: ") + settings.LoadProblem);
        return 1;
    }
    WriteLogLine(name + QStringLiteral(" started"));
    QString why;
    const int status = expressBackup(settings, values, profile, why);
    const QString end = name +
                        QStringLiteral(" ended with status %1 (%2)")
                            .arg(status)
                            .arg(QLatin1String(statusText(status))) +
                        (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
    WriteLogLine(end);
    host::Notify(QStringLiteral("Vardel"), end);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Answered before anything is opened or created, with or without a display.
    if (args.size() == 1 && (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h") ||
                             args[0] == QLatin1String("/?"))) {
        std::fputs(kHelpText, stdout);
        return 0;
    }
    if (args.size() == 1 && args[0] == QLatin1String("--version")) {
        std::puts("vdl (Vardel) " VDL_VERSION);
        return 0;
    }
    const TCommandLine line = ParseCommandLine(args);
    const bool windows = !headless();

    // Without a display only the express backup runs; the wizard needs a
    // QApplication, the headless run must not ask for one.
    std::unique_ptr<QCoreApplication> app;
    if (windows)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vardel"));
    if (windows)
        ui::ApplyProgramIdentity();

    // The program folder first: installed under a prefix it is the user's
    // own folder, made here (mode 0700) before the scheduler keeps its task
    // records inside it.
    host::ProgramFolder();

    // The program's task in the scheduler is looked up, and created when
    // missing, at every start. Setting up or removing the program does not
    // take over a task that another copy of it uses.
    TSchedule schedule;
    schedule.FindOwnTask(true, line.StartMode == TStartMode::Wizard);

    if (line.StartMode != TStartMode::Wizard) {
        // Installing and removing ask their questions in windows.
        if (!windows) {
            std::fprintf(stderr, "vdl: %s needs a display\n",
                         line.StartMode == TStartMode::Install ? "/install" : "/uninstall");
            return 2;
        }
        const QString program = QCoreApplication::applicationFilePath();
        const setup::TSetupPaths paths = setup::TSetupPaths::FromEnvironment();
        if (line.StartMode == TStartMode::Uninstall)
            return setup::RunUninstaller(program, paths);
        return setup::RunInstaller(InstallServices(program, paths));
    }

    // The lock of the program folder is the wizard's: one wizard per program
    // folder, and the uninstaller sees it. Jobs do not need it, they take the
    // lock of their folder of copies: a scheduled express backup runs while
    // an idle wizard is open. Where no lock file can be written the wizard
    // runs without one.
    const QString& profile = line.ExpressProfile;
    ui::TInstanceLock lock;
    const ui::LockResult locked = windows ? lock.TryLock() : ui::LockResult::Unavailable;
    if (windows && profile.isEmpty() && locked != ui::LockResult::Acquired) {
        // A second start brings the running wizard forward and ends.
        const int wait = locked == ui::LockResult::HeldByOther ? 5000 : 300;
        if (ui::TWizardChannel::BringForward(QString(), wait))
            return 0;
        if (locked == ui::LockResult::HeldByOther) {
            WriteLogLine(QStringLiteral("The wizard did not open: another wizard of this program "
                                        "folder runs (process %1) and did not answer")
                             .arg(lock.HolderPid()));
            ProgramServices().Error(
                nullptr,
                QStringLiteral("Vardel is already running (process %1).").arg(lock.HolderPid()));
            return 1;
        }
    }

    TWizardSettings settings;
    vdl::ProcessValues& values = vdl::Values();
    StartProgram(settings, values);

    // Without a display, or on a display where a wizard is open already,
    // the express backup runs without a window of its own.
    if (!windows || (!profile.isEmpty() && locked == ui::LockResult::HeldByOther)) {
        if (profile.isEmpty()) {
            std::fprintf(stderr, "vdl: the wizard needs a display; use /P<profile> for an "
                                 "express backup, or vdlcli\n");
            return 2;
        }
        return expressWithoutWindow(settings, values, profile);
    }

    const TWizardServices services = ProgramServices();
    TWizard wizard(settings, values, services);
    wizard.InitializeWizard(profile);
    // A second start of the program brings this wizard forward.
    ui::TWizardChannel channel;
    QObject::connect(&channel, &ui::TWizardChannel::forwardRequested, &wizard, [&wizard] {
        if (wizard.isMinimized())
            wizard.showNormal();
        wizard.show();
        wizard.raise();
        wizard.activateWindow();
    });
    channel.Listen();
    wizard.show();
    // A settings file that could not be read is shown, and not saved over.
    if (!settings.LoadProblem.isEmpty())
        services.Error(&wizard, settings.LoadProblem);
    return app->exec();
}
