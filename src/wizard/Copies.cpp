/*
 * Lists the descriptors of one folder, reads them and links each copy to its base by position in
 * `Copies`. BuildCopyTable fills the table with short reads; a later full read of an entry adds
 * its counts, applications and comment. The links are indexes, so code that sorts or erases
 * entries must renew them, as BuildCopyTable and DeleteCopy do. Roots and Children turn the links
 * into a tree, and inLoop keeps copies that name each other as base from making that walk endless.
 */
#include "wizard/Copies.h"

#include "engine/FileUtils.h"
#include "formats/IniBath.h"
#include "formats/IniText.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <algorithm>

void TCopyTable::BuildCopyTable(const QString& copiesFolder) {
    Copies.clear();
    CopiesFolder = AddSlash(copiesFolder);
    if (copiesFolder.isEmpty())
        return;
    std::vector<host::FindEntry> entries;
    host::ListFolder(CopiesFolder + QStringLiteral("*.bcu"), entries);
    for (const host::FindEntry& e : entries) {
        // The extension is tested again after the wildcard, because the name is cut by exactly 4
        // characters below.
        if (e.isFolder() || !e.Name.endsWith(QLatin1String(".bcu"), Qt::CaseInsensitive))
            continue;
        TCopyInfo info;
        info.Name = e.Name.left(e.Name.size() - 4);
        info.FileDate = e.Time;
        Copies.push_back(std::move(info));
        // The entry is pushed before it is read, since ReadCopyInfo finds the name in `Copies` by
        // index. The short read is enough here: it yields the base name and the two archive names.
        ReadCopyInfo(static_cast<int>(Copies.size()) - 1, false);
        TCopyInfo& added = Copies.back();
        // A negative result of GetFileSize counts as 0, so that it cannot lower a sum of sizes.
        if (!added.ArchiveNameWindows.isEmpty())
            added.WindowsArchiveSize = std::max<std::int64_t>(
                0, host::GetFileSize(CopiesFolder + added.ArchiveNameWindows));
        if (!added.ArchiveNamePFiles.isEmpty())
            added.PFilesArchiveSize = std::max<std::int64_t>(
                0, host::GetFileSize(CopiesFolder + added.ArchiveNamePFiles));
    }
    std::stable_sort(Copies.begin(), Copies.end(), [](const TCopyInfo& a, const TCopyInfo& b) {
        return host::LowerCase(a.Name) < host::LowerCase(b.Name);
    });
    // Linking has to wait for the sort, which moves the entries. The base may be written with or
    // without the extension: "Full.BCU" and "Full" find the same copy. A base that is not in the
    // table gives -1, and the copy stands at the top.
    for (TCopyInfo& info : Copies) {
        QString base = info.BaseCopyName;
        if (base.endsWith(QLatin1String(".bcu"), Qt::CaseInsensitive))
            base.chop(4);
        info.BaseCopyIndex = FindCopyInfo(base);
    }
}

void TCopyTable::ReadCopyInfo(int index, bool full) {
    if (index < 0 || index >= static_cast<int>(Copies.size()))
        return;
    TCopyInfo& info = Copies[static_cast<std::size_t>(index)];
    // The counts are taken once, on the first full read, but Comment and Applications are emptied
    // on each call. A short read after a full one therefore leaves both lists empty until the next
    // full read.
    const bool counted = info.DetailsLoaded;
    info.Comment.clear();
    info.Applications.clear();
    enum class Kind { Skip, Base, Commentary, Files, Folders, Applications } kind = Kind::Skip;
    // The first folder index of the Program Files tree, -1 while none is read. Files are sorted by
    // the value known so far, so [Base] has to come before the file sections.
    std::int32_t s = -1;
    std::int32_t highest = 0;
    bool foldersSeen = false;
    bool pfiles = false;
    std::int64_t wFiles = 0, pFiles = 0, wSize = 0, pSize = 0;
    TIniBath ini(CopiesFolder + info.Name + QStringLiteral(".bcu"));
    int lastCount = 0;
    while (ini.NextKeyLine()) {
        // The section is compared by its number, so the names are looked up only when a new
        // section begins.
        if (ini.SectionCount != lastCount) {
            lastCount = ini.SectionCount;
            const QString& section = ini.Section;
            if (section == QLatin1String("Base"))
                kind = Kind::Base;
            else if (section == QLatin1String("Commentary"))
                kind = Kind::Commentary;
            else if (section == QLatin1String("WindowsCabFiles") ||
                     section == QLatin1String("WindowsArchiveFiles"))
                kind = Kind::Files;
            else if (section == QLatin1String("WindowsFolder"))
                kind = Kind::Folders;
            else if (section == QLatin1String("Applications"))
                kind = Kind::Applications;
            else
                kind = Kind::Skip;
        }
        // A short read ends at the first key outside [Base]; keys of a [Base] section that came
        // later would not be seen.
        if (!full && kind != Kind::Base)
            break;
        if (counted && (kind == Kind::Files || kind == Kind::Folders))
            continue;
        switch (kind) {
        case Kind::Base:
            if (ini.Key == QLatin1String("BaseIni"))
                info.BaseCopyName = ini.Values[1];
            else if (ini.Key == QLatin1String("StartProgramFilesFolder"))
                s = StrToHex(ini.Values[1]);
            else if (ini.Key == QLatin1String("ArchiveNameWindows"))
                info.ArchiveNameWindows = ini.Values[1];
            else if (ini.Key == QLatin1String("ArchiveNamePFiles"))
                info.ArchiveNamePFiles = ini.Values[1];
            else if (ini.Key == QLatin1String("PFilesFolder"))
                pfiles = true;
            break;
        case Kind::Commentary:
            info.Comment << CommentLineFromFile(ini.Line);
            break;
        case Kind::Files: {
            const std::int32_t f = StrToHex(ini.Values[1]);
            // StrToHex answers a signed 32-bit number. Going through the unsigned type keeps sizes
            // from 2 to 4 GB positive: 80000000 counts as 2147483648 bytes.
            const std::int64_t size = static_cast<std::uint32_t>(StrToHex(ini.Values[3]));
            // With s = 120, a file in folder 119 belongs to Windows and one in folder 120 to
            // Program Files. Without a start index or a PFilesFolder key, all files count as
            // Windows.
            if (f < s || s == -1 || !pfiles) {
                ++wFiles;
                wSize += size;
            } else {
                ++pFiles;
                pSize += size;
            }
            break;
        }
        case Kind::Folders:
            highest = std::max(highest, StrToHex(ini.Values[1]));
            foldersSeen = true;
            break;
        case Kind::Applications:
            info.Applications << ini.Key;
            break;
        case Kind::Skip:
            break;
        }
    }
    if (full && !counted) {
        if (!pfiles)
            s = -1;
        info.WindowsFiles = wFiles;
        info.PFilesFiles = pFiles;
        info.WindowsSize = wSize;
        info.PFilesSize = pSize;
        // Folder indexes run from 0 to the highest: the Windows tree holds
        // those below the first Program Files folder.
        const std::int64_t folders = foldersSeen ? highest + 1 : 0;
        // With a highest index of 149 and s = 120 there are 150 folders: 120 for Windows and 30
        // for Program Files. The limits keep both counts from going wrong when s lies beyond the
        // last folder: Windows then gets all of them and Program Files 0.
        if (s == -1) {
            info.WindowsFolders = folders;
            info.PFilesFolders = 0;
        } else {
            info.WindowsFolders = std::min<std::int64_t>(s, folders);
            info.PFilesFolders = std::max<std::int64_t>(0, folders - s);
        }
        info.DetailsLoaded = true;
    }
}

