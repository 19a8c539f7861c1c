// Files: text files, read line by line and written whole or appended.

#include "platform/Files.h"
#include "platform/FilesShared.h"
#include "platform/Text.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

using namespace filesdetail;

namespace {

QByteArray joinLines(const QStringList& lines) {
    QByteArray out;
    for (const QString& line : lines) {
        out += EncodeText(line);
        out += "\r\n";
    }
    return out;
}

} // namespace

bool ReadTextLines(const QString& dosPath, QStringList& lines) {
    lines.clear();
    TextReader reader;
    if (const int e = reader.open(dosPath); e != 0)
        return fail(e);
    QString line;
    while (reader.readLine(line))
        lines.append(line);
    return reader.error() == 0 || fail(reader.error());
}

bool WriteTextFile(const QString& dosPath, const QStringList& lines, bool ownerOnly) {
    return WriteWholeFile(dosPath, joinLines(lines), ownerOnly);
}

bool AppendTextLines(const QString& dosPath, const QStringList& lines) {
    QByteArray h;
    if (!hostOf(dosPath, h))
        return false;
    UniqueFd fd(::open(h.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    if (!fd.valid())
        return fail(errno);
    const QByteArray data = joinLines(lines);
    if (!writeAll(fd.get(), data.constData(), data.size()))
        return fail(errno != 0 ? errno : EIO);
    // The lines reached the file only when its close succeeds.
    return fd.close() || fail(errno);
}

namespace {

std::atomic<qsizetype> defaultLineLimit{kMaxTextLine};

} // namespace

qsizetype DefaultTextLineLimit() {
    return defaultLineLimit.load(std::memory_order_relaxed);
}

void SetDefaultTextLineLimit(qsizetype bytes) {
    defaultLineLimit.store(bytes, std::memory_order_relaxed);
}

TextReader::TextReader() = default;

TextReader::~TextReader() {
    close();
}

int TextReader::open(const QString& dosPath) {
    close();
    QByteArray h;
    if (!hostOf(dosPath, h))
        return ENOENT;
    fd_.reset(::open(h.constData(), O_RDONLY | O_CLOEXEC));
    if (!fd_.valid())
        return errno;
    struct stat st;
    if (::fstat(fd_.get(), &st) == 0 && S_ISDIR(st.st_mode)) {
        close();
        return EISDIR;
    }
    buffer_.clear();
    pos_ = scan_ = 0;
    eof_ = false;
    error_ = 0;
    scanned_ = 0;
    return 0;
}

void TextReader::openBytes(const QByteArray& content) {
    close();
    buffer_ = content;
    pos_ = scan_ = 0;
    eof_ = true;
    memory_ = true;
    error_ = 0;
    scanned_ = 0;
}

bool TextReader::isOpen() const {
    return fd_.valid() || memory_;
}

bool TextReader::readLine(QString& line) {
    if ((!fd_.valid() && !memory_) || error_ != 0)
        return false;
    for (;;) {
        // A line end within the buffer; a CR at the buffer's end waits for the
        // next byte to tell CR LF from a lone CR. The search goes on where the
        // last one stopped: no byte is looked at twice.
        qsizetype end = -1;
        const qsizetype size = buffer_.size();
        qsizetype i = scan_;
        for (; i < size; ++i) {
            const char c = buffer_.at(i);
            if (c == '\n' || c == '\r') {
                if (c == '\r' && i + 1 == size && !eof_)
                    break; // looked at again with the next byte
                end = i;
                break;
            }
        }
        scanned_ += (end >= 0 ? end + 1 : i) - scan_;
        scan_ = i;
        const qsizetype length = (end >= 0 ? end : (eof_ ? size : scan_)) - pos_;
        if (length > lineLimit_) {
            error_ = kLineTooLong;
            buffer_.clear();
            pos_ = scan_ = 0;
            return false;
        }
        if (end >= 0) {
            line = DecodeText(buffer_.constData() + pos_, end - pos_);
            qsizetype next = end + 1;
            if (buffer_.at(end) == '\r' && next < size && buffer_.at(next) == '\n')
                ++next;
            pos_ = scan_ = next;
            return true;
        }
        if (eof_) {
            if (pos_ >= size)
                return false;
            line = DecodeText(buffer_.constData() + pos_, size - pos_);
            pos_ = scan_ = size;
            return true;
        }
        // Only the line being read stays; the next bytes go behind it.
        if (pos_ > 0) {
            buffer_.remove(0, pos_);
            scan_ -= pos_;
            pos_ = 0;
        }
        const qsizetype old = buffer_.size();
        // Reads in modest steps: most files read here are small, and a large
        // buffer per open costs more than the extra reads of a big file. A
        // long line grows the buffer by doubling.
        constexpr qsizetype kStep = 16384;
        if (buffer_.capacity() < old + kStep)
            buffer_.reserve(std::max(2 * buffer_.capacity(), old + kStep));
        buffer_.resize(old + kStep);
        ssize_t n;
        do {
            n = ::read(fd_.get(), buffer_.data() + old, kStep);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            buffer_.resize(old);
            eof_ = true;
            if (n < 0)
                error_ = errno;
        } else {
            buffer_.resize(old + n);
        }
    }
}

void TextReader::close() {
    fd_.reset();
    memory_ = false;
    buffer_.clear();
    pos_ = scan_ = 0;
    eof_ = false;
}

std::unique_ptr<QFile> OpenForReading(const QString& dosPath) {
    QByteArray h;
    if (!hostOf(dosPath, h))
        return nullptr;
    // Opened by its bytes: QFile would encode a name that is not valid text
    // into another name.
    UniqueFd fd(::open(h.constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        lastError = errno;
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) {
        lastError = EISDIR;
        return nullptr;
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        lastError = EACCES;
        return nullptr;
    }
    fd.release(); // the file closes it now
    return file;
}

} // namespace host
