#pragma once
// The sample system: a Windows 98-like installation laid out the way a Wine
// prefix holds one, with the cabinets of its distribution, and a program
// folder whose settings and profile serve it; or, as the second layout, a
// 64-bit system of the NT family. Everything it writes is the same on every
// run: contents, sizes, names and file times.
//
//   DIR/prefix                 the prefix: dosdevices/c: -> ../drive_c,
//                              system.reg and user.reg
//   DIR/prefix/drive_c         C:\WINDOWS, C:\Program Files, the distribution's
//                              cabinets in C:\WIN98, the folder of copies C:\Copies;
//                              64-bit: C:\Windows with the hives in
//                              System32\config, C:\Program Files,
//                              C:\Program Files (x86), C:\ProgramData, C:\Users,
//                              C:\Games (no tree covers it) and C:\Copies
//   DIR/program                vdl.ini and Profiles\Sample.ini
//   DIR/vdlsample.txt          says what the folder holds; written last, so a
//                              folder with it holds a finished sample
//   DIR/vdlsample.unfinished   there while the generator works
// A folder with either file was made by the generator and may be replaced.

#include <QString>
#include <QStringList>
#include <cstdint>

namespace sample {

enum class SampleKind {
    Win98, // Windows 98 with its distribution
    Nt64,  // 64-bit NT family: two Program Files folders, ProgramData, Users
};

struct SampleSystem {
    SampleKind kind = SampleKind::Win98;
    QString root;         // DIR, absolute host path
    QString prefix;       // DIR/prefix
    QString driveC;       // DIR/prefix/drive_c
    QString program;      // DIR/program
    QString programDos;   // the program folder in DOS form, with a trailing backslash
    QString windowsDos;   // C:\WINDOWS
    QString pfilesDos;    // C:\Program Files
    QString pfilesTree;   // where the Program Files tree starts: pfilesDos, or C:\ (64-bit)
    QString cabDos;       // C:\WIN98; empty without a distribution
    QString copiesDos;    // C:\Copies
    QString profile;      // the profile's name
    QStringList cabinets; // file names in the distribution folder
    int fileCount = 0;    // files written below drive_c
    std::int64_t byteCount = 0;
};

// The places of a sample system in `folder`, without touching anything.
SampleSystem SampleLayout(const QString& folder, SampleKind kind = SampleKind::Win98);

// The name of the file that marks a folder made by the generator.
QString MarkerName();

enum class MakeResult {
    Made,
    Refused, // the folder is in use: not empty and not a sample, or a sample without `replace`
    Failed,  // something could not be written or run
};

// Makes the sample system in `folder`. A folder that does not exist or is
// empty is filled; one that holds the marker is replaced when `replace` is
// set; any other is refused and left alone. Unless the answer is Made,
// `error` says why. The Windows 98 layout needs `gcab` on PATH. The process's drive map, program
// folder and process-wide values are used while it runs and put back
// afterwards.
MakeResult MakeSampleSystem(const QString& folder, bool replace, SampleSystem& made, QString& error,
                            SampleKind kind = SampleKind::Win98);

} // namespace sample
