// The conventions of the command line: global options anywhere on the line,
// unknown options refused with status 2, --quiet, and the JSON object that
// --json writes, parsed as a consumer parses it.

#include "cli/RunVdlcli.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "support/TempDrive.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Runs the command-line program as a child process on throwaway drives and judges it by what a
// caller sees: exit status, output, the JSON object and the files left on disk. The fixture's
// SetUp configures the drive through the program itself, so calls share state only through those
// files. Its tests then make a copy and go on to use its name, which makes their steps depend on
// order. The help test needs no drive, and the last test builds a whole sample system and takes
// one file through backup, damage and restore. Expected statuses are 0 for success, 2 for bad
// usage and 4 for a finished run with problems.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// The object a --json run wrote: its last line of output (what it said on
// standard error comes before it).
QJsonObject jsonOf(const host::ProcessResult& r) {
    // Trimming comes first because the output ends in a newline, which would otherwise make the
    // last piece empty. Empty output still splits into one empty piece, so last() has something to
    // return and the parse error below reports it.
    const QList<QByteArray> lines = r.output.trimmed().split('\n');
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(lines.last(), &error);
    // EXPECT and not ASSERT, since ASSERT needs a function that returns void. After a failed parse
    // the caller gets an empty object, so its own checks fail without a crash.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n"
                                                     << r.output.toStdString();
    EXPECT_TRUE(doc.isObject()) << r.output.toStdString();
    return doc.object();
}

