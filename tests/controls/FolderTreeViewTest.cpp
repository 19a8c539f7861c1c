// The folder tree over a fixture folder: lazy filling, captions, the "All new"
// nodes, and the round trip marks -> selection lists -> marks.

#include "controls/FolderTreeView.h"

#include "engine/FileUtils.h"
#include "engine/UBackup.h"
#include "platform/Text.h"
#include "support/TempDrive.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::TempDrive;

namespace {

// Checks a folder tree whose marks are stored as two lists, one of folders with a state and one of
// files that point to a folder entry. The fixture writes a small folder to a temporary drive, and
// the tests toggle nodes by path, collect the lists and hand them to a second tree or to the
// backup's folder walk. A tree gets its lists before its root folder. Folders are read only when
// opened, so a test must have a folder read before it looks for nodes inside it.
constexpr const char* kAllNew = "\"All new\"";

// root/
//   Program Files\app.exe
//   WINDOWS/
//     Deep\Level2\Level3\x.txt, y.txt
//     Deep\Level2\z.txt
//     System\a.dll, b.dll
//     win.ini
//   readme.txt
class FolderTree : public ::testing::Test {
protected:
    // The names mix upper and lower case on purpose, since captions, paths and lists are compared
    // in different cases below.
    void SetUp() override {
        for (const char* file :
             {"root/Program Files/app.exe", "root/WINDOWS/Deep/Level2/Level3/x.txt",
              "root/WINDOWS/Deep/Level2/Level3/y.txt", "root/WINDOWS/Deep/Level2/z.txt",
              "root/WINDOWS/System/a.dll", "root/WINDOWS/System/b.dll", "root/WINDOWS/win.ini",
              "root/readme.txt"})
            drive.write(QString::fromLatin1(file), "x");
        root = drive.dos(QStringLiteral("root"));
    }

    // The lists go in before the root is set, because the nodes take their first marks from them
    // while folders are read. With empty lists everything starts marked.
    std::unique_ptr<TFolderTreeView> newTree(const TSelection& lists = {}) {
        auto tree = std::make_unique<TFolderTreeView>();
        tree->SetSelection(lists);
        tree->SetRootFolder(root);
        return tree;
    }

    // The node at a relative path ("windows\\system\\a.dll"; a last part
    // "*" names the folder's "All new" node), reading folders on the way.
    static TTreeNode at(TFolderTreeView& tree, const QString& path) {
        TTreeNode node = tree.RootNode();
        // An empty path means the root node itself, which lets a test case toggle the whole tree.
        if (path.isEmpty())
            return node;
        for (const QString& part : path.split(QLatin1Char('\\'))) {
            // Without this a folder not yet opened holds only its "All new" node, and FindChild
            // would not find the part.
            tree.CanExpand(node);
            if (part == QLatin1String("*")) {
                EXPECT_EQ(node->Child(0)->Kind(), TFolderTreeView::kindNew);
                return node->Child(0);
            }
            node = tree.FindChild(node, part);
            EXPECT_NE(node, nullptr) << path.toStdString();
            // The failure is already recorded; returning here keeps the next round from using a
            // null node.
            if (!node)
                return nullptr;
        }
        return node;
    }

    // Every node of the fully read tree with its mark.
    static std::map<QString, int> marks(TFolderTreeView& tree) {
        // Two trees may have opened different folders. Reading everything first makes their maps
        // comparable.
        tree.FillAll(tree.RootNode());
        std::map<QString, int> out;
        // A std::function, because a plain lambda cannot call itself by name. The root's key is
        // empty, and a file below it gets a key such as \Windows\win.ini.
        std::function<void(TTreeNode, const QString&)> visit = [&](TTreeNode node,
                                                                   const QString& path) {
            out[path] = node->Mark();
            for (const auto& child : node->Children)
                visit(child.get(), path + QLatin1Char('\\') + child->Caption);
        };
        visit(tree.RootNode(), QString());
        return out;
    }

