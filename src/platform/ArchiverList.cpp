#include "platform/ArchiverList.h"

#include "platform/Drives.h"

#include <QFile>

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

bool WriteArchiverList(const QString& dosPath, const QStringList& lines) {
    const std::optional<QString> path = HostPath(dosPath);
    if (!path)
        return false;
    QFile file(*path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray data;
    for (const QString& line : lines) {
        data += ArchiverListLine(line).toLocal8Bit();
        data += '\n';
    }
    return file.write(data) == data.size() && file.flush();
}

} // namespace host
