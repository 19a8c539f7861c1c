// Copies made by an earlier version (tests/data/copies-1.19) are read and
// restored as they were: a chain of two, the Program Files tree rooted at
// the Program Files folder.

#include "BackupFixture.h"
#include "platform/Files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// A VDL_TEST_DATA that is set and not empty wins over the folder compiled in.
QString dataFolder() {
    const QString fromEnvironment = qEnvironmentVariable("VDL_TEST_DATA");
    return (fromEnvironment.isEmpty() ? S(VDL_TEST_DATA_DIR) : fromEnvironment) + S("/copies-1.19");
}

// Every file below a host folder: relative path -> content.
QMap<QString, QByteArray> contentsBelow(const QString& hostFolder) {
    QMap<QString, QByteArray> out;
    // Hidden files are asked for by name, as QDir::Files alone leaves them out. Folders get no
    // entry, so trees that differ only in empty folders compare equal.
    QDirIterator it(hostFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        // hostFolder must come without a closing slash: for /t/WIN (6 characters) the cut starts
        // at 7, and /t/WIN/System/x becomes System/x.
        out[path.mid(hostFolder.size() + 1)] = f.readAll();
    }
    return out;
}

class OldCopies : public BackupFixture {
protected:
    void SetUp() override {
        BackupFixture::SetUp();
        drive.mkdir(S("Copies"));
        for (const QString& name : QDir(dataFolder()).entryList(QDir::Files)) {
            if (name.endsWith(S(".bcu")) || name.endsWith(S(".7z"))) {
                ASSERT_TRUE(
                    QFile::copy(dataFolder() + u'/' + name, drive.host(S("Copies/") + name)));
            }
        }
        // With an empty or absent data folder the loop copies nothing; that is caught here, before
        // the test body runs.
        ASSERT_TRUE(QFileInfo::exists(drive.host(S("Copies/old2.bcu"))));
    }

    // Reads the descriptor first, then sets the roots and the clearing option, then runs. A failed
    // ASSERT ends only this helper, so the calling test still goes on to its own comparison.
    void restore(const QString& copy, const QString& windowsRoot, const QString& pfilesRoot,
                 bool clear) {
        restorer.Stopped = false;
        useValues(restorer);
        restorer.ReadDescriptor(copy);
        ASSERT_TRUE(restorer.Damage.isEmpty()) << restorer.Damage.toStdString();
        restorer.WindowsFolder = windowsRoot;
        restorer.PFilesFolder = pfilesRoot;
        restorer.DelFiles = clear;
        restorer.RunRestore();
        ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    }

    TBackUp restorer;
};

const QMap<QString, QByteArray> kWindows1{{S("win.ini"), "[windows]\r\nload=\r\n"},
                                          {S("System/Kernel32.dll"), QByteArray(5000, 'k')},
                                          {S("System/Sub Dir/x y.dat"), "blank names"}};
const QMap<QString, QByteArray> kPFiles1{
    {S("App/app.exe"), "app"}, {S("App/Data/readme.txt"), "readme"}, {S("Other/tool.dll"), "tool"}};

TEST_F(OldCopies, AChainMadeBeforeComesBackWhole) {
    // The later copy differs from the first in win.ini and app.exe. Both must come back with the
    // later content, and the other files exactly as the first copy has them.
    restore(S("old2"), drive.dos(S("Target\\WIN")), drive.dos(S("Target\\PF")), false);
    QMap<QString, QByteArray> windows2 = kWindows1;
    windows2[S("win.ini")] = "[windows]\r\nload=changed\r\n";
    QMap<QString, QByteArray> pfiles2 = kPFiles1;
    pfiles2[S("App/app.exe")] = "app 2";
    EXPECT_EQ(contentsBelow(drive.host(S("Target/WIN"))), windows2);
    EXPECT_EQ(contentsBelow(drive.host(S("Target/PF"))), pfiles2);
}

TEST_F(OldCopies, AFirstCopyMadeBeforeRestoresInPlaceWithClearing) {
    // The system as it is now: changed, grown, partly gone.
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\nload=later\r\n");
    drive.write(S("WINDOWS/System/new.dll"), "new");
    drive.write(S("Program Files/App/app.exe"), "app 3");
    drive.write(S("Program Files/Newer App/x.exe"), "newer");
    // With clearing on, new.dll and x.exe must go, win.ini and app.exe return to their first
    // content, and the files absent from the disk come back.
    restore(S("old1"), windows, pfiles, true);
    EXPECT_EQ(contentsBelow(drive.host(S("WINDOWS"))), kWindows1);
    EXPECT_EQ(contentsBelow(drive.host(S("Program Files"))), kPFiles1);
}

} // namespace