    TempDrive drive;
    QString root;
};

using Folders = std::vector<std::pair<QString, int>>;
using Files = std::vector<std::pair<QString, int>>;

// Turns the entries into plain pairs that can be compared with == and printed by the test when
// they differ.
Folders foldersOf(const TSelection& s) {
    Folders out;
    for (const TSelFolder& f : s.SelFolders)
        out.emplace_back(f.Path, f.State);
    return out;
}

// The second number is the position of the file's folder in the folder list, counted from 1, so
// {"readme.txt", 1} is a file of the root.
Files filesOf(const TSelection& s) {
    Files out;
    for (const TSelFile& f : s.SelFiles)
        out.emplace_back(f.Name, f.FolderIndex);
    return out;
}

TEST_F(FolderTree, NewTreeIsMarkedWholeWithCaptionsAndOrder) {
    auto tree = newTree();
    TTreeNode r = tree->RootNode();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(tree->GetRootFolder(), root);
    // "All new" first, then folders, then files; upper-case names shown
    // with their first letter only in upper case.
    ASSERT_EQ(r->ChildCount(), 4);
    EXPECT_EQ(r->Child(0)->Caption, QString::fromLatin1(kAllNew));
    EXPECT_EQ(r->Child(1)->Caption, QStringLiteral("Program Files"));
    EXPECT_EQ(r->Child(2)->Caption, QStringLiteral("Windows"));
    EXPECT_EQ(r->Child(2)->Name, QStringLiteral("WINDOWS"));
    EXPECT_EQ(r->Child(3)->Caption, QStringLiteral("readme.txt"));
    // 8 is the picture of a marked file.
    EXPECT_EQ(r->Child(3)->StateIndex, 8);
    // Subfolders are read only when they open.
    EXPECT_FALSE(r->Child(2)->Filled);
    // The one child is "All new", which is there before the folder has been read.
    EXPECT_EQ(r->Child(2)->ChildCount(), 1);
    for (const auto& [path, mark] : marks(*tree))
        EXPECT_EQ(mark, 1) << path.toStdString();
    tree->CollectSelection();
    // A tree marked whole needs a single entry for the root; nothing below it is listed.
    EXPECT_EQ(foldersOf(tree->Selection()), (Folders{{QString(), 1}}));
    EXPECT_TRUE(tree->Selection().SelFiles.empty());
}

// One case: the toggles to make and the lists they must give. Folder state 0 is unmarked and 1 is
// marked whole. In state 2 the listed files are the ones taken, and in state 3 the ones left out,
// with new files taken as well.
struct RoundTrip {
    const char* name;
    std::vector<const char*> toggles; // relative paths toggled in order
    Folders folders;
    Files files;
};

class FolderTreeRoundTrip : public FolderTree, public ::testing::WithParamInterface<RoundTrip> {};

// The lists are checked twice, from the toggled tree and from a tree built out of them, so that
// storing and loading again changes nothing.
TEST_P(FolderTreeRoundTrip, MarksGiveListsAndListsGiveTheSameMarks) {
    const RoundTrip& c = GetParam();
    auto tree = newTree();
    for (const char* path : c.toggles) {
        TTreeNode node = at(*tree, QString::fromLatin1(path));
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(tree->ToggleNode(node));
    }
    tree->CollectSelection();
    EXPECT_EQ(foldersOf(tree->Selection()), c.folders);
    EXPECT_EQ(filesOf(tree->Selection()), c.files);

    // The program starts again: a new tree gets the stored lists.
    auto again = newTree(tree->Selection());
    // Compares every node, including the "All new" ones, which the file lists alone would not
    // show.
    EXPECT_EQ(marks(*again), marks(*tree));
    again->CollectSelection();
    EXPECT_EQ(foldersOf(again->Selection()), c.folders);
    EXPECT_EQ(filesOf(again->Selection()), c.files);
}

// The backup's folder walk reads the lists the tree wrote and takes exactly
// the files the tree shows marked.
TEST_P(FolderTreeRoundTrip, BackupWalkTakesWhatTheTreeShows) {
    auto tree = newTree();
    for (const char* path : GetParam().toggles)
        ASSERT_TRUE(tree->ToggleNode(at(*tree, QString::fromLatin1(path))));
    tree->CollectSelection();
    // Files in folders never opened count too, so the whole tree is read before the marked ones
    // are gathered.
    tree->FillAll(tree->RootNode());
    std::set<QString> shown;
    std::function<void(TTreeNode)> visit = [&](TTreeNode node) {
        for (const auto& child : node->Children) {
            // Folders and "All new" nodes are passed over; only files can appear in the walk's
            // result.
            if (child->Kind() == TFolderTreeView::kindFile && child->Mark() == 1)
                shown.insert(tree->RelativePath(child.get()));
            visit(child.get());
        }
    };
    visit(tree->RootNode());

    TBackUp job;
    job.CollectTree(AddSlash(root), tree->Selection(), 1);
    std::set<QString> taken;
    for (const TWindowsFile& file : job.Files)
        if (file.Kind == TFileKind::Candidate) {
            // Each file found holds an index into the job's folders. The root's name is empty, so
            // its files get no leading backslash.
            const QString folder = job.Folders[static_cast<std::size_t>(file.Folder)].Name;
            // Lowered to match the tree's relative paths: WINDOWS\win.ini becomes windows\win.ini.
            taken.insert(host::LowerCase(
                folder.isEmpty() ? file.Name : folder + QLatin1Char('\\') + file.Name));
        }
    EXPECT_EQ(taken, shown);
}

// In "AllNewUnmarked" the root drops to state 2, so what stays marked must now be named: both
// folders with state 1, and readme.txt as a file. "OnlyOneDeepFileMarked" first clears the root
// and then marks z.txt, whose folder is the fourth entry. In "FilesOfTwoFoldersSorted" the toggle
// order is lost: files come out by folder position, then by name.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderTreeRoundTrip,
    ::testing::Values(
        RoundTrip{"FileUnmarked", {"readme.txt"}, {{"", 3}}, {{"readme.txt", 1}}},
        RoundTrip{"FileUnmarkedAndMarkedAgain", {"readme.txt", "readme.txt"}, {{"", 1}}, {}},
        RoundTrip{"AllNewUnmarked",
                  {"*"},
                  {{"", 2}, {"program files", 1}, {"windows", 1}},
                  {{"readme.txt", 1}}},
        RoundTrip{"FolderUnmarked",
                  {"windows\\system"},
                  {{"", 3}, {"windows", 3}, {"windows\\system", 0}},
                  {}},
        RoundTrip{"MixedThreeLevelsDown",
                  {"windows\\deep\\level2\\level3\\x.txt"},
                  {{"", 3},
                   {"windows", 3},
                   {"windows\\deep", 3},
                   {"windows\\deep\\level2", 3},
                   {"windows\\deep\\level2\\level3", 3}},
                  {{"x.txt", 5}}},
        RoundTrip{"OnlyOneDeepFileMarked",
                  {"", "windows\\deep\\level2\\z.txt"},
                  {{"", 2}, {"windows", 2}, {"windows\\deep", 2}, {"windows\\deep\\level2", 2}},
                  {{"z.txt", 4}}},
        RoundTrip{
            "FilesOfTwoFoldersSorted",
            {"windows\\system\\b.dll", "windows\\win.ini", "windows\\system\\a.dll", "readme.txt"},
            {{"", 3}, {"windows", 3}, {"windows\\system", 3}},
            {{"readme.txt", 1}, {"win.ini", 2}, {"a.dll", 3}, {"b.dll", 3}}}),
    [](const ::testing::TestParamInfo<RoundTrip>& param) { return std::string(param.param.name); });

