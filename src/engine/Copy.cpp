// The one reader of a copy's descriptor (.bcu), and the walk along a chain
// of copies.

#include "engine/Copy.h"

#include "engine/FileUtils.h"
#include "formats/IniBath.h"
#include "formats/IniText.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {

// Folder indexes beyond this are taken for damage, not for a tree.
constexpr std::int32_t kMaxFolderIndex = 1 << 20;

// The attributes a restore gives back to an archived file.
constexpr std::int32_t kRestoredAttributes =
    host::faReadOnly | host::faHidden | host::faSysFile | host::faArchive;

// The sections every descriptor has, the last one written last.
const char* const kDescriptorSections[] = {"Base", "WindowsFolder", "WindowsArchiveFiles",
                                           "NoCopyFiles"};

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

SectionKind kindOf(const QString& section) {
    static const QHash<QString, SectionKind> kinds = {
        {QStringLiteral("SourceDisksNames"), SectionKind::SourceDisksNames},
        {QStringLiteral("WindowsFolder"), SectionKind::WindowsFolder},
        {QStringLiteral("WindowsCabFiles"), SectionKind::CabFiles},
        {QStringLiteral("WindowsArchiveFiles"), SectionKind::ArchiveFiles},
        {QStringLiteral("NoCopyFiles"), SectionKind::NoCopyFiles},
        {QStringLiteral("Base"), SectionKind::Base},
        {QStringLiteral("Commentary"), SectionKind::Commentary},
        {QStringLiteral("Applications"), SectionKind::Applications},
        {QStringLiteral("Attributes"), SectionKind::Attributes},
        {QStringLiteral("LeftOut"), SectionKind::LeftOut},
        {QStringLiteral("Identity"), SectionKind::Identity},
    };
    return kinds.value(section, SectionKind::Skip);
}

// Stores a [WindowsFolder] line into the folder table; false for a line that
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

void readBase(TCopy& copy, const TIniBath& ini, bool& pfilesMet) {
    const QString& key = ini.Key;
    const QString& value = ini.Values[1];
    if (key == QLatin1String("WindowsSignature"))
        copy.WindowsSignature = value;
    else if (key == QLatin1String("BaseIni"))
        copy.BaseIni = value;
    else if (key == QLatin1String("SetupDisk"))
        copy.SetupDisk = value;
    else if (key == QLatin1String("CabFolder"))
        copy.CabFolder = value;
    else if (key == QLatin1String("WindowsFolder"))
        copy.WindowsFolder = value;
    else if (key == QLatin1String("PFilesFolder")) {
        copy.PFilesFolder = value;
        pfilesMet = true;
    } else if (key == QLatin1String("ArchiveType"))
        copy.ArchiveType = value;
    else if (key == QLatin1String("ArchivePath"))
        copy.ArchivePath = value;
    else if (key == QLatin1String("ArchivePack"))
        copy.ArchivePack = value;
    else if (key == QLatin1String("ArchiveUnPack"))
        copy.ArchiveUnPack = value;
    else if (key == QLatin1String("ArchiveSymbol"))
        copy.ArchiveSymbol = value;
    else if (key == QLatin1String("ArchiveNameWindows"))
        copy.ArchiveNameWindows = value;
    else if (key == QLatin1String("ArchiveNamePFiles"))
        copy.ArchiveNamePFiles = value;
    else if (key == QLatin1String("StartProgramFilesFolder"))
        copy.StartProgramFilesFolder = StrToHex(value);
}

