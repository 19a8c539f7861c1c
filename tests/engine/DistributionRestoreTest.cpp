/*
 * Tests a restore, and the check of a copy, when part of a backed-up Windows tree comes from the
 * distribution's own cabinets instead of the copy. The fixture builds a small tree, backs it up as
 * "dist" and then makes two matching cabinets with gcab. Each test disturbs the cabinets, the
 * target or the settings, then runs restoreInto or VerifyCopy and looks at the resulting files,
 * log lines, problems or plan. The fixture's restorer, locate and cabFolder are shared state: a
 * test changes them before calling restoreInto, which hands the last two on to the restorer.
 */
#include "BackupFixture.h"
#include "engine/Verify.h"
#include "engine/restore/Plan.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// The third value of each file entry is its size, and it must equal the length of the text SetUp
// writes: "kernel" and "shared" are 6 bytes, "notepad" is 7. own.txt is left out on purpose, so it
// belongs to the copy itself and not to the distribution.
const char* kLayout = "[version]\r\n"
                      "signature=\"$CHICAGO$\"\r\n"
                      "[SourceDisksNames]\r\n"
                      "1=\"Windows 98 CD-ROM\",WIN98_21.CAB,0\r\n"
                      "2=\"Windows 98 CD-ROM\",win98_22.cab,0\r\n"
                      "[SourceDisksFiles]\r\n"
                      "kernel32.dll=1,,6\r\n"
                      "shared.dll=1,,6\r\n"
                      "notepad.exe=2,,7\r\n";

} // namespace

