// vdltreebench: the folder tree control on a large generated tree, each step
// beside a plain listing of the same folders, with wall-clock times and their
// ratio.
//
// The tree: C:\WINDOWS with one folder of 2,000 files ("Big") and 50 folders
// of 100 subfolders each, the remaining files spread over the subfolders
// (5,000 folders and 50,000 files in all by default). Steps, each the best
// of R runs on the warm tree:
//   open the folder of 2,000 entries in a shown tree    vs. listing it
//   read every folder (fill the whole tree)             vs. listing them all
//   unmark and mark the root of the whole filled tree
//   CollectSelection over the filled tree (a mixed selection)
//   a new tree given those lists (SetRootFolder + ApplySelection)

#include "controls/FolderTreeView.h"
#include "platform/Drives.h"
#include "platform/Files.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& work, int runs) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

void Row(const char* what, double ours, const char* refName, double ref) {
    if (ref > 0)
        std::printf("%-44s %8.3f s   %-26s %8.3f s   x%.1f\n", what, ours, refName, ref,
                    ours / ref);
    else
        std::printf("%-44s %8.3f s\n", what, ours);
}

bool Generate(const QString& drive, int files, int folders) {
    const QString marker = drive + QStringLiteral("/.generated-%1-%2").arg(files).arg(folders);
    if (QFileInfo::exists(marker))
        return true;
    QDir(drive).removeRecursively();
    const QString windows = drive + QStringLiteral("/WINDOWS");
    const int big = std::min(2000, files);
    QDir().mkpath(windows + QStringLiteral("/Big"));
    auto touch = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly);
    };
    for (int i = 0; i < big; ++i)
        if (!touch(windows + QStringLiteral("/Big/file%1.dat").arg(i, 4, 10, QLatin1Char('0'))))
            return false;
    const int tops = 50;
    const int perTop = std::max(1, folders / tops);
    const int leaves = tops * perTop;
    int left = files - big;
    for (int t = 0; t < tops; ++t)
        for (int s = 0; s < perTop; ++s) {
            const QString folder =
                windows + QStringLiteral("/Top%1/Sub%2").arg(t, 2, 10, QLatin1Char('0')).arg(s);
            QDir().mkpath(folder);
            const int leaf = t * perTop + s;
            const int count = left / (leaves - leaf);
            left -= count;
            for (int i = 0; i < count; ++i)
                if (!touch(folder + QStringLiteral("/F%1.TXT").arg(i)))
                    return false;
        }
    return touch(marker);
}

// Lists a DOS folder and everything below it through the host layer, as the
// tree reads folders.
int ListFolders(const QString& dos) {
    std::vector<host::FindEntry> entries;
    if (!host::ListFolder(dos + QStringLiteral("\\*.*"), entries))
        return 0;
    int count = static_cast<int>(entries.size());
    for (const host::FindEntry& entry : entries)
        if (entry.isFolder())
            count += ListFolders(dos + QLatin1Char('\\') + entry.Name);
    return count;
}

