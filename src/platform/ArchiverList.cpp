/*
 * Turns the program's archiver list into a host file in one pass. WriteArchiverList resolves the
 * DOS path, opens the target as a raw descriptor, hands that descriptor to a QFile and writes all
 * lines as a single block. Each line goes through ArchiverListLine and is encoded in the local
 * 8-bit encoding.
 */
#include "platform/ArchiverList.h"

#include "platform/Drives.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace host {

QString ArchiverListLine(const QString& line) {
    QString out = line;
    if (out == QLatin1String("*.*"))
        out = QStringLiteral("*");
    else if (out.endsWith(QLatin1String("\\*.*")))
        out.chop(2);
    out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return out;
}

bool WriteArchiverList(const QString& dosPath, const QStringList& lines, QString* why) {
    const std::optional<QString> path = HostPath(dosPath);
    if (!path) {
        if (why)
            *why = QStringLiteral("the path has no place on this computer");
        return false;
    }
    // A list names files of the served tree: it is for its owner only, and
    // a link in its place is never followed.
    UniqueFd fd(::open(QFile::encodeName(*path).constData(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        if (why)
            *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    QFile file;
    if (!file.open(fd.get(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        if (why)
            *why = file.errorString();
        return false;
    }
    fd.release(); // the file closes it now
    auto failed = [&] {
        if (why)
            *why = file.errorString();
        return false;
    };
    QByteArray data;
    for (const QString& line : lines) {
        data += ArchiverListLine(line).toLocal8Bit();
        data += '\n';
    }
    // QFile buffers its output, so a full disk may only show up in flush().
    if (file.write(data) != data.size() || !file.flush())
        return failed();
    file.close();
    if (file.error() != QFileDevice::NoError)
        return failed();
    return true;
}

} // namespace host
