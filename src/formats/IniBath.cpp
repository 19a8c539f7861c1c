/*
 * Reads INI-form text line by line and can rewrite such a file to set one key. Open or OpenBytes
 * starts a pass, ReadLine puts a raw line into Line, and ParseLine takes apart whatever Line holds
 * into Section, Key and Values. During that step cutComment and nextToken consume the shared
 * rest_, which is empty again when ParseLine returns. WriteValue runs the same ParseLine over a
 * file's bytes, so it overwrites the object's parsing state and ends a reading in progress.
 */
#include "formats/IniBath.h"

#include "platform/Drives.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// TArrayValue

const QString& TArrayValue::operator[](int i) const {
    // Static because a reference to it is handed out and must outlive the call.
    static const QString empty;
    return i >= 1 && i <= Count ? items_[static_cast<std::size_t>(i)] : empty;
}

QString& TArrayValue::operator[](int i) {
    if (i >= 1 && i <= Count)
        return items_[static_cast<std::size_t>(i)];
    // Cleared at each access, so reading place 0 or 33 through this overload also gives empty
    // text, whatever was assigned there before.
    items_[0].clear();
    return items_[0];
}

void TArrayValue::clear() {
    for (QString& s : items_)
        s.clear();
}

// ---------------------------------------------------------------------------
// Free helpers

QString TrimSpaces(const QString& S) {
    qsizetype begin = 0;
    qsizetype end = S.size();
    while (begin < end && S.at(begin) == u' ')
        ++begin;
    // The bound is begin, not 0: a text of spaces alone ends with both positions equal and gives
    // an empty result. Tabs are kept.
    while (end > begin && S.at(end - 1) == u' ')
        --end;
    return S.mid(begin, end - begin);
}

// The last dot counts: A.B.INI gives 4, while C:\A.B\FILE meets the backslash first and gives 0.
int ExtensionPos(const QString& FileName) {
    for (qsizetype i = FileName.size() - 1; i >= 0; --i) {
        const QChar c = FileName.at(i);
        if (c == u'.')
            return static_cast<int>(i + 1);
        if (c == u'\\' || c == u':')
            return 0;
    }
    return 0;
}

QString ChangeExtension(const QString& FileName, const QString& Ext) {
    const int pos = ExtensionPos(FileName);
    // The position is 1-based, so pos - 1 characters stand before the dot: for A.B.INI, left(3)
    // keeps A.B.
    return pos == 0 ? FileName + Ext : FileName.left(pos - 1) + Ext;
}

namespace {

// Host-side file work of WriteValue, on host paths.

bool readWholeFile(const QString& hostPath, QByteArray& content, struct stat& info) {
    const QByteArray name = host::EncodeText(hostPath);
    const host::UniqueFd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return false;
    // A folder can be opened read-only too, so the type is checked before reading.
    bool ok = ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
    content.clear();
    char buffer[65536];
    while (ok) {
        // A read interrupted by a signal is repeated; any other error answers false, and content
        // may then hold only part of the file.
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        else if (n == 0)
            break;
        else
            content.append(buffer, n);
    }
    return ok;
}

bool pathPresent(const QString& hostPath) {
    struct stat info;
    // lstat does not follow links, so a symbolic link whose target is gone still counts as
    // present.
    return ::lstat(host::EncodeText(hostPath).constData(), &info) == 0;
}

} // namespace

// ---------------------------------------------------------------------------
// TIniBath

TIniBath::TIniBath(const QString& FileName) {
    Open(FileName);
}

TIniBath::~TIniBath() {
    close();
}

void TIniBath::close() {
    file_.close();
    Opened = false;
}

void TIniBath::Open(const QString& FileName) {
    close();
    if (FileName.isEmpty()) {
        OpenStatus = osNoName;
        return;
    }
    if (!host::FileExists(FileName)) {
        OpenStatus = osNotFound;
        return;
    }
    if (file_.open(FileName) != 0) {
        file_.close();
        OpenStatus = osCannotRead;
        return;
    }
    // The section state is reset only on success; after a failed Open, Section and SectionCount
    // keep their earlier values.
    Opened = true;
    Section.clear();
    SectionCount = 0;
    OpenStatus = osOpen;
}

