// vdlcli's commands on the copies of a folder that holds a hostile
// descriptor: nothing outside the folder of copies is touched.

#include "cli/RunVdlcli.h"
#include "engine/Globals.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "settings/Settings.h"
#include "support/TempDrive.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

class CliCopies : public ::testing::Test {
protected:
    // The settings are saved from inside the test process, and vdlcli later reads them as a
    // separate run. The program folder therefore points at Vardel only while LoadSettings and
    // SaveSettings work, and is set to an empty string afterwards.
    void SetUp() override {
        drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
        // The Windows archive name climbs out of Copies and lands on WINDOWS\win.ini, while the
        // Program Files name is an ordinary file beside the descriptor. Deleting this copy thus
        // meets one name to refuse and one to accept.
        drive.write(S("Copies/hostile.bcu"),
                    "[Base]\r\nBaseIni=\"\"\r\nArchiveNameWindows=\"..\\WINDOWS\\win.ini\"\r\n"
                    "ArchiveNamePFiles=hostile.7z\r\n");
        drive.write(S("Copies/hostile.7z"), "own archive");
        drive.mkdir(S("Vardel"));
        host::SetProgramFolder(drive.dos(S("Vardel")));
        TWizardSettings settings;
        vdl::ProcessValues values;
        LoadSettings(settings, values);
        settings.FolderCopyBox.SetItems({drive.dos(S("Copies"))});
        // An assertion, because without the saved folder of copies none of the commands below
        // would look in Copies.
        ASSERT_TRUE(SaveSettings(settings, values));
        host::SetProgramFolder(QString());
    }

    host::ProcessResult vdlcli(const QStringList& args) const { return RunVdlcli(drive, args); }

    testsupport::TempDrive drive;
};

TEST_F(CliCopies, DeletingAHostileCopyLeavesTheServedSystemAloneAndSaysSo) {
    const auto list = vdlcli({S("list")});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_TRUE(QString::fromLocal8Bit(list.output).startsWith(S("hostile  ")));
    const auto show = vdlcli({S("show"), S("hostile")});
    EXPECT_EQ(show.exitCode, 0);
    EXPECT_FALSE(QString::fromLocal8Bit(show.output).contains(S("win.ini")));

    const auto removed = vdlcli({S("delete"), S("hostile")});
    // A refused name does not make the command fail: the copy itself is gone, so the code is 0. An
    // archive that should go but cannot gives 4, as the test with the stuck copy shows.
    EXPECT_EQ(removed.exitCode, 0);
    const QString said = QString::fromLocal8Bit(removed.output);
    EXPECT_TRUE(said.contains(S("Copy hostile deleted\n"))) << said.toStdString();
    // The folder named between the two pieces is left unchecked; the refused name must appear
    // exactly as the descriptor spells it.
    EXPECT_TRUE(said.contains(S("vdlcli: Name refused in ")) &&
                said.contains(S(": ..\\WINDOWS\\win.ini\n")))
        << said.toStdString();
    EXPECT_TRUE(QFile::exists(drive.host(S("WINDOWS/win.ini"))));
    EXPECT_FALSE(QFile::exists(drive.host(S("Copies/hostile.bcu"))));
    EXPECT_FALSE(QFile::exists(drive.host(S("Copies/hostile.7z"))));
}

TEST_F(CliCopies, ShowGivesSizesBeyondFourGigabytes) {
    // Sizes are hexadecimal. 1000003E8 is 4 GiB plus 1000 bytes and 100000 is 1 MiB, together 4097
    // MiB and 1000 bytes, shown as 4097.00. A sum cut to 32 bits would lose the 4 GiB and show
    // 1.00.
    drive.write(S("Copies/large.bcu"), "[Base]\r\nBaseIni=\"\"\r\nWindowsFolder=C:\\WINDOWS\r\n"
                                       "[WindowsFolder]\r\n\"\"=0,1,10\r\n"
                                       "[WindowsArchiveFiles]\r\n"
                                       "big.dat=0,0,1000003E8,0,0\r\nsmall.dat=0,0,100000,0,0\r\n"
                                       "[NoCopyFiles]\r\n");
    const auto show = vdlcli({S("show"), S("large")});
    EXPECT_EQ(show.exitCode, 0);
    const QString said = QString::fromLocal8Bit(show.output);
    EXPECT_TRUE(said.contains(S("Files: 2 (4097.00 Mb)\n"))) << said.toStdString();
}

