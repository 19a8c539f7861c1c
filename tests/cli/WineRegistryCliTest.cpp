// The command line on a prefix's Windows folder while its wineserver runs:
// the restore is refused with status 3 and writes nothing, --end-wine ends
// the server first and the registry is installed afterwards. The server is
// a process holding its lock; wineserver a stand-in.

#include "cli/RunVdlcli.h"
#include "engine/Globals.h"
#include "platform/Files.h"
#include "platform/WinePrefix.h"
#include "settings/Profiles.h"
#include "settings/Settings.h"
#include "support/TempDrive.h"
#include "support/WineServerLock.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Runs a backup, then restores it into a Wine prefix whose registry and one DLL have changed
// since. The fixture saves a profile to disk through the settings code, and the vdlcli runs then
// work from those saved files. The test body is one chain: a dry run, a refused restore and a
// restore that ends the server, each relying on the state the run before it left behind.
QString q(const char* s) {
    return QString::fromUtf8(s);
}

// The registry text at backup time. It differs from the text written later, so comparing the file
// tells whether a restore installed it.
const QByteArray kSystem = "WINE REGISTRY Version 2\n;; the copy's\n";

class WineRegistryCli : public ::testing::Test {
protected:
    void SetUp() override {
        drive.write(q("pfx/drive_c/windows/win.ini"), "[windows]\r\n");
        drive.write(q("pfx/drive_c/windows/system32/app.dll"), QByteArray(2000, 'a'));
        drive.mkdir(q("pfx/dosdevices"));
        drive.write(q("pfx/system.reg"), kSystem);
        drive.mkdir(q("Vardel"));
        host::SetProgramFolder(drive.dos(q("Vardel")));
        TWizardSettings settings;
        vdl::ProcessValues values;
        LoadSettings(settings, values);
        // The copy folder and archiver go in before SaveSettings, since the command line runs can
        // only learn of them from disk.
        settings.FolderCopyBox.SetItems({drive.dos(q("Copies"))});
        settings.Backup.ArchiverName = q("7Z");
        SelectArchiver(settings, values);
        ASSERT_TRUE(SaveSettings(settings, values));
        TBackupPage& page = settings.Backup;
        page.PWindowsBox.SetItems({drive.dos(q("pfx\\drive_c\\windows"))});
        page.PWindowsBox.SetItemIndex(0);
        // One entry with an empty path and state 1 takes the whole Windows folder.
        page.TVFPWindows.SelFolders = {{QString(), 1}};
        page.CBPWindows = true;
        page.CBPPFiles = false;
        page.CBPUseCab = false;
        page.PCopyNameBox.SetText(q("prefix"));
        ASSERT_TRUE(SaveProfile(settings, q("Prefix"), QString()));
        host::SetProgramFolder(QString());
    }

    host::ProcessResult vdlcli(const QStringList& args) const { return RunVdlcli(drive, args); }

    // Gives the copy's name without its four-character ".bcu" ending. No copy, or more than one,
    // gives an empty string, which the caller treats as failure.
    QString onlyCopy() const {
        const QStringList names = QDir(drive.host(q("Copies"))).entryList({q("*.bcu")});
        return names.size() == 1 ? names.first().chopped(4) : QString();
    }

    testsupport::TempDrive drive;
};

} // namespace

TEST_F(WineRegistryCli, ARestoreUnderARunningServerIsRefusedUnlessItIsEnded) {
    const host::ProcessResult backup = vdlcli({q("backup"), q("Prefix")});
    ASSERT_EQ(backup.exitCode, 0) << backup.output.toStdString();
    const QString copy = onlyCopy();
    ASSERT_FALSE(copy.isEmpty());
    const QByteArray changed = "WINE REGISTRY Version 2\n;; changed since\n";
    drive.write(q("pfx/system.reg"), changed);
    QFile::remove(drive.host(q("pfx/drive_c/windows/system32/app.dll")));

    // The server has to exist before the script is written, because its pid is put into the
    // script's text.
    testsupport::WineServerLock server(drive.host(q("pfx")));
    testsupport::StandInPath path;
    // The script kills the server only when its first argument is -k, and exits with 0 in either
    // case.
    path.addScript(q("wineserver"), "#!/bin/sh\n[ \"$1\" = -k ] && kill -9 " +
                                        QByteArray::number(server.pid()) + "\nexit 0\n");

    // The dry run names the registry files and writes nothing.
    const host::ProcessResult dry = vdlcli({q("restore"), copy, q("--dry-run")});
    EXPECT_EQ(dry.exitCode, 0) << dry.output.toStdString();
    EXPECT_TRUE(QString::fromLocal8Bit(dry.output).contains(q("Registry files to install")))
        << dry.output.toStdString();

    const host::ProcessResult refused = vdlcli({q("restore"), copy});
    EXPECT_EQ(refused.exitCode, 3) << refused.output.toStdString();
    EXPECT_TRUE(QString::fromLocal8Bit(refused.output).contains(q("--end-wine")))
        << refused.output.toStdString();
    // The deleted DLL is still absent and the registry still holds the later text, so the refusal
    // came before anything was written.
    EXPECT_FALSE(QFile::exists(drive.host(q("pfx/drive_c/windows/system32/app.dll"))));
    EXPECT_EQ(drive.read(q("pfx/system.reg")), changed);
    EXPECT_TRUE(host::WineServerRuns(drive.host(q("pfx"))));

    const host::ProcessResult ended = vdlcli({q("restore"), copy, q("--end-wine")});
    ASSERT_EQ(ended.exitCode, 0) << ended.output.toStdString();
    // The server must be gone, and both the registry and the DLL must be back as they were at
    // backup time.
    EXPECT_FALSE(host::WineServerRuns(drive.host(q("pfx"))));
    EXPECT_EQ(drive.read(q("pfx/system.reg")), kSystem);
    EXPECT_EQ(drive.read(q("pfx/drive_c/windows/system32/app.dll")), QByteArray(2000, 'a'));
}
