// The plan of a restore: its report, and the steps that decide which folders
// are made and which files are written.

#include "engine/restore/Plan.h"

#include "engine/FileUtils.h"
#include "engine/UBackup.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <QSet>
#include <algorithm>
#include <cerrno>

// Collects what a restore decides as plan items and turns them into a readable report. For each
// tree, decideTree works out the folders to make and leaves a mark per folder in folderPlan_,
// which folderToMake and folderRefused read. planFiles then derives items from the kinds already
// set on the file entries, while planRecord takes full paths, such as those of the clearing, and
// assigns them to a tree. Items stay in the order they were decided, which carryOutClearing
// depends on; the report sorts copies.
QString PlanReasonText(TPlanReason reason) {
    switch (reason) {
    case TPlanReason::Missing:
        return QStringLiteral("missing");
    case TPlanReason::Size:
        return QStringLiteral("different size");
    case TPlanReason::Time:
        return QStringLiteral("different time");
    case TPlanReason::CRC:
        return QStringLiteral("different CRC");
    case TPlanReason::Always:
        return QStringLiteral("written again, no quick restoration");
    case TPlanReason::None:
        break;
    }
    return {};
}

// Must append exactly one item at the end: planFiles fills in FromDistribution and Origin through
// Items.back() right after the call.
void TRestorePlan::add(TPlanAction action, bool windowsTree, const QString& path,
                       TPlanReason reason) {
    TPlanItem item;
    item.Action = action;
    item.Reason = reason;
    item.WindowsTree = windowsTree;
    item.Path = path;
    Items.push_back(std::move(item));
}

std::vector<TPlanItem> TRestorePlan::itemsOf(TPlanAction action, bool windowsTree) const {
    std::vector<TPlanItem> out;
    for (const TPlanItem& item : Items) {
        if (item.Action == action && item.WindowsTree == windowsTree)
            out.push_back(item);
    }
    // Only the copies are sorted. Sorting Items itself could put a folder before its files, and
    // the clearing would then try to remove it while it is still full.
    std::stable_sort(out.begin(), out.end(), [](const TPlanItem& a, const TPlanItem& b) {
        return a.Path.compare(b.Path, Qt::CaseInsensitive) < 0;
    });
    return out;
}

QStringList TRestorePlan::lines() const {
    static const struct {
        TPlanAction action;
        const char* heading;
    } kSections[] = {
        {TPlanAction::MakeFolder, "Folders to make"},
        {TPlanAction::Write, "Files to write from the copy"},
        {TPlanAction::Distribution, "Files to take from the distribution"},
        {TPlanAction::NextStart, "Files to replace at the next start"},
        {TPlanAction::Delete, "Files to delete"},
        {TPlanAction::DeleteNextStart, "Files to delete at the next start"},
        {TPlanAction::RemoveFolder, "Folders to remove with all they hold"},
    };
    QStringList out;
    const struct {
        bool windows;
        const QString& root;
        const char* name;
    } trees[] = {{true, WindowsFolder, "Windows folder"},
                 {false, PFilesFolder, "Program Files folder"}};
    for (const auto& tree : trees) {
        // A tree without a root gets no heading at all, unlike a tree with a root and no items,
        // which is listed with "Nothing to change".
        if (tree.root.isEmpty())
            continue;
        out << QStringLiteral("%1 %2").arg(QLatin1String(tree.name), tree.root);
        bool any = false;
        for (const auto& section : kSections) {
            const std::vector<TPlanItem> items = itemsOf(section.action, tree.windows);
            if (items.empty())
                continue;
            any = true;
            out << QStringLiteral("  %1 (%2):")
                       .arg(QLatin1String(section.heading))
                       .arg(items.size());
            for (const TPlanItem& item : items) {
                // An empty path is the root of the tree itself, recorded by decideTree when the
                // root has to be made.
                QString line = QStringLiteral("    ") +
                               (item.Path.isEmpty() ? QStringLiteral(".") : item.Path);
                QStringList notes;
                if (item.Reason != TPlanReason::None)
                    notes << PlanReasonText(item.Reason);
                // Set only on replacements for the next start, whose heading does not tell the
                // source. With a reason, the line ends in "(different size, from the
                // distribution)".
                if (item.FromDistribution)
                    notes << QStringLiteral("from the distribution");
                if (!notes.isEmpty())
                    line +=
                        QStringLiteral(" (") + notes.join(QStringLiteral(", ")) + QLatin1Char(')');
                out << line;
            }
        }
        if (!any)
            out << QStringLiteral("  Nothing to change");
    }
    // Problems are not divided by tree, so they follow once after both.
    if (!Problems.isEmpty()) {
        out << QStringLiteral("Left out (%1):").arg(Problems.size());
        for (const QString& p : Problems)
            out << QStringLiteral("  ") + p;
    }
    return out;
}

