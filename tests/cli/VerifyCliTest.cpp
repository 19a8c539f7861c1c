// vdlcli verify on the sample system: a chain of two copies made by the
// command line, then damaged in the ways a disk or a user damages copies.

#include "platform/Process.h"
#include "sample/SampleSystem.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the vdlcli program as a separate process against a sample system in a temporary folder and
// judges it by exit code, printed text and what changed on disk. The suite setup makes a chain of
// two copies once and keeps a pristine duplicate; the fixture's SetUp puts that duplicate back, so
// a test may damage the copies freely. The table tests call SetUp again before each case, then
// apply the damage, then run the command. The last test instead kills a backup halfway and follows
// its leftovers through list and delete.
extern char** environ;

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Every file below a folder with its content and time of the last write.
QMap<QString, QPair<QByteArray, qint64>> snapshot(const QString& folder) {
    QMap<QString, QPair<QByteArray, qint64>> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        out[path.mid(folder.size())] = {f.readAll(),
                                        QFileInfo(path).lastModified().toMSecsSinceEpoch()};
    }
    return out;
}

// Stops at the first failure and leaves what was copied so far. QFile::copy does not overwrite, so
// a file already present in the target makes the whole copy fail; callers empty the target first.
bool copyTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + QLatin1Char('/') + it.fileName();
        if (it.fileInfo().isDir() ? !copyTree(path, target) : !QFile::copy(path, target))
            return false;
    }
    return true;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The ASSERT macro needs a function returning void, and on failure it leaves only this helper: the
// caller goes on, with the failure recorded.
void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// The value of a key of a descriptor's [Base] section.
QString baseValue(const QString& descriptor, const char* key) {
    for (const QByteArray& line : readFile(descriptor).split('\n')) {
        if (line.startsWith(QByteArray(key) + '='))
            return QString::fromLocal8Bit(line.mid(qstrlen(key) + 1).trimmed()).remove(u'"');
    }
    return {};
}

} // namespace

class VerifyCli : public ::testing::Test {
protected:
    // The sample and its chain are made once; each test works on a fresh
    // copy of the folder of copies.
    static void SetUpTestSuite() {
        // Held by pointer so that TearDownTestSuite can delete the folder at the end of the suite,
        // before static objects are destroyed.
        folder_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(folder_->isValid());
        QString error;
        ASSERT_EQ(sample::MakeSampleSystem(folder_->path() + S("/sample"), false, made_, error),
                  sample::MakeResult::Made)
            << error.toStdString();
        QDir().mkpath(folder_->path() + S("/tmp"));
        const auto first = run({S("backup"), made_.profile});
        ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
        // A changed file and a new one for the second copy of the chain.
        writeFile(made_.driveC + S("/WINDOWS/WIN.INI"), "[windows]\r\nchanged=1\r\n");
        writeFile(made_.driveC + S("/Program Files/Accessories/new.txt"), "new");
        const auto second = run({S("backup"), made_.profile});
        ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
        // Names alone do not tell which copy is which. The one without a BaseIni value is the
        // base, the other is the top that builds on it; chopped(4) drops the ".bcu", as commands
        // take the bare name.
        const QStringList names = QDir(copies()).entryList({S("*.bcu")}, QDir::Files, QDir::Name);
        ASSERT_EQ(names.size(), 2);
        for (const QString& name : names) {
            if (baseValue(copies() + name, "BaseIni").isEmpty())
                base_ = name.chopped(4);
            else
                top_ = name.chopped(4);
        }
        ASSERT_FALSE(base_.isEmpty());
        ASSERT_FALSE(top_.isEmpty());
        // Taken only after both backups, so that what SetUp restores is the complete chain. The
        // distribution is kept as well because one case deletes a cabinet from it.
        ASSERT_TRUE(copyTree(copies(), folder_->path() + S("/pristine")));
        ASSERT_TRUE(copyTree(made_.driveC + S("/WIN98"), folder_->path() + S("/distribution")));
    }
    static void TearDownTestSuite() { folder_.reset(); }

    // Also called directly by the table tests, since the framework runs it once per test and not
    // once per case. Both folders are removed before copying because copyTree fails on files that
    // exist. The sample's WINDOWS folder is not restored here.
    void SetUp() override {
        ASSERT_NE(folder_, nullptr);
        QDir(copies()).removeRecursively();
        ASSERT_TRUE(copyTree(folder_->path() + S("/pristine"), copies()));
        QDir(made_.driveC + S("/WIN98")).removeRecursively();
        ASSERT_TRUE(copyTree(folder_->path() + S("/distribution"), made_.driveC + S("/WIN98")));
    }

