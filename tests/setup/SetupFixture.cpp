#include "SetupFixture.h"

#include "setup/InstallSteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace setuptest {

ScopedEnv::ScopedEnv(const char* name, const std::optional<QByteArray>& value) : name_(name) {
    // A variable that is set but empty is remembered as such, so the destructor can tell it from
    // one that was not set.
    if (qEnvironmentVariableIsSet(name))
        previous_ = qgetenv(name);
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (previous_)
        qputenv(name_, *previous_);
    else
        qunsetenv(name_);
}

namespace {

void script(const QString& file, const QByteArray& body) {
    SetupHome::write(file, "#!/bin/sh\n" + body);
    // Permissions can only be set once write() has created the file.
    QFile::setPermissions(file,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

SetupHome::SetupHome() {
    const QString bin = root() + QStringLiteral("/bin");
    QDir().mkpath(home());
    QDir().mkpath(bin);
    home_ = std::make_unique<ScopedEnv>("HOME", QFile::encodeName(home()));
    data_ = std::make_unique<ScopedEnv>(
        "XDG_DATA_HOME", QFile::encodeName(home() + QStringLiteral("/.local/share")));
    config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME",
                                          QFile::encodeName(home() + QStringLiteral("/.config")));
    path_ = std::make_unique<ScopedEnv>("PATH", QFile::encodeName(bin));
    // Unset, so that a value from the tester's own session cannot compete with the xdg-user-dir
    // script.
    desktop_ = std::make_unique<ScopedEnv>("XDG_DESKTOP_DIR", std::nullopt);
    // A crontab kept in a file of the temporary folder.
    const QByteArray store = QFile::encodeName(root() + QStringLiteral("/crontab.txt"));
    // With -l it prints the store, or exits with 1 if there is none; with - it replaces the store
    // from standard input. cat and mv need full paths because PATH holds only this folder.
    script(bin + QStringLiteral("/crontab"),
           "store='" + store +
               "'\n"
               "case \"$1\" in\n"
               "-l) if [ -f \"$store\" ]; then /bin/cat \"$store\"; else\n"
               "    echo \"no crontab for tester\" >&2; exit 1; fi ;;\n"
               "-) /bin/cat > \"$store.new\" && /bin/mv \"$store.new\" \"$store\" ;;\n"
               "*) exit 2 ;;\n"
               "esac\n");
    // The desktop folder of a user whose desktop has a name of its own.
    script(bin + QStringLiteral("/xdg-user-dir"),
           "[ \"$1\" = DESKTOP ] && echo \"$HOME/Arbeitsfläche\"\n");

    script(distProgram(), "echo vdl 1\n");
    script(dist() + QStringLiteral("/vdlcli"), "echo vdlcli\n");
    write(dist() + QStringLiteral("/License.txt"), "The agreement.\n");
    write(dist() + QStringLiteral("/vdl.ini"), "[Options]\n");
    write(dist() + QStringLiteral("/vardel.svg"), "<svg xmlns='http://www.w3.org/2000/svg'/>\n");
    write(dist() + QStringLiteral("/vardel.png"), "png");
    write(dist() + QStringLiteral("/help/start.html"), "<p>start</p>");
    write(dist() + QStringLiteral("/help/Manager.html"), "<p>manager</p>");
    paths = setup::TSetupPaths::FromEnvironment();
}

void SetupHome::write(const QString& file, const QByteArray& content) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    // A failed ASSERT leaves only this function; the calling test carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
    f.write(content);
}

// A missing file reads like an empty one, so tests that care about the difference also check that
// it exists.
QByteArray SetupHome::read(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QStringList SetupHome::cronLines() const {
    QString text = QString::fromUtf8(read(root() + QStringLiteral("/crontab.txt")));
    // Skipping empty parts drops the piece after the final newline, and a missing crontab gives an
    // empty list.
    return text.split(u'\n', Qt::SkipEmptyParts);
}

void SetupHome::install(const QString& folder) {
    setup::TInstallRequest request;
    request.ProgramFile = distProgram();
    request.InstallFolder = folder.isEmpty() ? installFolder() : folder;
    const setup::TInstallOutcome outcome = setup::InstallProgram(request, paths);
    ASSERT_TRUE(outcome.Done) << outcome.Error.toStdString();
    // Warnings fail the test too, so a leftover file in the way cannot go unnoticed.
    ASSERT_TRUE(outcome.Warnings.isEmpty()) << outcome.Warnings.join(u' ').toStdString();
}

} // namespace setuptest
