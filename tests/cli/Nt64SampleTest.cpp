// The 64-bit sample system through `vdlcli`: the profile of a first start
// backs up the Windows folder, both Program Files folders, ProgramData and
// Users, and a clearing restore in place brings all five back after damage,
// leaving what no tree covers alone.

#include "platform/Process.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Every file below a folder: relative path -> content hash and time.
QMap<QString, QString> filesBelow(const QString& root) {
    QMap<QString, QString> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        out.insert(path.mid(root.size() + 1),
                   QString::fromLatin1(
                       QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex()) +
                       u' ' + QString::number(QFileInfo(path).lastModified().toSecsSinceEpoch()));
    }
    return out;
}

void write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(content);
}

} // namespace

TEST(Nt64Sample, TheFirstStartsProfileCoversFiveTreesAndARestoreBringsThemBack) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString root = work.path();
    const auto made = host::RunProcess(S(VDLSAMPLE_PATH), {S("--layout"), S("nt64"), root});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    QDir().mkpath(root + S("/tmp"));
    QDir().mkpath(root + S("/home"));
    const QString c = root + S("/prefix/drive_c");
    auto vdlcli = [&](const QStringList& args) {
        host::ProcessOptions options;
        options.environment = {{S("WINEPREFIX"), root + S("/prefix")},
                               {S("TMPDIR"), root + S("/tmp")},
                               {S("HOME"), root + S("/home")}};
        return host::RunProcess(S(VDLCLI_PATH),
                                QStringList{S("--home"), root + S("/program")} + args, options);
    };
    const auto backup = vdlcli({S("backup"), S("Sample")});
    ASSERT_EQ(backup.exitCode, 0) << backup.output.toStdString();
    // The system as the copy holds it: the backup added the snapshot of the
    // prefix's registry to the Windows folder.
    QMap<QString, QString> before = filesBelow(c);
    for (auto it = before.begin(); it != before.end();) {
        if (it.key().startsWith(S("Copies/")))
            it = before.erase(it);
        else
            ++it;
    }
    EXPECT_TRUE(before.contains(S("Windows/WineRegistry/system.reg")));
    const QStringList copies = QDir(c + S("/Copies")).entryList({S("*.bcu")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    const QString copy = copies[0].chopped(4);
    const auto shown = vdlcli({S("show"), copy});
    ASSERT_EQ(shown.exitCode, 0) << shown.output.toStdString();

    // Damage in each of the five trees, and files that no tree covers.
    write(c + S("/Windows/System32/config/SOFTWARE"), "damaged hive");
    write(c + S("/Windows/System32/stray.dll"), "not in the copy");
    ASSERT_TRUE(QFile::remove(c + S("/Program Files/Tetra Paint/tpaint64.exe")));
    ASSERT_TRUE(QDir(c + S("/Program Files (x86)/Quill Writer")).removeRecursively());
    write(c + S("/ProgramData/Tetra Soft/license.dat"), "changed");
    ASSERT_TRUE(QFile::remove(c + S("/Users/Sample/AppData/LocalLow/Starfield Games/save1.sav")));
    write(c + S("/Users/Sample/AppData/Roaming/stray.txt"), "not in the copy");
    write(c + S("/Games/new.sav"), "the user's");
    write(c + S("/new root file.txt"), "the user's");

    const auto restored = vdlcli({S("restore"), copy, S("--delete")});
    ASSERT_EQ(restored.exitCode, 0) << restored.output.toStdString();

    QMap<QString, QString> after = filesBelow(c);
    for (auto it = after.begin(); it != after.end();) {
        if (it.key().startsWith(S("Copies/")))
            it = after.erase(it);
        else
            ++it;
    }
    // What no tree covers stays as the user left it.
    EXPECT_TRUE(after.contains(S("Games/new.sav")));
    EXPECT_TRUE(after.contains(S("new root file.txt")));
    after.remove(S("Games/new.sav"));
    after.remove(S("new root file.txt"));
    EXPECT_EQ(after, before);
}
