// vdlscreens: opens the wizard on a program folder (the sample system's) and
// writes pictures of its windows as PNG files: the start page, the About box,
// the setup program's agreement page and setup window, and the Backup Manager
// with a copy selected.

#include "dialogs/About.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "setup/USetup.h"
#include "wizard/Jobs.h"
#include "wizard/ManagerPage.h"
#include "wizard/UWizard.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>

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

    // Closing saves the settings into the program folder, which is a scratch copy.
    wizard.close();
    return ok ? 0 : 1;
}