// Sorted as sorted() sorts the expected names, so comparing the two lists catches a missing key
// and an added one alike, whatever order the test writes them in.
QStringList keysOf(const QJsonObject& object) {
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

// Takes its list by value, so a test can pass the expected keys as a braced list and have that
// copy sorted.
QStringList sorted(QStringList keys) {
    keys.sort();
    return keys;
}

// A drive with a small Windows folder, one program, a folder of copies and the profile "Daily"
// over both trees. Tests can back up at once without setting anything.
class CommandLineCli : public ::testing::Test {
protected:
    // A failed ASSERT here also keeps the test body from running, so a broken setup shows up as
    // itself and not as a string of later failures. The two trees have to exist before the profile
    // names them.
    void SetUp() override {
        drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
        drive.write(S("Program Files/App/app.exe"), "app");
        drive.mkdir(S("Vardel"));
        ASSERT_EQ(vdlcli({S("config"), S("copies"), drive.host(S("Copies"))}).exitCode, 0);
        ASSERT_EQ(vdlcli({S("config"), S("archiver"), S("7z")}).exitCode, 0);
        const auto added =
            vdlcli({S("profile"), S("add"), S("Daily"), S("--windows"), drive.host(S("WINDOWS")),
                    S("--pfiles"), drive.host(S("Program Files"))});
        ASSERT_EQ(added.exitCode, 0) << added.output.toStdString();
    }

    // vdlcli with the program folder given after the other arguments.
    host::ProcessResult vdlcli(const QStringList& args) const {
        // The wine prefix and the temporary folder both point into the test's drive, so the child
        // process works on that drive and not on the prefix of whoever runs the tests.
        host::ProcessOptions options;
        options.environment = {{S("WINEPREFIX"), drive.prefix()},
                               {S("TMPDIR"), drive.host(S("Vardel"))}};
        // Appending --home makes each call through this helper a check that a global option is
        // accepted after the command. It also means that the last item of args is never the last
        // on the line; a test that needs that calls RunVdlcli, which puts --home first.
        return host::RunProcess(S(VDLCLI_PATH),
                                args + QStringList{S("--home"), drive.host(S("Vardel"))}, options);
    }

    // Counts copies by their descriptors, the .bcu files directly in the folder. A folder that
    // does not exist yet gives an empty list.
    QStringList copies() const {
        return QDir(drive.host(S("Copies"))).entryList({S("*.bcu")}, QDir::Files);
    }

    // Files whose names are not UTF-8, which the drive's own removal cannot
    // name: removed by their bytes.
    void TearDown() override {
        // Runs before the fixture, and with it the drive, is destroyed, and also after a failed
        // assertion. The result of remove is ignored because a path may be listed here although
        // its file was never made.
        for (const QByteArray& path : oddFiles)
            std::remove(path.constData());
    }

    testsupport::TempDrive drive;
    // Full paths in the file system's own bytes. A test adds the path before it creates or renames
    // the file, so that a failure in between leaves nothing behind.
    std::vector<QByteArray> oddFiles;
};

TEST_F(CommandLineCli, GlobalOptionsGoAnywhereAndUnknownOptionsAreBadUsage) {
    ASSERT_EQ(vdlcli({S("backup"), S("Daily")}).exitCode, 0);
    ASSERT_EQ(copies().size(), 1);
    // The commands take a copy by its descriptor's name without the extension, so the four
    // characters of ".bcu" come off.
    const QString copy = copies()[0].chopped(4);
    // Compared again at the end: neither the reading commands nor the refused ones of the table
    // may touch the settings.
    const QByteArray settingsBefore = drive.read(S("Vardel/vdl.ini"));
    struct Case {
        QStringList args;
        int status;
        const char* says; // what the output holds; "" for nothing at all
    };
    // The cases run in order on one drive with one copy, so none of them may change anything: the
    // restores are dry runs, and the commands that could write are refused. A new case has to keep
    // to this.
    const Case cases[] = {
        // The program folder is given last on every line of this table.
        {{S("list")}, 0, "Daily"},
        {{S("--quiet"), S("list")}, 0, ""},
        {{S("list"), S("-q")}, 0, ""},
        {{S("show"), S("--quiet"), copy}, 0, ""},
        {{S("verify"), copy, S("--quiet")}, 0, ""},
        {{S("restore"), copy, S("--dry-run"), S("--quiet")}, 0, ""},
        {{S("--json"), S("show"), copy, S("--quiet")}, 0, "\"command\":\"show\""},
        // A command's option with its value may come before the command.
        {{S("--cab"), drive.host(S("WINDOWS")), S("verify"), copy}, 0, " checked"},
        {{S("--windows"), drive.host(S("WINDOWS")), S("restore"), copy, S("--dry-run")},
         0,
         "Windows"},
        {{S("--cab"), drive.host(S("WINDOWS")), S("list")}, 2, "vdlcli: unknown option --cab"},
        {{S("list"), S("--bogus")}, 2, "vdlcli: unknown option --bogus"},
        {{S("-x"), S("list")}, 2, "vdlcli: unknown option -x"},
        // An option of another command is unknown to this one.
        {{S("list"), S("--chain")}, 2, "vdlcli: unknown option --chain"},
        {{S("show"), copy, S("--dry-run")}, 2, "vdlcli: unknown option --dry-run"},
        {{S("profile"), S("list"), S("--cab"), S("x")}, 2, "vdlcli: unknown option --cab"},
        {{S("frobnicate"), S("--bogus")}, 2, "vdlcli: unknown command frobnicate"},
        {{S("config"), S("--json")}, 2, "vdlcli: config writes no JSON"},
        {{S("profile"), S("add"), S("Other"), S("--json")}, 2, "vdlcli: profile writes no JSON"},
    };
    for (const Case& c : cases) {
        // Puts the arguments into the failure message, without which a failing row of the table
        // could not be told from its neighbours.
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const auto r = vdlcli(c.args);
        EXPECT_EQ(r.exitCode, c.status) << r.output.toStdString();
        // The empty text needs its own branch, because contains("") is true for whatever the
        // program prints. Here the output must really be empty, standard error included.
        if (*c.says)
            EXPECT_TRUE(r.output.contains(c.says)) << r.output.toStdString();
        else
            EXPECT_EQ(r.output, QByteArray());
        // A refusal is one line ending in one newline, with no usage text after it. That also
        // settles "frobnicate --bogus": the unknown command is reported and the unknown option is
        // not added to it.
        if (c.status == 2) {
            EXPECT_EQ(r.output.count('\n'), 1) << r.output.toStdString();
        }
    }
    // An option without its value at the end of the line.
    const auto noValue = RunVdlcli(drive, {S("verify"), copy, S("--cab")});
    // RunVdlcli puts --home in front, which leaves --cab last on the line. Through the fixture's
    // own helper the line would read "--cab --home <folder>", and --cab would have an argument
    // after it.
    EXPECT_EQ(noValue.exitCode, 2);
    EXPECT_EQ(noValue.output, QByteArray("vdlcli: --cab takes a folder\n"));
    EXPECT_EQ(copies().size(), 1);
    EXPECT_EQ(drive.read(S("Vardel/vdl.ini")), settingsBefore);
    // "profile add Other --json" was refused for its --json; the refusal has to come before the
    // profile is written.
    EXPECT_FALSE(QFileInfo::exists(drive.host(S("Vardel/Profiles/Other.ini"))));
}

TEST_F(CommandLineCli, QuietKeepsTheProblemsAndTheStatus) {
    // A name no restore could give back: left out, a problem of the run.
    const QString windows = drive.host(S("WINDOWS"));
    // The byte E9 opens a three-byte sequence in UTF-8, but a plain '.' follows it, so the name
    // cannot be decoded. The '.' also ends the hex escape in the literal, which would go on
    // through further hex digits.
    oddFiles.push_back(QFile::encodeName(windows) + "/caf\xe9.txt");
    // Opened by its bytes with the C library, so that no conversion from QString can alter the
    // name on its way to the disk.
    std::FILE* odd = std::fopen(oddFiles.back().constData(), "w");
    ASSERT_NE(odd, nullptr);
    std::fclose(odd);

    const auto quiet = vdlcli({S("backup"), S("--quiet"), S("Daily")});
    // Status 4 means that the backup was finished with something left out, as distinct from 2,
    // where nothing is done.
    EXPECT_EQ(quiet.exitCode, 4) << quiet.output.toStdString();
    const QString said = QString::fromUtf8(quiet.output);
    // Tested with startsWith, so that no line of ordinary progress may come before the list of
    // problems.
    EXPECT_TRUE(said.startsWith(S("vdlcli: done with 1 problem(s):\n"))) << said.toStdString();
    EXPECT_TRUE(said.contains(S("not valid in the file system's encoding"))) << said.toStdString();
    EXPECT_FALSE(said.contains(S("Copy "))) << said.toStdString();

    // A second backup of the same profile. The odd file is still there, so the same single problem
    // turns up again, this time as JSON.
    const auto json = vdlcli({S("backup"), S("Daily"), S("--json")});
    EXPECT_EQ(json.exitCode, 4) << json.output.toStdString();
    const QJsonObject report = jsonOf(json);
    EXPECT_EQ(report.value(S("status")).toInt(), 4);
    EXPECT_EQ(report.value(S("result")).toString(), S("done_with_problems"));
    EXPECT_EQ(report.value(S("error")).toString(), QString());
    const QJsonArray problems = report.value(S("problems")).toArray();
    // Has to stop the test when it fails, because the next line takes the first element.
    ASSERT_EQ(problems.size(), 1) << json.output.toStdString();
    const QJsonObject problem = problems[0].toObject();
    EXPECT_EQ(keysOf(problem), sorted({S("kind"), S("path"), S("text"), S("escaped")}));
    EXPECT_EQ(problem.value(S("kind")).toString(), S("left_out"));
    // The path of a left-out entry keeps its bytes, as every name of the
    // JSON does; the text output shows it as the log does.
    EXPECT_EQ(problem.value(S("path")).toString(), drive.dos(S("WINDOWS\\caf%E9.txt")));
    // The flag tells a consumer that the path must be decoded: the byte E9 stands in it as "%E9",
    // while the text output of the quiet run above wrote the same byte as "<E9>".
    EXPECT_TRUE(problem.value(S("escaped")).toBool());
    EXPECT_TRUE(said.contains(drive.dos(S("WINDOWS\\caf<E9>.txt")))) << said.toStdString();
    EXPECT_EQ(problem.value(S("text")).toString(),
              S("Left out, the name is not valid in the file system's encoding"));

    // A check that finds a problem says it on standard error, and only it.
    const QString copy = report.value(S("copy")).toString();
    // The archive's file name comes from the program's own answer, so the test does not depend on
    // how archives are named. It is relative to the folder of copies.
    const QString archive = jsonOf(vdlcli({S("show"), copy, S("--json")}))
                                .value(S("windows"))
                                .toObject()
                                .value(S("archive"))
                                .toString();
    ASSERT_FALSE(archive.isEmpty());
    // Only the archive goes and the descriptor stays, so the copy is still found by its name and
    // verify has something to miss.
    ASSERT_TRUE(QFile::remove(drive.host(S("Copies/")) + archive));
    const auto verify = vdlcli({S("-q"), S("verify"), copy});
    EXPECT_EQ(verify.exitCode, 4) << verify.output.toStdString();
    // The newline at the end would give an empty last piece, so empty pieces are skipped. What is
    // left is the heading and one line for the one problem.
    const QStringList lines = QString::fromUtf8(verify.output).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << verify.output.toStdString();
    EXPECT_EQ(lines[0], S("vdlcli: 1 problem(s) found in copy %1:").arg(copy));
    EXPECT_TRUE(lines[1].startsWith(S("  the archive is missing: "))) << lines[1].toStdString();
}

TEST_F(CommandLineCli, ANameThatIsNotUtf8IsWrittenAsPercentEscapesWithItsFlag) {
    ASSERT_EQ(vdlcli({S("backup"), S("Daily")}).exitCode, 0);
    ASSERT_EQ(copies().size(), 1);
    const QString copy = copies()[0].chopped(4);
    // The descriptor under a name of bytes that are not UTF-8, with a '%'
    // that must not be taken for an escape.
    const QByteArray bytes = QByteArray("Caf\xe9 100% ") + copy.toUtf8();
    // A QString form of the raw bytes, needed because the arguments of a child process are passed
    // as QStrings. The show command below succeeds only if it gets the original bytes back.
    const QString odd = host::DecodeText(bytes);
    const QByteArray folder = QFile::encodeName(drive.host(S("Copies/")));
    // Listed before the rename, so that TearDown removes the file even if a later assertion ends
    // the test.
    oddFiles.push_back(folder + bytes + ".bcu");
    // Only the descriptor is renamed, and by its bytes; the archives keep the names that the
    // descriptor holds for them.
    ASSERT_EQ(std::rename((folder + copy.toUtf8() + ".bcu").constData(),
                          (folder + bytes + ".bcu").constData()),
              0);

    const auto listed = vdlcli({S("list"), S("--json")});
    ASSERT_EQ(listed.exitCode, 0) << listed.output.toStdString();
    const QJsonObject list = jsonOf(listed);
    const QJsonArray entries = list.value(S("copies")).toArray();
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject entry = entries[0].toObject();
    EXPECT_TRUE(entry.value(S("escaped")).toBool());
    const QString written = entry.value(S("name")).toString();
    // The byte E9 becomes "%E9" and the literal '%' becomes "%25", while spaces stay as they are.
    // Without the second step a reader could not tell a real percent sign from the start of an
    // escape.
    EXPECT_EQ(written, S("Caf%E9 100%25 ") + copy);
    // The rule a consumer relies on: percent-decoding the written name gives back exactly the
    // bytes on disk.
    EXPECT_EQ(QByteArray::fromPercentEncoding(written.toUtf8()), bytes);
    EXPECT_FALSE(list.value(S("escaped")).toBool()); // the folder of copies is UTF-8

    // Typed byte for byte, the name finds its copy.
    const auto shown = vdlcli({S("show"), odd, S("--json")});
    ASSERT_EQ(shown.exitCode, 0) << shown.output.toStdString();
    const QJsonObject show = jsonOf(shown);
    // Show follows the same rule as list, so a name taken from either can be decoded in the same
    // way.
    EXPECT_TRUE(show.value(S("escaped")).toBool());
    EXPECT_EQ(QByteArray::fromPercentEncoding(show.value(S("name")).toString().toUtf8()), bytes);
}

TEST(CommandLineHelp, TheManPageNamesEveryOptionOfTheHelp) {
    const auto help = host::RunProcess(S(VDLCLI_PATH), {S("--help")});
    ASSERT_EQ(help.exitCode, 0);
    QFile page(S(VDL_DATA_SOURCE_DIR "/vdlcli.1"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString manual = QString::fromUtf8(page.readAll());
    QSet<QString> options;
    // Matches one or two hyphens and then lower-case letters or hyphens, so "-q" and "--dry-run"
    // are each taken whole. The look-behind refuses a hyphen that follows a letter, a digit or
    // another hyphen, which keeps the "-out" of "left-out" from passing for an option.
    const QRegularExpression option(S("(?<![\\w-])--?[a-z][a-z-]*"));
    for (auto it = option.globalMatch(QString::fromUtf8(help.output)); it.hasNext();)
        options.insert(it.next().captured());
    // If the pattern matched nothing, the loop below would pass without checking anything; these
    // two known options rule that out.
    EXPECT_TRUE(options.contains(S("--json")));
    EXPECT_TRUE(options.contains(S("--quiet")));
    for (const QString& o : options) {
        // The manual page is roff source, where a hyphen to be printed as such is written "\-". So
        // "--dry-run" is looked for as "\-\-dry\-run".
        QString roff = o;
        roff.replace(u'-', S("\\-"));
        EXPECT_TRUE(manual.contains(roff)) << o.toStdString();
    }
    // The keys of the JSON output are documented in both.
    for (const char* key : {"copies_folder", "based_on", "archive_size", "in_progress", "orphans",
                            "distribution_entries", "unreachable_distribution", "restart_needed",
                            "dry_run", "escaped", "left_out", "missing_archive",
                            "changed_while_packed", "damaged_distribution"}) {
        EXPECT_TRUE(help.output.contains(key)) << key;
        EXPECT_TRUE(manual.contains(S(key))) << key;
    }
}

// On the sample system, from a terminal with no window and no settings file
// written by hand: the settings, a profile, a backup, the copies and their
// check as JSON, a restore; then a lost archive found by kind.
TEST(SampleFromATerminal, SetUpBackUpListVerifyAndRestoreWithJson) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString root = work.path();
    const auto made = host::RunProcess(S(VDLSAMPLE_PATH), {root});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    const QString home = root + S("/fresh");
    // The program folder starts out empty, so there are no settings to find, and the temporary and
    // home folders are the test's own.
    for (const char* folder : {"/fresh", "/tmp", "/home"})
        QDir().mkpath(root + S(folder));
    const QString c = root + S("/prefix/drive_c");
    {
        // The block closes the file before the backup starts; until then its content might still
        // sit in the buffer of QFile.
        QFile mine(c + S("/WINDOWS/vardel-json.txt"));
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
        mine.write("as it was");
    }
    // Unlike the fixture's helper this one puts --home first. HOME lies below the temporary
    // folder, so nothing is read from or written to the real home folder, and both display
    // variables are given as null strings.
    auto vdlcli = [&](const QStringList& args) {
        host::ProcessOptions options;
        options.environment = {{S("WINEPREFIX"), root + S("/prefix")},
                               {S("TMPDIR"), root + S("/tmp")},
                               {S("HOME"), root + S("/home")},
                               {S("DISPLAY"), QString()},
                               {S("WAYLAND_DISPLAY"), QString()}};
        return host::RunProcess(S(VDLCLI_PATH), QStringList{S("--home"), home} + args, options);
    };
    const auto shown = vdlcli({S("config")});
    ASSERT_EQ(shown.exitCode, 0) << shown.output.toStdString();
    ASSERT_EQ(vdlcli({S("config"), S("copies"), c + S("/Copies")}).exitCode, 0);
    ASSERT_EQ(vdlcli({S("config"), S("archiver"), S("7z")}).exitCode, 0);
    // No folders are named, so the program has to find the trees of the system by itself. The
    // restore further down shows that the Windows folder was among them.
    const auto added = vdlcli({S("profile"), S("add"), S("Weekly")});
    ASSERT_EQ(added.exitCode, 0) << added.output.toStdString();

    const auto backup = vdlcli({S("backup"), S("Weekly"), S("--json")});
    ASSERT_EQ(backup.exitCode, 0) << backup.output.toStdString();
    const QJsonObject backedUp = jsonOf(backup);
    // The whole set of keys is compared, here and for the other commands below, so a key that is
    // added or renamed fails the test until the list is changed with it.
    EXPECT_EQ(keysOf(backedUp),
              sorted({S("command"), S("status"), S("error"), S("profile"), S("copy"),
                      S("copies_folder"), S("result"), S("problems"), S("notes"), S("escaped")}));
    EXPECT_EQ(backedUp.value(S("command")).toString(), S("backup"));
    EXPECT_EQ(backedUp.value(S("result")).toString(), S("done"));
    EXPECT_EQ(backedUp.value(S("profile")).toString(), S("Weekly"));
    EXPECT_TRUE(backedUp.value(S("problems")).toArray().isEmpty());
    // The name is taken from the report, as a script would take it, and is passed to the commands
    // that follow.
    const QString copy = backedUp.value(S("copy")).toString();
    ASSERT_TRUE(copy.startsWith(S("Weekly"))) << copy.toStdString();
    EXPECT_TRUE(QFileInfo::exists(c + S("/Copies/") + copy + S(".bcu")));

    const auto listed = vdlcli({S("list"), S("--json")});
    ASSERT_EQ(listed.exitCode, 0) << listed.output.toStdString();
    const QJsonObject list = jsonOf(listed);
    EXPECT_EQ(keysOf(list), sorted({S("command"), S("status"), S("error"), S("copies_folder"),
                                    S("copies"), S("in_progress"), S("orphans"), S("escaped")}));
    EXPECT_EQ(list.value(S("status")).toInt(), 0);
    // The folder was set as a host path below drive_c and comes back in its DOS form, "C:\Copies".
    EXPECT_EQ(list.value(S("copies_folder")).toString(), S("C:\\Copies"));
    EXPECT_TRUE(list.value(S("orphans")).toArray().isEmpty());
    const QJsonArray entries = list.value(S("copies")).toArray();
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject entry = entries[0].toObject();
    EXPECT_EQ(keysOf(entry), sorted({S("name"), S("based_on"), S("depth"), S("created"), S("files"),
                                     S("size"), S("folders"), S("archive_size"), S("escaped")}));
    EXPECT_EQ(entry.value(S("name")).toString(), copy);
    // A first copy stands alone: it has no base, and its depth in the chain is 0.
    EXPECT_EQ(entry.value(S("based_on")).toString(), QString());
    EXPECT_EQ(entry.value(S("depth")).toInt(), 0);
    EXPECT_FALSE(entry.value(S("escaped")).toBool());
    EXPECT_GT(entry.value(S("files")).toDouble(), 10);
    // The counts are read as doubles because a size may exceed the range of an int, for which
    // toInt would return 0. More bytes than files is a loose bound that still catches a size left
    // at zero.
    EXPECT_GT(entry.value(S("size")).toDouble(), entry.value(S("files")).toDouble());
    EXPECT_GT(entry.value(S("archive_size")).toDouble(), 0);
    EXPECT_TRUE(QDateTime::fromString(entry.value(S("created")).toString(), Qt::ISODate).isValid())
        << entry.value(S("created")).toString().toStdString();

    const auto verified = vdlcli({S("verify"), S("--json"), copy});
    ASSERT_EQ(verified.exitCode, 0) << verified.output.toStdString();
    const QJsonObject verify = jsonOf(verified);
    EXPECT_EQ(keysOf(verify), sorted({S("command"), S("status"), S("error"), S("copy"), S("chain"),
                                      S("archiver"), S("descriptors"), S("archives"), S("entries"),
                                      S("checksums"), S("distribution_entries"),
                                      S("unreachable_distribution"), S("problems"), S("escaped")}));
    EXPECT_EQ(verify.value(S("copy")).toString(), copy);
    // The copy has no base, so its chain is one descriptor long.
    EXPECT_EQ(verify.value(S("descriptors")).toInt(), 1);
    EXPECT_GE(verify.value(S("archives")).toInt(), 1);
    EXPECT_GT(verify.value(S("entries")).toDouble(), 10);
    EXPECT_TRUE(verify.value(S("problems")).toArray().isEmpty());

    {
        // Changes the file after the backup, in both content and length, so the restore has to
        // replace a file newer than the one in the copy.
        QFile mine(c + S("/WINDOWS/vardel-json.txt"));
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly | QIODevice::Truncate));
        mine.write("damaged");
    }
    const auto restored = vdlcli({S("--json"), S("restore"), copy, S("--quick")});
    ASSERT_EQ(restored.exitCode, 0) << restored.output.toStdString();
    const QJsonObject restore = jsonOf(restored);
    EXPECT_EQ(keysOf(restore),
              sorted({S("command"), S("status"), S("error"), S("copy"), S("result"), S("dry_run"),
                      S("plan"), S("problems"), S("notes"), S("restart_needed"), S("restarted"),
                      S("escaped")}));
    EXPECT_EQ(restore.value(S("result")).toString(), S("done"));
    EXPECT_FALSE(restore.value(S("dry_run")).toBool());
    QFile mine(c + S("/WINDOWS/vardel-json.txt"));
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    // The real proof of the restore: the report above could say "done" without the content being
    // back.
    EXPECT_EQ(mine.readAll(), QByteArray("as it was"));

    // The copy's Windows archive lost: verify names it with its kind.
    const auto about = vdlcli({S("show"), copy, S("--json")});
    ASSERT_EQ(about.exitCode, 0) << about.output.toStdString();
    const QString archive =
        jsonOf(about).value(S("windows")).toObject().value(S("archive")).toString();
    ASSERT_FALSE(archive.isEmpty()) << about.output.toStdString();
    ASSERT_TRUE(QFile::remove(c + S("/Copies/") + archive));
    // The run ends with status 4 and still writes a complete object, whose own "status" has to
    // agree with the exit code.
    const auto damaged = vdlcli({S("verify"), copy, S("--json")});
    EXPECT_EQ(damaged.exitCode, 4) << damaged.output.toStdString();
    const QJsonObject found = jsonOf(damaged);
    EXPECT_EQ(found.value(S("status")).toInt(), 4);
    const QJsonArray problems = found.value(S("problems")).toArray();
    ASSERT_EQ(problems.size(), 1) << damaged.output.toStdString();
    EXPECT_EQ(problems[0].toObject().value(S("kind")).toString(), S("missing_archive"));
    // The path is a DOS path, so the separator is a backslash, and its case is ignored as Windows
    // ignores it in file names.
    EXPECT_TRUE(problems[0].toObject().value(S("path")).toString().endsWith(S("\\") + archive,
                                                                            Qt::CaseInsensitive))
        << damaged.output.toStdString();
}

} // namespace
