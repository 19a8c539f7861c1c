#pragma once
// What a restore does: a restore run first decides, reading the disk and
// writing nothing, into one plan; a dry run prints it, a restore carries it
// out. The command line and the restore page print it the same way.

#include <QString>
#include <QStringList>
#include <vector>

// Why a file would be written.
enum class TPlanReason {
    None,
    Missing, // no file stands at the target
    Size,    // the file on disk has another size
    Time,    // the same size, another time of the last write
    CRC,     // the same size and time, another CRC-32
    Always,  // without quick restoration every file of the copy is written
};

enum class TPlanAction {
    MakeFolder,      // a folder of the copy that is missing on disk
    Write,           // a file written from the copy's archives
    Distribution,    // a file taken from the distribution
    NextStart,       // a file in use: replaced at the next start
    Delete,          // a file the copy does not hold
    DeleteNextStart, // ... held by the running system: deleted at the next start
    RemoveFolder,    // a folder the copy does not hold, with all it holds
};

struct TPlanItem {
    TPlanAction Action = TPlanAction::Write;
    TPlanReason Reason = TPlanReason::None;
    bool WindowsTree = true;
    QString Path;                  // below its tree's root, as stored on disk; empty: the root
    bool FromDistribution = false; // NextStart: the content comes from the distribution
    // Write, Distribution, NextStart: the level of the chain whose archive
    // holds the content (0: the copy itself), or the distribution's disk
    // whose cabinet does (0: the distribution folder itself); -1 otherwise.
    int Origin = -1;
};

struct TRestorePlan {
    QString WindowsFolder; // the trees' roots with a trailing backslash, empty: not restored
    QString PFilesFolder;
    std::vector<TPlanItem> Items;
    // What the restore leaves out and reports, as "text: path" lines: what
    // the decision found it cannot do.
    QStringList Problems;

    void add(TPlanAction action, bool windowsTree, const QString& path,
             TPlanReason reason = TPlanReason::None);
    // The items of one action, in the order of their paths.
    std::vector<TPlanItem> itemsOf(TPlanAction action, bool windowsTree) const;
    // The report: per tree a heading and, per action, a heading and its
    // items, each path relative to the tree's root; then what would be left
    // out.
    QStringList lines() const;
};

// The words of a reason: "missing", "different size", ...
QString PlanReasonText(TPlanReason reason);
