// The copy descriptor (.bcu): written at the end of a backup, read back into
// a job for a restore, and read along the chain of base copies.

#include "engine/Copy.h"
#include "engine/FileUtils.h"
#include "engine/UBackup.h"
#include "formats/IniBath.h"
#include "formats/IniText.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/Text.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {

const QString kUninstallKey =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");

// The attributes a restore gives back to an archived file.
constexpr std::int32_t kRestoredAttributes =
    host::faReadOnly | host::faHidden | host::faSysFile | host::faArchive;

QString hex(std::int64_t value) {
    return HexToStr(static_cast<std::int32_t>(value));
}

QString fileNamePart(const QString& name) {
    const qsizetype cut =
        std::max(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char(':')));
    return name.mid(cut + 1);
}

bool hasFolderPart(const QString& name) {
    return name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':'));
}

} // namespace

QString TBackUp::completeName(const QString& name, bool onlyWithoutFolder) const {
    QString full = name;
    if (!onlyWithoutFolder || !hasFolderPart(name))
        full = AddSlash(Values.CopiesFolder) + name;
    if (ExtensionPos(full) == 0)
        full += QStringLiteral(".bcu");
    return full;
}

void TBackUp::ListApplications(QStringList& out) const {
    if (!host::RegKeyExists(host::RegRoot::LocalMachine, kUninstallKey))
        return;
    out << QStringLiteral("[Applications]");
    const QStringList names = host::RegSubKeyNames(host::RegRoot::LocalMachine, kUninstallKey);
    for (const QString& name : names) {
        const QString key = kUninstallKey + QLatin1Char('\\') + name;
        if (!host::RegKeyExists(host::RegRoot::LocalMachine, key))
            continue;
        const std::optional<QString> display =
            host::RegReadString(host::RegRoot::LocalMachine, key, QStringLiteral("DisplayName"));
        if (!display)
            continue;
        const std::optional<std::int64_t> time =
            host::RegLastWriteTime(host::RegRoot::LocalMachine, key);
        QString line = QuoteIfNeeded(*display) + QLatin1Char('=');
        if (time && *time > 0)
            line += hex(host::ToDosDateTime(static_cast<std::time_t>(*time)));
        out << line;
    }
    out << QString();
}