// Holds one finished backup and its cabinets for each test. The backup runs through job, the
// restore through the separate restorer, so settings reach the restore only through the descriptor
// and restoreInto.
class DistributionRestore : public BackupFixture {
protected:
    // The order matters: files are written, then stamped, then given attributes, and only then
    // backed up, so the copy records exactly these times and attributes. The cabinets are made
    // after the backup.
    void SetUp() override {
        BackupFixture::SetUp();
        drive.write(S("WINDOWS/inf/Layout.inf"), kLayout);
        drive.write(S("WINDOWS/System/KERNEL32.DLL"), "kernel");
        drive.write(S("WINDOWS/notepad.exe"), "notepad");
        // Three files with the same name, content and time in different folders, which gives the
        // backup twins to find.
        for (const char* folder : {"A", "B", "C"})
            drive.write(S("WINDOWS/%1/shared.dll").arg(S(folder)), "shared");
        drive.write(S("WINDOWS/own.txt"), "own");
        stampAll(host::ToDosDateTime(1700000000));
        ASSERT_TRUE(host::SetAttributes(drive.dos(S("WINDOWS/notepad.exe")), host::faHidden));
        // Only the copy in B gets these attributes. A restore that gave a twin the attributes of
        // its source instead of its own would show up as a difference between A, B and C.
        ASSERT_TRUE(host::SetAttributes(drive.dos(S("WINDOWS/B/shared.dll")),
                                        host::faReadOnly | host::faSysFile));
        job.UseCab = true;
        job.CabFolder = drive.dos(S("CD"));
        backup(S("dist"), whole(), TSelection());
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs on
        // a failed backup.
        ASSERT_FALSE(job.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
        // The distribution's cabinets, one per source disk.
        drive.write(S("src/kernel32.dll"), "kernel");
        // Same texts as in the tree, so the sizes in the cabinets agree with those in the layout
        // and the copy. A test that needs a wrong file rewrites it here and packs again.
        drive.write(S("src/shared.dll"), "shared");
        drive.write(S("src/notepad.exe"), "notepad");
        stampAll(host::ToDosDateTime(1700000000));
        makeCabinet(S("CD/WIN98_21.CAB"), {S("kernel32.dll"), S("shared.dll")});
        makeCabinet(S("CD/win98_22.cab"), {S("notepad.exe")});
    }

    // Packs files from src into a cabinet, creating its folder first. The path must contain a
    // slash: without one, left(-1) returns the whole string and a folder would be made under the
    // cabinet's own name. The assertion returns only from this helper, so the calling test goes on
    // after a failure.
    void makeCabinet(const QString& relative, const QStringList& files) {
        drive.mkdir(relative.left(relative.lastIndexOf(QLatin1Char('/'))));
        host::ProcessOptions options;
        // gcab runs inside src so that the files can be named without a folder, while the cabinet
        // itself is given by its full host path.
        options.workFolder = drive.host(S("src"));
        const auto r =
            host::RunProcess(host::FindProgram(S("gcab")),
                             QStringList{S("-c"), S("-z"), drive.host(relative)} + files, options);
        ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    }

    // Runs a whole restore of "dist" into root. It can be called repeatedly in one test, so
    // Stopped is cleared first. The folders are set after ReadDescriptor, so nothing read from the
    // descriptor can replace the test's choice. Plan and NoUnPackFiles are not touched here; a
    // test sets them beforehand.
    void restoreInto(const QString& root) {
        restorer.Stopped = false;
        useValues(restorer);
        restorer.ReadDescriptor(S("dist"));
        restorer.WindowsFolder = root;
        restorer.CabFolder = cabFolder;
        restorer.OnLocateFile = locate;
        restorer.RunRestore();
    }

    TBackUp restorer;
    // Empty unless a test assigns it, which stands for a restore with nobody to ask.
    TBackUp::LocateHandler locate;
    QString cabFolder = drive.dos(S("CD"));
};

TEST_F(DistributionRestore, FilesComeBackFromTwoCabinetsAndDuplicatesFromTheirTwin) {
    const QString target = drive.dos(S("Target"));
    restoreInto(target);
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    struct Expected {
        const char* path;
        const char* content;
    } expected[] = {{"System/KERNEL32.DLL", "kernel"}, {"notepad.exe", "notepad"},
                    {"A/shared.dll", "shared"},        {"B/shared.dll", "shared"},
                    {"C/shared.dll", "shared"},        {"own.txt", "own"}};
    for (const Expected& e : expected) {
        EXPECT_EQ(drive.read(S("Target/") + S(e.path)), QByteArray(e.content)) << e.path;
        EXPECT_EQ(host::GetFileDate(drive.dos(S("Target\\") + S(e.path))),
                  host::ToDosDateTime(1700000000))
            << e.path;
    }
    // The recorded attributes come back with the distribution's files.
    EXPECT_EQ(host::GetAttributes(drive.dos(S("Target\\notepad.exe"))),
              host::faHidden | host::faArchive);
    // A copy made from a twin has its own recorded attributes.
    EXPECT_EQ(host::GetAttributes(drive.dos(S("Target\\A\\shared.dll"))), host::faArchive);
    // The expected value is what SetUp set on B, read-only and system, plus the archive attribute.
    EXPECT_EQ(host::GetAttributes(drive.dos(S("Target\\B\\shared.dll"))),
              host::faReadOnly | host::faSysFile | host::faArchive);
    EXPECT_EQ(host::GetAttributes(drive.dos(S("Target\\C\\shared.dll"))), host::faArchive);
    // shared.dll is taken out of the cabinet once; its two twins are copies.
    int extracted = 0;
    int copied = 0;
    // Of the three entries for shared.dll, one must be InPlace and two FromTwin. A twin counts
    // only with a Twin index of zero or more, that is, when it points to a source.
    for (const TWindowsFile& f : restorer.Files) {
        if (f.Name.compare(S("shared.dll"), Qt::CaseInsensitive) != 0)
            continue;
        extracted += f.Kind == TFileKind::InPlace ? 1 : 0;
        copied += (f.Kind == TFileKind::FromTwin && f.Twin >= 0) ? 1 : 0;
    }
    EXPECT_EQ(extracted, 1);
    EXPECT_EQ(copied, 2);
}

TEST_F(DistributionRestore, ACabinetIsLocatedByTheUserOrTheJobStops) {
    // The cabinets are not in the recorded folder; the user points to them.
    cabFolder = drive.dos(S("Elsewhere"));
    QStringList asked;
    // The path is both input and output. The handler keeps the name after the last backslash and
    // puts it in the CD folder: a path ending in \Elsewhere\win98_21.cab becomes one ending in
    // \CD\win98_21.cab.
    locate = [&](QString& path, const QString& caption, const QString& filter) {
        asked << caption + S(" | ") + filter;
        path = drive.dos(S("CD\\") + path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1));
        return TLocateAnswer::Chosen;
    };
    restoreInto(drive.dos(S("Located")));
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    // Asked once: the second cabinet is found in the folder the user chose.
    EXPECT_EQ(asked, QStringList{S("Specify the location of file win98_21.cab | CAB-files|*.cab")});
    EXPECT_EQ(drive.read(S("Located/notepad.exe")), QByteArray("notepad"));

