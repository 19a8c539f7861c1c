// Keeping the folder of copies in bounds from the command line: a profile
// that starts a new full copy every N copies, and forget, which deletes the
// older chains of copies made by real backups, with and without --dry-run.

#include "cli/RunVdlcli.h"
#include "platform/Files.h"
#include "support/TempDrive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <gtest/gtest.h>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

class ForgetCli : public ::testing::Test {
protected:
    void SetUp() override {
        drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
        drive.write(S("WINDOWS/System/kernel32.dll"), QByteArray(5000, 'k'));
        drive.write(S("Program Files/App/app.exe"), "app");
        drive.mkdir(S("Vardel"));
        ASSERT_EQ(vdlcli({S("config"), S("copies"), drive.host(S("Copies"))}).exitCode, 0);
        ASSERT_EQ(vdlcli({S("config"), S("archiver"), S("7z")}).exitCode, 0);
    }

    host::ProcessResult vdlcli(const QStringList& args) const { return RunVdlcli(drive, args); }
    // profile add NAME with the fixture's trees and the options.
    host::ProcessResult addProfile(const char* name, const QStringList& options) const {
        return vdlcli(QStringList{S("profile"), S("add"), S(name), S("--windows"),
                                  drive.host(S("WINDOWS")), S("--pfiles"),
                                  drive.dos(S("Program Files")), S("--no-crc")} +
                      options);
    }
    static QString output(const host::ProcessResult& r) { return QString::fromLocal8Bit(r.output); }

    // The files of the folder of copies.
    QStringList files() const {
        return QDir(drive.host(S("Copies"))).entryList(QDir::Files, QDir::Name);
    }
    // Each copy with the base its descriptor names, in the order made.
    QMap<QString, QString> bases() const {
        QMap<QString, QString> out;
        for (const QString& file :
             QDir(drive.host(S("Copies"))).entryList({S("*.bcu")}, QDir::Files, QDir::Name)) {
            const QByteArray text = drive.read(S("Copies/") + file);
            const qsizetype at = text.indexOf("BaseIni=");
            QString base = QString::fromLatin1(text.mid(at + 8, text.indexOf('\r', at) - at - 8));
            base.remove(u'"');
            out[file.chopped(4)] = base.section(u'\\', -1).remove(S(".bcu"));
        }
        return out;
    }
    // An express backup that changes a file first, so that each copy based
    // on the last holds something.
    QString backup(int n) const {
        drive.write(S("WINDOWS/changed.txt"), QByteArray::number(n));
        const auto run = vdlcli({S("backup"), S("Daily")});
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        const QString said = output(run);
        const qsizetype at = said.indexOf(S("Copy "));
        return said.mid(at + 5, said.indexOf(u' ', at + 5) - at - 5);
    }

    testsupport::TempDrive drive;
};

TEST_F(ForgetCli, ChainsOfNCopiesAndTheOlderOnesForgotten) {
    const auto add = addProfile("Daily", {S("--based-on-last"), S("--full-every"), S("2")});
    ASSERT_EQ(add.exitCode, 0) << add.output.toStdString();
    EXPECT_TRUE(output(vdlcli({S("profile"), S("show"), S("Daily")}))
                    .contains(S("A new full copy every 2 copies\n")));
    QStringList made;
    for (int n = 0; n < 5; ++n)
        made << backup(n);
    // Two copies to a chain: each third copy is a full copy again.
    const QMap<QString, QString> chains = bases();
    ASSERT_EQ(chains.size(), 5) << files().join(u' ').toStdString();
    EXPECT_EQ(chains.value(made[0]), QString());
    EXPECT_EQ(chains.value(made[1]), made[0]);
    EXPECT_EQ(chains.value(made[2]), QString());
    EXPECT_EQ(chains.value(made[3]), made[2]);
    EXPECT_EQ(chains.value(made[4]), QString());

    // The dry run names what would go, copies before their bases, and
    // deletes nothing.
    const QStringList before = files();
    const auto dry = vdlcli({S("forget"), S("--keep"), S("1"), S("--dry-run")});
    ASSERT_EQ(dry.exitCode, 0) << dry.output.toStdString();
    EXPECT_TRUE(output(dry).contains(S("Would delete 4 copies")));
    EXPECT_TRUE(output(dry).contains(
        QStringLiteral("  %1\n  %2\n  %3\n  %4\n").arg(made[1], made[0], made[3], made[2])))
        << dry.output.toStdString();
    EXPECT_EQ(files(), before);

    const auto forget = vdlcli({S("forget"), S("--keep"), S("2")});
    ASSERT_EQ(forget.exitCode, 0) << forget.output.toStdString();
    EXPECT_EQ(bases().keys(), (QStringList{made[2], made[3], made[4]}));
    // The archives went with their copies; the kept chain still restores.
    for (const QString& file : files())
        EXPECT_FALSE(file.startsWith(made[0] + S(".")) || file.startsWith(made[1] + S(".")))
            << file.toStdString();
    const auto verify = vdlcli({S("verify"), made[3], S("--chain")});
    EXPECT_EQ(verify.exitCode, 0) << verify.output.toStdString();

    // Nothing more to forget.
    const auto again = vdlcli({S("forget"), S("--keep"), S("2")});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(output(again).startsWith(S("Nothing to delete"))) << again.output.toStdString();
    EXPECT_EQ(bases().size(), 3);
}