void TIniBath::OpenBytes(const QByteArray& Content) {
    close();
    file_.openBytes(Content);
    Opened = true;
    Section.clear();
    SectionCount = 0;
    OpenStatus = osOpen;
}

bool TIniBath::ReadLine() {
    if (!Opened)
        return false;
    // Read into a local first, so Line still holds the last good line after the end or a failure.
    QString next;
    if (!file_.readLine(next)) {
        // A read that failed is not the end of the file: the caller must not
        // take what it read for the whole file.
        if (file_.error() == host::kLineTooLong)
            OpenStatus = osLineTooLong;
        else if (file_.error() != 0)
            OpenStatus = osCannotRead;
        // At a plain end OpenStatus stays osOpen; that is how a caller tells it from a fault,
        // since Opened is false in both cases.
        close();
        return false;
    }
    Line = next;
    return true;
}

void TIniBath::SetLineLimit(qsizetype bytes) {
    // Kept here as well because ReadFault quotes the limit in its text.
    lineLimit_ = bytes;
    file_.setLineLimit(bytes);
}

QString TIniBath::ReadFault() const {
    switch (OpenStatus) {
    case osCannotRead:
        return QStringLiteral("it cannot be read");
    case osLineTooLong:
        return QStringLiteral("it holds a line longer than %1 bytes").arg(lineLimit_);
    default:
        return {};
    }
}

void TIniBath::cutComment() {
    const qsizetype n = rest_.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = rest_.at(i);
        if (c == u';') {
            rest_.truncate(i);
            return;
        }
        if (Quoted && c == u'"') {
            // Text up to the partner quote is passed over; a quote without a
            // partner is an ordinary character.
            const qsizetype partner = rest_.indexOf(u'"', i + 1);
            // In K="a;b";c the quote at 2 has its partner at 6, so the scan resumes at 7 and cuts
            // there, keeping K="a;b".
            if (partner >= 0) {
                i = partner + 1;
                continue;
            }
        }
        ++i;
    }
}

QString TIniBath::nextToken(QChar delimiter) {
    QString token;
    if (rest_.isEmpty())
        return token;
    // Quotes group only at the start of a token, so rest_ must come in without leading spaces.
    // Quoted text is not trimmed, and a doubled quote stands for one.
    if (Quoted && rest_.startsWith(u'"')) {
        const qsizetype n = rest_.size();
        qsizetype i = 1;
        qsizetype closing = -1;
        while (i < n) {
            if (rest_.at(i) == u'"') {
                if (i + 1 < n && rest_.at(i + 1) == u'"') {
                    token += u'"';
                    i += 2;
                    continue;
                }
                closing = i;
                break;
            }
            token += rest_.at(i);
            ++i;
        }
        if (closing < 0) {
            // No closing quote: everything after the opening quote, as written.
            token = rest_.mid(1);
            rest_.clear();
        } else {
            // Text between the closing quote and the delimiter is dropped: "a""b" x, c gives a"b
            // and leaves c.
            const qsizetype d = rest_.indexOf(delimiter, closing + 1);
            if (d < 0)
                rest_.clear();
            else
                rest_ = TrimSpaces(rest_.mid(d + 1));
        }
        return token;
    }
    const qsizetype d = rest_.indexOf(delimiter);
    // Without a delimiter the whole rest is the token, so a line with no equals sign becomes a key
    // without values.
    if (d < 0) {
        token = TrimSpaces(rest_);
        rest_.clear();
    } else {
        token = TrimSpaces(rest_.left(d));
        rest_ = TrimSpaces(rest_.mid(d + 1));
    }
    return token;
}

