// Setting up from the command line alone: the folder of copies, the archiver
// and a profile, then a backup, its check and a restore, with no settings
// file written by hand.

#include "cli/RunVdlcli.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "settings/Settings.h"
#include "support/TempDrive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Sets up backups through the command line alone and checks that the results can be used, changed
// and refused as they should be. The fixture makes only the folders and files of a drive, with no
// settings, so a test has to configure the folder of copies and the archiver before its first
// backup. Profiles and settings pass from one call to the next through files in the program
// folder, which the tests also read directly to see that a refused command left them alone. The
// first test further loads those settings in its own process.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

class SetupCli : public ::testing::Test {
protected:
    // kernel32.dll is the file that must be archived; the Logs folder and scratch.tmp are there to
    // be left out, one as a whole folder and one as a single file. The folder of copies is not
    // made, because the program is expected to make it.
    void SetUp() override {
        drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
        drive.write(S("WINDOWS/System/kernel32.dll"), QByteArray(5000, 'k'));
        drive.write(S("WINDOWS/Logs/big.log"), QByteArray(4000, 'l'));
        drive.write(S("WINDOWS/System/scratch.tmp"), "left out by name");
        drive.write(S("Program Files/App/app.exe"), "app");
        drive.mkdir(S("Vardel"));
    }

    // RunVdlcli puts --home before these arguments, so a test can end the line with an option that
    // lacks its value, as the "--windows" case below does.
    host::ProcessResult vdlcli(const QStringList& args) const { return RunVdlcli(drive, args); }
    QString output(const host::ProcessResult& r) const { return QString::fromLocal8Bit(r.output); }

    QStringList copies() const {
        return QDir(drive.host(S("Copies"))).entryList({S("*.bcu")}, QDir::Files);
    }

    testsupport::TempDrive drive;
};

TEST_F(SetupCli, AFirstBackupAndRestoreNeedNoSettingsFileWrittenByHand) {
    // Nothing set yet: the settings say what there is and what to do next.
    const auto first = vdlcli({S("config")});
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
    EXPECT_TRUE(output(first).contains(S("Folder of copies:")));
    EXPECT_TRUE(output(first).contains(S("profile add"))) << first.output.toStdString();

    // A host path, made when missing.
    const auto copiesSet = vdlcli({S("config"), S("copies"), drive.host(S("Copies"))});
    ASSERT_EQ(copiesSet.exitCode, 0) << copiesSet.output.toStdString();
    EXPECT_TRUE(QFileInfo(drive.host(S("Copies"))).isDir());
    ASSERT_EQ(vdlcli({S("config"), S("archiver"), S("7z")}).exitCode, 0);

    // Host paths and DOS paths are mixed on purpose: either form must work for a tree and for
    // something to leave out, and --leave-out may be given more than once.
    const auto add = vdlcli({S("profile"), S("add"), S("Nightly"), S("--windows"),
                             drive.host(S("WINDOWS")), S("--pfiles"), drive.dos(S("Program Files")),
                             S("--leave-out"), drive.host(S("WINDOWS/Logs")), S("--leave-out"),
                             drive.dos(S("WINDOWS\\System\\scratch.tmp")), S("--no-crc")});
    ASSERT_EQ(add.exitCode, 0) << add.output.toStdString();
    const auto listed = vdlcli({S("profile"), S("list")});
    // Compared whole, so the list is the bare name on its line, with no heading that a script
    // would have to skip.
    EXPECT_EQ(output(listed), S("Nightly\n"));
    // The profile was added as "Nightly", so this also shows that names are found without regard
    // to case.
    const auto shown = vdlcli({S("profile"), S("show"), S("nightly")});
    ASSERT_EQ(shown.exitCode, 0);
    // What is left out is shown relative to the Windows folder and in lower case, and a folder
    // ends in a backslash: WINDOWS/Logs becomes "logs\".
    EXPECT_TRUE(output(shown).contains(S("left out: logs\\, system\\scratch.tmp")))
        << shown.output.toStdString();

    // The wizard reads what the command line wrote.
    host::SetProgramFolder(drive.dos(S("Vardel")));
    // The program folder is a setting of the whole process. It has to be set before LoadSettings
    // and is cleared right after, so that later tests in this process do not inherit a drive that
    // is gone.
    TWizardSettings settings;
    vdl::ProcessValues values;
    LoadSettings(settings, values);
    host::SetProgramFolder(QString());
    // Typed as a host path but stored in DOS form.
    EXPECT_EQ(values.CopiesFolder, drive.dos(S("Copies")));
    // Must end the test on null, since the next line reads through the pointer. The type typed as
    // "7z" comes back as "7Z".
    ASSERT_NE(values.Archivers.CurrentEntry(), nullptr);
    EXPECT_EQ(values.Archivers.CurrentEntry()->Type, S("7Z"));

    const auto backup = vdlcli({S("backup"), S("Nightly")});
    ASSERT_EQ(backup.exitCode, 0) << backup.output.toStdString();
    ASSERT_EQ(copies().size(), 1);
    const QString copy = copies()[0].chopped(4);
    EXPECT_TRUE(copy.startsWith(S("Nightly"))) << copy.toStdString();
    // What the copy archived: the files left out are recorded as not copied.
    const QByteArray descriptor = drive.read(S("Copies/") + copy + S(".bcu")).toLower();
    // The search is limited to this one section because the descriptor also names the files that
    // were left out, and a search of the whole text would find them. The text was put in lower
    // case above, so the headings and names sought are in lower case too.
    const qsizetype archived = descriptor.indexOf("[windowsarchivefiles]");
    ASSERT_GE(archived, 0) << descriptor.toStdString();
    const QByteArray section =
        descriptor.mid(archived, descriptor.indexOf("\n[", archived) - archived);
    EXPECT_FALSE(section.contains("big.log")) << section.toStdString();
    EXPECT_FALSE(section.contains("scratch.tmp")) << section.toStdString();
    EXPECT_TRUE(section.contains("kernel32.dll")) << section.toStdString();

    const auto verify = vdlcli({S("verify"), copy});
    EXPECT_EQ(verify.exitCode, 0) << verify.output.toStdString();

    // One file is changed and one is deleted, so the restore has to overwrite as well as create.
    drive.write(S("WINDOWS/win.ini"), "damaged");
    QFile::remove(drive.host(S("Program Files/App/app.exe")));
    const auto restore = vdlcli({S("restore"), copy, S("--quick")});
    ASSERT_EQ(restore.exitCode, 0) << restore.output.toStdString();
    EXPECT_EQ(drive.read(S("WINDOWS/win.ini")), QByteArray("[windows]\r\n"));
    EXPECT_EQ(drive.read(S("Program Files/App/app.exe")), QByteArray("app"));

    EXPECT_EQ(vdlcli({S("profile"), S("remove"), S("Nightly")}).exitCode, 0);
    EXPECT_EQ(output(vdlcli({S("profile"), S("list")})).count(S("Nightly")), 0);
}