int ListAll(const QString& host) {
    int count = 0;
    QDirIterator it(host, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int files = 50000;
    int folders = 5000;
    int runs = 3;
    QString dir = QDir::tempPath() + QStringLiteral("/vdltreebench");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--files"))
            files = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--folders"))
            folders = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--dir"))
            dir = args[i + 1];
        else {
            std::fprintf(stderr,
                         "Usage: vdltreebench [--files N] [--folders M] [--runs R] [--dir DIR]\n");
            return 2;
        }
    }
    const QString driveHost = dir + QStringLiteral("/drive");
    const QString devices = dir + QStringLiteral("/prefix/dosdevices");
    QDir().mkpath(devices);
    QDir().mkpath(driveHost);
    QFile::remove(devices + QStringLiteral("/c:"));
    if (::symlink(QFile::encodeName(driveHost).constData(),
                  QFile::encodeName(devices + QStringLiteral("/c:")).constData()) != 0) {
        std::perror("symlink");
        return 1;
    }
    host::DriveMap::current().load(dir + QStringLiteral("/prefix"));
    std::printf("Generating %d files in %d folders under %s ...\n", files, folders,
                qPrintable(driveHost));
    if (!Generate(driveHost, files, folders)) {
        std::fprintf(stderr, "cannot write the tree\n");
        return 1;
    }
    const QString root = QStringLiteral("C:\\WINDOWS");
    const QString bigHost = driveHost + QStringLiteral("/WINDOWS/Big");

    // Opening the folder of 2,000 entries in a shown tree.
    const double listBig = Seconds(
        [&] {
            std::vector<host::FindEntry> entries;
            host::ListFolder(root + QStringLiteral("\\Big\\*.*"), entries);
        },
        runs);
    const double openBig = Seconds(
        [&] {
            TFolderTreeView tree;
            tree.resize(400, 600);
            tree.show();
            tree.SetRootFolder(root);
            app.processEvents();
            TTreeNode big = tree.FindChild(tree.RootNode(), QStringLiteral("Big"));
            tree.expand(tree.IndexOf(big));
            app.processEvents();
        },
        runs);
    // The step alone, without building the root each time.
    double openBigOnly = 1e30;
    for (int i = 0; i < runs; ++i) {
        TFolderTreeView tree;
        tree.resize(400, 600);
        tree.show();
        tree.SetRootFolder(root);
        app.processEvents();
        TTreeNode big = tree.FindChild(tree.RootNode(), QStringLiteral("Big"));
        const auto start = Clock::now();
        tree.expand(tree.IndexOf(big));
        app.processEvents();
        openBigOnly =
            std::min(openBigOnly, std::chrono::duration<double>(Clock::now() - start).count());
    }
    Row("open the folder of 2,000 entries", openBigOnly, "ListFolder of it", listBig);
    Row("  (with building the root)", openBig, "", 0);

    // Reading everything.
    const double listAll = Seconds([&] { ListAll(driveHost + QStringLiteral("/WINDOWS")); }, runs);
    TFolderTreeView tree;
    tree.resize(400, 600);
    tree.show();
    tree.SetRootFolder(root);
    app.processEvents();
    const auto fillStart = Clock::now();
    tree.FillAll(tree.RootNode());
    app.processEvents();
    const double fillAll = std::chrono::duration<double>(Clock::now() - fillStart).count();
    const double listFolders = Seconds([&] { ListFolders(root); }, runs);
    Row("read every folder into the tree", fillAll, "QDirIterator over all", listAll);
    Row("", fillAll, "ListFolder of every folder", listFolders);

    // Marks over the whole filled tree.
    TTreeNode rootNode = tree.RootNode();
    const double markRoot = Seconds(
        [&] {
            tree.ToggleNode(rootNode); // unmark
            app.processEvents();
            tree.ToggleNode(rootNode); // mark again
            app.processEvents();
        },
        runs);
    Row("unmark + mark the root of everything", markRoot, "", 0);

    // A mixed selection: one file unmarked in every tenth subfolder.
    int unmarked = 0;
    for (const auto& top : rootNode->Children)
        for (int s = 0; s < top->ChildCount(); s += 10) {
            TTreeNode sub = top->Child(s);
            if (sub->Kind() != TFolderTreeView::kindFolder)
                continue;
            for (const auto& child : sub->Children)
                if (child->Kind() == TFolderTreeView::kindFile) {
                    tree.SetNodeChecked(child.get(), 0);
                    ++unmarked;
                    break;
                }
        }
    const double collect = Seconds([&] { tree.CollectSelection(); }, runs);
    std::printf("  (%d files unmarked: %d folder entries, %d file entries)\n", unmarked,
                tree.SelFolderCount(), tree.SelFileCount());
    Row("CollectSelection over the filled tree", collect, "", 0);

    const TSelection lists = tree.Selection();
    const double restart = Seconds(
        [&] {
            TFolderTreeView again;
            again.resize(400, 600);
            again.show();
            again.SetSelection(lists);
            again.SetRootFolder(root);
            app.processEvents();
        },
        runs);
    Row("new tree given those lists (reads mixed ones)", restart, "", 0);
    return 0;
}
