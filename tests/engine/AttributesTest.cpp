// The attributes of archived files: recorded by the backup in a section of
// the descriptor of their own, given back by the restore, on the ordinary
// file system (as Wine keeps them) and on NTFS disks served by drive letters.

#include "BackupFixture.h"
#include "engine/CopySummary.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "support/NtfsImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

constexpr std::uint32_t RO = host::faReadOnly;
constexpr std::uint32_t H = host::faHidden;
constexpr std::uint32_t SYS = host::faSysFile;
constexpr std::uint32_t A = host::faArchive;

// The descriptor's text without the section `name`.
QString withoutSection(const QString& text, const QString& name) {
    QStringList out;
    bool in = false;
    for (const QString& line : text.split(S("\r\n"))) {
        if (line.startsWith(u'['))
            in = line == u'[' + name + u']';
        if (!in)
            out << line;
    }
    return out.join(S("\r\n"));
}

bool hasProblemFor(const TBackUp& job, const QString& pathEnd) {
    for (const TJobProblem& p : job.Problems) {
        if (p.Path.endsWith(pathEnd, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// What a reader took from a copy, for comparing two readings.
QStringList filesRead(const TBackUp& job) {
    QStringList out;
    for (const TWindowsFile& f : job.Files)
        out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                   .arg(f.Name)
                   .arg(f.Folder)
                   .arg(f.Origin)
                   .arg(f.Size)
                   .arg(f.Time)
                   .arg(f.CRC)
                   .arg(static_cast<int>(f.Kind));
    for (const TWindowsFolder& f : job.Folders)
        out << f.Name + u'|' + QString::number(static_cast<int>(f.Included)) + u'|' +
                   QString::number(f.Attr);
    return out;
}

} // namespace

class Attributes : public BackupFixture {
protected:
    // The files of the Windows tree and the attributes they are given.
    struct Entry {
        const char* path;
        std::uint32_t attr;
    };
    static constexpr Entry kTree[] = {
        {"win.ini", A},
        {"System/Kernel32.dll", RO | A},
        {"Desktop/My Briefcase/desktop.ini", H | SYS | A},
        {"Web/desktop.ini", H | A},
        {"System/system.cb", SYS | A},
        {"Fonts/arial.ttf", RO | H | SYS | A},
    };

    void makeTree(const QString& root) {
        for (const Entry& e : kTree)
            writeFile(root, S(e.path), QByteArray("content of ") + e.path);
        for (const Entry& e : kTree)
            ASSERT_TRUE(host::SetAttributes(root + QString(S(e.path)).replace(u'/', u'\\'), e.attr))
                << e.path;
    }

    static void writeFile(const QString& rootDos, const QString& relative,
                          const QByteArray& content) {
        const QString hostPath = *host::HostPath(rootDos + QString(relative).replace(u'/', u'\\'));
        QDir().mkpath(QFileInfo(hostPath).path());
        QFile f(hostPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        host::SetFileDate(host::DosPath(hostPath), 0x2A6B5C21); // 2001, even seconds
    }

    // Reads a copy into a fresh job and restores its Windows tree into `root`.
    void restore(const QString& copy, const QString& root) {
        restorer.Stopped = false;
        useValues(restorer);
        restorer.ReadDescriptor(copy);
        restorer.WindowsFolder = root;
        restorer.PFilesFolder = pfiles;
        restorer.RunRestore();
    }

    std::uint32_t attributesOf(const QString& root, const char* path) const {
        return static_cast<std::uint32_t>(
            host::GetAttributes(root + QString(S(path)).replace(u'/', u'\\')));
    }

    TBackUp restorer;
};

TEST_F(Attributes, EveryArchivedFileComesBackWithTheAttributesItHad) {
    makeTree(windows);
    backup(S("attr"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped) << logLines().join(u'\n').toStdString();
    // Only what a restored file would not have anyway is recorded.
    EXPECT_EQ(section(S("attr"), S("Attributes")).size(), 5);

    const QString target = drive.dos(S("Target\\"));
    restore(S("attr"), target);
    ASSERT_FALSE(restorer.Stopped) << logLines().join(u'\n').toStdString();
    EXPECT_TRUE(restorer.Problems.empty());
    for (const Entry& e : kTree) {
        EXPECT_EQ(attributesOf(target, e.path), e.attr) << e.path;
        EXPECT_EQ(drive.read(S("Target/") + S(e.path)), QByteArray("content of ") + e.path);
        EXPECT_EQ(host::GetFileDate(target + QString(S(e.path)).replace(u'/', u'\\')), 0x2A6B5C21u)
            << e.path;
    }
}

TEST_F(Attributes, ACopyWithoutTheSectionRestoresAsBefore) {
    makeTree(windows);
    backup(S("attr"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    // The same copy as a version before the section wrote it.
    drive.write(S("Copies/old.bcu"),
                withoutSection(descriptorText(S("attr")), S("Attributes")).toUtf8());
    ASSERT_FALSE(descriptorText(S("old")).contains(S("Attributes")));

    const QString target = drive.dos(S("Target\\"));
    restore(S("old"), target);
    ASSERT_FALSE(restorer.Stopped);
    EXPECT_TRUE(restorer.Problems.empty());
    for (const Entry& e : kTree) {
        EXPECT_EQ(drive.read(S("Target/") + S(e.path)), QByteArray("content of ") + e.path);
        // No hidden or system mark is made up; what the archiver itself
        // gives back (the write permission) stays as it was.
        EXPECT_EQ(attributesOf(target, e.path) & (H | SYS), 0u) << e.path;
    }
}

TEST_F(Attributes, ReadersThatDoNotUseTheSectionReadTheSameWithIt) {
    makeTree(windows);
    backup(S("attr"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    drive.write(S("Copies/old.bcu"),
                withoutSection(descriptorText(S("attr")), S("Attributes")).toUtf8());

    for (TCopyReading reading : {TCopyReading::Base, TCopyReading::Full}) {
        const TCopySummary with = ReadCopySummary(copies, S("attr"), reading);
        const TCopySummary without = ReadCopySummary(copies, S("old"), reading);
        EXPECT_EQ(with.WindowsFiles, without.WindowsFiles);
        EXPECT_EQ(with.WindowsSize, without.WindowsSize);
        EXPECT_EQ(with.WindowsFolders, without.WindowsFolders);
        EXPECT_EQ(with.ArchiveNameWindows, without.ArchiveNameWindows);
        EXPECT_EQ(with.Refused, without.Refused);
    }

    // The chain of base copies, as the next backup reads it.
    TBackUp next;
    useValues(next);
    next.WindowsFolder = windows;
    next.PFilesFolder = pfiles;
    next.CollectTrees(whole(), TSelection());
    next.ReadBaseChain(S("attr"));
    ASSERT_TRUE(next.BaseJob);
    const QStringList chainWith = filesRead(*next.BaseJob);
    next.ReadBaseChain(S("old"));
    EXPECT_EQ(filesRead(*next.BaseJob), chainWith);
    EXPECT_FALSE(chainWith.isEmpty());

    // The full reader: everything but the attributes is the same.
    TBackUp with, without;
    useValues(with);
    useValues(without);
    with.ReadDescriptor(S("attr"));
    without.ReadDescriptor(S("old"));
    EXPECT_EQ(filesRead(with), filesRead(without));
    EXPECT_TRUE(with.Problems.empty());
}

TEST_F(Attributes, HostileLinesAreReadAsFarAsTheyMakeSense) {
    drive.write(S("WINDOWS/win.ini"), "[windows]");
    drive.write(S("WINDOWS/System/kernel32.dll"), "kernel");
    backup(S("plain"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    EXPECT_TRUE(section(S("plain"), S("Attributes")).isEmpty());
    // A file beside the target tree that a hostile line names.
    drive.write(S("outside.txt"), "not part of the copy");
    const QString folderOfSystem = [&] {
        for (const QString& line : section(S("plain"), S("WindowsFolder")))
            if (line.startsWith(S("System=")))
                return line.mid(7).section(u',', 0, 0);
        return QString();
    }();
    ASSERT_FALSE(folderOfSystem.isEmpty());

    struct Case {
        QString line;
        const char* file;       // a file of the copy the line speaks of, or null
        std::uint32_t expected; // its attributes after the restore
    } cases[] = {
        {S("win.ini=0,22"), "win.ini", H | A},
        // Bits beyond those a restore gives back are dropped.
        {S("win.ini=0,FFFFFFFF"), "win.ini", RO | H | SYS | A},
        // Recorded as none at all: a file of this file system always reads
        // as archived.
        {S("win.ini=0,FFFFFFD8"), "win.ini", A},
        {S("win.ini=0,0"), "win.ini", A},
        {S("win.ini=0,zz"), "win.ini", A},
        {S("kernel32.dll=") + folderOfSystem + S(",4"), "System/kernel32.dll", SYS | A},
        // The right name in the wrong folder, names of no file of the copy,
        // paths and folders that lead out of the tree: nothing happens.
        {S("kernel32.dll=0,2"), "System/kernel32.dll", A},
        {S("KERNEL32.DLL=") + folderOfSystem + S(",2"), "System/kernel32.dll", A},
        {S("missing.txt=0,2"), nullptr, 0},
        {S("..\\outside.txt=0,2"), nullptr, 0},
        {S("\"..\\..\\outside.txt\"=0,2"), nullptr, 0},
        {S("win.ini=FFFFFFFF,2"), "win.ini", A},
        {S("win.ini=7FFFFFFF,2"), "win.ini", A},
        {S("=0,2"), nullptr, 0},
        {S("win.ini"), "win.ini", A},
    };
    const QString text = descriptorText(S("plain"));
    const QString target = drive.dos(S("Target\\"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        drive.write(S("Copies/hostile.bcu"),
                    (text + S("[Attributes]\r\n") + c.line + S("\r\n")).toUtf8());
        QDir(drive.host(S("Target"))).removeRecursively();
        restore(S("hostile"), target);
        ASSERT_FALSE(restorer.Stopped);
        if (c.file) {
            EXPECT_EQ(attributesOf(target, c.file), c.expected);
        }
        EXPECT_EQ(host::GetAttributes(drive.dos(S("outside.txt"))), A);
        EXPECT_EQ(drive.read(S("Target/win.ini")), QByteArray("[windows]"));
        EXPECT_EQ(drive.read(S("Target/System/kernel32.dll")), QByteArray("kernel"));
        EXPECT_FALSE(hasProblemFor(restorer, S("win.ini")));
    }
}

// A Windows disk served through a drive letter of the prefix, as the README
// describes it: backed up, then restored into another, fresh disk.
TEST_F(Attributes, AWindowsDiskComesBackWithContentsTimesAndAttributes) {
    testsupport::NtfsImage source(drive.host(S("disks/source")));
    if (!source.mounted())
        GTEST_SKIP() << source.skipReason().toStdString();
    testsupport::NtfsImage fresh(drive.host(S("disks/fresh")));
    ASSERT_TRUE(fresh.mounted());
    const QString devices = drive.prefix() + S("/dosdevices/");
    ASSERT_EQ(::symlink(QFile::encodeName(source.path()).constData(),
                        QFile::encodeName(devices + S("d:")).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(fresh.path()).constData(),
                        QFile::encodeName(devices + S("e:")).constData()),
              0);
    host::DriveMap::current().load(drive.prefix());

    const QString served = S("D:\\WINDOWS\\");
    makeTree(served);
    // A file Windows marked with no attribute at all.
    writeFile(served, S("plain.txt"), "plain");
    ASSERT_TRUE(host::SetAttributes(served + S("plain.txt"), 0));
    job.WindowsFolder = served;
    job.Values.WinDir = served;
    backup(S("disk"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped) << logLines().join(u'\n').toStdString();

    const QString target = S("E:\\WINDOWS\\");
    restore(S("disk"), target);
    ASSERT_FALSE(restorer.Stopped) << logLines().join(u'\n').toStdString();
    EXPECT_TRUE(restorer.Problems.empty());
    for (const Entry& e : kTree) {
        const QString relative = QString(S(e.path)).replace(u'/', u'\\');
        EXPECT_EQ(attributesOf(target, e.path), e.attr) << e.path;
        QFile restored(*host::HostPath(target + relative));
        ASSERT_TRUE(restored.open(QIODevice::ReadOnly)) << e.path;
        EXPECT_EQ(restored.readAll(), QByteArray("content of ") + e.path);
        EXPECT_EQ(host::GetFileDate(target + relative), 0x2A6B5C21u) << e.path;
    }
    EXPECT_EQ(attributesOf(target, "plain.txt"), 0u);
}
