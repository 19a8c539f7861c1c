/*
 * Builds the default archiver entries by probing the registry, the disk and the program search,
 * and carries out the edits of the archiver table. DefaultArchivers gathers the probe results,
 * SetDefaultArchivers puts them into the table, and FirstRunArchiverName probes again to choose
 * one entry. An edit runs from an entry through TArchiverEditor::Of and CheckArchiver back into
 * the table through StoreArchiver, which does not repeat the checks. When an existing entry is
 * edited, CheckArchiver and StoreArchiver both take the table's current index as that entry, so
 * the caller must set it beforehand.
 */
#include "settings/Archivers.h"

#include "engine/ArchiveListing.h"
#include "engine/FileUtils.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Text.h"

#include <algorithm>

QString FindInstalledArchiverFolder(const QString& keyName) {
    const std::optional<QString> uninstall = host::RegReadString(
        host::RegRoot::LocalMachine,
        QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + keyName,
        QStringLiteral("UninstallString"));
    if (!uninstall)
        return {};
    const qsizetype cut = std::max(uninstall->lastIndexOf(u'\\'), uninstall->lastIndexOf(u':'));
    return cut < 0 ? QString() : uninstall->left(cut + 1);
}

QString LocateDefaultProgram(const QString& keyName, const QString& program,
                             const QString& pfilesSubPath, const QString& pfilesDir) {
    const QString folder = FindInstalledArchiverFolder(keyName);
    // An uninstall entry can outlive its program, so the file itself is tested before the path is
    // accepted. Without a folder the bare name is tested as it stands.
    const QString installed = folder.isEmpty() ? program : AddSlash(folder) + program;
    if (host::FileExists(installed))
        return installed;
    // An empty pfilesDir skips this step; otherwise the subpath would be tested without a folder
    // in front of it.
    if (!pfilesDir.isEmpty()) {
        const QString underPFiles = AddSlash(pfilesDir) + pfilesSubPath;
        if (host::FileExists(underPFiles))
            return underPFiles;
    }
    return program;
}

namespace {

// UPath is not set here and keeps its default; the other fields come straight from the arguments.
TArchiverParameter archiver(const QString& type, const QString& ext, const QString& path,
                            const QString& pack, const QString& unpack, const QString& symbol) {
    TArchiverParameter a;
    a.Type = type;
    a.Ext = ext;
    a.Path = path;
    a.Pack = pack;
    a.UnPack = unpack;
    a.Symbol = symbol;
    return a;
}

// 7-Zip of this computer: "7z" of p7zip, else the standalone "7zz"; "7z" for
// the program search when neither is installed.
QString sevenZipProgram() {
    if (!host::FindProgram(QStringLiteral("7z")).isEmpty())
        return QStringLiteral("7z");
    if (!host::FindProgram(QStringLiteral("7zz")).isEmpty())
        return QStringLiteral("7zz");
    return QStringLiteral("7z");
}

// Tells a program that LocateDefaultProgram found in a folder from its fallback, the bare name:
// "C:\WinAce\WinAce.exe" has a folder part, "WinAce.exe" has none.
bool hasFolderPart(const QString& path) {
    return path.contains(u'\\') || path.contains(u':') || path.contains(u'/');
}

// Both programs are required, since the "ZSTD" entry uses tar together with zstd. DefaultArchivers
// and FirstRunArchiverName share this test.
bool tarAndZstdInstalled() {
    return !host::FindProgram(QStringLiteral("tar")).isEmpty() &&
           !host::FindProgram(QStringLiteral("zstd")).isEmpty();
}

} // namespace

