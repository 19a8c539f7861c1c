// The copy descriptor's parser, driven from memory (ParseCopy), and its
// readers: the job of a restore, the chain of base copies as a backup reads
// it, and the copy table of the backup manager. The parse of a file gives the
// value the parse of its bytes gives. Whatever a descriptor holds, no name that is
// accepted leaves its tree (no "..", no drive, no rooted name, no separator
// in a file name), every file lies in a folder of the copy, every entry of
// the base chain in a folder of the job, and the copy table puts every copy
// in its tree exactly once. Every index kept points inside what it indexes,
// and the dry run of a restore of the copy stays inside its tables. A
// descriptor with a line longer than the reader's limit (set small for the
// run, so that small inputs reach it) is refused whole.
//
// Input: up to three descriptors separated by a line "=====": a.bcu (the
// copy read), b.bcu (its base copy), c.bcu.

#include "FuzzSupport.h"
#include "engine/Copy.h"
#include "engine/FileUtils.h"
#include "engine/UBackup.h"
#include "engine/restore/Plan.h"
#include "jobs/Copies.h"
#include "platform/Files.h"

#include <QStringList>
#include <functional>

namespace {

bool safeFileName(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (const QChar c : name) {
        if (c == u'\\' || c == u'/' || c == u':' || c.unicode() < 32)
            return false;
    }
    return true;
}

bool safeFolder(const QString& name) {
    if (name.isEmpty())
        return true;
    if (name.contains(u':'))
        return false;
    QString n = name;
    n.replace(u'/', u'\\');
    for (const QString& part : n.split(u'\\')) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
        for (const QChar c : part) {
            if (c.unicode() < 32)
                return false;
        }
    }
    return true;
}

constexpr qsizetype kLineLimit = 256;

bool holdsLongLine(const QByteArray& content) {
    qsizetype length = 0;
    for (const char c : content) {
        if (c == '\r' || c == '\n') {
            length = 0;
            continue;
        }
        if (++length > kLineLimit)
            return true;
    }
    return false;
}

void checkCopy(const TBackUp& job) {
    if (!job.Damage.isEmpty()) {
        FUZZ_CHECK(job.Files.empty() && job.Folders.empty(),
                   QStringLiteral("a refused descriptor left %1 files").arg(job.Files.size()));
        return;
    }
    FUZZ_CHECK(job.StartProgramFilesFolder >= -1 &&
                   job.StartProgramFilesFolder <= job.FolderCount(),
               QStringLiteral("first Program Files folder %1 of %2")
                   .arg(job.StartProgramFilesFolder)
                   .arg(job.FolderCount()));
    for (int i = 0; i < job.FolderCount(); ++i)
        FUZZ_CHECK(safeFolder(job.Folders[static_cast<std::size_t>(i)].Name),
                   QStringLiteral("folder %1: \"%2\"").arg(i).arg(job.Folders[i].Name));
    for (const TWindowsFile& f : job.Files) {
        FUZZ_CHECK(safeFileName(f.Name), QStringLiteral("file \"%1\"").arg(f.Name));
        FUZZ_CHECK(f.Folder >= 0 && f.Folder < job.FolderCount(),
                   QStringLiteral("file \"%1\" in folder %2 of %3")
                       .arg(f.Name)
                       .arg(f.Folder)
                       .arg(job.FolderCount()));
        // An archived file is given back only attributes a restore may set.
        FUZZ_CHECK(f.Kind != TFileKind::Archived || f.Attr == kNoAttributesMark ||
                       (f.Attr & ~0x27) == 0,
                   QStringLiteral("file \"%1\" attributes %2").arg(f.Name).arg(f.Attr));
        FUZZ_CHECK(f.Origin >= 0 && f.Origin <= (f.InCab ? kSourceNames : kMaxCopyLevel),
                   QStringLiteral("file \"%1\" origin %2").arg(f.Name).arg(f.Origin));
    }
    for (const QString& archive : {job.ArchiveNameWindows, job.ArchiveNamePFiles})
        FUZZ_CHECK(archive.isEmpty() || safeFileName(archive),
                   QStringLiteral("archive \"%1\"").arg(archive));
}

