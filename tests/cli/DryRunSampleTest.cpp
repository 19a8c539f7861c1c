// The dry run of `vdlcli restore` on the sample system: over damaged trees it
// lists exactly what the restore then changes, from the copy's archives and
// from the distribution's cabinets, and it writes nothing.

#include "platform/Process.h"
#include "support/TreeSnapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::SnapshotIsFolder;
using testsupport::SnapshotWritten;
using testsupport::TreeSnapshot;

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

void write(const QString& path, const QByteArray& content) {
    // Creates the parent folders first, so a path such as Junk/deep/j.txt needs no preparation.
    // The file is closed when the function returns, before vdlcli is started.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(content);
}

// The items of a dry run's report by section heading, as "W:path" and
// "P:path" with '/' separators, the reasons left off.
QMap<QString, QSet<QString>> reportItems(const QString& output) {
    // Indentation gives the level: no indent for a tree, two spaces for a section, four for an
    // item. Both trees use the same section headings, so their items share one set and the prefix
    // keeps them apart.
    QMap<QString, QSet<QString>> out;
    QString tree;
    QString section;
    for (const QString& line : output.split(u'\n')) {
        if (line.startsWith(S("Windows folder "))) {
            tree = S("W:");
        } else if (line.startsWith(S("Program Files folder "))) {
            tree = S("P:");
        } else if (line.startsWith(S("Left out"))) {
            // Clearing the tree makes the lines below this heading ignored until another tree
            // begins.
            tree.clear();
        } else if (!tree.isEmpty() && line.startsWith(S("    "))) {
            // This branch must come before the one for two spaces, which would also match an item
            // and take it for a heading.
            QString path = line.mid(4);
            // Only these sections are treated as having a reason in brackets after the path.
            // Elsewhere a closing bracket belongs to the name and must stay. The last " (" is the
            // cut, so "a (1).txt (changed)" becomes "a (1).txt".
            if (path.endsWith(u')') && section.startsWith(S("Files to")) &&
                !section.startsWith(S("Files to delete")))
                path.truncate(path.lastIndexOf(S(" (")));
            out[section].insert(tree + path.replace(u'\\', u'/'));
        } else if (!tree.isEmpty() && line.startsWith(S("  "))) {
            // Drops the indent and the bracketed end: "  Folders to make (2)" gives "Folders to
            // make".
            section = line.mid(2, line.lastIndexOf(S(" (")) - 2);
        }
    }
    return out;
}

} // namespace