namespace {

// The path `relative` below `rootDos` with each existing component as it is
// stored on disk.
QString storedRelative(const QString& rootDos, const QString& relative) {
    const QStringList parts = relative.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    QStringList stored;
    host::TreeFolder dir;
    // Each name is looked up in its opened parent. Once a component cannot be opened, the ones
    // below it keep the spelling they were given: if only the first of three parts opens, the
    // third is taken as it stands.
    bool open = dir.open(rootDos, QString(), false);
    for (const QString& part : parts) {
        const QString name = open ? dir.storedName(part) : part;
        stored << name;
        if (open) {
            host::TreeFolder child;
            open = dir.openChild(name, false, child);
            dir = std::move(child);
        }
    }
    return stored.join(QLatin1Char('\\'));
}

} // namespace

void TBackUp::planRecord(TPlanAction action, const QString& dosPath, TPlanReason reason) {
    // The tree whose root holds the path; the deeper root when one tree lies
    // inside the other.
    const QString lower = host::LowerCase(dosPath);
    // The trailing backslash keeps a sibling out: "c:\windows2\a" does not start with
    // "c:\windows\".
    const QString windows = host::LowerCase(AddSlash(WindowsFolder));
    const QString pfiles = host::LowerCase(AddSlash(PFilesFolder));
    const bool inWindows = UseWindows && lower.startsWith(windows);
    const bool inPFiles = UsePFiles && lower.startsWith(pfiles);
    if (!inWindows && !inPFiles)
        return;
    const bool windowsTree = inWindows && (!inPFiles || windows.size() >= pfiles.size());
    const QString root = windowsTree ? AddSlash(WindowsFolder) : AddSlash(PFilesFolder);
    QString relative = dosPath.mid(root.size());
    // carryOutClearing takes the name after the last backslash, so a trailing one would leave it
    // with an empty name.
    if (relative.endsWith(QLatin1Char('\\')))
        relative.chop(1);
    if (plan_)
        plan_->add(action, windowsTree, storedRelative(root, relative), reason);
}

