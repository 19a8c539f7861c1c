/*
 * Shows a folder on disk as a tree of check nodes, read one level at a time, and converts between
 * the marks on those nodes and the short lists in selection_. SetRootFolder makes the root;
 * CanExpand leads to fillNode, which lists a folder, sorts its nodes and asks the lists for marks
 * that the folder's own mark cannot give. collectFolder turns marks into list entries and applyTo
 * turns entries back into marks. Both use the same states: 0 unmarked, 1 marked, 2 mixed with the
 * marked children listed, 3 mixed with the unmarked children listed.
 */
#include "controls/FolderTreeView.h"

#include "engine/FileUtils.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <QApplication>
#include <QStyle>
#include <algorithm>

namespace {

// The unmarked picture of each kind. The marked one follows it directly, so adding 1 marks a node:
// a folder goes from 4 to 5.
constexpr int kFolderUnmarked = TCheckNode::StateIndexOf(TFolderTreeView::kindFolder, 0);
constexpr int kFileUnmarked = TCheckNode::StateIndexOf(TFolderTreeView::kindFile, 0);
constexpr int kNewUnmarked = TCheckNode::StateIndexOf(TFolderTreeView::kindNew, 0);

// Drawing stays suspended while a scope lives (nested scopes are fine).
class TSuspendDrawing {
public:
    // Remembers the earlier state instead of assuming it was on: an inner scope then restores
    // "off", and only the outermost one turns drawing on again.
    explicit TSuspendDrawing(QWidget* widget)
        : widget_(widget), wasEnabled_(widget->updatesEnabled()) {
        widget_->setUpdatesEnabled(false);
    }
    ~TSuspendDrawing() { widget_->setUpdatesEnabled(wasEnabled_); }
    TSuspendDrawing(const TSuspendDrawing&) = delete;
    TSuspendDrawing& operator=(const TSuspendDrawing&) = delete;

private:
    QWidget* widget_;
    bool wasEnabled_;
};

// An empty parent stands for the root, whose relative path is empty, so the result has no leading
// backslash: "" and "windows" give "windows", then "windows" and "temp" give "windows\temp".
QString JoinPath(const QString& parent, const QString& name) {
    return parent.isEmpty() ? name : parent + QLatin1Char('\\') + name;
}

} // namespace

TFolderTreeView::TFolderTreeView(QWidget* parent) : TCheckTreeView(parent) {
    const QStyle* s = QApplication::style();
    nodes_->SetKindIcon(kindNew, s->standardIcon(QStyle::SP_FileDialogNewFolder));
    nodes_->SetKindIcon(kindFolder, s->standardIcon(QStyle::SP_DirIcon));
    nodes_->SetKindIcon(kindFile, s->standardIcon(QStyle::SP_FileIcon));
}

TFolderTreeView::~TFolderTreeView() = default;

QString TFolderTreeView::CaptionOfName(const QString& name) {
    // A single lower-case letter is enough to leave the name alone: "Program Files" stays, while
    // "CONFIG.SYS" becomes "Config.sys".
    if (name.isEmpty() || name.toUpper() != name)
        return name;
    return name.left(1) + name.mid(1).toLower();
}

void TFolderTreeView::SetSelection(const TSelection& selection) {
    selection_ = selection;
    selection_.Prepare();
}

TTreeNode TFolderTreeView::RootNode() const {
    return nodes_->TopCount() > 0 ? nodes_->Top(0) : nullptr;
}

QString TFolderTreeView::GetRootFolder(const QString& previous) const {
    const TTreeNode root = RootNode();
    return root ? root->Caption : previous;
}

void TFolderTreeView::addFolderExtras(TCheckNode& folder, bool inherit) {
    if (!EnabledNewElement)
        return;
    auto allNew = std::make_unique<TCheckNode>();
    allNew->Caption = QLatin1Char('"') + NodeCaption + QLatin1Char('"');
    allNew->StateIndex = kNewUnmarked + (inherit ? 1 : 0);
    allNew->Parent = &folder;
    // The row is the node's index, so it is taken before the push. Both callers pass a folder that
    // has no children yet, which makes this child 0, the place where collectFolder and applyTo
    // look for it.
    allNew->Row = static_cast<int>(folder.Children.size());
    folder.Children.push_back(std::move(allNew));
}

