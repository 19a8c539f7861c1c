// Where the program keeps its settings, log, profiles and lock: beside the
// executable in a per-user installation and a build tree, in the user's
// configuration folder when it is installed under a prefix.

#include "SetupFixture.h"
#include "platform/Files.h"
#include "setup/InstallSteps.h"
#include "setup/UninstallSteps.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <sys/stat.h>

using namespace setup;
using setuptest::ScopedEnv;
using setuptest::SetupHome;

namespace {

class ProgramFolder : public SetupHome {
protected:
    QString prefix() const { return root() + QStringLiteral("/usr"); }
    QString bin() const { return prefix() + QStringLiteral("/bin"); }
    QString share() const { return prefix() + QStringLiteral("/share/vardel"); }
    QString userFolder() const { return home() + QStringLiteral("/.config/vardel"); }
    // A prefix installation: the programs in bin, their data in share/vardel.
    void installUnderPrefix() const {
        write(bin() + QStringLiteral("/vdl"), "vdl");
        write(share() + QStringLiteral("/License.txt"), "The agreement.\n");
    }
    static int modeOf(const QString& folder) {
        struct stat st {};
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
            return -1;
        return static_cast<int>(st.st_mode & 07777);
    }
};

TEST_F(ProgramFolder, APrefixInstallationKeepsItsSettingsPerUser) {
    installUnderPrefix();
    const QString build = root() + QStringLiteral("/build/src/app");
    const QString lonelyBin = root() + QStringLiteral("/opt/bin");
    const QString ownBin = root() + QStringLiteral("/mine/bin");
    QDir().mkpath(build);
    QDir().mkpath(lonelyBin);
    write(root() + QStringLiteral("/mine/share/vardel/License.txt"), "x");
    // A per-user installation into a folder named bin has its manifest there.
    write(TManifest::FileOf(ownBin), "Vardel manifest 1\n");
    struct Case {
        const char* what;
        QString executable;
        QString expected;
    };
    const Case cases[] = {
        {"the bin folder of a prefix", bin(), userFolder()},
        {"the same with a trailing slash", bin() + u'/', userFolder()},
        {"the same through ..", prefix() + QStringLiteral("/share/../bin"), userFolder()},
        {"a per-user installation", installFolder(), installFolder()},
        {"a build tree", build, build},
        {"a bin folder without the program's data", lonelyBin, lonelyBin},
        {"a per-user installation named bin", ownBin, ownBin},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::ProgramHostFolderFor(c.executable), c.expected) << c.what;

    // XDG_CONFIG_HOME names the configuration folder; unset or relative it
    // is ~/.config, as for the scheduler's task records.
    {
        ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(root() + QStringLiteral("/cfg")));
        EXPECT_EQ(host::ProgramHostFolderFor(bin()), root() + QStringLiteral("/cfg/vardel"));
    }
    for (const std::optional<QByteArray>& value :
         {std::optional<QByteArray>(), std::optional<QByteArray>("relative/cfg")}) {
        ScopedEnv config("XDG_CONFIG_HOME", value);
        EXPECT_EQ(host::ProgramHostFolderFor(bin()), userFolder());
    }
}

