// The copy descriptor (.bcu): written at the end of a backup, read back into
// a job for a restore, and read along the chain of base copies.

#include "engine/CopySummary.h"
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

// Folder indexes beyond this are taken for damage, not for a tree.
constexpr std::int32_t kMaxFolderIndex = 1 << 20;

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

void TBackUp::WriteDescriptor(const QString& name) {
    if (Stopped)
        return;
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
    if (!host::WriteTextFile(DescriptorFile, out, true))
        LogError(QStringLiteral("Error of writing the file ") + DescriptorFile);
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

namespace {

enum class SectionKind {
    Skip,
    SourceDisksNames,
    WindowsFolder,
    CabFiles,
    ArchiveFiles,
    NoCopyFiles,
    Base,
    Commentary,
    Applications,
    Attributes,
    LeftOut,
    Identity
};

SectionKind kindOf(const QString& section, bool commentary, bool applications) {
    if (section == QLatin1String("SourceDisksNames"))
        return SectionKind::SourceDisksNames;
    if (section == QLatin1String("WindowsFolder"))
        return SectionKind::WindowsFolder;
    if (section == QLatin1String("WindowsCabFiles"))
        return SectionKind::CabFiles;
    if (section == QLatin1String("WindowsArchiveFiles"))
        return SectionKind::ArchiveFiles;
    if (section == QLatin1String("NoCopyFiles"))
        return SectionKind::NoCopyFiles;
    if (section == QLatin1String("Base"))
        return SectionKind::Base;
    if (section == QLatin1String("Commentary") && commentary)
        return SectionKind::Commentary;
    if (section == QLatin1String("Applications") && applications)
        return SectionKind::Applications;
    if (section == QLatin1String("Attributes"))
        return SectionKind::Attributes;
    if (section == QLatin1String("LeftOut"))
        return SectionKind::LeftOut;
    if (section == QLatin1String("Identity"))
        return SectionKind::Identity;
    return SectionKind::Skip;
}

// Stores a [WindowsFolder] line into a folder table; false for a line that
// cannot be a folder of a tree or whose state is no state.
bool storeFolder(std::vector<TWindowsFolder>& folders, const TIniBath& ini) {
    const std::int32_t i = StrToHex(ini.Values[1]);
    if (i < 0 || i >= kMaxFolderIndex)
        return false;
    const QString name = RemoveSlash(ini.Key);
    if (!IsSafeRelativeFolder(name))
        return false;
    const std::optional<TIncluded> included = IncludedFromNumber(StrToHex(ini.Values[2]));
    if (!included)
        return false;
    if (i >= static_cast<std::int32_t>(folders.size()))
        folders.resize(static_cast<std::size_t>(i) + 1);
    TWindowsFolder& folder = folders[static_cast<std::size_t>(i)];
    folder.Name = name;
    folder.Included = *included;
    folder.Attr = StrToHex(ini.Values[3]);
    return true;
}

// Archives lie in the folder of copies: a name with a path is no archive of
// the copy. A refused name is emptied and noted.
void checkArchiveName(QString& archive, QStringList& refused) {
    if (!archive.isEmpty() && !IsSafeFileName(archive)) {
        refused << archive;
        archive.clear();
    }
}

// A file entry whose folder is not a folder of the copy cannot be placed, nor
// one an archiver's list file could not name.
bool entryOutside(const std::vector<TWindowsFolder>& folders, const QSet<int>& storedFolders,
                  int folder, const QString& name) {
    return !storedFolders.contains(folder) ||
           EntryFault(folders[static_cast<std::size_t>(folder)].Name, name, false) !=
               TNameFault::None;
}

} // namespace

void TBackUp::ReadDescriptor(const QString& name) {
    Reset();
    Damage.clear();
    StartProgramFilesFolder = -1;
    SetupDisk.clear();
    CabFolder.clear();
    WindowsFolder.clear();
    PFilesFolder.clear();
    ArchiveType.clear();
    ArchivePath.clear();
    ArchivePack.clear();
    ArchiveUnPack.clear();
    ArchiveNameWindows.clear();
    ArchiveNamePFiles.clear();
    ArchiveSymbol = QStringLiteral(" ");
    BaseDigest.clear();
    if (Commentary)
        Commentary->clear();
    if (Applications)
        Applications->clear();
    Values.CopiesFolder = AddSlash(Values.CopiesFolder);
    if (!name.isEmpty())
        DescriptorFile = completeName(name, false);
    if (!host::FileExists(DescriptorFile))
        return;

    TIniBath ini(DescriptorFile);
    SectionKind kind = SectionKind::Skip;
    int lastCount = 0;
    bool pfilesMet = false;
    QStringList refused;
    QSet<int> storedFolders;                             // folder lines that were taken
    QHash<QPair<int, QString>, std::int32_t> attributes; // folder and name -> attributes
    QString badIndex; // the first index that points outside what it indexes
    while (ini.NextKeyLine()) {
        if (ini.SectionCount != lastCount) {
            lastCount = ini.SectionCount;
            kind = kindOf(ini.Section, Commentary != nullptr, Applications != nullptr);
        }
        switch (kind) {
        case SectionKind::Skip:
            break;
        case SectionKind::SourceDisksNames: {
            const std::int32_t n = StrToHex(ini.Values[1]);
            if (n >= 1 && n <= kSourceNames) {
                SourceNames[n - 1] = ini.Key;
                SourceNameCount = std::max(SourceNameCount, static_cast<int>(n));
            }
            break;
        }
        case SectionKind::WindowsFolder:
            if (storeFolder(Folders, ini))
                storedFolders.insert(StrToHex(ini.Values[1]));
            else
                refused << ini.Key;
            break;
        case SectionKind::CabFiles:
        case SectionKind::ArchiveFiles:
        case SectionKind::NoCopyFiles: {
            if (!IsSafeFileName(ini.Key)) {
                refused << ini.Key;
                break;
            }
            TWindowsFile file;
            file.Name = ini.Key;
            file.Folder = StrToHex(ini.Values[1]);
            // A distribution entry's source disk, an archived entry's level
            // in the chain of copies; an entry left uncopied has neither.
            const std::int32_t origin = StrToHex(ini.Values[2]);
            const std::int32_t lastOrigin = kind == SectionKind::CabFiles       ? kSourceNames
                                            : kind == SectionKind::ArchiveFiles ? kMaxCopyLevel
                                                                                : 0;
            if (kind != SectionKind::NoCopyFiles && (origin < 0 || origin > lastOrigin)) {
                if (badIndex.isEmpty())
                    badIndex = QStringLiteral("the entry %1 names %2 %3")
                                   .arg(ini.Key,
                                        kind == SectionKind::CabFiles
                                            ? QStringLiteral("the source disk")
                                            : QStringLiteral("the level of copies"),
                                        ini.Values[2]);
                break;
            }
            file.Origin = kind == SectionKind::NoCopyFiles ? 0 : static_cast<std::int16_t>(origin);
            file.Size = HexToSize(ini.Values[3]);
            if (kind == SectionKind::CabFiles) {
                file.Attr = StrToHex(ini.Values[4]);
                file.InCab = true;
                file.Kind = TFileKind::CabEntry;
            } else {
                file.Time = StrToHex(ini.Values[4]);
                file.CRC = static_cast<std::uint32_t>(StrToHex(ini.Values[5]));
                file.Kind =
                    kind == SectionKind::ArchiveFiles ? TFileKind::Archived : TFileKind::NotCopied;
            }
            Files.push_back(std::move(file));
            break;
        }
        case SectionKind::Base: {
            const QString& key = ini.Key;
            const QString& value = ini.Values[1];
            if (key == QLatin1String("WindowsSignature"))
                WindowsSignature = value;
            else if (key == QLatin1String("BaseIni"))
                BaseIni = value;
            else if (key == QLatin1String("SetupDisk"))
                SetupDisk = value;
            else if (key == QLatin1String("CabFolder"))
                CabFolder = value;
            else if (key == QLatin1String("WindowsFolder"))
                WindowsFolder = value;
            else if (key == QLatin1String("PFilesFolder")) {
                PFilesFolder = value;
                pfilesMet = true;
            } else if (key == QLatin1String("ArchiveType"))
                ArchiveType = value;
            else if (key == QLatin1String("ArchivePath"))
                ArchivePath = value;
            else if (key == QLatin1String("ArchivePack"))
                ArchivePack = value;
            else if (key == QLatin1String("ArchiveUnPack"))
                ArchiveUnPack = value;
            else if (key == QLatin1String("ArchiveSymbol"))
                ArchiveSymbol = value;
            else if (key == QLatin1String("ArchiveNameWindows"))
                ArchiveNameWindows = value;
            else if (key == QLatin1String("ArchiveNamePFiles"))
                ArchiveNamePFiles = value;
            else if (key == QLatin1String("StartProgramFilesFolder"))
                StartProgramFilesFolder = StrToHex(value);
            break;
        }
        case SectionKind::Commentary:
            Commentary->append(CommentLineFromFile(ini.Line));
            break;
        case SectionKind::Applications:
            Applications->append(ini.Key);
            break;
        case SectionKind::Identity:
            if (ini.Key == QLatin1String("BaseDigest"))
                BaseDigest = ini.Values[1];
            break;
        case SectionKind::Attributes: {
            // Only bits a restore gives back are taken; a line that names no
            // archived file of the copy is of no use and goes unnoticed.
            if (!IsSafeFileName(ini.Key)) {
                refused << ini.Key;
                break;
            }
            const std::int32_t attr = StrToHex(ini.Values[2]) & kRestoredAttributes;
            attributes.insert({StrToHex(ini.Values[1]), ini.Key},
                              attr != 0 ? attr : kNoAttributesMark);
            break;
        }
        case SectionKind::LeftOut: {
            // Only kept, never written to: a line that cannot be read is
            // of no use and goes unnoticed.
            const std::optional<QString> relative = DecodeLeftOutPath(ini.Key);
            const QString& tree = ini.Values[1];
            if (relative && (tree == QLatin1String("0") || tree == QLatin1String("1")))
                LeftOut.push_back({tree == QLatin1String("0"), *relative});
            break;
        }
        }
    }

    if (!pfilesMet)
        StartProgramFilesFolder = -1;
    // The first Program Files folder: -1 for none, up to the folder count
    // for a Program Files tree without folders.
    if (badIndex.isEmpty() &&
        (StartProgramFilesFolder < -1 || StartProgramFilesFolder > FolderCount()))
        badIndex = QStringLiteral("StartProgramFilesFolder %1 is no folder of its %2")
                       .arg(HexToStr(StartProgramFilesFolder))
                       .arg(FolderCount());
    // A descriptor read in part, or pointing outside itself, is not taken:
    // nothing of it is restored, cleared or trusted.
    QString fault = ini.ReadFault();
    if (fault.isEmpty() && !badIndex.isEmpty())
        fault = badIndex;
    if (!fault.isEmpty()) {
        Damage = QStringLiteral("The descriptor %1 is refused: %2").arg(DescriptorFile, fault);
        Files.clear();
        Folders.clear();
        for (QString& n : SourceNames)
            n.clear();
        SourceNameCount = 0;
        StartProgramFilesFolder = -1;
        ArchiveNameWindows.clear();
        ArchiveNamePFiles.clear();
        UseWindows = UsePFiles = UseCab = false;
        return;
    }
    if (!attributes.isEmpty()) {
        for (TWindowsFile& f : Files) {
            if (f.Kind == TFileKind::Archived)
                f.Attr = attributes.value({f.Folder, f.Name}, 0);
        }
    }
    checkArchiveName(ArchiveNameWindows, refused);
    checkArchiveName(ArchiveNamePFiles, refused);
    std::erase_if(Files, [&](const TWindowsFile& f) {
        const bool outside = entryOutside(Folders, storedFolders, f.Folder, f.Name);
        if (outside)
            refused << f.Name;
        return outside;
    });
    UseWindows = UsePFiles = UseCab = false;
    for (const TWindowsFile& f : Files) {
        (IsWindowsFolder(f.Folder) ? UseWindows : UsePFiles) = true;
        UseCab = UseCab || f.InCab;
    }
    for (const QString& r : std::as_const(refused))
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

    QSet<QString> visited; // a chain that leads back to a copy already read ends there
    QString current = name;
    for (int depth = 0; !current.isEmpty() && !Stopped; ++depth) {
        const QString file = completeName(current, true);
        const QString key = host::LowerCase(file);
        if (visited.contains(key) || !host::FileExists(file))
            break;
        visited.insert(key);
        // The new copy records which copy it is based on.
        if (depth == 0)
            BaseDigest = DescriptorDigest(file);

        BaseJob->StartProgramFilesFolder = -1;
        BaseJob->Folders.clear();
        bool pfilesMet = false;
        bool archiveMet = false;
        QString next;
        QHash<int, int> baseToJob; // folder in that copy -> first folder of the job
        TIniBath ini(file);
        while (!Stopped && ini.NextKeyLine()) {
            const QString& section = ini.Section;
            if (section == QLatin1String("Base")) {
                if (ini.Key == QLatin1String("BaseIni"))
                    next = ini.Values[1];
                else if (ini.Key == QLatin1String("StartProgramFilesFolder"))
                    BaseJob->StartProgramFilesFolder = StrToHex(ini.Values[1]);
                else if (ini.Key == QLatin1String("PFilesFolder"))
                    pfilesMet = true;
            } else if (section == QLatin1String("WindowsFolder")) {
                storeFolder(BaseJob->Folders, ini);
            } else if (section == QLatin1String("WindowsArchiveFiles")) {
                if (!archiveMet) {
                    archiveMet = true;
                    if (!pfilesMet)
                        BaseJob->StartProgramFilesFolder = -1;
                    MapFolders();
                    if (Stopped)
                        break;
                    for (int i = static_cast<int>(FolderMarks.size()) - 1; i >= 0; --i) {
                        if (FolderMarks[i].BaseFolder >= 0)
                            baseToJob.insert(FolderMarks[i].BaseFolder, i);
                    }
                }
                const auto it = baseToJob.constFind(StrToHex(ini.Values[1]));
                // Levels count from the base copy: an entry of a copy further
                // back lies as many more steps back. An entry whose level is
                // no level is of no use for the comparison.
                const std::int32_t level = StrToHex(ini.Values[2]);
                if (it == baseToJob.cend() || !IsSafeFileName(ini.Key) || level < 0 ||
                    level > kMaxCopyLevel - depth)
                    continue;
                TWindowsFile entry;
                entry.Name = ini.Key;
                entry.Folder = it.value();
                entry.Origin = static_cast<std::int16_t>(level + depth);
                entry.Size = HexToSize(ini.Values[3]);
                entry.Time = StrToHex(ini.Values[4]);
                entry.CRC = static_cast<std::uint32_t>(StrToHex(ini.Values[5]));
                BaseJob->Files.push_back(std::move(entry));
                BaseJob->chainDepth_.push_back(depth);
            }
        }
        // A base copy read in part would pass its missing files for new ones
        // and the rest for unchanged: the backup stops instead.
        if (const QString fault = ini.ReadFault(); !fault.isEmpty() && !Stopped) {
            LogError(QStringLiteral("The descriptor %1 is refused: %2").arg(file, fault));
            break;
        }
        current = next;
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
    TIniBath ini(AddSlash(copiesFolder) + fileName);
    const bool full = reading == TCopyReading::Full;

    // The entries counted, kept until the folders are known: a descriptor
    // may list its files before its folders.
    struct Entry {
        QString Name;
        int Folder = 0;
        std::int64_t Size = 0;
    };
    std::vector<Entry> entries;
    std::vector<TWindowsFolder> folders;
    QSet<int> storedFolders;
    std::int32_t startPFiles = -1;
    bool pfilesMet = false;
    SectionKind kind = SectionKind::Skip;
    int lastCount = 0;
    while (ini.NextKeyLine()) {
        if (ini.SectionCount != lastCount) {
            lastCount = ini.SectionCount;
            kind = kindOf(ini.Section, full, full);
        }
        if (!full && kind != SectionKind::Base)
            break;
        switch (kind) {
        case SectionKind::Skip:
        case SectionKind::SourceDisksNames:
        case SectionKind::Attributes:
        case SectionKind::LeftOut:
        case SectionKind::Identity:
        case SectionKind::NoCopyFiles: // present but not copied: not counted
            break;
        case SectionKind::WindowsFolder:
            if (storeFolder(folders, ini))
                storedFolders.insert(StrToHex(ini.Values[1]));
            else
                summary.Refused << ini.Key;
            break;
        case SectionKind::CabFiles:
        case SectionKind::ArchiveFiles:
            if (!IsSafeFileName(ini.Key)) {
                summary.Refused << ini.Key;
                break;
            }
            entries.push_back({ini.Key, StrToHex(ini.Values[1]), HexToSize(ini.Values[3])});
            break;
        case SectionKind::Base: {
            const QString& key = ini.Key;
            if (key == QLatin1String("BaseIni"))
                summary.BaseIni = ini.Values[1];
            else if (key == QLatin1String("ArchiveNameWindows"))
                summary.ArchiveNameWindows = ini.Values[1];
            else if (key == QLatin1String("ArchiveNamePFiles"))
                summary.ArchiveNamePFiles = ini.Values[1];
            else if (key == QLatin1String("StartProgramFilesFolder"))
                startPFiles = StrToHex(ini.Values[1]);
            else if (key == QLatin1String("PFilesFolder"))
                pfilesMet = true;
            break;
        }
        case SectionKind::Commentary:
            summary.Comment << CommentLineFromFile(ini.Line);
            break;
        case SectionKind::Applications:
            summary.Applications << ini.Key;
            break;
        }
    }

    checkArchiveName(summary.ArchiveNameWindows, summary.Refused);
    checkArchiveName(summary.ArchiveNamePFiles, summary.Refused);
    if (!full)
        return summary;
    if (!pfilesMet)
        startPFiles = -1;
    for (const Entry& e : entries) {
        if (entryOutside(folders, storedFolders, e.Folder, e.Name)) {
            summary.Refused << e.Name;
            continue;
        }
        if (startPFiles == -1 || e.Folder < startPFiles) {
            ++summary.WindowsFiles;
            summary.WindowsSize += e.Size;
        } else {
            ++summary.PFilesFiles;
            summary.PFilesSize += e.Size;
        }
    }
    // Folder indexes run from 0 to the highest: the Windows tree holds those
    // below the first Program Files folder.
    const std::int64_t folderCount = static_cast<std::int64_t>(folders.size());
    if (startPFiles == -1) {
        summary.WindowsFolders = folderCount;
    } else {
        summary.WindowsFolders = std::clamp<std::int64_t>(startPFiles, 0, folderCount);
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