int TCopyTable::FindCopyInfo(const QString& name) const {
    if (name.isEmpty())
        return -1;
    for (std::size_t i = 0; i < Copies.size(); ++i) {
        if (host::SameText(Copies[i].Name, name))
            return static_cast<int>(i);
    }
    return -1;
}

// Uses the same loop test as Roots, so a copy is either a root or the child of exactly one entry
// and is shown once.
std::vector<int> TCopyTable::Children(int index) const {
    std::vector<int> out;
    for (std::size_t i = 0; i < Copies.size(); ++i) {
        if (Copies[i].BaseCopyIndex == index && static_cast<int>(i) != index &&
            !inLoop(static_cast<int>(i)))
            out.push_back(static_cast<int>(i));
    }
    return out;
}

bool TCopyTable::inLoop(int index) const {
    // Follows the base copies; a name met twice closes a loop.
    std::vector<bool> seen(Copies.size(), false);
    // A copy that merely leads into a loop counts too: when A and B are based on each other and C
    // on A, the walk from C meets A twice.
    for (int i = index; i >= 0; i = Copies[static_cast<std::size_t>(i)].BaseCopyIndex) {
        if (seen[static_cast<std::size_t>(i)])
            return true;
        seen[static_cast<std::size_t>(i)] = true;
    }
    return false;
}

std::vector<int> TCopyTable::Roots() const {
    std::vector<int> out;
    for (std::size_t i = 0; i < Copies.size(); ++i) {
        if (Copies[i].BaseCopyIndex < 0 || inLoop(static_cast<int>(i)))
            out.push_back(static_cast<int>(i));
    }
    return out;
}

TCopyTable::TDeleteResult TCopyTable::DeleteCopy(const QString& name) {
    const int index = FindCopyInfo(name);
    if (index < 0)
        return TDeleteResult::NotFound;
    // The copies along this one's own chain of bases: a copy based on it that
    // is among them only closes a loop, which deleting this copy breaks.
    std::vector<bool> ownChain(Copies.size(), false);
    for (int i = Copies[static_cast<std::size_t>(index)].BaseCopyIndex;
         i >= 0 && i != index && !ownChain[static_cast<std::size_t>(i)];
         i = Copies[static_cast<std::size_t>(i)].BaseCopyIndex)
        ownChain[static_cast<std::size_t>(i)] = true;
    // When A and B are based on each other, B is on A's own chain and does not hold A back. A
    // third copy C based on A is off that chain, so A stays.
    for (std::size_t i = 0; i < Copies.size(); ++i) {
        if (static_cast<int>(i) != index && Copies[i].BaseCopyIndex == index && !ownChain[i])
            return TDeleteResult::BaseForOthers;
    }
    const TCopyInfo info = Copies[static_cast<std::size_t>(index)];
    if (!info.Name.isEmpty())
        host::DeleteFile(CopiesFolder + info.Name + QStringLiteral(".bcu"));
    if (!info.ArchiveNameWindows.isEmpty())
        host::DeleteFile(CopiesFolder + info.ArchiveNameWindows);
    if (!info.ArchiveNamePFiles.isEmpty())
        host::DeleteFile(CopiesFolder + info.ArchiveNamePFiles);
    Copies.erase(Copies.begin() + index);
    // The entries behind the erased one move up by one. After entry 2 is erased, a base index of 5
    // becomes 4, and a base index of 2 becomes -1, which makes that copy a root.
    for (TCopyInfo& c : Copies) {
        if (c.BaseCopyIndex == index)
            c.BaseCopyIndex = -1;
        else if (c.BaseCopyIndex > index)
            --c.BaseCopyIndex;
    }
    return TDeleteResult::Deleted;
}
