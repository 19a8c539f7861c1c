#pragma once
// What every command of vdlcli shares: its exit statuses, its output, and
// the paths the user types.

#include "platform/Drives.h"
#include "platform/Text.h"

#include <QDir>
#include <QString>
#include <cstdio>

namespace cli {

enum ExitCode { kDone = 0, kStopped = 1, kUsage = 2, kRefused = 3, kProblems = 4 };

// How much a run says on standard output: everything, nothing but errors
// on standard error (--quiet), or only its JSON object (--json).
enum class Output { Text, Quiet, Json };

inline Output& outputMode() {
    static Output mode = Output::Text;
    return mode;
}

// Standard output as such, whatever the mode.
inline void write(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// Text for the reader of a terminal: nothing with --quiet or --json.
inline void out(const QString& text) {
    if (outputMode() == Output::Text)
        write(host::EncodeText(text));
}

// What a run with --json said on standard error, for the object's "error".
inline QString& errorsSaid() {
    static QString said;
    return said;
}

inline void err(const QString& text) {
    std::fputs(host::EncodeText(text).constData(), stderr);
    std::fflush(stderr);
    if (outputMode() == Output::Json)
        errorsSaid() += text;
}

inline int usage(const QString& message) {
    err(QStringLiteral("vdlcli: ") + message + QLatin1Char('\n'));
    return kUsage;
}

// A path as the user typed it, with a host path that is not absolute taken
// from the current folder; a drive path ("C:\...") stays as it is.
inline QString typedPath(const QString& text) {
    const bool drivePath = text.size() >= 2 && text[1] == QLatin1Char(':') && text[0].isLetter();
    if (text.isEmpty() || drivePath || text.startsWith(QLatin1Char('/')) ||
        text.startsWith(QLatin1Char('\\')))
        return text;
    return QDir::cleanPath(QDir::current().absoluteFilePath(text));
}

// A DOS path from what the user typed.
inline QString dosArgument(const QString& text) {
    return host::UserPathToDos(typedPath(text));
}

} // namespace cli
