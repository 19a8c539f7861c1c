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

bool WriteArchiverList(const QString& dosPath, const QStringList& lines, QString* why) {
    const std::optional<QString> path = HostPath(dosPath);
    if (!path) {
        if (why)
            *why = QStringLiteral("the path has no place on this computer");
        return false;
    }
    QFile file(*path);
    auto failed = [&] {
        if (why)
            *why = file.errorString();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failed();
    QByteArray data;
    for (const QString& line : lines) {
        data += ArchiverListLine(line).toLocal8Bit();
        data += '\n';
    }
    if (file.write(data) != data.size() || !file.flush())
        return failed();
    file.close();
    if (file.error() != QFileDevice::NoError)
        return failed();
    return true;
}

} // namespace host