TEST(DryRunOnTheSample, ListsExactlyWhatTheRestoreThenChangesAndWritesNothing) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString root = work.path();
    const auto made = host::RunProcess(S(VDLSAMPLE_PATH), {root});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    // Temporary and home folders lie under root, so anything the dry run leaves there shows up in
    // the snapshot as well.
    QDir().mkpath(root + S("/tmp"));
    QDir().mkpath(root + S("/home"));
    const QString program = root + S("/program");
    const QString c = root + S("/prefix/drive_c");
    auto vdlcli = [&](const QStringList& args) {
        host::ProcessOptions options;
        options.environment = {{S("WINEPREFIX"), root + S("/prefix")},
                               {S("TMPDIR"), root + S("/tmp")},
                               {S("HOME"), root + S("/home")}};
        return host::RunProcess(S(VDLCLI_PATH), QStringList{S("--home"), program} + args, options);
    };
    const auto backup = vdlcli({S("backup"), S("Sample")});
    ASSERT_EQ(backup.exitCode, 0) << backup.output.toStdString();
    // The copy's name is read back from the one descriptor the backup made, less its
    // four-character extension.
    const QStringList copies = QDir(c + S("/Copies")).entryList({S("*.bcu")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    const QString copy = copies[0].chopped(4);

    // Damage: a program of the distribution changed, a folder with a
    // program of the distribution and a file of the archive gone, extra
    // files and folders.
    write(c + S("/WINDOWS/NOTEPAD.EXE"), "damaged");
    ASSERT_TRUE(QDir(c + S("/Program Files/Accessories/HyperTerminal")).removeRecursively());
    write(c + S("/WINDOWS/extra.txt"), "extra");
    write(c + S("/WINDOWS/Junk/deep/j.txt"), "junk");
    write(c + S("/Program Files/Old/old.txt"), "old");

    auto picture = [&] {
        QMap<QString, QString> all = TreeSnapshot(root);
        all.remove(S("program/vdl.log")); // the program's own log
        return all;
    };
    // Taken after the backup and the damage, so only the dry run stands between the two pictures.
    const QMap<QString, QString> before = picture();
    // Both runs get the same options; otherwise the report and the real changes would not be
    // comparable.
    const QStringList options{S("--quick"), S("--crc"), S("--delete")};
    const auto dry =
        vdlcli(QStringList{S("restore"), copy} + options + QStringList{S("--dry-run")});
    ASSERT_EQ(dry.exitCode, 0) << dry.output.toStdString();
    EXPECT_EQ(picture(), before);

    const QMap<QString, QSet<QString>> report = reportItems(QString::fromLocal8Bit(dry.output));
    const QSet<QString> distribution = report.value(S("Files to take from the distribution"));
    // The comparison at the end joins the files from the distribution and from the copy, so it
    // would miss a file listed under the wrong source. These named checks cover that for both
    // kinds.
    EXPECT_TRUE(distribution.contains(S("W:NOTEPAD.EXE"))) << dry.output.toStdString();
    EXPECT_TRUE(distribution.contains(S("P:Accessories/HyperTerminal/HYPERTRM.EXE")))
        << dry.output.toStdString();
    EXPECT_TRUE(report.value(S("Files to write from the copy"))
                    .contains(S("P:Accessories/HyperTerminal/Orbit BBS.ht")))
        << dry.output.toStdString();

    // The trees before and after the restore itself.
    auto trees = [&] {
        // Keys have the same form as those of reportItems, so the sets can be compared directly.
        QMap<QString, QString> out;
        for (const auto& [prefix, folder] :
             {std::pair{S("W:"), S("/WINDOWS")}, std::pair{S("P:"), S("/Program Files")}}) {
            const QMap<QString, QString> tree = TreeSnapshot(c + folder);
            for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
                // wininit.ini is where Windows 9x keeps file operations for the next start. It is
                // left out only at the top of a tree; a file of that name deeper down is still
                // compared.
                if (it.key().compare(S("wininit.ini"), Qt::CaseInsensitive) != 0)
                    out.insert(prefix + it.key(), it.value());
            }
        }
        return out;
    };
    const QMap<QString, QString> treesBefore = trees();
    const auto real = vdlcli(QStringList{S("restore"), copy} + options);
    ASSERT_EQ(real.exitCode, 0) << real.output.toStdString();
    const QMap<QString, QString> treesAfter = trees();

    QSet<QString> changedFiles, deletedFiles, madeFolders, removedFolders;
    for (auto it = treesAfter.cbegin(); it != treesAfter.cend(); ++it) {
        const auto old = treesBefore.constFind(it.key());
        if (SnapshotIsFolder(it.value())) {
            // A folder counts only when it is new. One that merely had its contents changed is not
            // in the report.
            if (old == treesBefore.cend())
                madeFolders.insert(it.key());
        } else if (old == treesBefore.cend() ||
                   SnapshotWritten(old.value()) != SnapshotWritten(it.value())) {
            changedFiles.insert(it.key());
        }
    }
    for (auto it = treesBefore.cbegin(); it != treesBefore.cend(); ++it) {
        // Each level of a removed tree is an entry of its own: when Junk goes, W:Junk and
        // W:Junk/deep are removed folders and W:Junk/deep/j.txt is a deleted file, and the report
        // must list all three.
        if (!treesAfter.contains(it.key()))
            (SnapshotIsFolder(it.value()) ? removedFolders : deletedFiles).insert(it.key());
    }
    EXPECT_EQ(report.value(S("Files to write from the copy")) + distribution, changedFiles);
    // A section absent from the report yields an empty set, which matches only if nothing of that
    // kind happened.
    EXPECT_EQ(report.value(S("Files to delete")), deletedFiles);
    EXPECT_EQ(report.value(S("Folders to make")), madeFolders);
    EXPECT_EQ(report.value(S("Folders to remove with all they hold")), removedFolders);
    // Work put off to the next start would not yet show in the trees, so the exact comparison
    // above holds only when these sections are absent.
    EXPECT_FALSE(report.contains(S("Files to replace at the next start")));
    EXPECT_FALSE(report.contains(S("Files to delete at the next start")));
}