// 7-Zip packs at its fastest level (-mx1): on Wine's DLLs it takes about a
// fifth of the processor time of its normal level for archives about one and
// a half times the size, still smaller than a deduplicating backup tool's
// repository of the same files. A user who wants the smaller archives removes
// the switch in the archiver's entry; entries already stored keep theirs.
// "ZSTD" (tar with zstd) is in the table where both programs are installed.
std::vector<TArchiverParameter> DefaultArchivers(const QString& pfilesDir) {
    // The entries are written in name order because SetDefaultArchivers assigns them without
    // sorting; a new entry belongs at its alphabetical place. ARJ and ZIP get bare program names
    // with no lookup, so they are listed whether or not they are installed.
    std::vector<TArchiverParameter> table{
        archiver(QStringLiteral("7Z"), QStringLiteral("7z"), sevenZipProgram(),
                 QStringLiteral("a -r0 -mx1"), QStringLiteral("x -y -r0 -ssc-"),
                 QStringLiteral("@")),
        archiver(QStringLiteral("ACE"), QStringLiteral("ace"),
                 LocateDefaultProgram(QStringLiteral("WinAce Archiver"),
                                      QStringLiteral("WinAce.exe"),
                                      QStringLiteral("WinAce\\WinAce.exe"), pfilesDir),
                 QStringLiteral("a -r"), QStringLiteral("x -y"), QStringLiteral("@")),
        archiver(QStringLiteral("ARJ"), QStringLiteral("arj"), QStringLiteral("arj.exe"),
                 QStringLiteral("a -r"), QStringLiteral("x -p1 -u -y"), QStringLiteral("!")),
        archiver(QStringLiteral("RAR"), QStringLiteral("rar"),
                 LocateDefaultProgram(QStringLiteral("WinRAR archiver"),
                                      QStringLiteral("WinRAR.exe"),
                                      QStringLiteral("WinRAR\\WinRAR.exe"), pfilesDir),
                 QStringLiteral("a -r0"), QStringLiteral("x -y"), QStringLiteral("@")),
        archiver(QStringLiteral("ZIP"), QStringLiteral("zip"), QStringLiteral("pkzip25.exe"),
                 QStringLiteral("-add -directories -maximum"),
                 QStringLiteral("-extract -overwrite -directories"), QStringLiteral("@")),
    };
    // Appending at the end keeps the name order, as "ZSTD" sorts after "ZIP".
    if (tarAndZstdInstalled())
        table.push_back(TarZstdArchiver());
    return table;
}

void SetDefaultArchivers(TArchiverTable& table, const QString& pfilesDir) {
    table.Assign(DefaultArchivers(pfilesDir));
}

QString FirstRunArchiverName(const TArchiverTable& table) {
    // The pointer refers into the table itself and holds only as long as the table is not changed,
    // which the const reference ensures within this function.
    const auto entry = [&](const QString& type) -> const TArchiverParameter* {
        for (const TArchiverParameter& a : table) {
            if (host::SameText(a.Type, type))
                return &a;
        }
        return nullptr;
    };
    // tar with zstd packs several times faster than 7-Zip's fastest level
    // for archives about a sixth larger.
    const TArchiverParameter* zstd = entry(QStringLiteral("ZSTD"));
    // The entry alone is not enough: it may name a program other than tar, and the table may list
    // it on a computer where one of the two programs is absent.
    if (zstd && IsTarProgram(zstd->Path) && tarAndZstdInstalled())
        return zstd->Type;
    const TArchiverParameter* sevenZip = entry(QStringLiteral("7Z"));
    if (sevenZip && !host::FindProgram(sevenZip->Path).isEmpty())
        return sevenZip->Type;
    const TArchiverParameter* ace = entry(QStringLiteral("ACE"));
    // "RAR" is the last resort and is returned without looking for its program or its entry.
    return ace && hasFolderPart(ace->Path) ? QStringLiteral("ACE") : QStringLiteral("RAR");
}

void SortArchivers(TArchiverTable& table) {
    // Only the entries move, not the current index, so the index may point to a different entry
    // afterwards. StoreArchiver looks its entry up again for this reason.
    table.Sort([](const TArchiverParameter& a, const TArchiverParameter& b) {
        return host::CompareText(a.Type, b.Type) < 0;
    });
}