TEST_F(FolderTree, SameRootAgainKeepsMarksAndAnotherRootStartsAnew) {
    auto tree = newTree();
    ASSERT_TRUE(tree->ToggleNode(at(*tree, QStringLiteral("readme.txt"))));
    const TTreeNode before = tree->RootNode();
    // Other letter case and a trailing backslash still name the same folder. The unchanged root
    // pointer shows that the tree was not built again, which would have lost the mark.
    tree->SetRootFolder(root.toUpper() + QLatin1Char('\\'));
    EXPECT_EQ(tree->RootNode(), before);
    EXPECT_EQ(at(*tree, QStringLiteral("readme.txt"))->Mark(), 0);

    // The user picks another root: the page clears the lists first.
    tree->ClearSelection();
    tree->SetRootFolder(drive.dos(QStringLiteral("root\\WINDOWS")));
    EXPECT_EQ(tree->GetRootFolder(), drive.dos(QStringLiteral("root\\WINDOWS")));
    // "system" is now found directly below the root, so the nodes come from the new folder.
    EXPECT_NE(at(*tree, QStringLiteral("system")), nullptr);
    EXPECT_EQ(tree->RootNode()->Mark(), 1);
    tree->CollectSelection();
    EXPECT_EQ(foldersOf(tree->Selection()), (Folders{{QString(), 1}}));
}

