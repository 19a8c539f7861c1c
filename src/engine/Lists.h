#pragma once
// The user's archiver table and blacklist: ordered lists with a fixed
// capacity. Adding to a full list is refused and leaves it as it was;
// replacing a list's contents keeps the first entries that fit.

#include <QString>
#include <algorithm>
#include <cstdint>
#include <vector>

// One external archiver.
struct TArchiverParameter {
    QString Type;   // name, such as "7Z"
    QString Ext;    // archive extension without dot
    QString Path;   // packing program
    QString UPath;  // unpacking program, empty: Path
    QString Pack;   // packing switches
    QString UnPack; // unpacking switches
    QString Symbol; // file-list switch, put in front of the list file's path

    bool operator==(const TArchiverParameter&) const = default;
};

// One blacklist entry: a folder relative to a tree's root and a file mask.
struct TBlackListItem {
    QString Folder;         // without trailing backslash, may be empty
    QString Mask;           // file name or mask
    std::uint8_t Flags = 0; // bit 0: the Windows tree, bit 1: the Program Files tree

    bool operator==(const TBlackListItem&) const = default;
};

constexpr std::uint8_t kBlackListWindows = 1;
constexpr std::uint8_t kBlackListPFiles = 2;

// An ordered list of at most Capacity entries.
template <typename T, int N> class TBoundedList {
public:
    static constexpr int Capacity = N;

    int Count() const { return static_cast<int>(entries_.size()); }
    bool IsEmpty() const { return entries_.empty(); }
    // Whether n more entries fit.
    bool CanAdd(int n = 1) const { return n >= 0 && n <= Capacity - Count(); }

    // Entry i; i must be below Count() (std::out_of_range otherwise).
    const T& At(int i) const { return entries_.at(static_cast<std::size_t>(i)); }
    T& At(int i) { return entries_.at(static_cast<std::size_t>(i)); }

    auto begin() const { return entries_.cbegin(); }
    auto end() const { return entries_.cend(); }

    // Appends an entry; false (and nothing added) when the list is full.
    bool Add(const T& entry) { return Insert(Count(), entry); }
    // Inserts an entry before position i (0 .. Count()); false when the list
    // is full or i is outside.
    bool Insert(int i, const T& entry) {
        if (!CanAdd() || i < 0 || i > Count())
            return false;
        entries_.insert(entries_.begin() + i, entry);
        return true;
    }
    // Removes entry i; false when there is none.
    bool Remove(int i) {
        if (i < 0 || i >= Count())
            return false;
        entries_.erase(entries_.begin() + i);
        return true;
    }
    // Moves entry `from` so that it ends at position `to`; false when either
    // is outside the list.
    bool Move(int from, int to) {
        if (from < 0 || from >= Count() || to < 0 || to >= Count())
            return false;
        if (from < to)
            std::rotate(entries_.begin() + from, entries_.begin() + from + 1,
                        entries_.begin() + to + 1);
        else if (from > to)
            std::rotate(entries_.begin() + to, entries_.begin() + from,
                        entries_.begin() + from + 1);
        return true;
    }
    void Clear() { entries_.clear(); }
    // Replaces every entry with the first Capacity of `entries`; false when
    // some were left out.
    bool Assign(std::vector<T> entries) {
        const bool whole = entries.size() <= static_cast<std::size_t>(Capacity);
        if (!whole)
            entries.resize(static_cast<std::size_t>(Capacity));
        entries_ = std::move(entries);
        return whole;
    }

    bool operator==(const TBoundedList&) const = default;

protected:
    std::vector<T> entries_;
};

// The blacklist: at most 256 entries, in the order the user gave them.
using TBlackList = TBoundedList<TBlackListItem, 256>;

// The archiver table: at most 128 archivers, and the current one (the
// archiver chosen for the next job). The current index is always a valid
// entry, or 0 when the table is empty; it follows its entry when entries are
// inserted, removed before it or moved, and becomes 0 when its entry goes.
class TArchiverTable : private TBoundedList<TArchiverParameter, 128> {
public:
    using TBoundedList::At;
    using TBoundedList::begin;
    using TBoundedList::CanAdd;
    using TBoundedList::Capacity;
    using TBoundedList::Count;
    using TBoundedList::end;
    using TBoundedList::IsEmpty;

    int Current() const { return current_; }
    // Makes entry i current; false (and nothing changed) when there is none.
    bool SetCurrent(int i) {
        if (i < 0 || i >= Count())
            return false;
        current_ = i;
        return true;
    }
    // The current entry, nullptr when the table is empty.
    const TArchiverParameter* CurrentEntry() const { return IsEmpty() ? nullptr : &At(current_); }

    bool Add(const TArchiverParameter& entry) { return Insert(Count(), entry); }
    bool Insert(int i, const TArchiverParameter& entry) {
        const bool wasEmpty = IsEmpty();
        if (!TBoundedList::Insert(i, entry))
            return false;
        if (!wasEmpty && i <= current_)
            ++current_;
        return true;
    }
    bool Remove(int i) {
        if (!TBoundedList::Remove(i))
            return false;
        if (i == current_)
            current_ = 0;
        else if (i < current_)
            --current_;
        return true;
    }
    bool Move(int from, int to) {
        if (!TBoundedList::Move(from, to))
            return false;
        if (current_ == from)
            current_ = to;
        else if (from < current_ && to >= current_)
            --current_;
        else if (from > current_ && to <= current_)
            ++current_;
        return true;
    }
    void Clear() {
        TBoundedList::Clear();
        current_ = 0;
    }
    // Replaces the entries; the current index stays when it is still an
    // entry, else it becomes 0.
    bool Assign(std::vector<TArchiverParameter> entries) {
        const bool whole = TBoundedList::Assign(std::move(entries));
        if (current_ >= Count())
            current_ = 0;
        return whole;
    }
    // Orders the entries by `less` (not stably); the current index stays as
    // it is, so the caller chooses the current entry again.
    template <typename Less> void Sort(Less less) {
        std::sort(entries_.begin(), entries_.end(), less);
    }

    bool operator==(const TArchiverTable&) const = default;

private:
    int current_ = 0;
};

constexpr int kMaxArchivers = TArchiverTable::Capacity;
constexpr int kMaxBlackList = TBlackList::Capacity;
