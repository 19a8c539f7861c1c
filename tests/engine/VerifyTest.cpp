// The check of a copy, called as the windows and the command line call it:
// a chain of two copies with CRC-32s, damaged one way at a time, each damage
// named by its kind.

#include "engine/Verify.h"

#include "BackupFixture.h"
#include "platform/Files.h"
#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <functional>
#include <optional>
#include <set>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

const std::uint32_t kStamp = host::ToDosDateTime(1700000000);

} // namespace

class VerifyChain : public BackupFixture {
protected:
    // "base" holds every file; "top" holds the changed win.ini and keeps
    // the two others in "base".
    void SetUp() override {
        BackupFixture::SetUp();
        drive.write(S("WINDOWS/win.ini"), "[windows]\r\nload=\r\n");
        drive.write(S("WINDOWS/System/kernel32.dll"), QByteArray(5000, 'k'));
        drive.write(S("WINDOWS/same.txt"), "same");
        stampAll(kStamp);
        job.UseCRC32 = true;
        backup(S("base"), whole(), TSelection());
        ASSERT_FALSE(job.Stopped) << logLines().join(u'\n').toStdString();
        drive.write(S("WINDOWS/win.ini"), "[windows]\r\nload=changed.exe\r\n");
        stampAll(kStamp);
        job.BaseIni = S("base.bcu");
        backup(S("top"), whole(), TSelection());
        ASSERT_FALSE(job.Stopped) << logLines().join(u'\n').toStdString();
        for (const QString& name : QDir(drive.host(S("Copies"))).entryList(QDir::Files))
            pristine_[name] = drive.read(S("Copies/") + name);
    }

    // The folder of copies as the two backups left it.
    void undamage() const {
        QDir folder(drive.host(S("Copies")));
        for (const QString& name : folder.entryList(QDir::Files))
            folder.remove(name);
        for (auto it = pristine_.cbegin(); it != pristine_.cend(); ++it)
            drive.write(S("Copies/") + it.key(), it.value());
    }

    TVerifyReport verify(bool chain) const {
        TVerifyRequest request;
        request.Values = job.Values;
        request.Copy = S("top");
        request.Chain = chain;
        return VerifyCopy(request);
    }

    // Sets field `field` (0: folder, 1: level, 2: size, 3: time, 4: CRC-32,
    // all hexadecimal) of an archived entry of a descriptor.
    void editEntry(const char* copy, const char* name, int field,
                   const std::function<QString(const QString&)>& change) const {
        const QString file = S("Copies/") + S(copy) + S(".bcu");
        QStringList lines = QString::fromUtf8(drive.read(file)).split(S("\r\n"));
        bool inSection = false;
        bool edited = false;
        for (QString& line : lines) {
            if (line.startsWith(u'[')) {
                inSection = line == S("[WindowsArchiveFiles]");
                continue;
            }
            if (!inSection || !line.startsWith(S(name) + u'='))
                continue;
            const qsizetype eq = line.indexOf(u'=');
            QStringList fields = line.mid(eq + 1).split(u',');
            ASSERT_GT(fields.size(), field) << line.toStdString();
            fields[field] = change(fields[field]);
            line = line.left(eq + 1) + fields.join(u',');
            edited = true;
        }
        ASSERT_TRUE(edited) << name;
        drive.write(file, lines.join(S("\r\n")).toUtf8());
    }

private:
    QMap<QString, QByteArray> pristine_;
};