// "profile set" changes what it is given and keeps the rest: the marks, the
// base copy the last backup recorded, the other options.
TEST_F(SetupCli, AProfileIsChangedInPlace) {
    ASSERT_EQ(vdlcli({S("config"), S("copies"), drive.host(S("Copies"))}).exitCode, 0);
    ASSERT_EQ(vdlcli({S("config"), S("archiver"), S("7z")}).exitCode, 0);
    ASSERT_EQ(
        vdlcli({S("profile"), S("add"), S("Nightly"), S("--windows"), drive.host(S("WINDOWS")),
                S("--pfiles"), drive.host(S("Program Files")), S("--leave-out"),
                drive.host(S("WINDOWS/Logs")), S("--based-on-last"), S("--full-every"), S("7")})
            .exitCode,
        0);
    // This backup is what writes the base copy into the profile; without it the "Base copy:" lines
    // expected below would have nothing to show.
    ASSERT_EQ(vdlcli({S("backup"), S("Nightly")}).exitCode, 0);
    ASSERT_EQ(copies().size(), 1);
    const QString copy = copies()[0].chopped(4);
    const QString profile = S("Vardel/Profiles/Nightly.ini");

    // One "profile set" call and what "profile show" says after it. The texts are checked for
    // refused calls too, where they describe the unchanged profile.
    struct Step {
        QStringList options;
        int status;
        QStringList shows;    // lines "profile show" then holds
        QStringList hidesNot; // texts it no longer holds
    };
    // The steps build on one another, so their order matters. The full copy goes from every 7 to
    // every 3, and 0 then switches it off while the base stays. Asking for every 4 together with
    // --not-based-on-last contradicts itself and is refused. Dropping the base alone is accepted
    // and clears the recorded copy, after which every 2 is refused because there is no last copy
    // to build on.
    const Step steps[] = {
        {{S("--full-every"), S("3")},
         0,
         {S("A new full copy every 3 copies"), S("Based on its last copy: yes"),
          S("Base copy: ") + copy, S("left out: logs\\"), S("CRC-32: yes")},
         {}},
        {{S("--no-crc")},
         0,
         {S("A new full copy every 3 copies"), S("Base copy: ") + copy, S("CRC-32: no")},
         {}},
        {{S("--full-every"), S("0")},
         0,
         {S("Based on its last copy: yes"), S("Base copy: ") + copy},
         {S("A new full copy")}},
        {{S("--full-every"), S("4"), S("--not-based-on-last")},
         2,
         {S("Based on its last copy: yes")},
         {S("A new full copy")}},
        {{S("--not-based-on-last")},
         0,
         {S("Based on its last copy: no"), S("left out: logs\\"), S("CRC-32: no")},
         {S("Base copy:"), S("A new full copy")}},
        {{S("--full-every"), S("2")}, 2, {S("Based on its last copy: no")}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.options.join(u' ').toStdString());
        // Read anew for each step, since the steps before it have changed the file.
        const QByteArray before = drive.read(profile);
        const auto r = vdlcli(QStringList{S("profile"), S("set"), S("nightly")} + step.options);
        EXPECT_EQ(r.exitCode, step.status) << r.output.toStdString();
        // A refused call must leave the file the same byte for byte; the options that were valid
        // on that line are not kept either.
        if (step.status != 0) {
            EXPECT_EQ(drive.read(profile), before);
        }
        const QString shown = output(vdlcli({S("profile"), S("show"), S("Nightly")}));
        for (const QString& line : step.shows)
            EXPECT_TRUE(shown.contains(line)) << line.toStdString() << "\n" << shown.toStdString();
        for (const QString& text : step.hidesNot)
            EXPECT_FALSE(shown.contains(text)) << text.toStdString() << "\n" << shown.toStdString();
    }
    const auto missing = vdlcli({S("profile"), S("set"), S("Weekly"), S("--crc")});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(output(missing).contains(S("no profile named Weekly")))
        << missing.output.toStdString();
    // Setting an option of an unknown profile is an error and does not create the profile.
    EXPECT_FALSE(QFileInfo::exists(drive.host(S("Vardel/Profiles/Weekly.ini"))));
}

