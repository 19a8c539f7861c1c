#pragma once
// TFDI: the reader of Microsoft Cabinet files (".cab") from which the restore
// takes the files of the Windows distribution. libmspack decodes; this class
// walks a cabinet's files in the cabinet's order and lets a notification
// handler decide, file by file, whether and where each one is written.
//
// The handler is called with a notification type and a TFDINotification:
//
//   CopyFile (2)       Name (as stored, with backslashes), Size, Date, Time,
//                      Attribs. The handler answers Skip (0) to pass the file
//                      by, Abort (-1) to end the whole extraction, or a handle
//                      made by CreateTarget to have the file written into it.
//   CloseFileInfo (3)  The file has been written completely into Handle. The
//                      handler sets its times and closes it (CloseTarget does
//                      both) and answers Done (1). Any other answer ends the
//                      extraction; a handle it left open is closed by the
//                      reader, and the file, which is complete, stays.
//   CabinetInfo (0)    Before the first file; Name is the cabinet's name.
//   PartialFile (1)    A file that began in a previous cabinet of a set: it
//                      is taken out with the cabinet where it begins.
//                      For these two, Abort ends the extraction and every
//                      other answer goes on.
//
// A handler whose job was stopped answers 0 to everything: the remaining
// files are skipped.
//
// A file that cannot be written completely (a damaged or truncated cabinet, a
// failed write) is never left behind half-written: the reader closes the
// handle itself, deletes the target, sends no CloseFileInfo, adds the name to
// FailedFiles and goes on with the next file. Once a file of a compressed
// folder has failed, the later files of that folder cannot be decoded either:
// they are not offered to the handler and go to FailedFiles too. So do names
// that would leave their tree (a ".." component, a drive letter, a rooted
// name). ExtractCabinet then answers false.
//
// Cabinet sets: a file that continues into the next cabinet is completed from
// the following cabinets, which are looked for by the names the cabinet
// records, in the same folder; when one is missing, that file fails. The files
// of a folder that continues from a previous cabinet cannot be decoded without
// it: they come as PartialFile.
//
// A reader is used by one thread at a time.

#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

struct mscab_decompressor;
struct mscabd_cabinet;
struct mscabd_file;

class TFDI;

// A handle answered to CopyFile; see TFDI::Skip, TFDI::Abort and CreateTarget.
using TFDIHandle = std::intptr_t;

enum class TFDINotificationType : int {
    CabinetInfo = 0,
    PartialFile = 1,
    CopyFile = 2,
    CloseFileInfo = 3,
};

struct TFDINotification {
    QString Name;              // the file's name as stored; CabinetInfo: the cabinet's name
    std::int64_t Size = 0;     // uncompressed size in bytes
    std::uint16_t Date = 0;    // DOS date of the last write, local time
    std::uint16_t Time = 0;    // DOS time of the last write
    std::uint16_t Attribs = 0; // attributes as stored: host::fa* bits, 0x40 executable,
                               // 0x80 name in UTF-8
    TFDIHandle Handle = 0;     // CloseFileInfo: the handle answered to CopyFile
    void* User = nullptr;      // the value given to ExtractCabinet
    TFDI* Reader = nullptr;    // the reader that sends the notification
};

using TFDINotify =
    std::function<TFDIHandle(TFDINotificationType Type, const TFDINotification& Notification)>;

// What the cabinet test found out about the cabinet itself.
struct TFDICabinetInfo {
    std::uint32_t Length = 0; // total length recorded in the header
    std::uint16_t FolderCount = 0;
    std::uint16_t FileCount = 0;
    std::uint16_t SetId = 0;
    std::uint16_t Index = 0; // index of the cabinet in its set
    bool HasReserve = false;
    bool HasPrevious = false;
    bool HasNext = false;
};