    static host::ProcessResult run(const QStringList& args) {
        host::ProcessOptions options;
        // A TMPDIR inside the test's folder keeps the temporary files of the runs apart from those
        // of other programs, so tests can check exactly what is left there.
        options.environment = {{S("WINEPREFIX"), made_.prefix},
                               {S("TMPDIR"), folder_->path() + S("/tmp")}};
        return host::RunProcess(S(VDLCLI_PATH), QStringList{S("--home"), made_.program} + args,
                                options);
    }
    // Ends with a slash: callers append a file name directly.
    static QString copies() { return made_.driveC + S("/Copies/"); }
    static QString archiveOf(const QString& copy, const char* key) {
        return copies() + baseValue(copies() + copy + S(".bcu"), key);
    }

    static std::unique_ptr<QTemporaryDir> folder_;
    static sample::SampleSystem made_;
    static QString base_;
    static QString top_;
};

std::unique_ptr<QTemporaryDir> VerifyCli::folder_;
sample::SampleSystem VerifyCli::made_;
QString VerifyCli::base_;
QString VerifyCli::top_;

TEST_F(VerifyCli, AGoodChainPassesEveryCheckAndNothingIsWritten) {
    const auto copiesBefore = snapshot(copies());
    const auto systemBefore = snapshot(made_.driveC + S("/WINDOWS"));
    for (const QStringList& args :
         {QStringList{S("verify"), top_, S("--chain")}, QStringList{S("verify"), top_},
          QStringList{S("verify"), base_}}) {
        const auto r = run(args);
        const QString said = QString::fromLocal8Bit(r.output);
        EXPECT_EQ(r.exitCode, 0) << args.join(u' ').toStdString() << "\n" << said.toStdString();
        EXPECT_TRUE(said.contains(S("No problems found."))) << said.toStdString();
        // Contents were compared and the distribution's files found.
        EXPECT_FALSE(said.contains(S("against their CRC-32: 0\n"))) << said.toStdString();
        EXPECT_FALSE(said.contains(S("in the distribution: 0\n"))) << said.toStdString();
    }
    // The top descriptor and its base's make two.
    const QString chain = QString::fromLocal8Bit(run({S("verify"), top_, S("--chain")}).output);
    EXPECT_TRUE(chain.contains(S("Descriptors read: 2\n"))) << chain.toStdString();
    EXPECT_EQ(snapshot(copies()), copiesBefore);
    EXPECT_EQ(snapshot(made_.driveC + S("/WINDOWS")), systemBefore);
    // This holds in whatever order the tests run only if the others leave the temporary folder
    // empty.
    EXPECT_TRUE(QDir(folder_->path() + S("/tmp")).isEmpty());
}