// An empty path, a missing folder, a file and an unmapped drive are each refused, and the tree
// keeps the root it had.
TEST_F(FolderTree, RootThatIsNoFolderChangesNothing) {
    auto tree = newTree();
    const TTreeNode before = tree->RootNode();
    for (const QString& bad :
         {QString(), drive.dos(QStringLiteral("gone")),
          drive.dos(QStringLiteral("root\\readme.txt")), QStringLiteral("Q:\\unmapped")})
        tree->SetRootFolder(bad);
    EXPECT_EQ(tree->RootNode(), before);
    TFolderTreeView empty;
    // With no root, the argument is given back as the default.
    EXPECT_EQ(empty.GetRootFolder(QStringLiteral("kept")), QStringLiteral("kept"));
    empty.CollectSelection(); // no root: the lists stay as they were
    EXPECT_EQ(empty.SelFolderCount(), 0);
}

TEST_F(FolderTree, VanishedAndUnreadableFoldersAreEmptyNodes) {
    auto tree = newTree();
    // Both nodes are fetched while their folders are still unread. The folders are spoiled
    // afterwards, so the first reading is the one that fails.
    TTreeNode windows = at(*tree, QStringLiteral("windows"));
    TTreeNode files = at(*tree, QStringLiteral("program files"));
    ASSERT_TRUE(QDir(drive.host(QStringLiteral("root/WINDOWS"))).removeRecursively());
    ASSERT_EQ(
        ::chmod(QFile::encodeName(drive.host(QStringLiteral("root/Program Files"))).constData(), 0),
        0);
    tree->CanExpand(windows);
    tree->CanExpand(files);
    ::chmod(QFile::encodeName(drive.host(QStringLiteral("root/Program Files"))).constData(), 0755);
    EXPECT_TRUE(windows->Filled);
    EXPECT_EQ(windows->ChildCount(), 1); // only "All new"
    // The superuser can read a folder whatever its permissions, so the count holds only for other
    // users.
    if (::geteuid() != 0) {
        EXPECT_EQ(files->ChildCount(), 1);
    }
    tree->CollectSelection();
    // A failed reading must not change marks: the folders stay marked, and the root is still
    // stored as whole.
    EXPECT_EQ(foldersOf(tree->Selection()), (Folders{{QString(), 1}}));
}

TEST_F(FolderTree, NameInvalidInTheLocaleKeepsItsMarkThroughTheLists) {
    // The path is put together as bytes, because the single byte E9 before a dot is not valid
    // UTF-8 and could not come from an ordinary string.
    const QByteArray bad = QFile::encodeName(drive.host(QStringLiteral("root"))) + "/caf\xe9.txt";
    QFile f(QFile::decodeName(bad));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    auto tree = newTree();
    TTreeNode odd = nullptr;
    // The node is looked up by the start of its caption, since how the odd byte is shown is not
    // certain.
    for (const auto& child : tree->RootNode()->Children)
        if (child->Kind() == TFolderTreeView::kindFile &&
            child->Caption.startsWith(QStringLiteral("caf")))
            odd = child.get();
    ASSERT_NE(odd, nullptr);
    ASSERT_TRUE(tree->ToggleNode(odd));
    tree->CollectSelection();
    ASSERT_EQ(tree->SelFileCount(), 1);
    auto again = newTree(tree->Selection());
    // The second tree must recognise the stored name as the same file, or the file would come back
    // marked.
    EXPECT_EQ(marks(*again), marks(*tree));
}

