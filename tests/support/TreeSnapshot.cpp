/*
 * Turns a folder tree into a sorted map of text lines and reads facts back out of those lines. The
 * readers pick a line apart by the letter and field order that the builder writes, so they have to
 * change together.
 */
#include "support/TreeSnapshot.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QStringList>
#include <sys/stat.h>

namespace testsupport {

QMap<QString, QString> TreeSnapshot(const QString& hostFolder) {
    QMap<QString, QString> out;
    QDirIterator it(hostFolder,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        // Nanoseconds are padded to nine digits, so 5 s and 42 ns read 5.000000042 and not 5.42.
        const QString time =
            QStringLiteral("%1.%2")
                .arg(st.st_mtim.tv_sec)
                .arg(static_cast<qlonglong>(st.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'));
        QString line;
        if (S_ISDIR(st.st_mode)) {
            line = QStringLiteral("d %1 %2").arg(time).arg(st.st_mode, 0, 8);
        } else if (S_ISLNK(st.st_mode)) {
            line = QStringLiteral("l ") + QFile::symLinkTarget(path);
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            line = QStringLiteral("f %1 %2 %3 %4 %5")
                       .arg(st.st_ino)
                       .arg(st.st_size)
                       .arg(time)
                       .arg(st.st_mode, 0, 8)
                       .arg(QString::fromLatin1(
                           QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex()));
        }
        // The extra 1 skips the separator, so hostFolder has to come without a trailing slash:
        // /tmp/a turns /tmp/a/b/c into b/c.
        out.insert(path.mid(hostFolder.size() + 1), line);
    }
    return out;
}

bool SnapshotIsFolder(const QString& line) {
    return line.startsWith(u'd');
}

QString SnapshotWritten(const QString& line) {
    if (!line.startsWith(u'f'))
        return {};
    const QStringList parts = line.split(u' ');
    // Split at blanks, the fields are f, inode, size, time, mode and MD5, so 3 is the time and 5
    // the hash.
    return parts.value(3) + u' ' + parts.value(5);
}

} // namespace testsupport
