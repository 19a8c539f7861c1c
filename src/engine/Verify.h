#pragma once
// The check of a copy without restoring it: its descriptor and its chain of
// base copies are read, each archive is tested by 7-Zip and listed, the
// archived entries are looked up in their archive and the content of each
// entry with a recorded CRC-32 is checked against it, from 7-Zip's
// extraction stream (nothing is written anywhere), and the distribution
// entries are looked up in the cabinets of the distribution folder.

#include "engine/Globals.h"
#include "engine/Problems.h"
#include "engine/Tasks.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// What a check needs.
struct TVerifyRequest {
    // The folder of copies and the archiver table, whose entry of a copy's
    // archive type names the program that tests its archives when that is a
    // 7-Zip.
    vdl::ProcessValues Values;
    QString Copy;       // the copy's name in the folder of copies, without ".bcu"
    bool Chain = false; // the base copies' archives are checked too
    // The distribution folder; empty: the one each descriptor names.
    QString CabFolder;
};

// What a check found.
struct TVerifyReport {
    // Why the check could not run (the copy or its descriptor cannot be
    // read, no 7-Zip to test with, the check was stopped); empty when it ran.
    QString Error;
    QString Archiver;                     // the program that tested the archives
    int Descriptors = 0;                  // descriptors of the chain read
    int Archives = 0;                     // archives tested
    std::int64_t Entries = 0;             // archived entries found in their archive
    std::int64_t Checksums = 0;           // archived contents whose CRC-32 was compared
    std::int64_t DistributionEntries = 0; // distribution entries found in a cabinet
    // Distribution folders that could not be reached: their entries were
    // not looked for.
    QStringList UnreachableDistribution;
    std::vector<TJobProblem> Problems;

    bool Ran() const { return Error.isEmpty(); }
    // The summary: what was checked, then each problem with its path.
    QStringList SummaryLines() const;
};

// The program that tests the archives of a copy of archive type `type`: the
// archiver table's program of that type when it is a 7-Zip or GNU tar that
// can be found, else 7z or 7zz of this computer; empty when there is none.
QString VerifyArchiver(const vdl::ProcessValues& values, const QString& type);

// Checks a copy. `progress` (may be empty) receives the tasks VerifyCopy and
// VerifyArchives; `stop` (may be null) ends the check at its next look.
TVerifyReport VerifyCopy(const TVerifyRequest& request,
                         const std::function<void(TTask task, int percent)>& progress = {},
                         const std::atomic<bool>* stop = nullptr);

// Why a descriptor (a DOS path) cannot be read whole: it cannot be read, or
// it lacks a section every descriptor has. Empty when it can.
QString DescriptorFault(const QString& descriptor);

// A file that a failed or killed run left behind.
struct TOrphan {
    QString Path; // DOS path
    std::int64_t Size = 0;
    bool ListFile = false;   // what a run that ended left in the temporary folder, else an archive
    bool Folder = false;     // the folder of such a run, or a staging folder of a restore that
                             // ended (Size: what it holds)
    bool Unfinished = false; // a file its run was writing when it ended, beside a descriptor
};

// The leftovers of runs that did not end well:
//  - the files of the folder of copies named as a run names its archives,
//    "<copy name>.<ext>" or "<copy name><two digits>.<ext>" with the
//    extension of an archiver of the table, that no descriptor of the
//    folder names. A file that may belong to a descriptor that cannot be
//    read whole (its name begins with that copy's name) is never one;
//  - what LeftoversOfEndedRuns finds in the temporary folder;
//  - the staging folders of restores that no longer run, in the temporary
//    folder and in the folders `stagingParents` (the roots of the trees).
std::vector<TOrphan> FindOrphans(const QString& copiesFolder, const QString& tempFolder,
                                 const QStringList& archiveExtensions,
                                 const QStringList& stagingParents = {});

// What runs that no longer run left in the temporary folder, and this user
// owns: their own folders ("vdl-<pid>-<start>-<six random characters>",
// with their lists and staging folders) and the list files of older
// versions ("vdl-<pid>-<start>-<list><six hex digits>.lst").
std::vector<TOrphan> LeftoversOfEndedRuns(const QString& tempFolder);

// True while a run of the program works with the temporary folder: its
// folder there, or one of its list files, names a process that runs.
bool RunHoldsTemporaryFolder(const QString& tempFolder);