void TFolderTreeView::SetRootFolder(const QString& path) {
    if (path.isEmpty())
        return;
    // Choosing the folder already shown must not rebuild the tree, as that would throw away the
    // user's marks.
    if (const TTreeNode root = RootNode();
        root && host::SameText(RemoveSlash(root->Caption), RemoveSlash(path)))
        return;
    if (!host::FolderExists(path))
        return;
    {
        TSuspendDrawing suspend(this);
        ClearNodes();
        // A drive root such as "C:\" is three characters long and keeps its backslash, because
        // "C:" alone means the current folder of that drive.
        const QString caption = path.size() == 3 ? path : RemoveSlash(path);
        auto root = std::make_unique<TCheckNode>();
        root->Caption = caption;
        root->Name = caption;
        root->StateIndex = kFolderUnmarked;
        root->Filled = false;
        addFolderExtras(*root, false);
        std::vector<std::unique_ptr<TCheckNode>> top;
        top.push_back(std::move(root));
        nodes_->AddChildren(nullptr, std::move(top));
    }
    // The root must be in nodes_ by now, since fillNode builds the path to read from RootNode().
    // This first read also applies stored lists to the root.
    CanExpand(RootNode());
    expand(IndexOf(RootNode()));
    // With empty lists ApplySelection changed nothing, so the new tree gets its starting marks
    // here.
    if (selection_.empty())
        CheckAll(1);
}

QString TFolderTreeView::NodePath(TTreeNode node) const {
    if (!node)
        return {};
    QStringList names;
    // Stops before the root, which has no parent and whose name is a full path: root "C:\WINDOWS"
    // with nodes "SYSTEM" and "DRIVERS" gives "C:\WINDOWS\SYSTEM\DRIVERS".
    for (TTreeNode n = node; n && n->Parent; n = n->Parent)
        names.prepend(n->Name);
    QString path = RootNode() ? RootNode()->Name : QString();
    for (const QString& name : names)
        path = AddSlash(path) + name;
    return path;
}

QString TFolderTreeView::RelativePath(TTreeNode node) const {
    // Stays empty for the root. The lower case matches the paths that collectFolder stores, so the
    // result can serve as a key into the lists.
    QString path;
    for (TTreeNode n = node; n && n->Parent; n = n->Parent)
        path = path.isEmpty() ? n->Name : n->Name + QLatin1Char('\\') + path;
    return host::LowerCase(path);
}

TTreeNode TFolderTreeView::FindChild(TTreeNode node, const QString& name) const {
    if (!node)
        return nullptr;
    // The "All new" node is passed over because it stands for nothing on disk, even if its caption
    // equals the name asked for.
    for (const auto& child : node->Children)
        if (child->Kind() != kindNew &&
            (host::SameText(child->Name, name) || host::SameText(child->Caption, name)))
            return child.get();
    return nullptr;
}

bool TFolderTreeView::CanExpand(TTreeNode node) {
    if (node && !node->Filled)
        fillNode(node);
    return true;
}