TEST_F(VerifyChain, EachDamageIsReportedWithItsKind) {
    const QString winIni = windows + S("win.ini");
    struct Case {
        const char* name;
        bool chain; // the base copy's archive is checked too
        std::function<void()> damage;
        // The kind of every problem and a text one of them holds; none: the
        // chain checks clean.
        std::optional<TProblemKind> kind;
        QString text;
    };
    const Case cases[] = {
        {"nothing damaged", true, [] {}, std::nullopt, {}},
        {"the copy's archive missing", false,
         [&] { ASSERT_TRUE(QFile::remove(drive.host(S("Copies/top.7z")))); },
         TProblemKind::MissingArchive, S("the archive is missing")},
        {"the base copy's archive cut short", true,
         [&] {
             const QByteArray data = drive.read(S("Copies/base.7z"));
             drive.write(S("Copies/base.7z"), data.left(data.size() / 2));
         },
         TProblemKind::DamagedArchive, copies + S("base.7z")},
        {"a file taken out of the archive", false,
         [&] {
             const auto r =
                 host::RunProcess(host::FindProgram(S("7z")),
                                  {S("d"), drive.host(S("Copies/top.7z")), S("win.ini")});
             ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
         },
         TProblemKind::DamagedArchive, S("the file is not in the archive")},
        // The content still has its CRC-32: only the listing's size shows it.
        {"a recorded size the archive does not hold", false,
         [&] {
             editEntry("top", "win.ini", 2, [](const QString& size) {
                 return QString::number(size.toLongLong(nullptr, 16) + 1, 16).toUpper();
             });
         },
         TProblemKind::DamagedArchive, S("bytes of the file, the copy recorded")},
        {"a recorded CRC-32 the content does not have", false,
         [&] { editEntry("top", "win.ini", 4, [](const QString&) { return S("1234567"); }); },
         TProblemKind::DamagedArchive, S("differs from the copy's CRC-32")},
        {"the base descriptor missing", false,
         [&] { ASSERT_TRUE(QFile::remove(drive.host(S("Copies/base.bcu")))); },
         TProblemKind::MissingCopy, S("the base copy base is missing")},
        {"the base descriptor cut short",
         false,
         [&] {
             const QByteArray text = drive.read(S("Copies/base.bcu"));
             drive.write(S("Copies/base.bcu"), text.left(text.indexOf("[WindowsFolder]")));
         },
         TProblemKind::DamagedCopy,
         {}},
        // A file the copy keeps one level past the chain's last copy.
        {"a file kept past the end of the chain", false,
         [&] { editEntry("top", "same.txt", 1, [](const QString&) { return S("2"); }); },
         TProblemKind::DamagedChain, S("the chain of base copies ends before")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        undamage();
        c.damage();
        const TVerifyReport report = verify(c.chain);
        const QString summary = report.SummaryLines().join(u'\n');
        ASSERT_TRUE(report.Ran()) << summary.toStdString();
        if (!c.kind) {
            EXPECT_TRUE(report.Problems.empty()) << summary.toStdString();
            EXPECT_EQ(report.Descriptors, 2);
            EXPECT_EQ(report.Archives, 2);
            EXPECT_EQ(report.Entries, 4);
            EXPECT_EQ(report.Checksums, 4);
            continue;
        }
        ASSERT_FALSE(report.Problems.empty()) << summary.toStdString();
        std::set<TProblemKind> kinds;
        bool said = false;
        for (const TJobProblem& p : report.Problems) {
            kinds.insert(p.Kind);
            said = said || (p.Text + S(": ") + p.Path).contains(c.text);
        }
        EXPECT_EQ(kinds, std::set<TProblemKind>{*c.kind}) << summary.toStdString();
        EXPECT_TRUE(said) << c.text.toStdString() << '\n' << summary.toStdString();
    }
}

// An entry that the chain's last copy holds is found there: the end of the
// chain is not one copy too early.
TEST_F(VerifyChain, AFileKeptInTheLastCopyOfTheChainIsFound) {
    // A third copy that changes nothing keeps every file one or two levels
    // back, the deepest in the chain's last copy.
    job.BaseIni = S("top.bcu");
    backup(S("third"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    TVerifyRequest request;
    request.Values = job.Values;
    request.Copy = S("third");
    request.Chain = true;
    const TVerifyReport report = VerifyCopy(request);
    ASSERT_TRUE(report.Ran()) << report.Error.toStdString();
    EXPECT_TRUE(report.Problems.empty()) << report.SummaryLines().join(u'\n').toStdString();
    EXPECT_EQ(report.Descriptors, 3);
}

TEST_F(VerifyChain, ACopyThatCannotBeReadIsAnErrorAndNoProblem) {
    struct Case {
        const char* name;
        std::function<void()> damage;
        const char* error;
    };
    const Case cases[] = {
        {"no such copy", [&] { ASSERT_TRUE(QFile::remove(drive.host(S("Copies/top.bcu")))); },
         "no copy named top"},
        {"its descriptor cut short",
         [&] {
             const QByteArray text = drive.read(S("Copies/top.bcu"));
             drive.write(S("Copies/top.bcu"), text.left(text.indexOf("[WindowsFolder]")));
         },
         "top.bcu"},
        {"no 7-Zip to test with",
         [&] {
             job.Values.Archivers.At(0).Path = S("Z:\\nonexistent\\packer");
             qputenv("PATH", "/nonexistent");
         },
         "no 7-Zip"},
    };
    const QByteArray path = qgetenv("PATH");
    const vdl::ProcessValues values = job.Values;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        undamage();
        c.damage();
        const TVerifyReport report = verify(true);
        qputenv("PATH", path);
        job.Values = values;
        EXPECT_FALSE(report.Ran());
        EXPECT_TRUE(report.Error.contains(S(c.error))) << report.Error.toStdString();
        EXPECT_TRUE(report.Problems.empty());
    }
}