bool TBackUp::WriteDescriptor(const QString& name) {
    if (Stopped)
        return false;
    Progress(TTask::SaveDescriptor, 0);
    Values.CopiesFolder = AddSlash(Values.CopiesFolder);
    ForceFolders(Values.CopiesFolder, true);
    if (!name.isEmpty()) {
        DescriptorFile = Values.CopiesFolder + name;
        if (ExtensionPos(name) == 0)
            DescriptorFile += QStringLiteral(".bcu");
    }

    const std::optional<QString> copiesHost = host::HostPath(Values.CopiesFolder);
    auto shortName = [&](const QString& file) {
        return copiesHost ? host::ShortNameOf(*copiesHost, file) : file;
    };

    QStringList out;
    out << QStringLiteral("[Base]") << QStringLiteral("Version=1.1")
        << QStringLiteral("WindowsSignature=") + QuoteIfNeeded(WindowsSignature)
        << QStringLiteral("BaseIni=") + QuoteIfNeeded(BaseIni);
    if (UsePFiles)
        out << QStringLiteral("StartProgramFilesFolder=") + hex(StartProgramFilesFolder);
    if (UseWindows)
        out << QStringLiteral("WindowsFolder=") + QuoteIfNeeded(RemoveSlash(WindowsFolder));
    if (UsePFiles)
        out << QStringLiteral("PFilesFolder=") + QuoteIfNeeded(RemoveSlash(PFilesFolder));
    if (UseCab) {
        out << QStringLiteral("SetupDisk=") + QuoteIfNeeded(SetupDisk);
        out << QStringLiteral("CabFolder=") + QuoteIfNeeded(CabFolder);
    }
    out << QStringLiteral("ArchiveType=") + QuoteIfNeeded(ArchiveType)
        << QStringLiteral("ArchivePath=") + QuoteIfNeeded(ArchivePath)
        << QStringLiteral("ArchiveUnPack=") + QuoteIfNeeded(ArchiveUnPack)
        << QStringLiteral("ArchiveSymbol=") + QuoteIfNeeded(ArchiveSymbol);
    if (UseWindows && !ArchiveNameWindows.isEmpty()) {
        out << QStringLiteral("ArchiveNameWindows=") + QuoteIfNeeded(ArchiveNameWindows);
        out << QStringLiteral("ArchiveNameWindowsShort=") +
                   QuoteIfNeeded(shortName(ArchiveNameWindows));
    }
    if (UsePFiles && !ArchiveNamePFiles.isEmpty()) {
        out << QStringLiteral("ArchiveNamePFiles=") + QuoteIfNeeded(ArchiveNamePFiles);
        out << QStringLiteral("ArchiveNamePFilesShort=") +
                   QuoteIfNeeded(shortName(ArchiveNamePFiles));
    }
    out << QString();

    // Which copy the base is: a copy given the base's name later is then
    // never taken for the base. Readers that do not know the section skip it.
    if (!BaseIni.isEmpty() && !BaseDigest.isEmpty())
        out << QStringLiteral("[Identity]") << QStringLiteral("BaseDigest=") + BaseDigest
            << QString();

    if (Commentary && !Commentary->isEmpty()) {
        out << QStringLiteral("[Commentary]");
        for (const QString& line : *Commentary)
            out << CommentLineToFile(line);
        out << QString();
    }

    ListApplications(out);

    if (UseCab) {
        out << QStringLiteral("[SourceDisksNames]");
        for (int n = 1; n <= SourceNameCount && n <= kSourceNames; ++n)
            out << QuoteIfNeeded(SourceNames[n - 1]) + QLatin1Char('=') + hex(n);
        out << QString();
    }

    out << QStringLiteral("[WindowsFolder]");
    for (int i = 0; i < FolderCount(); ++i) {
        const TWindowsFolder& f = Folders[i];
        out << QuoteIfNeeded(f.Name) + QLatin1Char('=') + hex(i) + QLatin1Char(',') +
                   hex(static_cast<std::int32_t>(f.Included)) + QLatin1Char(',') + hex(f.Attr);
    }
    out << QString();

    if (UseCab) {
        out << QStringLiteral("[WindowsCabFiles]");
        for (const TWindowsFile& f : Files) {
            if (f.InCab)
                out << QuoteIfNeeded(f.Name) + QLatin1Char('=') + hex(f.Folder) + QLatin1Char(',') +
                           hex(f.Origin) + QLatin1Char(',') + SizeToHex(f.Size) + QLatin1Char(',') +
                           hex(f.Attr);
        }
        out << QString();
    }

    out << QStringLiteral("[WindowsArchiveFiles]");
    for (const TWindowsFile& f : Files) {
        if (f.Kind == TFileKind::Candidate && !f.InCab)
            out << QuoteIfNeeded(f.Name) + QLatin1Char('=') + hex(f.Folder) + QLatin1Char(',') +
                       hex(f.Origin) + QLatin1Char(',') + SizeToHex(f.Size) + QLatin1Char(',') +
                       hex(f.Time) + QLatin1Char(',') + hex(static_cast<std::int32_t>(f.CRC));
    }
    out << QString();

    out << QStringLiteral("[NoCopyFiles]");
    for (const TWindowsFile& f : Files) {
        if (f.Kind == TFileKind::NotCopied && !f.InCab)
            out << QuoteIfNeeded(f.Name) + QLatin1Char('=') + hex(f.Folder);
    }
    out << QString();

    // The attributes of archived files that a restored file would not have
    // anyway; readers that do not know the section skip it.
    QStringList attributes;
    for (const TWindowsFile& f : Files) {
        const std::int32_t attr = f.Attr & kRestoredAttributes;
        if (f.Kind == TFileKind::Candidate && !f.InCab && attr != host::faArchive)
            attributes << QuoteIfNeeded(f.Name) + QLatin1Char('=') + hex(f.Folder) +
                              QLatin1Char(',') + hex(attr);
    }
    if (!attributes.isEmpty())
        out << QStringLiteral("[Attributes]") << attributes << QString();

    // What the backup left out, so that clearing a restored tree keeps it;
    // readers that do not know the section skip it.
    if (!LeftOut.empty()) {
        out << QStringLiteral("[LeftOut]");
        for (const TLeftOutEntry& e : LeftOut)
            out << EncodeLeftOutPath(e.Relative) +
                       (e.Windows ? QStringLiteral("=0") : QStringLiteral("=1"));
        out << QString();
    }

    // Written whole to a temporary file that replaces the descriptor only
    // when complete: a failure never leaves a half descriptor behind.
    // The descriptor names every file of the copy: for its owner only, as
    // the archives are.
    if (!host::WriteTextFile(DescriptorFile, out, true)) {
        LogError(QStringLiteral("Error of writing the file ") + DescriptorFile);
        return false;
    }
    return true;
}

namespace {

// Characters of a left-out path written as they are; every other UTF-16
// unit is written "%XXXX", so that any name the host gave (a line break, an
// "=", a byte that is no text) fits one key.
bool plainInLeftOutPath(char16_t u) {
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
           u == u'.' || u == u'_' || u == u'-' || u == u'~' || u == u'\\' || u == u'(' ||
           u == u')' || u == u'!' || u == u'#' || u == u'$' || u == u'&' || u == u'+' ||
           u == u'@' || u == u'{' || u == u'}';
}

} // namespace

