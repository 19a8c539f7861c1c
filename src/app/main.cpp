// vdl: the program. Its windows come with the wizard; started with "/P"
// and a profile name without a display, it runs that profile's express
// backup without a window and ends with the job, as the scheduler starts it.

#include "platform/Files.h"
#include "platform/Text.h"
#include "settings/Schedule.h"
#include "wizard/Jobs.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

// The profile named by a "/P" argument: "/Pweekly" or "/P"weekly"".
QString profileArgument(const QString& argument) {
    if (argument.size() <= 2 || argument.at(0) != QLatin1Char('/') ||
        (argument.at(1) != QLatin1Char('P') && argument.at(1) != QLatin1Char('p')))
        return {};
    QString name = argument.mid(2);
    if (argument.size() >= 4 && argument.at(2) == QLatin1Char('"') &&
        argument.endsWith(QLatin1Char('"')))
        name = argument.mid(3, argument.size() - 4);
    return name;
}

bool headless() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return platform == "offscreen" || platform == "minimal" ||
           (qgetenv("DISPLAY").isEmpty() && qgetenv("WAYLAND_DISPLAY").isEmpty());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);

    // The program's task in the scheduler is looked up, and created when
    // missing, at every start.
    TSchedule schedule;
    schedule.FindOwnTask(true);

    TWizardSettings settings;
    vdl::ProcessValues& values = vdl::Values();
    StartProgram(settings, values);

    const QString profile = args.isEmpty() ? QString() : profileArgument(args.first());
    if (!profile.isEmpty() && headless()) {
        // Settings that could not be read are neither used nor saved over.
        if (!settings.LoadProblem.isEmpty()) {
            std::fprintf(stderr, "vdl: %s\n", host::EncodeText(settings.LoadProblem).constData());
            return 1;
        }
        TBackUp job;
        const TExpressResult result = RunExpressBackup(job, settings, values, profile);
        // Closing saves the settings.
        if (!SaveSettings(settings, values)) {
            std::fprintf(stderr, "vdl: the settings cannot be saved to %s\n",
                         host::EncodeText(SettingsFileName()).constData());
            if (result != TExpressResult::UnknownProfile)
                return 1;
        }
        if (result == TExpressResult::UnknownProfile) {
            std::fprintf(stderr, "vdl: no profile named %s\n", profile.toLocal8Bit().constData());
            return 2;
        }
        if (result == TExpressResult::DoneWithProblems) {
            for (const QString& line : job.ProblemLines())
                std::fprintf(stderr, "vdl: %s\n", line.toLocal8Bit().constData());
            return 4;
        }
        return result == TExpressResult::Done ? 0 : 1;
    }
    std::fprintf(stderr, "vdl: the wizard's windows are not part of this build; "
                         "use /P<profile> for an express backup, or vdlcli\n");
    return 2;
}