// The parse of an open descriptor into `copy`: every check a descriptor
// gets is made here.
void parseCopy(TIniBath& ini, TCopy& copy, TCopyReading reading) {
    const bool full = reading == TCopyReading::Full;
    SectionKind kind = SectionKind::Skip;
    int lastCount = 0;
    bool pfilesMet = false;
    QSet<int> storedFolders;                             // folder lines that were taken
    QHash<QPair<int, QString>, std::int32_t> attributes; // folder and name -> attributes
    QString badIndex; // the first index that points outside what it indexes
    for (;;) {
        ini.Quoted = true;
        if (!ini.ReadLine())
            break;
        const bool keyLine = ini.ParseLine();
        // Every header is noted, those of empty sections too.
        if (ini.SectionCount != lastCount) {
            lastCount = ini.SectionCount;
            kind = kindOf(ini.Section);
            copy.Sections << ini.Section;
        }
        if (!keyLine)
            continue;
        // The header: what the copy is and which copy it is based on.
        if (!full && kind != SectionKind::Base && kind != SectionKind::Identity)
            break;
        switch (kind) {
        case SectionKind::Skip:
            break;
        case SectionKind::SourceDisksNames: {
            const std::int32_t n = StrToHex(ini.Values[1]);
            if (n >= 1 && n <= kSourceNames) {
                copy.SourceNames[static_cast<std::size_t>(n - 1)] = ini.Key;
                copy.SourceNameCount = std::max(copy.SourceNameCount, static_cast<int>(n));
            }
            break;
        }
        case SectionKind::WindowsFolder:
            if (storeFolder(copy.Folders, ini))
                storedFolders.insert(StrToHex(ini.Values[1]));
            else
                copy.Refused << ini.Key;
            break;
        case SectionKind::CabFiles:
        case SectionKind::ArchiveFiles:
        case SectionKind::NoCopyFiles: {
            if (!IsSafeFileName(ini.Key)) {
                copy.Refused << ini.Key;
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
            copy.Files.push_back(std::move(file));
            break;
        }
        case SectionKind::Base:
            readBase(copy, ini, pfilesMet);
            break;
        case SectionKind::Commentary:
            copy.Comment.append(CommentLineFromFile(ini.Line));
            break;
        case SectionKind::Applications:
            copy.Applications.append(ini.Key);
            break;
        case SectionKind::Identity:
            if (ini.Key == QLatin1String("BaseDigest"))
                copy.BaseDigest = ini.Values[1];
            break;
        case SectionKind::Attributes: {
            // Only bits a restore gives back are taken; a line that names no
            // archived file of the copy is of no use and goes unnoticed.
            if (!IsSafeFileName(ini.Key)) {
                copy.Refused << ini.Key;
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
                copy.LeftOut.push_back({tree == QLatin1String("0"), *relative});
            break;
        }
        }
    }

    copy.ReadFault = ini.ReadFault();
    copy.LineTooLong = ini.OpenStatus == TIniBath::osLineTooLong;
    checkArchiveName(copy.ArchiveNameWindows, copy.Refused);
    checkArchiveName(copy.ArchiveNamePFiles, copy.Refused);
    if (!full)
        return;

    if (!pfilesMet)
        copy.StartProgramFilesFolder = -1;
    const int folderCount = static_cast<int>(copy.Folders.size());
    // The first Program Files folder: -1 for none, up to the folder count
    // for a Program Files tree without folders.
    if (badIndex.isEmpty() &&
        (copy.StartProgramFilesFolder < -1 || copy.StartProgramFilesFolder > folderCount))
        badIndex = QStringLiteral("StartProgramFilesFolder %1 is no folder of its %2")
                       .arg(HexToStr(copy.StartProgramFilesFolder))
                       .arg(folderCount);
    // A descriptor read in part, or pointing outside itself, is not taken.
    QString fault = copy.ReadFault;
    if (fault.isEmpty() && !badIndex.isEmpty())
        fault = badIndex;
    if (!fault.isEmpty())
        copy.Damage = QStringLiteral("The descriptor %1 is refused: %2").arg(copy.File, fault);

    if (!attributes.isEmpty()) {
        for (TWindowsFile& f : copy.Files) {
            if (f.Kind == TFileKind::Archived)
                f.Attr = attributes.value({f.Folder, f.Name}, 0);
        }
    }
    std::erase_if(copy.Files, [&](const TWindowsFile& f) {
        const bool outside = entryOutside(copy.Folders, storedFolders, f.Folder, f.Name);
        if (outside)
            copy.Refused << f.Name;
        return outside;
    });
}

} // namespace

bool TCopy::IsWindowsFolder(int folder) const {
    return StartProgramFilesFolder == -1 || folder < StartProgramFilesFolder;
}

bool TCopy::HoldsWindows() const {
    return std::any_of(Files.cbegin(), Files.cend(),
                       [&](const TWindowsFile& f) { return IsWindowsFolder(f.Folder); });
}

bool TCopy::HoldsPFiles() const {
    return std::any_of(Files.cbegin(), Files.cend(),
                       [&](const TWindowsFile& f) { return !IsWindowsFolder(f.Folder); });
}

bool TCopy::HoldsCab() const {
    return std::any_of(Files.cbegin(), Files.cend(), [](const TWindowsFile& f) { return f.InCab; });
}

QString TCopy::IncompleteFault() const {
    if (!Found || (!ReadFault.isEmpty() && !LineTooLong))
        return QStringLiteral("the descriptor cannot be read");
    if (LineTooLong)
        return QStringLiteral("the descriptor is damaged: ") + ReadFault;
    for (const char* section : kDescriptorSections) {
        if (!Sections.contains(QLatin1String(section)))
            return QStringLiteral("the descriptor is damaged: it has no section [%1]")
                .arg(QLatin1String(section));
    }
    return {};
}

QString TCopy::ChangedFault() const {
    const std::optional<QString> hostFile = host::HostPath(File);
    const QFileInfo info(hostFile.value_or(QString()));
    if (!hostFile || !info.isFile())
        return QStringLiteral("The descriptor %1 no longer exists").arg(File);
    if (info.size() != FileSize || info.lastModified() != FileTime)
        return QStringLiteral("The descriptor %1 was changed after the restore was prepared; "
                              "nothing was restored")
            .arg(File);
    return {};
}

TCopy ReadCopy(const QString& descriptorFile, TCopyReading reading) {
    TCopy copy;
    copy.File = descriptorFile;
    // Size and time first: a change while it is read shows later.
    if (const std::optional<QString> hostFile = host::HostPath(descriptorFile)) {
        const QFileInfo info(*hostFile);
        if (info.isFile()) {
            copy.FileSize = info.size();
            copy.FileTime = info.lastModified();
        }
    }
    TIniBath ini(descriptorFile);
    copy.Found = ini.OpenStatus != TIniBath::osNoName && ini.OpenStatus != TIniBath::osNotFound;
    if (copy.Found)
        parseCopy(ini, copy, reading);
    return copy;
}

TCopy ParseCopy(const QByteArray& content, TCopyReading reading, const QString& name) {
    TCopy copy;
    copy.File = name;
    copy.Found = true;
    copy.FileSize = content.size();
    TIniBath ini;
    ini.OpenBytes(content);
    parseCopy(ini, copy, reading);
    return copy;
}

QString CopyNameOfBase(const QString& baseIni) {
    const qsizetype cut =
        std::max(baseIni.lastIndexOf(QLatin1Char('\\')), baseIni.lastIndexOf(QLatin1Char(':')));
    QString base = baseIni.mid(cut + 1);
    if (base.endsWith(QLatin1String(".bcu"), Qt::CaseInsensitive))
        base.chop(4);
    return base;
}

QString CopyDescriptorFile(const QString& copiesFolder, const QString& copyName) {
    return AddSlash(copiesFolder) + copyName + QStringLiteral(".bcu");
}

TCopyChain ReadCopyChain(const QString& copiesFolder, const QString& copyName, TCopyReading reading,
                         const std::function<bool(const TCopy&)>& goOn) {
    TCopyChain chain;
    QSet<QString> seen; // a chain that leads back to a copy already read ends there
    QString name = copyName;
    while (!name.isEmpty()) {
        const QString file = CopyDescriptorFile(copiesFolder, name);
        const auto end = [&](TChainEnd how) {
            chain.End = how;
            chain.EndName = name;
            chain.EndFile = file;
        };
        if (seen.contains(host::LowerCase(name))) {
            end(TChainEnd::Loop);
            break;
        }
        seen.insert(host::LowerCase(name));
        if (!IsSafeFileName(name + QStringLiteral(".bcu"))) {
            end(TChainEnd::RefusedName);
            break;
        }
        // Level numbers of entries end at kMaxCopyLevel.
        if (chain.Copies.size() > static_cast<std::size_t>(kMaxCopyLevel)) {
            end(TChainEnd::TooDeep);
            break;
        }
        if (!host::FileExists(file)) {
            end(TChainEnd::Missing);
            break;
        }
        chain.Copies.push_back(ReadCopy(file, reading));
        if (goOn && !goOn(chain.Copies.back())) {
            end(TChainEnd::Halted);
            break;
        }
        name = CopyNameOfBase(chain.Copies.back().BaseIni);
    }
    return chain;
}