TEST_F(CliCopies, ACopyWhoseArchiveCannotBeDeletedIsNotReportedDeleted) {
    drive.write(S("Copies/stuck.bcu"), "[Base]\r\nBaseIni=\"\"\r\nArchiveNameWindows=stuck.7z\r\n");
    // A folder in the archive's place cannot be deleted as a file.
    drive.write(S("Copies/stuck.7z/inside.txt"), "kept");
    const auto removed = vdlcli({S("delete"), S("stuck")});
    EXPECT_EQ(removed.exitCode, 4);
    const QString said = QString::fromLocal8Bit(removed.output);
    EXPECT_FALSE(said.contains(S("Copy stuck deleted"))) << said.toStdString();
    EXPECT_TRUE(said.contains(S("vdlcli: Not deleted ")) && said.contains(S("stuck.7z: ")))
        << said.toStdString();
    // The descriptor goes even though the archive stays, so the message naming stuck.7z is what
    // tells the user about the leftover.
    EXPECT_FALSE(QFile::exists(drive.host(S("Copies/stuck.bcu"))));
    EXPECT_EQ(drive.read(S("Copies/stuck.7z/inside.txt")), QByteArray("kept"));
}

TEST_F(CliCopies, ADamagedDescriptorIsRefusedByRestoreAndVerifyWithItsName) {
    // Two folder entries, numbered 0 and 1, with one file in each. Both descriptors share this
    // sound part, so each is refused for its own single defect.
    const QByteArray folders = "[WindowsFolder]\r\n\"\"=0,1,10\r\n\"\"=1,1,10\r\n"
                               "[WindowsArchiveFiles]\r\na.txt=0,0,1,0,0\r\nb.txt=1,0,1,0,0\r\n"
                               "[NoCopyFiles]\r\n";
    // StartProgramFilesFolder is the index where the Program Files folders begin. FFFFFFFE lies
    // far beyond the two entries, and read as a signed 32-bit number it would be -2, so neither
    // reading gives a usable index.
    drive.write(S("Copies/index.bcu"),
                "[Base]\r\nBaseIni=\"\"\r\nStartProgramFilesFolder=FFFFFFFE\r\n"
                "WindowsFolder=M:\\W\r\nPFilesFolder=M:\\P\r\nArchiveNameWindows=index.7z\r\n" +
                    folders);
    // The line under [Applications] is one character longer than host::kMaxTextLine, the smallest
    // excess over that limit.
    drive.write(S("Copies/long.bcu"), "[Base]\r\nBaseIni=\"\"\r\nWindowsFolder=M:\\W\r\n"
                                      "ArchiveNameWindows=long.7z\r\n" +
                                          folders + "[Applications]\r\n" +
                                          QByteArray(host::kMaxTextLine + 1, 'a') + "\r\n");
    // The target folders exist, so a missing target cannot be the reason why restore stops.
    drive.mkdir(S("W"));
    drive.mkdir(S("P"));
    for (const char* copy : {"index", "long"}) {
        for (const QStringList& args :
             {QStringList{S("restore"), S(copy), S("--dry-run"), S("--windows"), drive.dos(S("W")),
                          S("--pfiles"), drive.dos(S("P"))},
              QStringList{S("verify"), S(copy)}}) {
            const auto run = vdlcli(args);
            const QString said = QString::fromLocal8Bit(run.output);
            EXPECT_EQ(run.exitCode, 1)
                << args.join(u' ').toStdString() << ": " << said.toStdString();
            // Either wording will do, but the descriptor's file name must be there. The archives
            // index.7z and long.7z were not created, so exit code 1 alone would not show that the
            // descriptor was the cause.
            EXPECT_TRUE(said.contains(S(copy) + S(".bcu")) &&
                        (said.contains(S("is refused")) || said.contains(S("is damaged"))))
                << args.join(u' ').toStdString() << ": " << said.toStdString();
        }
    }
}

} // namespace