QString EncodeLeftOutPath(const QString& relative) {
    QString out;
    for (const QChar c : relative) {
        if (plainInLeftOutPath(c.unicode()))
            out += c;
        else
            out += QStringLiteral("%%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

std::optional<QString> DecodeLeftOutPath(const QString& key) {
    QString out;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t u = key.at(i).unicode();
        if (u == u'%') {
            char16_t code = 0;
            for (qsizetype k = i + 1; k <= i + 4; ++k) {
                const int digit = k < key.size() ? QChar(key.at(k)).digitValue() : -1;
                const char16_t c = k < key.size() ? key.at(k).unicode() : 0;
                const int value = digit >= 0 && c < 128    ? digit
                                  : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                           : -1;
                if (value < 0)
                    return std::nullopt;
                code = static_cast<char16_t>(code * 16 + value);
            }
            out += QChar(code);
            i += 4;
        } else if (plainInLeftOutPath(u)) {
            out += key.at(i);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

void TBackUp::ReadDescriptor(const QString& name) {
    Values.CopiesFolder = AddSlash(Values.CopiesFolder);
    if (!name.isEmpty())
        DescriptorFile = completeName(name, false);
    TakeCopy(DescriptorFile.isEmpty() ? TCopy() : ReadCopy(DescriptorFile));
}

void TBackUp::TakeCopy(const TCopy& copy) {
    Reset();
    Damage.clear();
    DescriptorFile = copy.File;
    if (Commentary)
        *Commentary = copy.Comment;
    if (Applications)
        *Applications = copy.Applications;
    WindowsSignature = copy.WindowsSignature;
    BaseIni = copy.BaseIni;
    BaseDigest = copy.BaseDigest;
    SetupDisk = copy.SetupDisk;
    CabFolder = copy.CabFolder;
    WindowsFolder = copy.WindowsFolder;
    PFilesFolder = copy.PFilesFolder;
    ArchiveType = copy.ArchiveType;
    ArchivePath = copy.ArchivePath;
    ArchivePack = copy.ArchivePack;
    ArchiveUnPack = copy.ArchiveUnPack;
    ArchiveSymbol = copy.ArchiveSymbol;
    UseWindows = UsePFiles = UseCab = false;
    StartProgramFilesFolder = -1;
    ArchiveNameWindows.clear();
    ArchiveNamePFiles.clear();
    // A refused descriptor leaves the tables empty: nothing of it is
    // restored, cleared or trusted.
    if (!copy.Damage.isEmpty()) {
        Damage = copy.Damage;
        return;
    }
    ArchiveNameWindows = copy.ArchiveNameWindows;
    ArchiveNamePFiles = copy.ArchiveNamePFiles;
    StartProgramFilesFolder = copy.StartProgramFilesFolder;
    SourceNames = copy.SourceNames;
    SourceNameCount = copy.SourceNameCount;
    Folders = copy.Folders;
    Files = copy.Files;
    LeftOut = copy.LeftOut;
    UseWindows = copy.HoldsWindows();
    UsePFiles = copy.HoldsPFiles();
    UseCab = copy.HoldsCab();
    for (const QString& r : copy.Refused)
        AddProblem(TProblemKind::RefusedName, QStringLiteral("Name refused in ") + DescriptorFile,
                   r);
}

void TBackUp::ReadBaseChain(const QString& name) {
    if (Stopped)
        return;
    Progress(TTask::ReadBaseCopy, 0);
    BaseIni = fileNamePart(name);
    BaseDigest.clear();
    if (BaseIni.isEmpty())
        return;
    if (BaseJob)
        BaseJob->Reset();
    else
        BaseJob = std::make_unique<TBackUp>();
    BaseJob->chainDepth_.clear();
    Values.CopiesFolder = AddSlash(Values.CopiesFolder);

    int depth = 0;
    ReadCopyChain(Values.CopiesFolder, CopyNameOfBase(name), TCopyReading::Full,
                  [&](const TCopy& copy) {
                      if (Stopped)
                          return false;
                      // A base copy read in part would pass its missing files
                      // for new ones and the rest for unchanged: the backup
                      // stops instead.
                      if (!copy.ReadFault.isEmpty()) {
                          LogError(copy.Damage);
                          return false;
                      }
                      // The new copy records which copy it is based on.
                      if (depth == 0)
                          BaseDigest = DescriptorDigest(copy.File);
                      takeBaseEntries(copy, depth++);
                      return !Stopped;
                  });
}

void TBackUp::takeBaseEntries(const TCopy& copy, int depth) {
    const bool archived = std::any_of(copy.Files.cbegin(), copy.Files.cend(),
                                      [](const auto& f) { return f.Kind == TFileKind::Archived; });
    if (!archived)
        return;
    BaseJob->StartProgramFilesFolder = copy.StartProgramFilesFolder;
    BaseJob->Folders = copy.Folders;
    MapFolders();
    if (Stopped)
        return;
    QHash<int, int> baseToJob; // folder in that copy -> first folder of the job
    for (int i = static_cast<int>(FolderMarks.size()) - 1; i >= 0; --i) {
        if (FolderMarks[i].BaseFolder >= 0)
            baseToJob.insert(FolderMarks[i].BaseFolder, i);
    }
    for (const TWindowsFile& f : copy.Files) {
        if (f.Kind != TFileKind::Archived)
            continue;
        const auto it = baseToJob.constFind(f.Folder);
        // Levels count from the base copy: an entry of a copy further back
        // lies as many more steps back. An entry whose level is no level is
        // of no use for the comparison.
        if (it == baseToJob.cend() || f.Origin > kMaxCopyLevel - depth)
            continue;
        TWindowsFile entry;
        entry.Name = f.Name;
        entry.Folder = it.value();
        entry.Origin = static_cast<std::int16_t>(f.Origin + depth);
        entry.Size = f.Size;
        entry.Time = f.Time;
        entry.CRC = f.CRC;
        BaseJob->Files.push_back(std::move(entry));
        BaseJob->chainDepth_.push_back(depth);
    }
}

TCopySummary ReadCopySummary(const QString& copiesFolder, const QString& copyName,
                             TCopyReading reading) {
    TCopySummary summary;
    const QString fileName = copyName + QStringLiteral(".bcu");
    if (!IsSafeFileName(fileName)) {
        summary.Refused << fileName;
        return summary;
    }
    TCopy copy = ReadCopy(AddSlash(copiesFolder) + fileName, reading);
    summary.BaseIni = copy.BaseIni;
    summary.ArchiveNameWindows = copy.ArchiveNameWindows;
    summary.ArchiveNamePFiles = copy.ArchiveNamePFiles;
    summary.Refused = std::move(copy.Refused);
    if (reading != TCopyReading::Full)
        return summary;
    summary.Comment = std::move(copy.Comment);
    summary.Applications = std::move(copy.Applications);
    // Present but not copied: not counted.
    for (const TWindowsFile& f : copy.Files) {
        if (f.Kind == TFileKind::NotCopied)
            continue;
        if (copy.IsWindowsFolder(f.Folder)) {
            ++summary.WindowsFiles;
            summary.WindowsSize += f.Size;
        } else {
            ++summary.PFilesFiles;
            summary.PFilesSize += f.Size;
        }
    }
    // Folder indexes run from 0 to the highest: the Windows tree holds those
    // below the first Program Files folder.
    const std::int64_t folderCount = static_cast<std::int64_t>(copy.Folders.size());
    if (copy.StartProgramFilesFolder == -1) {
        summary.WindowsFolders = folderCount;
    } else {
        summary.WindowsFolders =
            std::clamp<std::int64_t>(copy.StartProgramFilesFolder, 0, folderCount);
        summary.PFilesFolders = folderCount - summary.WindowsFolders;
    }
    return summary;
}

QString DescriptorDigest(const QString& descriptor) {
    const std::optional<QString> hostFile = host::HostPath(descriptor);
    QFile file(hostFile.value_or(QString()));
    if (!hostFile || !file.open(QIODevice::ReadOnly))
        return {};
    // A restore records where it found the distribution in [Base]: that line
    // is left out, so that the digest stays the copy's own.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    bool inBase = false;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            inBase = trimmed.toLower().startsWith("[base]");
        } else if (inBase) {
            const qsizetype eq = trimmed.indexOf('=');
            if (eq > 0 && trimmed.left(eq).trimmed().toLower() == "cabfolder")
                continue;
        }
        hash.addData(line);
        hash.addData(QByteArrayView("\n"));
    }
    if (file.error() != QFileDevice::NoError)
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

QString BaseIdentityFault(const QString& baseDescriptor, const QString& digest) {
    if (digest.isEmpty() || DescriptorDigest(baseDescriptor) == digest)
        return {};
    // Which copy stands there now: its descriptor's date.
    const std::optional<QString> hostFile = host::HostPath(baseDescriptor);
    const QDateTime written = hostFile ? QFileInfo(*hostFile).lastModified() : QDateTime();
    if (!written.isValid())
        return QStringLiteral("the descriptor of that name is not the base copy's");
    return QStringLiteral("the descriptor of that name, written %1, is not the base copy's")
        .arg(written.toString(Qt::ISODate));
}
