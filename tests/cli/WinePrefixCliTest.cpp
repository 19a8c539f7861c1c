// A real Wine prefix made by `wineboot -i`, backed up and restored with the
// command line as a user does it: the first backup with the defaults, a
// round trip in place after a program file, a program's settings and its
// registry keys were deleted, restores while the prefix's wineserver runs,
// and a restore into a new prefix made at the same place.

#include "engine/Globals.h"
#include "jobs/Jobs.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/WinePrefix.h"
#include "settings/Profiles.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString q(const char* s) {
    return QString::fromUtf8(s);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// An environment variable set for the test's process, put back afterwards.
class EnvVar {
public:
    EnvVar(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~EnvVar() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

class WinePrefixCli : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"wine", "wineboot", "wineserver", "7z"}) {
            if (host::FindProgram(q(program)).isEmpty())
                GTEST_SKIP() << program << " is not installed";
        }
        prefix = dir.path() + q("/prefix");
        home = dir.path() + q("/home");
        data = dir.path() + q("/data");
        QDir().mkpath(home);
        makePrefix();
    }

    void TearDown() override {
        if (!prefix.isEmpty() && QFileInfo::exists(prefix)) {
            wine(q("wineserver"), {q("-k")});
            wine(q("wineserver"), {q("-w")});
            removeServerFolder();
        }
        host::SetProgramFolder(QString());
        host::DriveMap::current().load(previousPrefix);
    }

    // One of Wine's programs for the prefix, its output on /dev/null (the
    // services of a session keep an output pipe open as long as it lasts):
    // its exit code, -1 when it did not start or end in time.
    int wine(const QString& program, const QStringList& args) const {
        host::ProcessOptions options;
        options.discardOutput = true;
        options.timeLimitMs = 300000;
        options.environment = {{q("WINEPREFIX"), prefix},
                               {q("WINEDEBUG"), q("-all")},
                               {q("WINEDLLOVERRIDES"), q("mscoree,mshtml=")}};
        const host::ProcessResult r = host::RunProcess(host::FindProgram(program), args, options);
        return r.started && !r.timedOut ? r.exitCode : -1;
    }
    // Debian's Wine names the folder of the prefix's server folder in the
    // prefix's file "wineserver": it goes with the prefix.
    void removeServerFolder() const {
        const QString name = QString::fromLatin1(readFile(prefix + q("/wineserver")).trimmed());
        static const QRegularExpression valid(q("^wine-[A-Za-z0-9]{6}$"));
        if (valid.match(name).hasMatch())
            QDir(q("/tmp/") + name).removeRecursively();
    }
    // A Wine command, then the wait for its session to end and save.
    int wineAndWait(const QStringList& args) const {
        const int rc = wine(q("wine"), args);
        wine(q("wineserver"), {q("-w")});
        return rc;
    }

    void makePrefix() {
        ASSERT_EQ(wine(q("wineboot"), {q("-i")}), 0);
        wine(q("wineserver"), {q("-w")});
        ASSERT_TRUE(QFile::exists(prefix + q("/system.reg")));
    }

    // vdlcli as the user runs it: the prefix in WINEPREFIX, the program
    // folder with --home, the folder of copies the first start proposes.
    host::ProcessResult vdlcli(const QStringList& args) const {
        host::ProcessOptions options;
        options.environment = {{q("WINEPREFIX"), prefix},
                               {q("XDG_DATA_HOME"), data},
                               {q("WINEDEBUG"), q("-all")},
                               {q("WINEDLLOVERRIDES"), q("mscoree,mshtml=")}};
        return host::RunProcess(q(VDLCLI_PATH), QStringList{q("--home"), home} + args, options);
    }

    // The settings of a first start and a profile of the backup page as it
    // comes, saved as the program saves them; only the archiver is told to
    // store, which keeps the test fast.
    void makeProfile() {
        previousPrefix = host::DriveMap::current().prefix();
        host::DriveMap::current().load(prefix);
        const EnvVar xdg("XDG_DATA_HOME", QFile::encodeName(data));
        host::SetProgramFolder(host::DosPath(home));
        TWizardSettings settings;
        vdl::ProcessValues values;
        StartProgram(settings, values);
        settings.Backup.ArchiverName = q("7Z");
        SelectArchiver(settings, values);
        ASSERT_EQ(settings.Backup.ArchiverName, q("7Z"));
        for (int i = 0; i < values.Archivers.Count(); ++i) {
            if (values.Archivers.At(i).Type == q("7Z"))
                values.Archivers.At(i).Pack += q(" -mx0");
        }
        ASSERT_TRUE(SaveSettings(settings, values));
        ASSERT_TRUE(SaveProfile(settings, q("Prefix"), QString()));
        host::SetProgramFolder(QString());
    }

    QString copiesFolder() const { return data + q("/vardel/copies"); }
    QStringList copies() const {
        QStringList names = QDir(copiesFolder()).entryList({q("*.bcu")}, QDir::Files);
        for (QString& n : names)
            n.chop(4);
        return names;
    }

    // The user's own folder of the prefix: users/<login>.
    QString userFolder() const {
        const QStringList users =
            QDir(prefix + q("/drive_c/users")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& u : users) {
            if (u != q("Public"))
                return prefix + q("/drive_c/users/") + u;
        }
        return {};
    }

    bool keyFound(const char* key, const char* value) const {
        return wineAndWait({q("reg"), q("query"), q(key), q("/v"), q(value)}) == 0;
    }

    QTemporaryDir dir;
    QString prefix;
    QString home;
    QString data;
    QString previousPrefix;
};

} // namespace

