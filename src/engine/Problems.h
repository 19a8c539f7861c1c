#pragma once
// What a job could not do while it went on, with its kind.

#include <QString>

// Something a job should have done and could not, while the job went on: a
// file left out of a copy, an entry that was not restored. A job that ends
// with problems is "done with problems", not done.
// What kind of problem it is, so that a caller can tell a file left out of a
// copy from a damaged archive without reading the text.
enum class TProblemKind {
    LeftOut,               // a file or folder the backup could not take into the copy
    ChangedWhilePacked,    // recorded as the archive holds it: it changed while packed
    ArchiverWarning,       // the archiver warned, and no file was found missing
    DamagedLayout,         // the distribution's layout file was read only in part
    RegistryNotCopied,     // a registry file of a Wine prefix was not taken into the copy
    RegistryNotInstalled,  // a restored registry file was not put back into the prefix
    RefusedName,           // a name in a descriptor that no restore may write
    NotRestored,           // a file or folder of the copy the restore could not write
    AttributesNotRestored, // the file was written, its attributes were not
    NotRemoved,            // a file or folder the restore should have deleted
    DamagedCopy,           // a descriptor that does not hold what a copy must
    DamagedChain,          // the base copies do not form a chain the copy can use
    MissingCopy,           // a base copy named by the chain is not there
    MissingArchive,        // an archive the copy names is not there
    DamagedArchive,        // an archive that fails its test or lacks a file of the copy
    MissingDistribution,   // a cabinet of the distribution the copy names is not there
    DamagedDistribution,   // a cabinet that cannot be read or lacks a file of the copy
};

// The kind as a short stable word ("left_out"), as the command line's JSON
// output writes it.
QString ProblemKindName(TProblemKind kind);

struct TJobProblem {
    TProblemKind Kind = TProblemKind::LeftOut;
    QString Text; // what went wrong
    QString Path; // the file, folder or copy it concerns
};