void TFolderTreeView::fillNode(TTreeNode node) {
    if (!node || node->Filled || node->Kind() != kindFolder)
        return;
    // New children of a marked or mixed folder start out marked. Under a mixed one this is only a
    // starting value, which ApplySelection replaces when there are lists.
    const int mark = node->Mark();
    const bool inherit = mark == 1 || mark == 2;
    TSuspendDrawing suspend(this);
    // Set before the lists are applied: applyTo ends with CanExpand on a mixed folder, which would
    // otherwise come back here and read the same folder again.
    node->Filled = true;
    std::vector<host::FindEntry> entries;
    // A folder that vanished or cannot be read stays an empty node.
    if (!host::ListFolder(AddSlash(NodePath(node)) + QStringLiteral("*.*"), entries))
        entries.clear();
    std::vector<std::unique_ptr<TCheckNode>> children;
    children.reserve(entries.size());
    for (const host::FindEntry& entry : entries) {
        auto child = std::make_unique<TCheckNode>();
        child->Name = entry.Name;
        child->Caption = CaptionOfName(entry.Name);
        if (entry.isFolder()) {
            child->StateIndex = kFolderUnmarked + (inherit ? 1 : 0);
            if (EnabledNewElement) {
                // The "All new" child gives every folder something to show, so there is no need to
                // look inside it on disk yet.
                child->Filled = false;
                addFolderExtras(*child, inherit);
            } else {
                // Only a folder with something in it can open.
                std::vector<host::FindEntry> inside;
                child->Filled = !(host::ListFolder(AddSlash(NodePath(node)) + entry.Name +
                                                       QStringLiteral("\\*.*"),
                                                   inside) &&
                                  !inside.empty());
            }
        } else {
            child->StateIndex = kFileUnmarked + (inherit ? 1 : 0);
        }
        children.push_back(std::move(child));
    }
    // Folders before files, each group by caption without regard to case.
    std::stable_sort(
        children.begin(), children.end(),
        [](const std::unique_ptr<TCheckNode>& a, const std::unique_ptr<TCheckNode>& b) {
            if (a->Kind() != b->Kind())
                return a->Kind() < b->Kind();
            return a->Caption.compare(b->Caption, Qt::CaseInsensitive) < 0;
        });
    nodes_->AddChildren(node, std::move(children));
    // A marked or unmarked folder passes its mark to what it holds; the lists
    // may be older than the marks the user set since, so they decide only for
    // the root and for mixed folders (whose insides the marks do not give).
    if (!node->Parent || mark == 2)
        ApplySelection(node);
}

void TFolderTreeView::FillAll(TTreeNode node) {
    if (!node)
        return;
    // Reads the folder first, so that the loop below also meets the children this adds.
    CanExpand(node);
    for (const auto& child : node->Children)
        if (child->Kind() == kindFolder)
            FillAll(child.get());
}

void TFolderTreeView::ClearSelection() {
    selection_.Clear();
}

// ---------------------------------------------------------------------------
// Marks -> lists

void TFolderTreeView::CollectSelection() {
    const TTreeNode root = RootNode();
    // Without a root the stored lists are kept, not emptied.
    if (!root)
        return;
    ClearSelection();
    collectFolder(root, QString());
    // Folders come before files in a node, so the files of a nested folder were added ahead of its
    // parent's own. The list is put in order once the walk is complete.
    selection_.SortFiles();
    selection_.Prepare();
}

// Writes one folder and, if it is mixed, what lies below it. For "windows" with "All new"
// unmarked, "system" and "win.ini" marked and "temp" unmarked, it adds the folders {"windows", 2}
// and {"windows\system", 1} and the file "win.ini"; "temp" is left out because it follows the
// default.
void TFolderTreeView::collectFolder(TTreeNode node, const QString& parentPath) {
    const QString path =
        node->Parent ? JoinPath(parentPath, host::LowerCase(node->Name)) : QString();
    const int mark = node->Mark();
    // One entry speaks for the whole subtree of a fully marked or unmarked folder, so folders not
    // read yet need no reading.
    if (mark != 2) {
        selection_.SelFolders.push_back({path, static_cast<std::uint8_t>(mark == 1 ? 1 : 0)});
        return;
    }
    // Mixed: what "All new" gives is the folder's default; only the children
    // that differ from it are listed.
    int first = 0;
    bool newMarked = false;
    if (node->ChildCount() > 0 && node->Child(0)->Kind() == kindNew) {
        newMarked = node->Child(0)->Mark() == 1;
        first = 1;
    }
    selection_.SelFolders.push_back({path, static_cast<std::uint8_t>(newMarked ? 3 : 2)});
    // The count after the push is the folder's number counted from 1, which its files refer to. It
    // is taken before the loop, where further folders raise the count.
    const int entry = selection_.SelFolderCount();
    const int listedMark = newMarked ? 0 : 1;
    for (int i = first; i < node->ChildCount(); ++i) {
        const TTreeNode child = node->Child(i);
        const int childMark = child->Mark();
        if (child->Kind() == kindFolder) {
            // A mixed child is neither marked nor unmarked, so it always gets its own entry
            // through recursion, whatever the default is.
            if (childMark == listedMark)
                selection_.SelFolders.push_back(
                    {JoinPath(path, host::LowerCase(child->Name)),
                     static_cast<std::uint8_t>(listedMark == 1 ? 1 : 0)});
            else if (childMark == 2)
                collectFolder(child, path);
        } else if (child->Kind() == kindFile && childMark == listedMark) {
            selection_.SelFiles.push_back({host::LowerCase(child->Name), entry});
        }
    }
}