TEST_F(ForgetCli, AChainWhoseBaseIsMissingIsKeptAndBadInputDeletesNothing) {
    ASSERT_EQ(addProfile("Daily", {}).exitCode, 0);
    const QString old = backup(0);
    const QString full = backup(1);
    // A copy based on a copy that is elsewhere: older than every full copy,
    // it is still kept.
    drive.write(S("Copies/Stray.bcu"), "[Base]\r\nBaseIni=\"D:\\Elsewhere\\Gone.bcu\"\r\n"
                                       "ArchiveNameWindows=Stray.7z\r\n");
    drive.write(S("Copies/Stray.7z"), "7z");
    {
        QFile stray(drive.host(S("Copies/Stray.bcu")));
        ASSERT_TRUE(stray.open(QIODevice::ReadWrite));
        ASSERT_TRUE(stray.setFileTime(QDateTime(QDate(2001, 1, 1), QTime(12, 0)),
                                      QFileDevice::FileModificationTime));
    }

    struct Case {
        QStringList args;
        const char* says;
    };
    const Case bad[] = {
        {{S("forget"), S("--keep"), S("0")}, "1 or more, not 0"},
        {{S("forget"), S("--keep"), S("-3")}, "1 or more, not -3"},
        {{S("forget"), S("--keep"), S("two")}, "1 or more, not two"},
        {{S("forget"), S("--keep"), S("99999999999")}, "1 or more, not 99999999999"},
        {{S("forget"), S("--keep")}, "--keep takes the number"},
        {{S("forget")}, "forget needs --keep N"},
        {{S("forget"), S("--dry-run")}, "forget needs --keep N"},
        {{S("forget"), S("--keep"), S("1"), S("--all")}, "unknown option --all"},
        {{S("--full-every"), S("2")}, "needs --based-on-last"},
        {{S("--based-on-last"), S("--full-every"), S("0")}, "from 1 to 9999, not 0"},
        {{S("--based-on-last"), S("--full-every"), S("x")}, "from 1 to 9999, not x"},
        {{S("--based-on-last"), S("--full-every")}, "--full-every takes a number"},
    };
    const QStringList before = files();
    for (const Case& c : bad) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const auto run = c.args[0] == S("forget") ? vdlcli(c.args) : addProfile("P", c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(output(run).contains(S(c.says))) << run.output.toStdString();
        EXPECT_EQ(files(), before);
    }
    EXPECT_FALSE(QFileInfo::exists(drive.host(S("Vardel/Profiles/P.ini"))));

    const auto forget = vdlcli({S("forget"), S("--keep"), S("1")});
    ASSERT_EQ(forget.exitCode, 0) << forget.output.toStdString();
    const QString said = output(forget);
    EXPECT_TRUE(said.contains(QStringLiteral("Copy %1 deleted\n").arg(old))) << said.toStdString();
    EXPECT_TRUE(
        said.contains(S("Kept, not counted as a full copy: Stray (its base copy Gone is not "
                        "in the folder of copies)")))
        << said.toStdString();
    EXPECT_EQ(bases().keys(), (QStringList{full, S("Stray")}));
    EXPECT_TRUE(QFile::exists(drive.host(S("Copies/Stray.7z"))));
}

} // namespace
