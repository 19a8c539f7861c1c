/*
 * Builds a small served system on a temporary drive, runs a backup against it and reads back what
 * the run left there. SetUp points the job, the program folder and TMPDIR into the drive, so the
 * other helpers can find the descriptor, archive and log under fixed relative paths. A test fills
 * the trees, calls backup(), then inspects the copy by its name. A script that replaces the
 * archiver has to be installed before the backup it is to serve.
 */
#include "BackupFixture.h"

#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Process.h"

#include <QDirIterator>
#include <QFile>

void BackupFixture::SetUp() {
    windows = drive.dos(QStringLiteral("WINDOWS\\"));
    pfiles = drive.dos(QStringLiteral("Program Files\\"));
    copies = drive.dos(QStringLiteral("Copies\\"));
    drive.mkdir(QStringLiteral("WINDOWS"));
    drive.mkdir(QStringLiteral("Program Files"));
    drive.mkdir(QStringLiteral("Vardel"));
    // List files and temporary trees stay inside this test's drive.
    drive.mkdir(QStringLiteral("Temp"));
    // Kept for TearDown, because the environment belongs to the whole process and would carry over
    // into the next test.
    previousTmp_ = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(drive.host(QStringLiteral("Temp"))));
    host::SetProgramFolder(drive.dos(QStringLiteral("Vardel")));

    vdl::ProcessValues& values = job.Values;
    values.CopiesFolder = drive.dos(QStringLiteral("Copies"));
    values.WinDir = windows;
    values.PFilesDir = pfiles;
    values.Archivers.Add({QStringLiteral("7Z"), QStringLiteral("7z"), QStringLiteral("7z"),
                          QString(), QStringLiteral("a -r0"), QStringLiteral("x -y -r0 -ssc-"),
                          QStringLiteral("@")});

    job.WindowsFolder = windows;
    job.PFilesFolder = pfiles;
    // Reports are kept in the order they arrive. Capturing `this` is sound because the job is a
    // member of the same fixture.
    job.OnProgress = [this](TBackUp*, TTask task, int percent) {
        progress.emplace_back(static_cast<int>(task), percent);
    };
}

void BackupFixture::TearDown() {
    // qgetenv gives an empty array for an unset variable, so empty here means removing it, not
    // setting it to nothing.
    if (previousTmp_.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previousTmp_);
    host::SetProgramFolder(QString());
}

void BackupFixture::useValues(TBackUp& other) const {
    // WindowsFolder and PFilesFolder are not part of Values; a job that restores needs them set
    // separately.
    other.Values = job.Values;
}

TSelection BackupFixture::whole(int state) {
    TSelection s;
    s.SelFolders.push_back({QString(), static_cast<std::uint8_t>(state)});
    return s;
}

void BackupFixture::backup(const QString& copyName, const TSelection& w, const TSelection& p) {
    // Cleared first, so that what a test finds in Stopped afterwards comes from this run.
    job.Stopped = false;
    job.Reset();
    job.CollectTrees(w, p);
    job.CopyName = copyName;
    job.RunBackup();
    // Written even when the run stopped, so the presence of a descriptor does not prove success;
    // tests check Stopped.
    job.WriteDescriptor(copyName + QStringLiteral(".bcu"));
}

QString BackupFixture::descriptorText(const QString& copy) const {
    return QString::fromUtf8(drive.read(QStringLiteral("Copies/") + copy + QStringLiteral(".bcu")));
}

QStringList BackupFixture::section(const QString& copy, const QString& name) const {
    const QStringList lines = descriptorText(copy).split(QStringLiteral("\r\n"));
    QStringList out;
    bool in = false;
    for (const QString& line : lines) {
        // Every header line decides anew: "[Attributes]" turns collecting on for "Attributes", and
        // the next different header turns it off. A missing section and an empty one both give an
        // empty list.
        if (line.startsWith(QLatin1Char('['))) {
            in = line == QLatin1Char('[') + name + QLatin1Char(']');
            continue;
        }
        if (in && !line.isEmpty())
            out << line;
    }
    return out;
}

std::set<QString> BackupFixture::archiveFiles(const QString& archive) const {
    const QString sevenZip = host::FindProgram(QStringLiteral("7z"));
    const auto result = host::RunProcess(
        sevenZip, {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ba"),
                   drive.host(QStringLiteral("Copies/") + archive)});
    std::set<QString> files;
    QString path;
    const QStringList lines = QString::fromUtf8(result.output).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        // The listing names an entry before giving its attributes, so the path is held until the
        // "Attributes = " line shows whether it is a folder (a leading D).
        if (line.startsWith(QLatin1String("Path = ")))
            path = line.mid(7);
        else if (line.startsWith(QLatin1String("Attributes = ")) &&
                 !line.mid(13).startsWith(QLatin1Char('D')))
            files.insert(path);
    }
    return files;
}

QStringList BackupFixture::logLines() const {
    const QString text = QString::fromUtf8(drive.read(QStringLiteral("Vardel/vdl.log")));
    return text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

void BackupFixture::stampAll(std::uint32_t dosTime) {
    // Walks the whole drive, so files in Program Files and Copies are stamped too. Without
    // QDir::Hidden, dot files would be skipped.
    QDirIterator it(drive.hostRoot(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        host::SetFileDate(host::DosPath(path), dosTime);
    }
}

void BackupFixture::useArchiverScript(const QByteArray& body) {
    const QString path = QStringLiteral("Tools/packer");
    drive.write(path, "#!/bin/sh\n" + body);
    // The script is started as a program, which needs the owner's execute permission.
    QFile::setPermissions(drive.host(path),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    job.Values.Archivers.At(0).Path = drive.dos(QStringLiteral("Tools\\packer"));
}

void BackupFixture::useRecordingArchiver() {
    const QByteArray log = QFile::encodeName(drive.host(QStringLiteral("lists.log")));
    // The loop leaves the last argument in `last`, and `${last#@}` strips the list mark: "@/tmp/l"
    // becomes "/tmp/l". Recording comes before `exec`, which replaces the shell and so hands 7z's
    // exit code back to the job.
    useArchiverScript("for a in \"$@\"; do last=\"$a\"; done\n"
                      "echo \"LIST $(pwd)\" >> '" +
                      log +
                      "'\n"
                      "cat \"${last#@}\" >> '" +
                      log +
                      "'\n"
                      "exec 7z \"$@\"\n");
}

QStringList BackupFixture::recordedLists() const {
    return QString::fromUtf8(drive.read(QStringLiteral("lists.log")))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
