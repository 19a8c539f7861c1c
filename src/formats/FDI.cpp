#include "formats/FDI.h"

#include "platform/Drives.h"
#include "platform/Files.h"

#include <QFile>
#include <QSet>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mspack.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// At most this many cabinets are joined to the one being extracted: a file
// rarely spans more than two, and a set whose names lead in a circle must end.
constexpr int kMaxSuccessors = 32;

// The name extract() opens its output by; the output itself is the target that
// System::outputFd names.
constexpr const char* kOutputName = "target";

// A file opened through System: an input cabinet (owned, closed with it) or
// a target borrowed from the handler (left open, the handler closes it).
struct HostFile {
    int fd = -1;
    host::UniqueFd owned; // the input's descriptor; none for a borrowed target
    int* lastError = nullptr;
};

HostFile* hostFile(mspack_file* file) {
    return reinterpret_cast<HostFile*>(file);
}

int countFolders(const mscabd_cabinet* cab) {
    int n = 0;
    for (const mscabd_folder* f = cab->folders; f; f = f->next)
        ++n;
    return n;
}

int countFiles(const mscabd_cabinet* cab) {
    int n = 0;
    for (const mscabd_file* f = cab->files; f; f = f->next)
        ++n;
    return n;
}

QString joinPath(const QString& folder, const QString& name) {
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('\\') + name;
}

// A name that stays inside the folder it is written below: no drive letter,
// no leading separator, no ".." component.
bool staysInTree(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('\\')) || name.startsWith(QLatin1Char('/')))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false;
    qsizetype start = 0;
    while (start <= name.size()) {
        qsizetype end = start;
        while (end < name.size() && name.at(end) != QLatin1Char('\\') &&
               name.at(end) != QLatin1Char('/'))
            ++end;
        if (QStringView(name).mid(start, end - start) == QLatin1String(".."))
            return false;
        start = end + 1;
    }
    return true;
}

// A cabinet name recorded in another cabinet: a plain name in the same folder.
bool isPlainName(const QString& name) {
    return staysInTree(name) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1Char('/'));
}

TFDINotification describe(const mscabd_file* file, void* user, TFDI* reader) {
    TFDINotification n;
    // Names are UTF-8 when the cabinet says so, else 8-bit text in the host
    // code page, as the descriptors that name the same files are read.
    n.Name = (file->attribs & MSCAB_ATTRIB_UTF_NAME) ? QString::fromUtf8(file->filename)
                                                     : QString::fromLocal8Bit(file->filename);
    n.Size = file->length;
    const auto field = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)); };
    n.Date = static_cast<std::uint16_t>((static_cast<unsigned>(file->date_y - 1980) & 0x7F) << 9 |
                                        (field(file->date_m) & 0x0F) << 5 |
                                        (field(file->date_d) & 0x1F));
    n.Time = static_cast<std::uint16_t>((field(file->time_h) & 0x1F) << 11 |
                                        (field(file->time_m) & 0x3F) << 5 |
                                        (field(file->time_s) & 0x3F) >> 1);
    n.Attribs = static_cast<std::uint16_t>(file->attribs);
    n.User = user;
    n.Reader = reader;
    return n;
}