// ---------------------------------------------------------------------------
// Lists -> marks

void TFolderTreeView::ApplySelection(TTreeNode node) {
    if (!node || selection_.empty())
        return;
    // Only the outermost call prepares the lists and reports the change. Calls nested through
    // applyTo, CanExpand and fillNode work on the same lists, and listeners hear once, when the
    // marks are done.
    if (applyDepth_ == 0)
        selection_.Prepare();
    ++applyDepth_;
    {
        TSuspendDrawing suspend(this);
        QString parentPath;
        if (node->Parent)
            parentPath = RelativePath(node->Parent);
        applyTo(node, parentPath, true);
    }
    --applyDepth_;
    if (applyDepth_ == 0)
        nodes_->NotifyMarksChanged(node);
}

// Looks up the folder's state and sets its mark, then those of its children. Folder children look
// up their own state; files are judged by this folder's entry.
void TFolderTreeView::applyTo(TTreeNode node, const QString& parentPath, bool topLevel) {
    Q_UNUSED(topLevel);
    const QString path =
        node->Parent ? JoinPath(parentPath, host::LowerCase(node->Name)) : QString();
    const TFolderSelection found = selection_.LookupFolderState(path);
    const int s = found.State;
    if (s == 0 || s == 1) {
        node->StateIndex = node->StateIndexWith(s);
        markSubtree(node, s);
        return;
    }
    // Must come before CanExpand at the end: below the root, fillNode applies the lists only to a
    // folder whose mark is already mixed.
    if (s == 2 || s == 3)
        node->StateIndex = node->StateIndexWith(2);
    int first = 0;
    if (node->ChildCount() > 0 && node->Child(0)->Kind() == kindNew) {
        TTreeNode allNew = node->Child(0);
        allNew->StateIndex = TCheckNode::StateIndexOf(kindNew, s == 3 ? 1 : 0);
        first = 1;
    }
    for (int i = first; i < node->ChildCount(); ++i) {
        const TTreeNode child = node->Child(i);
        if (child->Kind() == kindFolder) {
            applyTo(child, path, false);
        } else {
            const bool listed = found.Entry > 0 &&
                                selection_.IsListedFile(found.Entry, host::LowerCase(child->Name));
            // Being listed means the opposite in the two states. With "win.ini" listed, state 2
            // marks it and no other file, while state 3 unmarks it and marks the other files.
            const bool marked = (s == 2 && listed) || (s == 3 && !listed);
            child->StateIndex = child->StateIndexWith(marked ? 1 : 0);
        }
    }
    if (s != 2 && s != 3) {
        // A state the lists should not hold: the mark follows the children.
        node->StateIndex = node->StateIndexWith(MarkOfChildren(*node));
        UpdateParentMarks(node);
        return;
    }
    // A mixed folder that was never read is read now; that applies the lists
    // to its new children.
    CanExpand(node);
}