    // Both cases must end alike: the job stops with one log line. cabFolder still names Elsewhere,
    // and restoreInto sets it again, so the folder chosen in the first part does not help here.
    struct Case {
        const char* name;
        bool withHandler;
    } cases[] = {{"cancelled", true}, {"nobody to ask", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is removed before each run so that the count of one line below covers this run
        // alone.
        QFile::remove(drive.host(S("Vardel/vdl.log")));
        locate = c.withHandler
                     ? TBackUp::LocateHandler([](QString&, const QString&, const QString&) {
                           return TLocateAnswer::Cancelled;
                       })
                     : TBackUp::LocateHandler();
        restoreInto(drive.dos(S("Missing")));
        EXPECT_TRUE(restorer.Stopped);
        ASSERT_EQ(logLines().size(), 1);
        EXPECT_TRUE(logLines()[0].endsWith(S(" - File win98_21.cab not found")));
        EXPECT_FALSE(host::FileExists(drive.dos(S("Missing\\notepad.exe"))));
    }
}

TEST_F(DistributionRestore, ATargetInUseGetsItsTemporaryNameAndARequest) {
    // Restore over the original tree; kernel32.dll is held by the system.
    drive.write(S("WINDOWS/System/KERNEL32.DLL"), "old kernel");
    // A running program cannot be opened for writing on Linux, which imitates a system file in
    // use. The sleep program therefore takes the place of the DLL and is started from there.
    QFile sleep(S("/bin/sleep"));
    ASSERT_TRUE(sleep.open(QIODevice::ReadOnly));
    drive.write(S("WINDOWS/System/KERNEL32.DLL"), sleep.readAll());
    // Execution is needed for execl. Write permission stays, so it is the running process, not the
    // file mode, that blocks the writing.
    QFile::setPermissions(drive.host(S("WINDOWS/System/KERNEL32.DLL")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The child either becomes the sleep program or leaves through _exit; it must not return into
    // the test framework, or the tests would go on in two processes.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const QByteArray path = QFile::encodeName(drive.host(S("WINDOWS/System/KERNEL32.DLL")));
        ::execl(path.constData(), path.constData(), "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Waits until the child has really started, since a restore before that would find the file
    // free. At 300 rounds of 10 ms it gives up after about 3 seconds.
    for (int i = 0;
         i < 300 && !host::CannotOpenForWriting(drive.dos(S("WINDOWS\\System\\KERNEL32.DLL"))); ++i)
        ::usleep(10000);
    restoreInto(windows);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Checked only after the child has been killed and reaped, because a failed assertion returns
    // at once and would leave the process running.
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(restorer.RestartNeeded);
    EXPECT_EQ(drive.read(S("WINDOWS/System/KERNEL32.000")), QByteArray("kernel"));
    // In the rename section the left side is the new name and the right side the existing file.
    // The nul line deletes the old DLL, so it has to come before the line that moves KERNEL32.000
    // into its place.
    EXPECT_EQ(QString::fromLatin1(drive.read(S("WINDOWS/wininit.ini"))),
              S("[rename]\r\nnul=M:\\WINDOWS\\System\\KERNEL32.DLL\r\n"
                "M:\\WINDOWS\\System\\KERNEL32.DLL=M:\\WINDOWS\\System\\KERNEL32.000\r\n"));
}

TEST_F(DistributionRestore, LinksInTheTargetTreeAreNeverWrittenThrough) {
    // A file of the distribution and a folder holding a twin are links to
    // places outside the tree.
    drive.write(S("Outside/notepad.exe"), "outside file");
    drive.write(S("Outside/B/shared.dll"), "outside twin");
    // The link takes the place of the file itself here, while for B it is the parent folder that
    // is a link. The two are expected to end differently: the file link is replaced by a real
    // file, the twin behind the folder link is reported as a problem.
    QFile::remove(drive.host(S("WINDOWS/notepad.exe")));
    ASSERT_TRUE(
        QFile::link(drive.host(S("Outside/notepad.exe")), drive.host(S("WINDOWS/notepad.exe"))));
    ASSERT_TRUE(QFile::remove(drive.host(S("WINDOWS/B/shared.dll"))));
    ASSERT_TRUE(QDir().rmdir(drive.host(S("WINDOWS/B"))));
    ASSERT_TRUE(QFile::link(drive.host(S("Outside/B")), drive.host(S("WINDOWS/B"))));
    // A is an ordinary folder, so its damaged file must still be restored although another twin
    // cannot be.
    drive.write(S("WINDOWS/A/shared.dll"), "damaged");

    restoreInto(windows);
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(drive.read(S("Outside/notepad.exe")), QByteArray("outside file"));
    EXPECT_EQ(drive.read(S("Outside/B/shared.dll")), QByteArray("outside twin"));
    EXPECT_FALSE(QFileInfo(drive.host(S("WINDOWS/notepad.exe"))).isSymLink());
    EXPECT_EQ(drive.read(S("WINDOWS/notepad.exe")), QByteArray("notepad"));
    EXPECT_EQ(drive.read(S("WINDOWS/A/shared.dll")), QByteArray("shared"));
    bool reported = false;
    for (const TJobProblem& p : restorer.Problems)
        reported = reported || p.Path.endsWith(S("\\B\\shared.dll"), Qt::CaseInsensitive);
    EXPECT_TRUE(reported);
}

TEST_F(DistributionRestore, AFileOfACabinetThatIsNotWhatTheCopyRecordsIsNeverWritten) {
    // Another cabinet of the same name: its kernel32.dll is a short text.
    drive.write(S("src/kernel32.dll"), "not the file of this copy");
    // Packed into Wrong, so the good cabinets in CD stay as they are. Only kernel32.dll differs;
    // shared.dll in the same cabinet is still the right one.
    makeCabinet(S("Wrong/WIN98_21.CAB"), {S("kernel32.dll"), S("shared.dll")});
    makeCabinet(S("Wrong/win98_22.cab"), {S("notepad.exe")});
    cabFolder = drive.dos(S("Wrong"));
    // A file already at the target shows that a rejected one neither replaces nor removes what is
    // there.
    drive.write(S("Target/System/KERNEL32.DLL"), "the user's kernel");
    restoreInto(drive.dos(S("Target")));
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(drive.read(S("Target/System/KERNEL32.DLL")), QByteArray("the user's kernel"));
    // The refusal concerns one file, not its cabinet: shared.dll comes from the same cabinet and
    // is restored.
    EXPECT_EQ(drive.read(S("Target/A/shared.dll")), QByteArray("shared"));
    EXPECT_EQ(drive.read(S("Target/notepad.exe")), QByteArray("notepad"));
    QStringList problems = restorer.ProblemLines();
    ASSERT_EQ(problems.size(), 1) << problems.join(QLatin1Char('\n')).toStdString();
    // The text written above is 25 bytes long, and the copy recorded the 6 bytes of "kernel".
    EXPECT_TRUE(problems[0].contains(S("gives 25 bytes of the file, the copy recorded 6")) &&
                problems[0].endsWith(S("\\Target\\System\\KERNEL32.DLL")))
        << problems[0].toStdString();
    // Nothing of it stays in the temporary folder.
    EXPECT_TRUE(QDir(drive.host(S("Temp")))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
}

TEST_F(DistributionRestore, ADamagedCabinetFailsTheCheckAsItFailsTheRestore) {
    // Bytes flipped inside the data of the first cabinet.
    QByteArray cabinet = drive.read(S("CD/WIN98_21.CAB"));
    // Keeps the loop below within the array and its changes well away from the start of the
    // cabinet, so the damage falls on the data and not on the header.
    ASSERT_GT(cabinet.size(), 80);
    // XOR with a value other than zero changes each of the last 8 bytes, whatever it held.
    for (qsizetype i = cabinet.size() - 8; i < cabinet.size(); ++i)
        cabinet[i] = static_cast<char>(cabinet[i] ^ 0x5A);
    drive.write(S("CD/WIN98_21.CAB"), cabinet);

    TVerifyRequest request;
    request.Values = job.Values;
    request.Copy = S("dist");
    request.CabFolder = drive.dos(S("CD"));
    const TVerifyReport report = VerifyCopy(request);
    ASSERT_TRUE(report.Ran()) << report.Error.toStdString();
    // Base names in lower case, so problems with the three shared.dll files in A, B and C count as
    // one name.
    std::set<QString> checked;
    for (const TJobProblem& p : report.Problems) {
        EXPECT_TRUE(p.Text.contains(S("WIN98_21.CAB"), Qt::CaseInsensitive))
            << p.Text.toStdString();
        checked.insert(p.Path.mid(p.Path.lastIndexOf(u'\\') + 1).toLower());
    }
    EXPECT_TRUE(checked.count(S("kernel32.dll")) == 1 && checked.count(S("shared.dll")) == 1)
        << QStringList(report.SummaryLines()).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(checked.count(S("notepad.exe")), 0u);

    // The same damaged cabinet is now restored from. The job must run to its end: notepad.exe
    // comes from the intact second cabinet, and kernel32.dll is reported and not left behind in
    // part.
    restoreInto(drive.dos(S("Target")));
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(drive.read(S("Target/notepad.exe")), QByteArray("notepad"));
    EXPECT_FALSE(QFile::exists(drive.host(S("Target/System/KERNEL32.DLL"))));
    EXPECT_FALSE(restorer.Problems.empty());
}

TEST_F(DistributionRestore, AFullTargetNamesTheReasonForEachFileOfTheDistribution) {
    const QString target = drive.host(S("Target"));
    testsupport::SmallDisk disk(256 * 1024, target);
    if (!disk.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here";
    // The folders are made before the disk is filled, as there may be no room for them afterwards.
    // The restore then fails on the files themselves, which is the case under test.
    for (const char* folder : {"System", "A", "B", "C"})
        ASSERT_TRUE(QDir().mkpath(target + S("/") + S(folder)));
    disk.fill();
    restoreInto(drive.dos(S("Target")));
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    const QStringList problems = restorer.ProblemLines();
    // The system's message depends on the locale, so the expected text is taken from strerror and
    // not written out.
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    // One file from each cabinet, so the reason has to be given for both.
    for (const char* file : {"KERNEL32.DLL", "notepad.exe"}) {
        const auto line = std::find_if(problems.cbegin(), problems.cend(), [&](const QString& p) {
            return p.contains(S(file), Qt::CaseInsensitive);
        });
        // Must stop the test on failure, because the next check reads through the iterator.
        ASSERT_NE(line, problems.cend()) << file << '\n'
                                         << problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(line->contains(reason)) << line->toStdString();
    }
}

// The dry run says why each file of the distribution would be written. A
// file of the distribution is compared by its size alone, so another time is
// no reason of its own: without quick restoration every file is written,
// with it such a file is left alone.
TEST_F(DistributionRestore, TheDryRunGivesEachFileOfTheDistributionItsReason) {
    // One hour later than recorded, with the size still 6 bytes: the time is the only difference.
    ASSERT_TRUE(host::SetFileDate(drive.dos(S("WINDOWS\\System\\KERNEL32.DLL")),
                                  host::ToDosDateTime(1700003600)));
    ASSERT_TRUE(QFile::remove(drive.host(S("WINDOWS/notepad.exe"))));
    drive.write(S("WINDOWS/A/shared.dll"), "shared, longer");
    // The longer text has 14 bytes instead of 6. Putting the recorded time back leaves the size as
    // the only difference.
    ASSERT_TRUE(
        host::SetFileDate(drive.dos(S("WINDOWS\\A\\shared.dll")), host::ToDosDateTime(1700000000)));
    const QString always = PlanReasonText(TPlanReason::Always);
    const QString missing = PlanReasonText(TPlanReason::Missing);
    const QString size = PlanReasonText(TPlanReason::Size);
    // Paths are relative to the Windows folder. own.txt is absent because the loop below collects
    // only items whose action is Distribution.
    const QMap<QString, QString> everyFile{{S("System\\KERNEL32.DLL"), always},
                                           {S("notepad.exe"), missing},
                                           {S("A\\shared.dll"), size},
                                           {S("B\\shared.dll"), always},
                                           {S("C\\shared.dll"), always}};
    const QMap<QString, QString> quick{{S("notepad.exe"), missing}, {S("A\\shared.dll"), size}};
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "quick restoration" : "every file written");
        restorer.NoUnPackFiles = fast;
        // With a plan set, the run lists its actions and leaves the tree alone. Each pass gets a
        // new plan, so items of the first do not mix with those of the second.
        restorer.Plan = std::make_unique<TRestorePlan>();
        restoreInto(windows);
        ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
        QMap<QString, QString> reasons;
        for (const TPlanItem& item : restorer.Plan->Items) {
            if (item.Action == TPlanAction::Distribution)
                reasons.insert(item.Path, PlanReasonText(item.Reason));
        }
        EXPECT_EQ(reasons, fast ? quick : everyFile)
            << restorer.Plan->lines().join(QLatin1Char('\n')).toStdString();
    }
    restorer.Plan.reset();
    // The changed file is still there after both passes, so neither wrote to the tree.
    EXPECT_EQ(drive.read(S("WINDOWS/A/shared.dll")), QByteArray("shared, longer"));
}

// The check of a copy's distribution entries, each damage named by its kind.
TEST_F(DistributionRestore, TheCheckNamesEachDamageOfTheDistributionByItsKind) {
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::optional<TProblemKind> kind; // none: no problem
        bool unreachable = false;         // the distribution folder cannot be reached
    };
    // An absent folder is expected to differ from an absent cabinet: it fills
    // UnreachableDistribution and gives no problem, while a single missing cabinet is a problem of
    // the copy's distribution.
    const Case cases[] = {
        {"nothing damaged", [] {}, std::nullopt},
        {"a cabinet missing", [&] { ASSERT_TRUE(QFile::remove(drive.host(S("CD/win98_22.cab")))); },
         TProblemKind::MissingDistribution},
        {"a cabinet without a file of the copy",
         [&] { makeCabinet(S("CD/win98_22.cab"), {S("kernel32.dll")}); },
         TProblemKind::DamagedDistribution},
        {"no distribution folder",
         [&] { ASSERT_TRUE(QDir(drive.host(S("CD"))).removeRecursively()); }, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cabinets are built anew for each case, so damage from the one before does not carry
        // over.
        makeCabinet(S("CD/WIN98_21.CAB"), {S("kernel32.dll"), S("shared.dll")});
        makeCabinet(S("CD/win98_22.cab"), {S("notepad.exe")});
        c.damage();
        TVerifyRequest request;
        request.Values = job.Values;
        // CabFolder is not set in this request, so the check has to arrive at the CD folder
        // without it; that is the folder the cases damage.
        request.Copy = S("dist");
        const TVerifyReport report = VerifyCopy(request);
        const std::string summary = report.SummaryLines().join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(report.Ran()) << summary;
        EXPECT_EQ(!report.UnreachableDistribution.isEmpty(), c.unreachable) << summary;
        // A set, so several problems of the same kind count once, and a problem of an unexpected
        // kind still fails the comparison.
        std::set<TProblemKind> kinds;
        for (const TJobProblem& p : report.Problems)
            kinds.insert(p.Kind);
        EXPECT_EQ(kinds, c.kind ? std::set<TProblemKind>{*c.kind} : std::set<TProblemKind>{})
            << summary;
        if (!c.kind && !c.unreachable) {
            // The five are KERNEL32.DLL, notepad.exe and the three shared.dll files; twins count
            // separately and own.txt does not count.
            EXPECT_EQ(report.DistributionEntries, 5) << summary;
        }
    }
}