bool isRegularFile(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// The file and memory services given to libmspack: cabinets are read from
// host paths, and the output of extract() goes to the handler's target.
struct TFDI::System : mspack_system {
    int outputFd = -1;        // the target extract() writes into; -1 refuses output
    bool outputAsked = false; // extract() got as far as opening its output
    int lastError = 0;        // errno of the last failed file operation

    System() : mspack_system{} {
        open = &System::openFile;
        close = &System::closeFile;
        read = &System::readFile;
        write = &System::writeFile;
        seek = &System::seekFile;
        tell = &System::tellFile;
        message = &System::ignoreMessage;
        alloc = &System::allocate;
        free = &System::release;
        copy = &System::copyBytes;
        null_ptr = nullptr;
    }

    static mspack_file* openFile(mspack_system* self, const char* filename, int mode) {
        auto* sys = static_cast<System*>(self);
        if (mode == MSPACK_SYS_OPEN_WRITE) {
            sys->outputAsked = true;
            if (sys->outputFd < 0)
                return nullptr;
            return reinterpret_cast<mspack_file*>(
                new (std::nothrow) HostFile{sys->outputFd, host::UniqueFd(), &sys->lastError});
        }
        if (mode != MSPACK_SYS_OPEN_READ || !filename)
            return nullptr;
        // O_NONBLOCK keeps a FIFO from blocking the open; only regular files
        // are read.
        host::UniqueFd fd(::open(filename, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (!fd.valid()) {
            sys->lastError = errno;
            return nullptr;
        }
        if (!isRegularFile(fd.get())) {
            sys->lastError = EINVAL;
            return nullptr;
        }
        ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
        const int borrowed = fd.get();
        return reinterpret_cast<mspack_file*>(
            new (std::nothrow) HostFile{borrowed, std::move(fd), &sys->lastError});
    }

    static void closeFile(mspack_file* file) {
        HostFile* f = hostFile(file);
        delete f; // an input's descriptor closes with it
    }

    static int readFile(mspack_file* file, void* buffer, int bytes) {
        HostFile* f = hostFile(file);
        if (!f || bytes < 0)
            return -1;
        auto* out = static_cast<char*>(buffer);
        int done = 0;
        while (done < bytes) {
            const ssize_t n = ::read(f->fd, out + done, static_cast<size_t>(bytes - done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                *f->lastError = errno;
                return -1;
            }
            if (n == 0)
                break;
            done += static_cast<int>(n);
        }
        return done;
    }

    static int writeFile(mspack_file* file, void* buffer, int bytes) {
        HostFile* f = hostFile(file);
        if (!f || bytes < 0)
            return -1;
        const auto* in = static_cast<const char*>(buffer);
        int done = 0;
        while (done < bytes) {
            const ssize_t n = ::write(f->fd, in + done, static_cast<size_t>(bytes - done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                *f->lastError = errno;
                return -1;
            }
            done += static_cast<int>(n);
        }
        return done;
    }

    static int seekFile(mspack_file* file, off_t offset, int mode) {
        HostFile* f = hostFile(file);
        if (!f)
            return -1;
        int whence = SEEK_SET;
        if (mode == MSPACK_SYS_SEEK_CUR)
            whence = SEEK_CUR;
        else if (mode == MSPACK_SYS_SEEK_END)
            whence = SEEK_END;
        else if (mode != MSPACK_SYS_SEEK_START)
            return -1;
        if (::lseek(f->fd, offset, whence) < 0) {
            *f->lastError = errno;
            return -1;
        }
        return 0;
    }

    static off_t tellFile(mspack_file* file) {
        HostFile* f = hostFile(file);
        return f ? ::lseek(f->fd, 0, SEEK_CUR) : -1;
    }

    // libmspack's warnings (odd versions, salvaged data) are of no use to the
    // user; failures come back as error codes.
    static void ignoreMessage(mspack_file*, const char*, ...) {}

    static void* allocate(mspack_system*, size_t bytes) { return std::malloc(bytes); }
    static void release(void* ptr) { std::free(ptr); }
    static void copyBytes(void* src, void* dest, size_t bytes) { std::memcpy(dest, src, bytes); }
};

bool CabinetAvailable() {
    int selfTest = MSPACK_ERR_OK;
    MSPACK_SYS_SELFTEST(selfTest);
    if (selfTest != MSPACK_ERR_OK)
        return false;
    mscab_decompressor* d = mspack_create_cab_decompressor(nullptr);
    if (!d)
        return false;
    mspack_destroy_cab_decompressor(d);
    return true;
}

TFDI::TFDI() : system_(std::make_unique<System>()) {
    int selfTest = MSPACK_ERR_OK;
    MSPACK_SYS_SELFTEST(selfTest);
    if (selfTest == MSPACK_ERR_OK)
        decompressor_ = mspack_create_cab_decompressor(system_.get());
}

TFDI::~TFDI() {
    closeAllTargets();
    if (decompressor_)
        mspack_destroy_cab_decompressor(decompressor_);
}

void TFDI::fail(TFDIError code, int osError) {
    Error.Code = code;
    Error.OsError = osError;
    Error.Failed = true;
}

void TFDI::failFromDecoder(int mspackError) {
    switch (mspackError) {
    case MSPACK_ERR_OK:
        break;
    case MSPACK_ERR_OPEN:
        fail(TFDIError::CabinetNotFound, system_->lastError);
        break;
    case MSPACK_ERR_SIGNATURE:
        fail(TFDIError::NotACabinet);
        break;
    case MSPACK_ERR_NOMEMORY:
        fail(TFDIError::AllocFail);
        break;
    case MSPACK_ERR_WRITE:
        fail(TFDIError::TargetFile, system_->lastError);
        break;
    case MSPACK_ERR_READ:
        fail(TFDIError::CorruptCabinet, system_->lastError);
        break;
    default:
        fail(TFDIError::CorruptCabinet);
        break;
    }
}

mscabd_cabinet* TFDI::openCabinet(const QString& CabName, const QString& CabPath,
                                  QByteArray& hostPath) {
    CabinetInfo = {};
    Error = {};
    if (!Usable())
        return nullptr;
    const std::optional<QString> path = host::HostPath(joinPath(CabPath, CabName));
    if (!path) {
        fail(TFDIError::CabinetNotFound, ENOENT);
        return nullptr;
    }
    hostPath = QFile::encodeName(*path);
    system_->lastError = 0;
    mscabd_cabinet* cab = decompressor_->open(decompressor_, hostPath.constData());
    if (!cab) {
        const int error = decompressor_->last_error(decompressor_);
        if (error == MSPACK_ERR_OPEN || error == MSPACK_ERR_NOMEMORY)
            failFromDecoder(error);
        else
            fail(TFDIError::NotACabinet);
        return nullptr;
    }
    CabinetInfo.Length = cab->length;
    CabinetInfo.FolderCount = static_cast<std::uint16_t>(countFolders(cab));
    CabinetInfo.FileCount = static_cast<std::uint16_t>(countFiles(cab));
    CabinetInfo.SetId = cab->set_id;
    CabinetInfo.Index = cab->set_index;
    CabinetInfo.HasReserve = (cab->flags & MSCAB_HDR_RESV) != 0;
    CabinetInfo.HasPrevious = (cab->flags & MSCAB_HDR_PREVCAB) != 0;
    CabinetInfo.HasNext = (cab->flags & MSCAB_HDR_NEXTCAB) != 0;
    return cab;
}

bool TFDI::IsCabinet(const QString& CabName, const QString& CabPath) {
    QByteArray hostPath;
    mscabd_cabinet* cab = openCabinet(CabName, CabPath, hostPath);
    if (!cab)
        return false;
    decompressor_->close(decompressor_, cab);
    return true;
}

void TFDI::appendSuccessors(mscabd_cabinet* cab, const QString& CabPath,
                            std::vector<std::unique_ptr<QByteArray>>& paths) {
    mscabd_cabinet* last = cab;
    for (int n = 0; n < kMaxSuccessors; ++n) {
        if (!(last->flags & MSCAB_HDR_NEXTCAB) || !last->nextname)
            return;
        const QString name = QString::fromLocal8Bit(last->nextname);
        if (!isPlainName(name))
            return;
        const std::optional<QString> path = host::HostPath(joinPath(CabPath, name));
        if (!path)
            return;
        // libmspack keeps the name while the cabinet is open.
        paths.push_back(std::make_unique<QByteArray>(QFile::encodeName(*path)));
        mscabd_cabinet* next = decompressor_->open(decompressor_, paths.back()->constData());
        if (!next)
            return;
        const int nextFolders = countFolders(next);
        const int foldersBefore = countFolders(cab) + nextFolders;
        if (decompressor_->append(decompressor_, last, next) != MSPACK_ERR_OK) {
            decompressor_->close(decompressor_, next);
            return;
        }
        // The next cabinet matters to the files of this one only through a
        // folder that continues into it; it leads on to a further cabinet only
        // when that folder is all it holds.
        const bool merged = countFolders(cab) < foldersBefore;
        last = next;
        if (!merged || nextFolders > 1)
            return;
    }
}

// Runs extract() with its output refused, to learn whether the file can be
// decoded at all before the handler creates a target for it: libmspack checks
// what it needs (a complete set, a known compression, a readable cabinet)
// before it opens the output. Decoding state is kept, so the real extraction
// that follows goes on where the previous file ended.
TFDI::Probe TFDI::probe(mscabd_cabinet* cab, mscabd_file* file) {
    system_->outputFd = -1;
    system_->outputAsked = false;
    system_->lastError = 0;
    const int error = decompressor_->extract(decompressor_, file, kOutputName);
    if (system_->outputAsked)
        return Probe::Ready;
    if (error == MSPACK_ERR_DECRUNCH && (cab->flags & MSCAB_HDR_PREVCAB) &&
        file->folder == cab->folders)
        return Probe::Partial;
    if (file->folder && MSCABD_COMP_METHOD(file->folder->comp_type) > MSCAB_COMP_LZX)
        fail(TFDIError::BadCompressionType);
    else
        failFromDecoder(error == MSPACK_ERR_OK ? MSPACK_ERR_DATAFORMAT : error);
    return Probe::Broken;
}

bool TFDI::ExtractCabinet(const QString& CabName, const QString& CabPath,
                          [[maybe_unused]] int Flags, const TFDINotify& Notify, void* User) {
    FailedFiles.clear();
    if (!Notify)
        return false;
    QByteArray hostPath;
    mscabd_cabinet* cab = openCabinet(CabName, CabPath, hostPath);
    if (!cab)
        return false;

    // The names of joined cabinets outlive the cabinet, which is closed first.
    std::vector<std::unique_ptr<QByteArray>> successorPaths;
    struct Closer {
        mscab_decompressor* d;
        mscabd_cabinet* cab;
        ~Closer() { d->close(d, cab); }
    } closer{decompressor_, cab};
    struct TargetsCloser {
        TFDI* reader;
        ~TargetsCloser() { reader->closeAllTargets(); }
    } targetsCloser{this};

    // Joining successors appends their files to the list; the first ones
    // stay this cabinet's own.
    const int ownFiles = countFiles(cab);
    appendSuccessors(cab, CabPath, successorPaths);

    TFDINotification info;
    info.Name = CabName;
    info.User = User;
    info.Reader = this;
    if (Notify(TFDINotificationType::CabinetInfo, info) == Abort) {
        fail(TFDIError::UserAbort);
        return false;
    }

    bool ok = true;
    QSet<const mscabd_folder*> brokenFolders;
    const auto fileFailed = [&](const TFDINotification& n, const mscabd_file* file) {
        FailedFiles << n.Name;
        brokenFolders.insert(file->folder);
        ok = false;
    };

    mscabd_file* file = cab->files;
    for (int i = 0; i < ownFiles && file; ++i, file = file->next) {
        TFDINotification n = describe(file, User, this);
        if (!staysInTree(n.Name)) {
            FailedFiles << n.Name;
            ok = false;
            continue;
        }
        if (brokenFolders.contains(file->folder)) {
            FailedFiles << n.Name;
            continue;
        }
        const Probe state = probe(cab, file);
        if (state == Probe::Partial) {
            if (Notify(TFDINotificationType::PartialFile, n) == Abort) {
                fail(TFDIError::UserAbort);
                return false;
            }
            continue;
        }
        if (state == Probe::Broken) {
            fileFailed(n, file);
            continue;
        }

        const TFDIHandle handle = Notify(TFDINotificationType::CopyFile, n);
        if (handle == Skip)
            continue;
        if (handle == Abort) {
            fail(TFDIError::UserAbort);
            return false;
        }
        const auto target = targets_.find(handle);
        if (target == targets_.end()) {
            fail(TFDIError::TargetFile, EBADF);
            return false;
        }

        system_->outputFd = target->second.fd.get();
        system_->lastError = 0;
        const int error = decompressor_->extract(decompressor_, file, kOutputName);
        system_->outputFd = -1;
        if (error != MSPACK_ERR_OK) {
            failFromDecoder(error);
            discardTarget(handle);
            fileFailed(n, file);
            continue;
        }

        n.Handle = handle;
        const TFDIHandle closed = Notify(TFDINotificationType::CloseFileInfo, n);
        targets_.erase(handle); // the handler left it open: closed here
        if (closed != Done) {
            fail(TFDIError::UserAbort);
            return false;
        }
    }
    return ok;
}

TFDIHandle TFDI::CreateTarget(const QString& DosPath) {
    const std::optional<QString> path = host::HostPath(DosPath);
    if (!path) {
        errno = ENOENT;
        return Abort;
    }
    Target target;
    target.hostPath = QFile::encodeName(*path);
    // O_NONBLOCK keeps a FIFO from blocking the open; only regular files are
    // written.
    target.fd.reset(::open(target.hostPath.constData(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666));
    if (!target.fd.valid())
        return Abort;
    if (!isRegularFile(target.fd.get())) {
        errno = EINVAL;
        return Abort;
    }
    const int fd = target.fd.get();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const TFDIHandle handle = nextHandle_++;
    targets_.emplace(handle, std::move(target));
    return handle;
}

TFDIHandle TFDI::CreateDiscardTarget() {
    Target target;
    target.fd.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!target.fd.valid())
        return Abort;
    const TFDIHandle handle = nextHandle_++;
    targets_.emplace(handle, std::move(target));
    return handle;
}

bool TFDI::CloseTarget(TFDIHandle Handle, std::uint16_t Date, std::uint16_t Time) {
    const auto it = targets_.find(Handle);
    if (it == targets_.end())
        return false;
    host::UniqueFd fd = std::move(it->second.fd);
    const bool discarded = it->second.hostPath.isEmpty();
    targets_.erase(it);
    if (discarded)
        return fd.close();
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = host::FromDosDateTime(static_cast<std::uint32_t>(Date) << 16 | Time);
    times[1].tv_nsec = 0;
    const bool timesSet = ::futimens(fd.get(), times) == 0;
    const bool closed = fd.close();
    return timesSet && closed;
}

void TFDI::discardTarget(TFDIHandle handle) {
    const auto it = targets_.find(handle);
    if (it == targets_.end())
        return;
    it->second.fd.reset();
    if (!it->second.hostPath.isEmpty())
        ::unlink(it->second.hostPath.constData());
    targets_.erase(it);
}

void TFDI::closeAllTargets() {
    targets_.clear(); // each target closes its descriptor
}