TEST_F(VerifyCli, DamageIsFoundAndNamedWithStatusFour) {
    struct Case {
        const char* name;
        bool chain;
        // Runs after SetUp has restored the copies, since it reads the descriptor to find the
        // archive and builds the expected texts from that name.
        std::function<QStringList()> damage; // answers texts the report must hold
    };
    const Case cases[] = {
        {"a flipped byte inside the base copy's archive", true,
         [] {
             const QString archive = archiveOf(base_, "ArchiveNameWindows");
             QByteArray data = readFile(archive);
             // The exclusive or flips one bit, so the byte is sure to change whatever it was, and
             // the archive keeps its size. With 1001 bytes the one at index 500 is changed.
             data[data.size() / 2] = static_cast<char>(data[data.size() / 2] ^ 0x10);
             writeFile(archive, data);
             return QStringList{S("the archive fails 7-Zip's test"),
                                S("\\Copies\\") + QFileInfo(archive).fileName()};
         }},
        {"a missing archive", false,
         [] {
             const QString archive = archiveOf(top_, "ArchiveNamePFiles");
             QFile::remove(archive);
             return QStringList{S("the archive is missing: C:\\Copies\\") +
                                QFileInfo(archive).fileName()};
         }},
        {"a missing base descriptor", false,
         [] {
             QFile::remove(copies() + base_ + S(".bcu"));
             return QStringList{S("the base copy %1 is missing").arg(base_)};
         }},
        {"a file taken out of the archive", false,
         [] {
             const QString archive = archiveOf(top_, "ArchiveNameWindows");
             // The descriptor is left alone and still lists WIN.INI, so archive and descriptor now
             // disagree.
             host::RunProcess(host::FindProgram(S("7z")), {S("d"), archive, S("WIN.INI")});
             return QStringList{S("the file is not in the archive C:\\Copies\\") +
                                QFileInfo(archive).fileName() + S(": C:\\WINDOWS\\WIN.INI")};
         }},
        {"a recorded CRC-32 that the content does not have", false,
         [] {
             // The changed WIN.INI's entry of the top copy, its CRC altered.
             const QString descriptor = copies() + top_ + S(".bcu");
             QByteArray text = readFile(descriptor);
             // The leading newline ties the match to the start of a line, so a longer name ending
             // in WIN.INI is not taken.
             const qsizetype at = text.indexOf("\nWIN.INI=");
             // The search starts past that newline, which would otherwise be found as the line's
             // end. For "\nWIN.INI=a,b,555\r\n" at is 0, end is 16 and the last comma is at 12, so
             // the three characters from 13 are replaced.
             const qsizetype end = std::min(text.indexOf('\r', at + 1), text.indexOf('\n', at + 1));
             const qsizetype comma = text.lastIndexOf(',', end);
             text.replace(comma + 1, end - comma - 1, "1234567");
             writeFile(descriptor, text);
             return QStringList{S("differs from the copy's CRC-32"),
                                S("recorded 1234567): C:\\WINDOWS\\WIN.INI")};
         }},
        {"a missing cabinet of the distribution", false,
         [] {
             QFile::remove(made_.driveC + S("/WIN98/") + made_.cabinets.value(0));
             return QStringList{S("the distribution's cabinet is missing: C:\\WIN98\\")};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const QStringList expected = c.damage();
        QStringList args{S("verify"), top_};
        if (c.chain)
            args << S("--chain");
        const auto r = run(args);
        const QString said = QString::fromLocal8Bit(r.output);
        // Status 4 means that the check ran and found problems, unlike the 1 and 2 of the next
        // test, where it could not be carried out.
        EXPECT_EQ(r.exitCode, 4) << said.toStdString();
        for (const QString& text : expected)
            EXPECT_TRUE(said.contains(text)) << "expected: " << text.toStdString() << "\n"
                                             << said.toStdString();
        EXPECT_FALSE(said.contains(S("No problems found."))) << said.toStdString();
    }
}

TEST_F(VerifyCli, BadInputGetsAClearMessageAndWritesNothing) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QStringList args;
        // 2 for a command line that cannot be followed, 1 for copies that cannot be read.
        int status;
        const char* message;
    };
    const QString top = top_;
    const Case cases[] = {
        {"a copy that does not exist",
         [] {},
         {S("verify"), S("nosuchcopy")},
         2,
         "no copy named nosuchcopy"},
        {"an unknown option", [] {}, {S("verify"), top, S("--fast")}, 2, "unknown option --fast"},
        {"no copy name", [] {}, {S("verify")}, 2, "verify takes a copy name"},
        {"a descriptor cut short",
         [] {
             const QString descriptor = copies() + top_ + S(".bcu");
             const QByteArray text = readFile(descriptor);
             // The section heading has 21 characters, so the text ends 9 bytes after it, inside
             // the section.
             writeFile(descriptor, text.left(text.indexOf("[WindowsArchiveFiles]") + 30));
         },
         {S("verify"), top},
         1,
         "the descriptor is damaged"},
        {"a descriptor of random bytes",
         [] {
             QByteArray noise;
             // A fixed formula rather than a random source, so each run gets the same bytes. They
             // begin 0, 138, 25 and stay between 0 and 250.
             for (int i = 0; i < 4096; ++i)
                 noise += static_cast<char>((i * 7919) % 251);
             writeFile(copies() + top_ + S(".bcu"), noise);
         },
         {S("verify"), top},
         1,
         "the descriptor is damaged"},
        {"a folder of copies that cannot be read",
         [] {
             QDir(copies()).removeRecursively();
             // A plain file takes the folder's name, so the path exists but cannot be listed.
             writeFile(made_.driveC + S("/Copies"), "not a folder");
         },
         {S("verify"), top},
         1,
         "the folder of copies cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the plain file that a case may have put in place of the folder; otherwise SetUp
        // could not create the folder again. When it is a folder, remove() fails and changes
        // nothing.
        QFile::remove(made_.driveC + S("/Copies"));
        SetUp();
        c.prepare();
        // Taken after the damage, so that only writes of the command itself show up as a
        // difference.
        const auto before = snapshot(made_.driveC);
        const auto r = run(c.args);
        const QString said = QString::fromLocal8Bit(r.output);
        EXPECT_EQ(r.exitCode, c.status) << said.toStdString();
        EXPECT_TRUE(said.contains(S(c.message))) << said.toStdString();
        EXPECT_FALSE(said.contains(S("No problems found."))) << said.toStdString();
        EXPECT_EQ(snapshot(made_.driveC), before);
    }
    // The same cleanup after the last case, for the test that runs next.
    QFile::remove(made_.driveC + S("/Copies"));
}

TEST_F(VerifyCli, WhatAKilledBackupLeftIsListedAndRemovedAndNothingElse) {
    // The archiver is a stand-in that starts the archive, tells its process
    // id and waits, so that the backup is killed while it archives.
    const QString tmp = folder_->path() + S("/tmp");
    const QString bin = folder_->path() + S("/bin");
    const QString pidFile = folder_->path() + S("/packer.pid");
    QDir().mkpath(bin);
    // The script writes "partial" and a newline, 8 bytes, to each argument ending in .7z. The
    // process id goes to a .tmp file that is then renamed, so a reader never sees half a number.
    // Because of exec, sleep keeps the script's process id, and the recorded number stays that of
    // the waiting process.
    writeFile(bin + S("/7z"),
              ("#!/bin/sh\nfor a; do case \"$a\" in *.7z) echo partial > \"$a\";; "
               "esac; done\necho $$ > '" +
               pidFile + "'.tmp\nmv '" + pidFile + ".tmp' '" + pidFile + "'\nexec sleep 300\n")
                  .toUtf8());
    QFile::setPermissions(bin + S("/7z"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString ini = made_.program + S("/vdl.ini");
    const QByteArray settings = readFile(ini);
    QByteArray standIn = settings;
    standIn.replace("Path=Z:\\usr\\bin\\7z", "Path=Z:" + bin.toUtf8().replace('/', '\\') + "\\7z");
    // replace() does nothing when the text is not found; without this check the real archiver
    // would run and the test would wait for a process id in vain.
    ASSERT_NE(standIn, settings);
    writeFile(ini, standIn);

    // A change, so that the backup has something to archive.
    writeFile(made_.driveC + S("/WINDOWS/WIN.INI"), "[windows]\r\nchanged=2\r\n");
    std::vector<QByteArray> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back("WINEPREFIX=" + QFile::encodeName(made_.prefix));
    env.push_back("TMPDIR=" + QFile::encodeName(tmp));
    std::vector<char*> envp;
    for (QByteArray& e : env)
        envp.push_back(e.data());
    // The pointers lead into env, so they are taken only once env is complete, and env has to live
    // until the spawn. The null pointer ends the list.
    envp.push_back(nullptr);
    QByteArray program(VDLCLI_PATH), homeArg("--home"), home(QFile::encodeName(made_.program)),
        command("backup"), profile(made_.profile.toUtf8());
    char* argv[] = {program.data(), homeArg.data(), home.data(),
                    command.data(), profile.data(), nullptr};
    pid_t job = 0;
    // run() waits for the program to end, while this test needs the process id of a backup still
    // at work, both to kill it and to find its temporary folder.
    ASSERT_EQ(::posix_spawn(&job, argv[0], nullptr, nullptr, argv, envp.data()), 0);
    pid_t packer = 0;
    // Waits up to 60 seconds, 6000 times 10 ms; packer stays 0 if the archiver never started.
    for (int i = 0; i < 6000 && packer <= 0; ++i) {
        QFile f(pidFile);
        if (f.open(QIODevice::ReadOnly))
            packer = f.readAll().trimmed().toInt();
        else
            ::usleep(10000);
    }
    ::kill(job, SIGKILL);
    int status = 0;
    ::waitpid(job, &status, 0);
    writeFile(ini, settings);
    ASSERT_GT(packer, 0);
    // Signal 0 only asks whether the process exists. It also succeeds for an ended process nobody
    // has reaped, hence the look at the state in /proc. The wait is at most 10 seconds.
    for (int i = 0; i < 1000 && ::kill(packer, 0) == 0; ++i) {
        QFile stat(S("/proc/%1/stat").arg(packer));
        if (stat.open(QIODevice::ReadOnly) &&
            stat.readAll().contains(") Z")) // ended, waiting to be reaped by its adopter
            break;
        ::usleep(10000);
    }

    // What the killed run left: its archive, and its folder with its two
    // list files. (The lock of the folder of copies it held is taken over by
    // the next run.)
    const QString lockFile = S("vdl-copies.lock");
    QStringList left;
    for (const QString& name : QDir(copies()).entryList(QDir::Files)) {
        if (!QFile::exists(folder_->path() + S("/pristine/") + name) && name != lockFile)
            left << S("C:\\Copies\\") + name;
    }
    ASSERT_EQ(left.size(), 1) << left.join(u' ').toStdString();
    const QStringList lists = QDir(tmp).entryList({S("vdl-%1-*").arg(job)}, QDir::Dirs, QDir::Name);
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(QDir(tmp + u'/' + lists[0]).entryList({S("*.lst")}, QDir::Files).size(), 2);
    // Beside them, files that only look like leftovers.
    writeFile(copies() + S("notes.txt"), "mine");
    writeFile(copies() + S("Sample.bak"), "mine");
    writeFile(tmp + S("/vdl-notes.lst"), "mine");
    writeFile(tmp + S("/other.lst"), "mine");
    const auto keptCopies = [&] {
        auto all = snapshot(copies());
        // "C:\Copies\" has 10 characters, so mid(10) leaves the bare file name.
        all.remove(left[0].mid(10));
        // The later comparison therefore also expects the lock file to be gone after the delete.
        all.remove(lockFile);
        return all;
    }();

    const auto list = run({S("list")});
    const QString listed = QString::fromLocal8Bit(list.output);
    EXPECT_EQ(list.exitCode, 0) << listed.toStdString();
    EXPECT_TRUE(listed.contains(left[0] + S("  8 bytes  (archive)"))) << listed.toStdString();
    for (const QString& l : lists)
        EXPECT_TRUE(listed.contains(l)) << listed.toStdString();
    for (const char* bystander : {"notes.txt", "Sample.bak", "vdl-notes.lst", "other.lst"})
        EXPECT_FALSE(listed.contains(S(bystander))) << listed.toStdString();
    for (const QString& copy : {base_, top_})
        EXPECT_FALSE(listed.contains(S("\\") + copy + S(".7z"))) << listed.toStdString();

    // Not while a run may still write: the lock of a running vdl, or the
    // list file of a running backup (this process stands for it).
    {
        QLockFile lock(made_.program + S("/vdl.lock"));
        // Zero means that the lock never counts as stale because of its age. It is released at the
        // end of this block, before the next check.
        lock.setStaleLockTime(0);
        ASSERT_TRUE(lock.tryLock(0));
        EXPECT_EQ(run({S("delete"), S("--orphans")}).exitCode, 3);
    }
    // The name holds the process id and the process's start time, which together mark one process
    // even when ids are reused. The start time is field 22 of /proc/self/stat. Field 2, the
    // program name, may contain spaces or brackets, so the split begins after the last closing
    // bracket, at field 3; index 19 is then field 22.
    const QString live =
        tmp +
        S("/vdl-%1-%2-W000000.lst")
            .arg(::getpid())
            .arg(QString::fromLatin1(readFile(S("/proc/self/stat"))
                                         .mid(readFile(S("/proc/self/stat")).lastIndexOf(')') + 2)
                                         .split(' ')
                                         .value(19)));
    writeFile(live, "a running backup's list");
    EXPECT_EQ(run({S("delete"), S("--orphans")}).exitCode, 3);
    // The refused deletes must not have removed the archive already.
    EXPECT_TRUE(QFile::exists(copies() + left[0].mid(10)));
    EXPECT_FALSE(
        QString::fromLocal8Bit(run({S("list")}).output).contains(QFileInfo(live).fileName()));
    // While this file exists the delete is refused, so it has to go before the one that should
    // succeed.
    QFile::remove(live);

    const auto removed = run({S("delete"), S("--orphans")});
    EXPECT_EQ(removed.exitCode, 0) << removed.output.toStdString();
    EXPECT_EQ(snapshot(copies()), keptCopies);
    EXPECT_EQ(QDir(tmp).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{S("other.lst"), S("vdl-notes.lst")}));
    // The chain still verifies, so the delete took nothing that the two copies need.
    const auto verified = run({S("verify"), top_, S("--chain")});
    EXPECT_EQ(verified.exitCode, 0) << verified.output.toStdString();
    EXPECT_FALSE(QString::fromLocal8Bit(run({S("list")}).output).contains(S("failed runs")));
    // The delete rightly kept these two, so the test removes them itself; the good chain test
    // expects this folder to be empty.
    QFile::remove(tmp + S("/vdl-notes.lst"));
    QFile::remove(tmp + S("/other.lst"));
}