// The value itself: a copy taken whole points inside its own tables.
void checkValue(const TCopy& copy) {
    for (const QString& archive : {copy.ArchiveNameWindows, copy.ArchiveNamePFiles})
        FUZZ_CHECK(archive.isEmpty() || safeFileName(archive),
                   QStringLiteral("value archive \"%1\"").arg(archive));
    const int folders = static_cast<int>(copy.Folders.size());
    for (const TWindowsFile& f : copy.Files) {
        FUZZ_CHECK(safeFileName(f.Name), QStringLiteral("value file \"%1\"").arg(f.Name));
        FUZZ_CHECK(f.Folder >= 0 && f.Folder < folders,
                   QStringLiteral("value file \"%1\" in folder %2 of %3")
                       .arg(f.Name)
                       .arg(f.Folder)
                       .arg(folders));
    }
    if (copy.Damage.isEmpty())
        FUZZ_CHECK(copy.StartProgramFilesFolder >= -1 && copy.StartProgramFilesFolder <= folders,
                   QStringLiteral("value: first Program Files folder %1 of %2")
                       .arg(copy.StartProgramFilesFolder)
                       .arg(folders));
    FUZZ_CHECK(copy.SourceNameCount >= 0 && copy.SourceNameCount <= kSourceNames,
               QStringLiteral("value: %1 source disks").arg(copy.SourceNameCount));
}

void checkCopyTable(const TCopyTable& table) {
    const int count = static_cast<int>(table.Copies.size());
    std::vector<int> seen(static_cast<std::size_t>(count), 0);
    std::function<void(int, int)> visit = [&](int index, int depth) {
        FUZZ_CHECK(index >= 0 && index < count, QStringLiteral("copy index %1").arg(index));
        FUZZ_CHECK(depth <= count, QStringLiteral("the tree of copies has a loop"));
        ++seen[static_cast<std::size_t>(index)];
        for (const int child : table.Children(index))
            visit(child, depth + 1);
    };
    for (const int root : table.Roots())
        visit(root, 0);
    for (int i = 0; i < count; ++i) {
        FUZZ_CHECK(seen[static_cast<std::size_t>(i)] == 1,
                   QStringLiteral("copy %1 shown %2 times")
                       .arg(table.Copies[static_cast<std::size_t>(i)].Name)
                       .arg(seen[static_cast<std::size_t>(i)]));
        const TCopyInfo& c = table.Copies[static_cast<std::size_t>(i)];
        const int base = c.BaseCopyIndex;
        FUZZ_CHECK(base >= -1 && base < count, QStringLiteral("base index %1").arg(base));
        // Nothing the table would measure or delete lies outside the folder.
        for (const QString& archive : {c.ArchiveNameWindows, c.ArchiveNamePFiles})
            FUZZ_CHECK(archive.isEmpty() || safeFileName(archive),
                       QStringLiteral("table archive \"%1\"").arg(archive));
        for (const std::int64_t n : {c.WindowsFiles, c.PFilesFiles, c.WindowsFolders,
                                     c.PFilesFolders, c.WindowsSize, c.PFilesSize})
            FUZZ_CHECK(n >= 0, QStringLiteral("copy %1 counts %2").arg(c.Name).arg(n));
    }
}