TArchiverEditor TArchiverEditor::Of(const TArchiverParameter& archiver) {
    TArchiverEditor editor;
    editor.EAType = archiver.Type;
    editor.EAPath = archiver.Path;
    // The check box has no field of its own in the entry: it is derived from UPath, and
    // StoreArchiver writes an empty UPath when it is off, so the state survives a round trip.
    editor.CBUnPack = !archiver.UPath.isEmpty();
    editor.EUAPath = archiver.UPath;
    editor.EAExt = archiver.Ext;
    editor.EAPack = archiver.Pack;
    editor.EAUnPack = archiver.UnPack;
    editor.EAFilelist = archiver.Symbol;
    return editor;
}

QString CheckArchiver(const TArchiverEditor& editor, const TArchiverTable& table, bool isNew) {
    if (editor.EAType.isEmpty())
        return QStringLiteral("The archiver name is not given.");
    if (editor.EAPath.isEmpty())
        return QStringLiteral("The archiver path is not given.");
    if (editor.CBUnPack && editor.EUAPath.isEmpty())
        return QStringLiteral("The archiver (for unpacking) path is not given.");
    if (editor.EAExt.isEmpty())
        return QStringLiteral("The extension created archive is not given.");
    if (editor.EAPack.isEmpty())
        return QStringLiteral("The switches for packing are not given.");
    if (editor.EAUnPack.isEmpty())
        return QStringLiteral("The switches for unpacking are not given.");
    if (editor.EAFilelist.isEmpty())
        return QStringLiteral("Filelist switch is not given.");
    for (int i = 0; i < table.Count(); ++i) {
        // The edited entry is left out, or saving it under its unchanged name would be refused as
        // a duplicate. A new archiver is not in the table yet, so it is compared with every entry.
        if ((isNew || i != table.Current()) && table.At(i).Type == editor.EAType)
            return QStringLiteral("The archiver with such name is already given.");
    }
    // Only adding needs a free place; editing an entry in a full table remains possible.
    if (isNew && !table.CanAdd())
        return QStringLiteral("No more than %1 archivers can be given.").arg(kMaxArchivers);
    return {};
}

bool StoreArchiver(TArchiverTable& table, const TArchiverEditor& editor, bool isNew) {
    if (isNew) {
        // A blank entry is added and made current first, so that new and edited archivers share
        // the assignments below.
        if (!table.Add(TArchiverParameter()))
            return false;
        table.SetCurrent(table.Count() - 1);
    }
    if (table.IsEmpty())
        return false;
    TArchiverParameter& entry = table.At(table.Current());
    entry.Type = editor.EAType;
    entry.Ext = editor.EAExt;
    entry.Path = editor.EAPath;
    entry.UPath = editor.CBUnPack ? editor.EUAPath : QString();
    entry.Pack = editor.EAPack;
    entry.UnPack = editor.EAUnPack;
    entry.Symbol = editor.EAFilelist;
    // The name is copied because the sort moves entries: afterwards the reference `entry` may
    // denote another archiver. Renaming "RAR" at index 3 of the five fixed defaults to "AAA" moves
    // it to index 1, where the loop finds it by this copy.
    const QString type = entry.Type;
    SortArchivers(table);
    table.SetCurrent(0);
    for (int i = 0; i < table.Count(); ++i) {
        if (host::SameText(table.At(i).Type, type)) {
            table.SetCurrent(i);
            break;
        }
    }
    return true;
}

bool DeleteArchiver(TArchiverTable& table, int i) {
    if (!table.Remove(i))
        return false;
    // The sort leaves the index alone, so the current entry ends up being the first by name. In a
    // table already in order the sort changes nothing.
    table.SetCurrent(0);
    SortArchivers(table);
    return true;
}

void ClearArchivers(TArchiverTable& table) {
    table.Clear();
}
