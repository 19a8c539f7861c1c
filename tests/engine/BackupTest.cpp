#include "BackupFixture.h"

#include "engine/FileUtils.h"
#include "platform/Files.h"

#include <QRegularExpression>

namespace {

const std::uint32_t kStamp = (46u << 9 | 12u << 5 | 15u) << 16 | (10u << 11);
const QString kStampHex = QString::number(kStamp, 16).toUpper();

QString S(const char* s) {
    return QString::fromUtf8(s);
}

std::set<QString> set(std::initializer_list<const char*> items) {
    std::set<QString> out;
    for (const char* i : items)
        out.insert(S(i));
    return out;
}

} // namespace

class Backup : public BackupFixture {};

TEST_F(Backup, AFullBackupOfWholeTreesHasOneWildcardLinePerTree) {
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    drive.write(S("WINDOWS/System/Kernel32.dll"), "kernel");
    drive.write(S("WINDOWS/System/Sub Dir/x.dat"), "x");
    drive.write(S("Program Files/App/app.exe"), "app");
    stampAll(kStamp);
    backup(S("full"), whole(), whole());
    ASSERT_FALSE(job.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();

    EXPECT_EQ(section(S("full"), S("Base")),
              (QStringList{S("Version=1.1"), S("WindowsSignature=\"\""), S("BaseIni=\"\""),
                           S("StartProgramFilesFolder=3"), S("WindowsFolder=") + RemoveSlash(windows),
                           S("PFilesFolder=\"") + RemoveSlash(pfiles) + S("\""), S("ArchiveType=7Z"),
                           S("ArchivePath=Z:\\usr\\bin\\7z"), S("ArchiveUnPack=\"x -y -r0 -ssc-\""),
                           S("ArchiveSymbol=@"), S("ArchiveNameWindows=full.7z"),
                           S("ArchiveNameWindowsShort=full.7z"), S("ArchiveNamePFiles=full01.7z"),
                           S("ArchiveNamePFilesShort=full01.7z")}));
    EXPECT_EQ(section(S("full"), S("WindowsFolder")),
              (QStringList{S("\"\"=0,1,10"), S("System=1,1,10"), S("\"System\\Sub Dir\"=2,1,10"),
                           S("\"\"=3,1,10"), S("App=4,1,10")}));
    EXPECT_EQ(section(S("full"), S("WindowsArchiveFiles")),
              (QStringList{S("Kernel32.dll=1,0,6,") + kStampHex + S(",0"),
                           S("x.dat=2,0,1,") + kStampHex + S(",0"),
                           S("win.ini=0,0,B,") + kStampHex + S(",0"),
                           S("app.exe=4,0,3,") + kStampHex + S(",0")}));
    EXPECT_TRUE(section(S("full"), S("NoCopyFiles")).isEmpty());
    EXPECT_EQ(archiveFiles(S("full.7z")), set({"win.ini", "System/Kernel32.dll", "System/Sub Dir/x.dat"}));
    EXPECT_EQ(archiveFiles(S("full01.7z")), set({"App/app.exe"}));
    // The list files are gone.
    std::vector<host::FindEntry> lists;
    host::ListFolder(job.TempFolder + S("?00000*.lst"), lists);
    EXPECT_TRUE(lists.empty());
    EXPECT_EQ(progress.back(), std::make_pair(11, 0));
}