enum class TFDIError : int {
    None = 0,
    CabinetNotFound,    // the file cannot be found or opened
    NotACabinet,        // no cabinet header, or headers cut short or inconsistent
    CorruptCabinet,     // the data of a file cannot be read or decoded
    AllocFail,          // out of memory
    BadCompressionType, // a folder uses a compression that cannot be decoded
    TargetFile,         // a target cannot be written, or the handler answered no handle
    UserAbort,          // the handler answered Abort, or CloseFileInfo without Done
};

// The last failure of IsCabinet or ExtractCabinet; cleared when one begins.
struct TFDIErrorRecord {
    TFDIError Code = TFDIError::None;
    int OsError = 0; // errno of a failed file operation, else 0
    bool Failed = false;
};

// True when a cabinet decoder can be created on this host.
bool CabinetAvailable();

class TFDI {
public:
    enum : TFDIHandle {
        Skip = 0,   // CopyFile: pass the file by
        Abort = -1, // CopyFile, CabinetInfo, PartialFile: end the extraction
        Done = 1,   // CloseFileInfo: the file is closed
    };

    TFDI();
    ~TFDI();
    TFDI(const TFDI&) = delete;
    TFDI& operator=(const TFDI&) = delete;

    // False when the decoder could not be created; every operation then
    // answers false and extracts nothing.
    bool Usable() const { return decompressor_ != nullptr; }

    // True when CabPath (a DOS folder ending with a backslash) followed by
    // CabName is a regular file with readable cabinet headers; fills
    // CabinetInfo. A file that cannot be opened is not a cabinet.
    bool IsCabinet(const QString& CabName, const QString& CabPath);

    // Walks the files of the cabinet CabPath + CabName and has Notify decide
    // about each (see above). Flags are reserved (0). False, without any
    // notification, when it is not a cabinet; false after Abort; false when
    // a file could not be written (FailedFiles names them); true otherwise,
    // also when every file was skipped. Targets still open at the end are
    // closed.
    bool ExtractCabinet(const QString& CabName, const QString& CabPath, int Flags,
                        const TFDINotify& Notify, void* User);

    // Creates (or truncates) the file DosPath for writing and answers its
    // handle for CopyFile, or Abort (-1) when it cannot be created (errno
    // tells why). The reader keeps the path, to delete a file it could not
    // finish.
    TFDIHandle CreateTarget(const QString& DosPath);
    // A handle for CopyFile that takes the file's content and keeps none of
    // it: the file is decoded whole, and so tested, while nothing is
    // written. CloseTarget closes it (no time to set); Abort when it cannot
    // be made.
    TFDIHandle CreateDiscardTarget();
    // Sets the last-write time of the target to the DOS date and time (local
    // time) and closes it. False when the handle is not an open target or
    // either step failed; the handle is closed in any case.
    bool CloseTarget(TFDIHandle Handle, std::uint16_t Date, std::uint16_t Time);

    TFDICabinetInfo CabinetInfo;
    TFDIErrorRecord Error;
    // Names (as stored) of the files of the last ExtractCabinet that were
    // not written, in the cabinet's order.
    QStringList FailedFiles;

private:
    struct System; // the file and memory services given to libmspack
    struct Target {
        host::UniqueFd fd;
        QByteArray hostPath; // empty for a target that discards
    };
    enum class Probe { Ready, Partial, Broken };

    mscabd_cabinet* openCabinet(const QString& CabName, const QString& CabPath,
                                QByteArray& hostPath);
    void appendSuccessors(mscabd_cabinet* cab, const QString& CabPath,
                          std::vector<std::unique_ptr<QByteArray>>& paths);
    Probe probe(mscabd_cabinet* cab, mscabd_file* file);
    void fail(TFDIError code, int osError = 0);
    void failFromDecoder(int mspackError);
    void discardTarget(TFDIHandle handle);
    void closeAllTargets();

    std::unique_ptr<System> system_;
    mscab_decompressor* decompressor_ = nullptr;
    std::unordered_map<TFDIHandle, Target> targets_;
    TFDIHandle nextHandle_ = 1;
};