TEST_F(SetupCli, BadSetUpGetsAMessageNamingWhatItIsAboutAndChangesNothing) {
    ASSERT_EQ(vdlcli({S("config"), S("copies"), drive.host(S("Copies"))}).exitCode, 0);
    const QString windows = drive.host(S("WINDOWS"));
    // The text that the message must contain. For the names "a/b" and ".." it is empty, which
    // contains() accepts for whatever is printed, so only the status and the untouched files count
    // there.
    struct Case {
        QStringList args;
        const char* says;
    };
    // Several cases try to add the same profile P, each with a different mistake, so P.ini must be
    // absent after any of them. With --no-pfiles the Windows folder is the only tree, which puts
    // "Elsewhere" outside.
    const Case cases[] = {
        {{S("config"), S("archiver"), S("NOPE")}, "no archiver of the type NOPE"},
        {{S("config"), S("copies")}, "usage: vdlcli config"},
        {{S("config"), S("colour"), S("red")}, "unknown setting colour"},
        {{S("profile"), S("add")}, "profile add takes a profile name"},
        {{S("profile"), S("add"), S("a/b"), S("--windows"), windows}, ""},
        {{S("profile"), S("add"), S(".."), S("--windows"), windows}, ""},
        {{S("profile"), S("add"), S("P"), S("--windows"), windows, S("--no-pfiles"),
          S("--leave-out"), drive.host(S("Elsewhere"))},
         "lies in neither tree"},
        {{S("profile"), S("add"), S("P"), S("--windows"), windows, S("--no-pfiles"),
          S("--leave-out"), drive.host(S("WINDOWS/none.dll"))},
         "does not exist"},
        {{S("profile"), S("add"), S("P"), S("--windows"), windows, S("--frobnicate")},
         "unknown option --frobnicate"},
        {{S("profile"), S("add"), S("P"), S("--windows")}, "--windows takes a folder"},
        {{S("profile"), S("show"), S("Nope")}, "no profile named Nope"},
        {{S("profile"), S("remove"), S("Nope")}, "no profile named Nope"},
        {{S("backup"), S("Nope")}, "vdlcli profile add Nope"},
    };
    // Read after the folder of copies was set, so the comparison at the end covers just the
    // refused commands.
    const QByteArray settingsBefore = drive.read(S("Vardel/vdl.ini"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const auto r = vdlcli(c.args);
        EXPECT_EQ(r.exitCode, 2) << r.output.toStdString();
        EXPECT_TRUE(output(r).contains(S(c.says))) << r.output.toStdString();
        EXPECT_FALSE(QFileInfo::exists(drive.host(S("Vardel/Profiles/P.ini"))));
    }
    EXPECT_EQ(drive.read(S("Vardel/vdl.ini")), settingsBefore);
    // Catches a file written under some other name, which the check for P.ini would miss. A folder
    // that was never made counts as empty too.
    EXPECT_TRUE(QDir(drive.host(S("Vardel/Profiles"))).isEmpty());
}

} // namespace