#ifdef VDL_FUZZING
// Folder indexes up to the reader's limit make tables of a million folders,
// and each such input takes about a second. The fuzzer leaves inputs with an
// index above 0xFFFF aside to keep its pace; the replay of the corpus runs them.
bool hugeFolderIndex(const QByteArray& descriptor) {
    bool inFolders = false;
    for (const QByteArray& line : descriptor.split('\n')) {
        const QByteArray t = line.trimmed();
        if (t.startsWith('[')) {
            inFolders = t.startsWith("[WindowsFolder]");
            continue;
        }
        const qsizetype eq = t.lastIndexOf('=');
        if (!inFolders || eq < 0)
            continue;
        QByteArray value = t.mid(eq + 1);
        value.truncate(value.indexOf(',') < 0 ? value.size() : value.indexOf(','));
        if (value.trimmed().size() > 4)
            return true;
    }
    return false;
}
#endif

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 30000)
        return 0;
    host::SetDefaultTextLineLimit(kLineLimit);
    fuzz::Drive& drive = fuzz::Drive::get();
    drive.reset();
    const QList<QByteArray> parts = fuzz::splitInput(data, size, "\n=====\n", 3);
#ifdef VDL_FUZZING
    for (const QByteArray& part : parts) {
        if (hugeFolderIndex(part))
            return 0;
    }
#endif
    const char* names[] = {"a", "b", "c"};
    for (qsizetype i = 0; i < parts.size(); ++i)
        drive.write(QStringLiteral("Copies/%1.bcu").arg(QLatin1String(names[i])), parts[i]);
    const QString copies = drive.dos(QStringLiteral("Copies"));

    // The copy parsed from memory, then taken into a job as a restore does.
    const QString fileA = CopyDescriptorFile(copies, QStringLiteral("a"));
    const TCopy parsed = ParseCopy(parts.value(0), TCopyReading::Full, fileA);
    checkValue(parsed);
    if (!parts.isEmpty()) {
        const TCopy read = ReadCopy(fileA);
        FUZZ_CHECK(read.Damage == parsed.Damage && read.Refused == parsed.Refused &&
                       read.Files.size() == parsed.Files.size() &&
                       read.Folders.size() == parsed.Folders.size() &&
                       read.BaseIni == parsed.BaseIni,
                   QStringLiteral("the file and its bytes parse apart"));
    }
    TBackUp job;
    job.Values.CopiesFolder = copies;
    QStringList comment;
    QStringList applications;
    job.Commentary = &comment;
    job.Applications = &applications;
    job.TakeCopy(parsed);
    checkCopy(job);
    if (!parts.isEmpty() && holdsLongLine(parts[0]))
        FUZZ_CHECK(!job.Damage.isEmpty(), QStringLiteral("a line over the limit was read"));

    // The dry run of a restore with clearing: it plans and writes nothing.
    {
        TBackUp restore;
        restore.Values.CopiesFolder = copies;
        restore.ReadDescriptor(QStringLiteral("a"));
        restore.WindowsFolder = drive.dos(QStringLiteral("W"));
        restore.PFilesFolder = drive.dos(QStringLiteral("P"));
        restore.DelFiles = true;
        restore.Plan = std::make_unique<TRestorePlan>();
        restore.RunRestore();
    }

    // The same copy as the job of a backup based on b.
    job.Commentary = nullptr;
    job.Applications = nullptr;
    job.InitFolderMarks();
    job.ReadBaseChain(QStringLiteral("b"));
    if (job.BaseJob) {
        for (const TWindowsFile& f : job.BaseJob->Files) {
            FUZZ_CHECK(safeFileName(f.Name), QStringLiteral("base entry \"%1\"").arg(f.Name));
            FUZZ_CHECK(f.Folder >= 0 && f.Folder < job.FolderCount(),
                       QStringLiteral("base entry \"%1\" in folder %2 of %3")
                           .arg(f.Name)
                           .arg(f.Folder)
                           .arg(job.FolderCount()));
        }
    }

    TCopyTable table;
    table.BuildCopyTable(copies);
    for (int i = 0; i < static_cast<int>(table.Copies.size()); ++i)
        table.ReadCopyInfo(i, true);
    checkCopyTable(table);
    return 0;
}