bool TIniBath::ParseLine() {
    rest_ = TrimSpaces(Line);
    cutComment();
    // Cutting a comment can expose spaces before it, and a line holding only a comment must end up
    // empty here.
    rest_ = TrimSpaces(rest_);
    if (rest_.isEmpty())
        return false;

    // Reached only by lines with content; blank and comment lines leave the previous Key and
    // Values in place.
    Key.clear();
    Values.clear();
    if (rest_.startsWith(u'[')) {
        const qsizetype close = rest_.indexOf(u']');
        // Without a closing bracket, Section and SectionCount stay as they were. Comments are cut
        // first, so [a;b] arrives as [a and is no header.
        if (close >= 0) {
            Section = rest_.mid(1, close - 1);
            ++SectionCount;
        }
        rest_.clear();
        return false;
    }

    Key = nextToken(u'=');
    // Values beyond the last place are dropped.
    for (int i = 1; i <= TArrayValue::Count && !rest_.isEmpty(); ++i)
        Values[i] = nextToken(u',');
    rest_.clear();
    return true;
}

bool TIniBath::WriteValue(const QString& FileName, const QString& SectionName,
                          const QString& KeyName, const QString& Value) {
    if (FileName.isEmpty())
        return false;
    const QString tmpName = ChangeExtension(FileName, QStringLiteral(".tmp"));
    const std::optional<QString> fileHost = host::HostPath(FileName);
    const std::optional<QString> tmpHost = host::HostPath(tmpName);
    // A FileName that already ends in .tmp would be its own temporary file, and an existing .tmp
    // file is never overwritten.
    if (!fileHost || !tmpHost || *fileHost == *tmpHost || pathPresent(*tmpHost))
        return false;

    QByteArray input;
    struct stat info;
    if (!readWholeFile(*fileHost, input, info))
        return false;

    // The object reads the file to its end, as a reader loop would.
    close();
    OpenStatus = osOpen;
    // SectionCount must start equal to lastCount, or the first line that is not a key line would
    // pass for a header.
    Section.clear();
    SectionCount = 0;

    static const QByteArray lineEnd("\r\n");
    // Value is written as given; a caller whose text holds a semicolon or comma must supply the
    // quotes.
    const QByteArray keyLine = host::EncodeText(KeyName + u'=' + Value);
    QByteArray output;
    output.reserve(input.size() + keyLine.size() + 64);
    bool inSection = false;
    int lastCount = 0;

    const qsizetype n = input.size();
    qsizetype start = 0;
    while (start < n) {
        qsizetype end = start;
        while (end < n && input.at(end) != '\n' && input.at(end) != '\r')
            ++end;
        const QByteArray raw = input.mid(start, end - start);
        // Lines end at CR LF, LF or CR.
        start = end + 1;
        // For "a\r\nb" end is 1 and start becomes 2, then 3, so the pair does not yield an extra
        // empty line.
        if (end + 1 < n && input.at(end) == '\r' && input.at(end + 1) == '\n')
            ++start;

        Line = host::DecodeText(raw);
        Quoted = true;
        if (ParseLine()) {
            // The new line was already written below the header, so each old line of the key is
            // dropped, duplicates included.
            if (inSection && Key == KeyName)
                continue;
            // The original bytes are copied, not the decoded Line, so text survives unchanged;
            // only line ends become CR LF.
            output += raw + lineEnd;
        } else if (SectionCount != lastCount) {
            // Headers are noticed by count because two adjacent sections may share a name; each
            // match gets the key. A section that does not exist is not added.
            inSection = Section == SectionName;
            lastCount = SectionCount;
            output += raw + lineEnd;
            if (inSection)
                output += keyLine + lineEnd;
        } else {
            output += raw + lineEnd;
        }
    }
    return host::WriteWholeHostFile(host::EncodeText(*fileHost), output,
                                    host::EncodeText(*tmpHost));
}

bool TIniBath::NextKeyLine() {
    for (;;) {
        // Headers passed on the way still update Section and SectionCount, so the caller sees the
        // section its key belongs to.
        Quoted = true;
        if (!ReadLine())
            return false;
        if (ParseLine())
            return true;
    }
}
