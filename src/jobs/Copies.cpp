/*
 * Builds a table of backup copies from the descriptors of one folder, links them to their bases,
 * and deletes copies singly or by a plan. BuildCopyTable comes first: it fills Copies and turns
 * base names into indices into that vector, which Children, Roots and inLoop follow. PlanForget
 * only reads the table, groups the copies into chains and marks those to keep; ForgetCopies
 * carries the plan out through DeleteCopyAt. Deleting erases an entry and shifts the later ones,
 * so the plan holds names, and an index kept across a deletion may point to another copy.
 */
#include "jobs/Copies.h"

#include "engine/Copy.h"
#include "engine/FileUtils.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

void TCopyTable::BuildCopyTable(const QString& copiesFolder) {
    Copies.clear();
    CopiesFolder = AddSlash(copiesFolder);
    if (copiesFolder.isEmpty())
        return;
    std::vector<host::FindEntry> entries;
    host::ListFolder(CopiesFolder + QStringLiteral("*.bcu"), entries);
    for (const host::FindEntry& e : entries) {
        // The suffix test also guarantees the four characters that are cut off the name below.
        if (e.isFolder() || !e.Name.endsWith(QLatin1String(".bcu"), Qt::CaseInsensitive))
            continue;
        // A host name that no DOS path can address without leaving the
        // folder (one holding a backslash) is no copy of this folder.
        if (e.Name.contains(QLatin1Char('\\')))
            continue;
        TCopyInfo info;
        info.Name = e.Name.left(e.Name.size() - 4);
        info.FileDate = e.Time;
        Copies.push_back(std::move(info));
        // ReadCopyInfo takes the name from the table entry, so the entry must be in Copies before
        // the call. Only the base reading is done here; the counts stay 0 until a full one.
        ReadCopyInfo(static_cast<int>(Copies.size()) - 1, false);
        TCopyInfo& added = Copies.back();
        // A negative result of GetFileSize is stored as size 0.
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
    // Linking has to wait for the sort, since an index taken earlier could point to a different
    // entry afterwards. A base that is not in the table gives -1.
    for (TCopyInfo& info : Copies)
        info.BaseCopyIndex = FindCopyInfo(CopyNameOfBase(info.BaseCopyName));
}

void TCopyTable::ReadCopyInfo(int index, bool full) {
    if (index < 0 || index >= static_cast<int>(Copies.size()))
        return;
    TCopyInfo& info = Copies[static_cast<std::size_t>(index)];
    TCopySummary summary =
        ReadCopySummary(CopiesFolder, info.Name, full ? TCopyReading::Full : TCopyReading::Base);
    info.BaseCopyName = summary.BaseIni;
    info.ArchiveNameWindows = summary.ArchiveNameWindows;
    info.ArchiveNamePFiles = summary.ArchiveNamePFiles;
    info.Refused = std::move(summary.Refused);
    info.Applications = std::move(summary.Applications);
    info.Comment = std::move(summary.Comment);
    // The counts are taken once, while the fields above are replaced on every call. BaseCopyIndex
    // is not touched here: the links stay as BuildCopyTable or a deletion left them.
    if (full && !info.DetailsLoaded) {
        info.WindowsFiles = summary.WindowsFiles;
        info.PFilesFiles = summary.PFilesFiles;
        info.WindowsSize = summary.WindowsSize;
        info.PFilesSize = summary.PFilesSize;
        info.WindowsFolders = summary.WindowsFolders;
        info.PFilesFolders = summary.PFilesFolders;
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

// Together with Roots this places each copy once: a copy in a loop is a root and never a child, so
// walking down from a root always ends.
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
    // Follows the base copies: the copy is in a loop when they lead back to
    // it. A copy whose bases run into a loop of others is not: it hangs under
    // its base like any other.
    std::vector<bool> seen(Copies.size(), false);
    // `seen` ends the walk when the bases run into a loop that does not contain `index`. With A
    // based on B, B on A and C on A, the result is true for A and B and false for C. A copy that
    // names itself is in a loop as well.
    for (int i = Copies[static_cast<std::size_t>(index)].BaseCopyIndex;
         i >= 0 && !seen[static_cast<std::size_t>(i)];
         i = Copies[static_cast<std::size_t>(i)].BaseCopyIndex) {
        if (i == index)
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

TCopyTable::TDeleteResult TCopyTable::DeleteCopy(const QString& name, QStringList* leftAlone) {
    return DeleteCopyAt(FindCopyInfo(name), leftAlone);
}

TCopyTable::TDeleteResult TCopyTable::DeleteCopyAt(int index, QStringList* leftAlone) {
    if (index < 0 || index >= static_cast<int>(Copies.size()))
        return TDeleteResult::NotFound;
    // The copies along this one's own chain of bases: a copy based on it that
    // is among them only closes a loop, which deleting this copy breaks.
    std::vector<bool> ownChain(Copies.size(), false);
    // With A and B based on each other, deleting A puts B into ownChain, so B does not block it. A
    // copy C based on A is not in that chain and does. Stopping at `index` or at a copy already
    // marked keeps the walk finite.
    for (int i = Copies[static_cast<std::size_t>(index)].BaseCopyIndex;
         i >= 0 && i != index && !ownChain[static_cast<std::size_t>(i)];
         i = Copies[static_cast<std::size_t>(i)].BaseCopyIndex)
        ownChain[static_cast<std::size_t>(i)] = true;
    for (std::size_t i = 0; i < Copies.size(); ++i) {
        // This check comes before any file is touched, so a refused deletion leaves both disk and
        // table unchanged.
        if (static_cast<int>(i) != index && Copies[i].BaseCopyIndex == index && !ownChain[i])
            return TDeleteResult::BaseForOthers;
    }
    const TCopyInfo info = Copies[static_cast<std::size_t>(index)];
    const QString descriptor = CopiesFolder + info.Name + QStringLiteral(".bcu");
    if (leftAlone) {
        for (const QString& name : info.Refused)
            *leftAlone << QStringLiteral("Name refused in %1: %2").arg(descriptor, name);
    }
    bool allDeleted = true;
    auto deleteFile = [&](const QString& file) {
        if (host::DeleteFile(file))
            return true;
        // The error is read right after the failed call, before another call can replace it. A
        // file that is already missing counts as deleted, so a deletion that got only halfway can
        // be repeated.
        const int error = host::LastError();
        if (error == ENOENT) // already gone
            return true;
        allDeleted = false;
        if (leftAlone)
            *leftAlone << QStringLiteral("Not deleted %1: %2")
                              .arg(file, QString::fromLocal8Bit(std::strerror(error)));
        return false;
    };
    // The descriptor goes first: while it stays, the copy keeps its archives.
    if (info.Name.isEmpty() || deleteFile(descriptor)) {
        for (const QString& archive : {info.ArchiveNameWindows, info.ArchiveNamePFiles}) {
            if (archive.isEmpty())
                continue;
            // An archive goes only when no other entry names it. A kept archive adds a line to
            // `leftAlone` but does not turn the result into NotAllDeleted.
            const QString other = namedByOtherCopy(index, archive);
            if (other.isEmpty())
                deleteFile(CopiesFolder + archive);
            else if (leftAlone)
                *leftAlone << QStringLiteral("Kept %1, a file of the copy %2").arg(archive, other);
        }
    }
    // The entry leaves the table even when a file could not be deleted, so the table may then list
    // less than the folder holds.
    Copies.erase(Copies.begin() + index);
    for (TCopyInfo& c : Copies) {
        // Indices behind the erased entry move down by one: after entry 2 is erased, a link to 5
        // becomes 4. A link to the erased entry itself becomes -1, while BaseCopyName keeps the
        // old name.
        if (c.BaseCopyIndex == index)
            c.BaseCopyIndex = -1;
        else if (c.BaseCopyIndex > index)
            --c.BaseCopyIndex;
    }
    return allDeleted ? TDeleteResult::Deleted : TDeleteResult::NotAllDeleted;
}

// An empty `file` would match any other copy that lacks an archive name, so the caller skips empty
// names first.
QString TCopyTable::namedByOtherCopy(int index, const QString& file) const {
    for (std::size_t i = 0; i < Copies.size(); ++i) {
        const TCopyInfo& c = Copies[i];
        if (static_cast<int>(i) != index && (host::SameText(c.ArchiveNameWindows, file) ||
                                             host::SameText(c.ArchiveNamePFiles, file) ||
                                             host::SameText(c.Name + QStringLiteral(".bcu"), file)))
            return c.Name;
    }
    return QString();
}

namespace {

// The entry of a copy name: the same spelling first (on this host two
// descriptors may differ in case only), then without regard to case.
int findCopy(const TCopyTable& table, const QString& name) {
    // The exact pass matters when "Full" and "full" both exist: FindCopyInfo alone would return
    // whichever comes first in the table.
    for (std::size_t i = 0; i < table.Copies.size(); ++i) {
        if (table.Copies[i].Name == name)
            return static_cast<int>(i);
    }
    return table.FindCopyInfo(name);
}

} // namespace

QStringList TForgetPlan::Deleted() const {
    QStringList names;
    for (const TChain& chain : Chains) {
        if (chain.Kept)
            continue;
        // Every copy stands after its base: backwards, a copy goes before
        // the copy it is based on.
        for (qsizetype i = chain.Copies.size() - 1; i >= 0; --i)
            names << chain.Copies[i];
    }
    return names;
}

QStringList TForgetPlan::Kept() const {
    QStringList names;
    for (const TChain& chain : Chains) {
        if (chain.Kept)
            names << chain.Copies;
    }
    return names;
}

QString TForgetPlan::KeptReason(const TChain& chain) {
    switch (chain.Kind) {
    case TChainKind::Full:
        // A full copy's chain needs no reason and gets an empty string.
        break;
    case TChainKind::BaseMissing:
        return QStringLiteral("its base copy %1 is not in the folder of copies")
            .arg(chain.MissingBase);
    case TChainKind::Loop:
        return QStringLiteral("its base copies lead back to it");
    case TChainKind::NoArchive:
        return QStringLiteral("its descriptor names no archive");
    }
    return {};
}

// Works on the table as it stands and deletes nothing. With `keep` at 0 or below, every full
// copy's chain is marked for deletion.
TForgetPlan PlanForget(const TCopyTable& table, int keep) {
    TForgetPlan plan;
    std::vector<int> roots = table.Roots();
    auto dated = [&table](int a, int b) {
        const TCopyInfo& x = table.Copies[static_cast<std::size_t>(a)];
        const TCopyInfo& y = table.Copies[static_cast<std::size_t>(b)];
        if (x.FileDate != y.FileDate)
            return x.FileDate < y.FileDate;
        // The name decides between equal dates, so that the order, and with it the choice of
        // chains, does not depend on chance.
        return host::LowerCase(x.Name) < host::LowerCase(y.Name);
    };
    std::stable_sort(roots.begin(), roots.end(), dated);
    for (const int root : roots) {
        const TCopyInfo& first = table.Copies[static_cast<std::size_t>(root)];
        TForgetPlan::TChain chain;
        // A root with a linked base can only come from the loop case of Roots. The order of these
        // tests matters: a missing base is recognised by a name that found no entry, and only a
        // copy without any base name is checked for archives.
        if (first.BaseCopyIndex >= 0) {
            chain.Kind = TForgetPlan::TChainKind::Loop;
        } else if (!first.BaseCopyName.isEmpty()) {
            chain.Kind = TForgetPlan::TChainKind::BaseMissing;
            chain.MissingBase = CopyNameOfBase(first.BaseCopyName);
            // When no copy name can be derived, the text of the descriptor is shown instead.
            if (chain.MissingBase.isEmpty())
                chain.MissingBase = first.BaseCopyName;
        } else if (first.ArchiveNameWindows.isEmpty() && first.ArchiveNamePFiles.isEmpty()) {
            chain.Kind = TForgetPlan::TChainKind::NoArchive;
        }
        // The copies in the order the tree shows them: each after its base.
        std::vector<int> order{root};
        // `order` grows while it is walked, hence the index loop: iterators would not survive
        // push_back. Children are appended behind their parent, which gives the order that Deleted
        // relies on when it runs backwards.
        for (std::size_t i = 0; i < order.size(); ++i) {
            for (const int child : table.Children(order[i]))
                order.push_back(child);
        }
        for (const int copy : order)
            chain.Copies << table.Copies[static_cast<std::size_t>(copy)].Name;
        plan.Chains.push_back(std::move(chain));
    }
    // The newest full copies' chains are kept, the older ones go.
    int kept = 0;
    // Chains are sorted oldest first, so the reverse walk meets the newest first. With keep = 2
    // and three full chains, the counter is 0, 1 and 2, and only the oldest loses Kept. Other
    // kinds are skipped and keep their default of true.
    for (auto chain = plan.Chains.rbegin(); chain != plan.Chains.rend(); ++chain) {
        if (chain->Kind != TForgetPlan::TChainKind::Full)
            continue;
        chain->Kept = kept < keep;
        ++kept;
    }
    return plan;
}

TForgetOutcome ForgetCopies(TCopyTable& table, const TForgetPlan& plan) {
    TForgetOutcome outcome;
    QStringList held; // the bases of copies that stayed, lower case
    for (const QString& name : plan.Deleted()) {
        // DeleteCopyAt drops a copy from the table even if its descriptor stays on disk, after
        // which its base would look free. `held` remembers such bases and keeps them from being
        // deleted.
        if (held.contains(host::LowerCase(name))) {
            outcome.Kept << name;
            continue;
        }
        // Looked up anew for each name, because the previous deletion may have shifted the
        // entries.
        const int index = findCopy(table, name);
        if (index < 0) {
            outcome.LeftAlone << QStringLiteral("No longer in the folder of copies: %1").arg(name);
            continue;
        }
        // The copies this one is based on stay if it stays.
        QStringList bases;
        // Gathered before the deletion, which erases the entry and its link. The size bound ends
        // the walk when the bases run into a loop that does not include this copy.
        for (int i = table.Copies[static_cast<std::size_t>(index)].BaseCopyIndex;
             i >= 0 && i != index && bases.size() < static_cast<qsizetype>(table.Copies.size());
             i = table.Copies[static_cast<std::size_t>(i)].BaseCopyIndex)
            bases << host::LowerCase(table.Copies[static_cast<std::size_t>(i)].Name);
        const QString descriptor = table.CopiesFolder +
                                   table.Copies[static_cast<std::size_t>(index)].Name +
                                   QStringLiteral(".bcu");
        switch (table.DeleteCopyAt(index, &outcome.LeftAlone)) {
        case TCopyTable::TDeleteResult::Deleted:
            outcome.Deleted << name;
            break;
        case TCopyTable::TDeleteResult::NotAllDeleted:
            // The result does not tell which file stayed. If the descriptor is gone, the copy was
            // deleted in part; if it still exists, the archives were not touched and the copy is
            // treated as kept.
            if (!host::FileExists(descriptor)) {
                outcome.NotAllDeleted << name;
                break;
            }
            [[fallthrough]];
        case TCopyTable::TDeleteResult::BaseForOthers:
            outcome.Kept << name;
            // The whole line of bases is held, not just the nearest: if C is based on B and B on
            // A, a C that stays keeps both B and A.
            held << bases;
            break;
        // Not reached in practice, since the index was checked above.
        case TCopyTable::TDeleteResult::NotFound:
            break;
        }
    }
    return outcome;
}