TEST_F(WinePrefixCli, BacksUpAndRestoresTheWholePrefixRegistryIncluded) {
    makeProfile();
    const QString program = prefix + q("/drive_c/Program Files/VardelApp/app.exe");
    const QString settingsFile = userFolder() + q("/AppData/Roaming/VardelApp/settings.ini");
    // Where a 64-bit prefix keeps 32-bit programs and their shared data.
    const QString program32 = prefix + q("/drive_c/Program Files (x86)/VardelApp32/app32.exe");
    const QString shared = prefix + q("/drive_c/ProgramData/VardelApp/shared.dat");
    writeFile(program, QByteArray(4000, 'p'));
    writeFile(program32, QByteArray(3000, '3'));
    writeFile(shared, "shared");
    writeFile(settingsFile, "[Game]\r\nLevel=7\r\n");
    ASSERT_EQ(wineAndWait({q("reg"), q("add"), q("HKCU\\Software\\VardelApp"), q("/v"), q("Level"),
                           q("/d"), q("7"), q("/f")}),
              0);
    ASSERT_EQ(wineAndWait({q("reg"), q("add"), q("HKLM\\Software\\VardelApp"), q("/v"), q("Path"),
                           q("/d"), q("C:\\Program Files\\VardelApp"), q("/f")}),
              0);

    // The first backup with the defaults: nothing to ask for, the registry
    // in the Windows folder's WineRegistry.
    const host::ProcessResult backup = vdlcli({q("backup"), q("Prefix")});
    ASSERT_EQ(backup.exitCode, 0) << backup.output.toStdString();
    ASSERT_EQ(copies().size(), 1);
    const QString copy = copies().first();
    const QString descriptor =
        QString::fromLocal8Bit(readFile(copiesFolder() + q("/") + copy + q(".bcu")));
    EXPECT_TRUE(descriptor.contains(q("WineRegistry"))) << "no registry in the copy";
    EXPECT_EQ(readFile(prefix + q("/drive_c/windows/WineRegistry/system.reg")),
              readFile(prefix + q("/system.reg")));
    // A default backup of a 64-bit prefix covers its users' folders too.
    EXPECT_TRUE(descriptor.contains(q("settings.ini"), Qt::CaseInsensitive));
    const host::ProcessResult verify = vdlcli({q("verify"), copy});
    EXPECT_EQ(verify.exitCode, 0) << verify.output.toStdString();

    // A round trip in place after the program's file, its settings and its
    // registry keys were deleted.
    QFile::remove(program);
    QFile::remove(program32);
    QFile::remove(shared);
    QFile::remove(settingsFile);
    ASSERT_EQ(wineAndWait({q("reg"), q("delete"), q("HKCU\\Software\\VardelApp"), q("/f")}), 0);
    ASSERT_EQ(wineAndWait({q("reg"), q("delete"), q("HKLM\\Software\\VardelApp"), q("/f")}), 0);
    ASSERT_FALSE(keyFound("HKCU\\Software\\VardelApp", "Level"));
    const host::ProcessResult dry = vdlcli({q("restore"), copy, q("--quick"), q("--dry-run")});
    EXPECT_EQ(dry.exitCode, 0) << dry.output.toStdString();
    EXPECT_TRUE(QString::fromLocal8Bit(dry.output).contains(q("Registry files to install")))
        << dry.output.toStdString();
    const host::ProcessResult inPlace = vdlcli({q("restore"), copy, q("--quick")});
    ASSERT_EQ(inPlace.exitCode, 0) << inPlace.output.toStdString();
    EXPECT_EQ(readFile(program), QByteArray(4000, 'p'));
    EXPECT_EQ(readFile(program32), QByteArray(3000, '3'));
    EXPECT_EQ(readFile(shared), "shared");
    EXPECT_EQ(readFile(settingsFile), "[Game]\r\nLevel=7\r\n");
    EXPECT_TRUE(keyFound("HKCU\\Software\\VardelApp", "Level"));
    EXPECT_TRUE(keyFound("HKLM\\Software\\VardelApp", "Path"));

    // While the prefix's wineserver runs the restore is refused and writes
    // nothing; --end-wine ends it first. A key written under that server is
    // saved by it as it ends: it is gone afterwards only when the copy's
    // registry was installed after the server ended.
    QFile::remove(program);
    ASSERT_EQ(wine(q("wineserver"), {q("-p")}), 0);
    ASSERT_EQ(wine(q("wine"), {q("reg"), q("add"), q("HKCU\\Software\\VardelLive"), q("/v"),
                               q("Session"), q("/d"), q("1"), q("/f")}),
              0);
    ASSERT_TRUE(host::WineServerRuns(prefix));
    const host::ProcessResult refused = vdlcli({q("restore"), copy, q("--quick")});
    EXPECT_EQ(refused.exitCode, 3) << refused.output.toStdString();
    EXPECT_TRUE(QString::fromLocal8Bit(refused.output).contains(q("--end-wine")))
        << refused.output.toStdString();
    EXPECT_FALSE(QFile::exists(program));
    EXPECT_TRUE(host::WineServerRuns(prefix));
    const host::ProcessResult ended = vdlcli({q("restore"), copy, q("--quick"), q("--end-wine")});
    ASSERT_EQ(ended.exitCode, 0) << ended.output.toStdString();
    EXPECT_FALSE(host::WineServerRuns(prefix));
    EXPECT_EQ(readFile(program), QByteArray(4000, 'p'));
    EXPECT_FALSE(keyFound("HKCU\\Software\\VardelLive", "Session"));
    EXPECT_TRUE(keyFound("HKCU\\Software\\VardelApp", "Level"));

    // Disaster recovery: the prefix deleted, a new one made at the same
    // place, the copy restored into it.
    removeServerFolder();
    ASSERT_TRUE(QDir(prefix).removeRecursively());
    makePrefix();
    ASSERT_FALSE(QFile::exists(program));
    const host::ProcessResult recovered = vdlcli({q("restore"), copy});
    ASSERT_EQ(recovered.exitCode, 0) << recovered.output.toStdString();
    EXPECT_EQ(readFile(program), QByteArray(4000, 'p'));
    EXPECT_EQ(readFile(program32), QByteArray(3000, '3'));
    EXPECT_EQ(readFile(shared), "shared");
    EXPECT_EQ(readFile(settingsFile), "[Game]\r\nLevel=7\r\n");
    EXPECT_TRUE(keyFound("HKCU\\Software\\VardelApp", "Level"));
    EXPECT_TRUE(keyFound("HKLM\\Software\\VardelApp", "Path"));
    EXPECT_EQ(wineAndWait({q("cmd"), q("/c"), q("echo"), q("ok")}), 0);
}