// Needs plan_ to be set. Folders of the Windows tree come before StartProgramFilesFolder, the
// others from it on: with 10 folders and a start of 6, the ranges are 0 to 5 and 6 to 9. A start
// of -1 means there are no Program Files entries, and the range 0 to -1 then leaves only the root
// to decide.
void TBackUp::decideTree(const QString& root, bool windowsTree) {
    int first = 0;
    int last = -1;
    if (windowsTree) {
        last = StartProgramFilesFolder == -1 ? FolderCount() - 1 : StartProgramFilesFolder - 1;
    } else if (StartProgramFilesFolder != -1) {
        first = StartProgramFilesFolder;
        last = FolderCount() - 1;
    }
    // Resized, not reassigned, so that deciding the second tree keeps the marks of the first.
    folderPlan_.resize(static_cast<std::size_t>(FolderCount()), 0);
    QSet<QString> present; // lower relative paths of folders that stand on disk
    QSet<QString> made;    // ... that the restore makes
    QSet<QString> refused; // ... that it cannot make
    host::TreeFolder rootDir;
    const bool rootExists = rootDir.open(root, QString(), false);
    if (!rootExists) {
        plan_->add(TPlanAction::MakeFolder, windowsTree, QString());
        made.insert(QString());
    } else {
        present.insert(QString());
    }
    for (int i = first; i <= last && i < FolderCount(); ++i) {
        const TWindowsFolder& folder = Folders[i];
        if (folder.Included == TIncluded::Excluded)
            continue;
        QString relative;
        // True once the walk is inside a folder that does not stand on disk yet; nothing below it
        // needs looking up.
        bool fresh = !rootExists;
        bool refusedHere = false;
        // Parents are decided on the way down, even when they have no included entry of their own.
        // For "A\B\C" with only A on disk, A is found present, B is found missing and planned, and
        // C is planned without a look at the disk.
        for (const QString& part : folder.Name.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
            const QString parent = relative;
            relative = relative.isEmpty() ? part : relative + QLatin1Char('\\') + part;
            const QString key = host::LowerCase(relative);
            if (present.contains(key))
                continue;
            // An earlier entry already planned this folder, so no second item is added.
            if (made.contains(key)) {
                fresh = true;
                continue;
            }
            if (fresh) {
                made.insert(key);
                plan_->add(TPlanAction::MakeFolder, windowsTree, storedRelative(root, relative));
                continue;
            }
            host::TreeFolder opened;
            if (!refused.contains(key) && opened.open(root, relative, false)) {
                present.insert(key);
                continue;
            }
            // Only a folder that is missing is made, inside one that can take it.
            host::TreeFolder above;
            // The order matters: LastError belongs to the failed open just above, so it is read
            // before another folder is opened, and not at all when the key was already refused and
            // no open was tried.
            if (refused.contains(key) || host::LastError() != ENOENT ||
                !above.open(root, parent, false) || above.entryType(part) != 0 ||
                !above.writable()) {
                // Remembered so that later entries below this folder are refused without another
                // try; each still reports its own problem.
                refused.insert(key);
                refusedHere = true;
                break;
            }
            made.insert(key);
            fresh = true;
            plan_->add(TPlanAction::MakeFolder, windowsTree, storedRelative(root, relative));
        }
        if (refusedHere) {
            AddProblem(TProblemKind::NotRestored,
                       QStringLiteral("Folder not restored, it cannot be made inside the target "
                                      "tree (a link or no folder stands in its way)"),
                       AddSlash(root) + folder.Name);
            folderPlan_[static_cast<std::size_t>(i)] = 2;
            continue;
        }
        // 1 means the folder will be made, 0 that it already stands, 2 above that it was refused.
        // Excluded folders are skipped and get no mark here.
        folderPlan_[static_cast<std::size_t>(i)] = fresh ? 1 : 0;
    }
}

// False also for an index out of range or a folder not decided yet, so false does not prove that
// the folder exists.
bool TBackUp::folderToMake(int folder) const {
    return folder >= 0 && static_cast<std::size_t>(folder) < folderPlan_.size() &&
           folderPlan_[static_cast<std::size_t>(folder)] == 1;
}

bool TBackUp::folderRefused(int folder) const {
    return folder >= 0 && static_cast<std::size_t>(folder) < folderPlan_.size() &&
           folderPlan_[static_cast<std::size_t>(folder)] == 2;
}

// Needs plan_ and the final Kind of each entry; an entry whose kind changes later keeps its old
// item.
void TBackUp::planFiles() {
    for (int i = 0; i < FileCount(); ++i) {
        const TWindowsFile& f = Files[i];
        if (!windowsTreeRestored(f.Folder))
            continue;
        // planReasons_ may be shorter than Files; entries beyond its end are listed without a
        // reason.
        const TPlanReason reason = static_cast<std::size_t>(i) < planReasons_.size()
                                       ? planReasons_[static_cast<std::size_t>(i)]
                                       : TPlanReason::None;
        TPlanAction action;
        switch (f.Kind) {
        case TFileKind::InPlace:
            action = f.InCab ? TPlanAction::Distribution : TPlanAction::Write;
            break;
        case TFileKind::Deferred:
            action = TPlanAction::NextStart;
            break;
        case TFileKind::FromTwin:
            // Copied from its twin; beside its target when that is in use.
            action = f.BesideTarget ? TPlanAction::NextStart : TPlanAction::Distribution;
            break;
        default:
            // Other kinds, such as NotRestored, write nothing and get no item.
            continue;
        }
        const QString path = FolderPath(f.Folder) + f.Name;
        const QString root = IsWindowsFolder(f.Folder) ? WindowsFolder : PFilesFolder;
        // The path keeps the spelling of the entry; it is not matched to the names on disk as
        // planRecord does.
        plan_->add(action, IsWindowsFolder(f.Folder), path.mid(AddSlash(root).size()), reason);
        plan_->Items.back().FromDistribution = action == TPlanAction::NextStart && f.InCab;
        plan_->Items.back().Origin = f.Origin;
    }
}