TEST_F(ProgramFolder, TheUserFolderIsMadePrivateAndGetsTheShippedSettingsOnlyWhenItHasNone) {
    installUnderPrefix();
    const QString ini = userFolder() + QStringLiteral("/vdl.ini");
    struct Case {
        const char* what;
        QByteArray shipped; // empty: the installation ships no settings
        QByteArray before;  // empty: the user has none
        QByteArray after;   // empty: still none
    };
    const Case cases[] = {
        {"first start", "[Options]\nshipped\n", {}, "[Options]\nshipped\n"},
        {"the user's settings stay", "[Options]\nshipped\n", "[Options]\nmine\n",
         "[Options]\nmine\n"},
        {"nothing shipped", {}, {}, {}},
    };
    for (const Case& c : cases) {
        QDir(home() + QStringLiteral("/.config")).removeRecursively();
        QFile::remove(share() + QStringLiteral("/vdl.ini"));
        if (!c.shipped.isEmpty())
            write(share() + QStringLiteral("/vdl.ini"), c.shipped);
        if (!c.before.isEmpty())
            write(ini, c.before);
        EXPECT_TRUE(host::PrepareUserProgramFolder(userFolder(), bin())) << c.what;
        EXPECT_TRUE(QFileInfo(userFolder()).isDir()) << c.what;
        EXPECT_EQ(read(ini), c.after) << c.what;
        EXPECT_EQ(QFileInfo::exists(ini), !c.after.isEmpty()) << c.what;
        if (c.before.isEmpty()) {
            EXPECT_EQ(modeOf(userFolder()), 0700) << c.what;
        }
    }
    // The prefix itself never receives settings.
    EXPECT_FALSE(QFileInfo::exists(bin() + QStringLiteral("/vdl.ini")));
}

TEST_F(ProgramFolder, TheSchedulersTaskRecordsShareTheUserFolder) {
    installUnderPrefix();
    write(share() + QStringLiteral("/vdl.ini"), "[Options]\n");
    const QString record = userFolder() + QStringLiteral("/tasks/Vardel.json");
    write(record, "{}");
    ASSERT_TRUE(host::PrepareUserProgramFolder(userFolder(), bin()));
    EXPECT_EQ(read(userFolder() + QStringLiteral("/vdl.ini")), QByteArray("[Options]\n"));
    EXPECT_EQ(read(record), QByteArray("{}"));

    // A file where the folder should be is not taken for it.
    QDir(userFolder()).removeRecursively();
    write(userFolder(), "a file");
    EXPECT_FALSE(host::PrepareUserProgramFolder(userFolder(), bin()));
    EXPECT_EQ(read(userFolder()), QByteArray("a file"));
}

// The setup asks about a running copy by the lock of that copy's program
// folder, which for a prefix installation is the user's folder.
TEST_F(ProgramFolder, ARunningCopyIsSeenByTheLockInItsProgramFolder) {
    installUnderPrefix();
    QDir().mkpath(userFolder());
    QDir().mkpath(installFolder());
    struct Case {
        const char* what;
        QString lockFolder;
        QString installed;
    };
    const Case cases[] = {
        {"a prefix installation", userFolder(), bin()},
        {"a per-user installation", installFolder(), installFolder()},
    };
    for (const Case& c : cases) {
        QLockFile held(c.lockFolder + QStringLiteral("/vdl.lock"));
        ASSERT_TRUE(held.tryLock(0)) << c.what;
        EXPECT_TRUE(RunningCopyIn(c.installed)) << c.what;
        held.unlock();
        EXPECT_FALSE(RunningCopyIn(c.installed)) << c.what;
    }
}

// The uninstaller deletes the installation's settings with the program's
// files, also when the program wrote them after an installation that brought
// none; the profiles stay unless the user says otherwise.
TEST_F(ProgramFolder, TheSettingsTheProgramWroteGoWithTheInstallation) {
    QFile::remove(dist() + QStringLiteral("/vdl.ini"));
    install();
    const QString ini = installFolder() + QStringLiteral("/vdl.ini");
    EXPECT_FALSE(QFileInfo::exists(ini));
    write(ini, "[Options]\n");
    TUninstallPlan plan = PlanUninstall(installFolder(), paths);
    ASSERT_EQ(plan.Problem, QString());
    RemoveInstallation(plan);
    EXPECT_FALSE(QFileInfo::exists(ini));
    EXPECT_FALSE(QFileInfo::exists(installFolder()));

    install();
    write(ini, "[Options]\n");
    write(installFolder() + QStringLiteral("/Profiles/Daily.ini"), "[Profile]\n");
    plan = PlanUninstall(installFolder(), paths);
    RemoveInstallation(plan);
    EXPECT_FALSE(QFileInfo::exists(ini));
    EXPECT_TRUE(QFileInfo::exists(installFolder() + QStringLiteral("/Profiles/Daily.ini")));
}

} // namespace
