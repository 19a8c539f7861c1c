/*
 * Answers which folders and files of a tree are marked, from short lists that record only
 * exceptions. Callers fill SelFolders and SelFiles, and Prepare turns them into hash tables keyed
 * by lower-case text, which both lookups read. Changing the lists directly leaves prepared_ set,
 * so Prepare must run again afterwards.
 */
#include "engine/Selection.h"

#include "platform/Text.h"

#include <algorithm>

void TSelection::Clear() {
    SelFolders.clear();
    SelFiles.clear();
    byPath_.clear();
    files_.clear();
    prepared_ = false;
}

TSelection TSelection::WholeTree() {
    TSelection whole;
    whole.SelFolders.push_back({QString(), 1});
    return whole;
}

void TSelection::SortFiles() {
    // A stable sort keeps names that differ only in case in their listed order.
    std::stable_sort(SelFiles.begin(), SelFiles.end(), [](const TSelFile& a, const TSelFile& b) {
        if (a.FolderIndex != b.FolderIndex)
            return a.FolderIndex < b.FolderIndex;
        return host::CompareText(a.Name, b.Name) < 0;
    });
}

void TSelection::Prepare() {
    byPath_.clear();
    files_.clear();
    for (int i = 0; i < SelFolderCount(); ++i) {
        const QString key = host::LowerCase(SelFolders[i].Path);
        if (!byPath_.contains(key))
            byPath_.insert(key, i + 1); // the first entry with a path wins
    }
    for (const TSelFile& f : SelFiles)
        files_[f.FolderIndex].insert(host::LowerCase(f.Name));
    prepared_ = true;
}

TFolderSelection TSelection::LookupFolderState(const QString& path) const {
    TFolderSelection result;
    if (SelFolders.empty())
        return result;
    // A first lookup fills the tables although the method is const, so call Prepare before several
    // threads share a selection.
    if (!prepared_)
        const_cast<TSelection*>(this)->Prepare();
    QString p = host::LowerCase(path);
    if (const auto it = byPath_.constFind(p); it != byPath_.cend()) {
        result.Entry = it.value();
        result.State = SelFolders[it.value() - 1].State;
        return result;
    }
    // The nearest listed ancestor: cut the path back one component at a time.
    int ancestor = 1;
    // For "a\b\c" this tries "a\b", then "a". Without a match, entry 1, the root, decides; Entry
    // stays 0 because the state is inherited.
    for (;;) {
        const qsizetype cut = p.lastIndexOf(QLatin1Char('\\'));
        if (cut < 0)
            break;
        p.truncate(cut);
        if (const auto it = byPath_.constFind(p); it != byPath_.cend()) {
            ancestor = it.value();
            break;
        }
    }
    const int state = SelFolders[ancestor - 1].State;
    result.State = (state == 1 || state == 3) ? 1 : 0;
    return result;
}

bool TSelection::IsListedFile(int entry, const QString& lowerName) const {
    // The name must already be lower case, as it is compared unchanged with the stored keys.
    if (!prepared_)
        const_cast<TSelection*>(this)->Prepare();
    const auto it = files_.constFind(entry);
    return it != files_.cend() && it.value().contains(lowerName);
}