TEST_F(FolderTree, LongPathsAreNotCut) {
    // Each name has 100 characters, which a file system accepts; only the joined path is long.
    // "windows\" and three names with two separators make 8 + 300 + 2 = 310.
    const QString part(100, QLatin1Char('l'));
    const QString deep =
        QStringLiteral("root/WINDOWS/") + part + QLatin1Char('/') + part + QLatin1Char('/') + part;
    drive.write(deep + QStringLiteral("/far.txt"), "x");
    auto tree = newTree();
    const QString rel =
        QStringLiteral("windows\\") + part + QLatin1Char('\\') + part + QLatin1Char('\\') + part;
    TTreeNode far = at(*tree, rel + QStringLiteral("\\far.txt"));
    ASSERT_NE(far, nullptr);
    ASSERT_TRUE(tree->ToggleNode(far));
    tree->CollectSelection();
    ASSERT_GE(tree->SelFolderCount(), 1);
    // Parents are listed before their subfolders, so the last entry is the deepest folder, and it
    // must hold the full path.
    EXPECT_EQ(tree->Selection().SelFolders.back().Path, rel);
    EXPECT_GT(rel.size(), 255);
    auto again = newTree(tree->Selection());
    EXPECT_EQ(at(*again, rel + QStringLiteral("\\far.txt"))->Mark(), 0);
    EXPECT_EQ(marks(*again), marks(*tree));
}

TEST_F(FolderTree, MarkSetAfterTheListsWereReadSurvivesOpening) {
    // Stored: everything but Windows. The user marks Windows, then opens it.
    TSelection lists;
    lists.SelFolders = {{QString(), 3}, {QStringLiteral("windows"), 0}};
    auto tree = newTree(lists);
    // FindChild is used without opening Windows, as the test needs the node while its children are
    // still unread.
    TTreeNode windows = tree->FindChild(tree->RootNode(), QStringLiteral("windows"));
    ASSERT_NE(windows, nullptr);
    ASSERT_FALSE(windows->Filled);
    EXPECT_EQ(windows->Mark(), 0);
    ASSERT_TRUE(tree->ToggleNode(windows));
    // Windows was the only part left out, so marking it makes the root whole again.
    EXPECT_EQ(tree->RootNode()->Mark(), 1);
    // The children are read only now, while the lists the tree was given still have state 0 for
    // Windows. The newer mark on the node has to win, or everything inside would appear unmarked.
    tree->expand(tree->IndexOf(windows));
    ASSERT_TRUE(windows->Filled);
    EXPECT_EQ(windows->Mark(), 1);
    for (const auto& child : windows->Children)
        EXPECT_EQ(child->Mark(), 1) << child->Caption.toStdString();
    tree->CollectSelection();
    EXPECT_EQ(foldersOf(tree->Selection()), (Folders{{QString(), 1}}));
}

TEST_F(FolderTree, ListedFilesBelongToTheirOwnFolderOnly) {
    // win.ini is listed under Windows (entry 2); System (entry 3) lists none.
    TSelection lists;
    lists.SelFolders = {
        {QString(), 3}, {QStringLiteral("windows"), 3}, {QStringLiteral("windows\\system"), 3}};
    // a.dll is listed under entry 1, the root, which has no such file. Matching by name alone
    // would wrongly unmark the a.dll in System.
    lists.SelFiles = {{QStringLiteral("win.ini"), 2}, {QStringLiteral("a.dll"), 1}};
    auto tree = newTree(lists);
    EXPECT_EQ(at(*tree, QStringLiteral("windows\\win.ini"))->Mark(), 0);
    EXPECT_EQ(at(*tree, QStringLiteral("windows\\system\\a.dll"))->Mark(), 1);
    // The root has state 3, so a file that is not listed stays marked.
    EXPECT_EQ(at(*tree, QStringLiteral("readme.txt"))->Mark(), 1);
}

} // namespace
