/*
 * Checks how the settings in vdl.ini are loaded, defaulted and saved, using real files on a
 * temporary drive. The tests either fill a TWizardSettings and a ProcessValues, save them and
 * compare the lines or bytes, or write a file by hand and look at what LoadSettings makes of it.
 * LoadSettings returns false when there is no file, but it has then filled both objects with the
 * values of a first run, which a following SaveSettings writes out. Where a test must tell loaded
 * values from saved ones, it loads into a second ProcessValues from freshValues() instead of the
 * fixture's own.
 */
#include "SettingsTestSupport.h"
#include "engine/ArchiveListing.h"
#include "platform/Files.h"
#include "settings/Settings.h"
#include "support/SmallDisk.h"
#include "support/TempDrive.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

using namespace settingstest;
using testsupport::TempDrive;

namespace {

// The order of the members matters: dataHome and programFolder are initialised from paths that
// drive gives, so drive has to be declared before them, and it is destroyed after them. values is
// made by its own initialiser and therefore exists when the constructor body fills it.
class SettingsFile : public ::testing::Test {
protected:
    SettingsFile() {
        drive.mkdir(QStringLiteral("vdl"));
        drive.mkdir(QStringLiteral("windows"));
        // The system has a distribution catalogue, as Windows 98 has.
        drive.write(QStringLiteral("windows/inf/LAYOUT.INF"), "[version]\r\n");
        drive.mkdir(QStringLiteral("Program Files"));
        // The two system folders are set by hand as drive paths, here M:\windows and M:\Program
        // Files, which the expected files below spell out.
        values->WinDir = drive.dos(QStringLiteral("windows"));
        values->PFilesDir = drive.dos(QStringLiteral("Program Files"));
    }

    // The same file in two notations: file() is the drive path that the settings functions take,
    // while written() reads the bytes through the path relative to the temporary drive.
    QString file() const { return drive.dos(QStringLiteral("vdl\\vdl.ini")); }
    QByteArray written() const { return drive.read(QStringLiteral("vdl/vdl.ini")); }
    // Puts a hand-made file where file() points, so that the next LoadSettings reads it instead of
    // treating the call as a first run.
    void writeFile(const QStringList& lines) const {
        drive.write(QStringLiteral("vdl/vdl.ini"), crlf(lines));
    }
    // Carries over only the two system folders. The archiver table, the black list and the folder
    // of copies are left as a new object has them, so what a test finds there after a load was put
    // there by that load.
    std::unique_ptr<vdl::ProcessValues> freshValues() const {
        auto v = std::make_unique<vdl::ProcessValues>();
        v->WinDir = values->WinDir;
        v->PFilesDir = values->PFilesDir;
        return v;
    }

    TempDrive drive;
    // The user's data folder, where a first run proposes the folder of copies.
    ScopedEnv dataHome{"XDG_DATA_HOME", drive.host(QStringLiteral("data")).toLocal8Bit()};
    ScopedProgramFolder programFolder{drive.dos(QStringLiteral("vdl\\"))};
    // PATH holds only what a test adds to it, so the archivers a first run finds do not depend on
    // the machine the tests run on.
    OnlyPath path;
    std::unique_ptr<vdl::ProcessValues> values = std::make_unique<vdl::ProcessValues>();
};

// The arguments stand in the order in which the fields are written to an [ArchiverN] section.
TArchiverParameter archiver(const char* type, const char* ext, const char* path, const char* upath,
                            const char* pack, const char* unpack, const char* symbol) {
    TArchiverParameter a;
    a.Type = QString::fromUtf8(type);
    a.Ext = QString::fromUtf8(ext);
    a.Path = QString::fromUtf8(path);
    a.UPath = QString::fromUtf8(upath);
    a.Pack = QString::fromUtf8(pack);
    a.UnPack = QString::fromUtf8(unpack);
    a.Symbol = QString::fromUtf8(symbol);
    return a;
}

// Compares field by field without stopping, so one run reports each field that differs; i tells
// which entry of the table it was.
void expectSameArchiver(const TArchiverParameter& a, const TArchiverParameter& b, int i) {
    EXPECT_EQ(a.Type, b.Type) << i;
    EXPECT_EQ(a.Ext, b.Ext) << i;
    EXPECT_EQ(a.Path, b.Path) << i;
    EXPECT_EQ(a.UPath, b.UPath) << i;
    EXPECT_EQ(a.Pack, b.Pack) << i;
    EXPECT_EQ(a.UnPack, b.UnPack) << i;
    EXPECT_EQ(a.Symbol, b.Symbol) << i;
}

// The counts are asserted before the loops because b is indexed up to the count of a. A failed
// ASSERT leaves only this helper; the calling test goes on.
void expectSameSelection(const TSelection& a, const TSelection& b) {
    ASSERT_EQ(a.SelFolderCount(), b.SelFolderCount());
    for (int i = 0; i < a.SelFolderCount(); ++i) {
        EXPECT_EQ(a.SelFolders[i].Path, b.SelFolders[i].Path) << i;
        EXPECT_EQ(a.SelFolders[i].State, b.SelFolders[i].State) << i;
    }
    ASSERT_EQ(a.SelFileCount(), b.SelFileCount());
    for (int i = 0; i < a.SelFileCount(); ++i) {
        EXPECT_EQ(a.SelFiles[i].Name, b.SelFiles[i].Name) << i;
        EXPECT_EQ(a.SelFiles[i].FolderIndex, b.SelFiles[i].FolderIndex) << i;
    }
}

// The FolderIndex of a file counts the folders from 1, not from 0: with four folders, index 4
// means the last one.
TSelection selection(std::initializer_list<TSelFolder> folders,
                     std::initializer_list<TSelFile> files) {
    TSelection s;
    s.SelFolders = folders;
    s.SelFiles = files;
    return s;
}

// The complete file a first run writes, in its exact order of sections and keys, each section
// closed by an empty line. The parameters are the three values that differ between the tests: the
// path in [Archiver0], the archiver chosen, and UseCab. Sections with nothing to store, such as
// [Profiles], [WindowsFolders] and [Commentary], do not appear at all.
QStringList firstRunFile(const QString& sevenZipPath, const QString& archiver, bool useCab = true) {
    QStringList lines = {
        "[Base]",
        "BaseAction=1",
        "EmptyCopyName=0",
        "ArchiversCount=5",
        "Archiver=" + archiver,
        "FoldersCopyShort=M:\\data\\vardel\\copies",
        "",
        "[Options]",
        "QDelProfile=1",
        "QOtherFolder=1",
        "NoNulFiles=0",
        "",
        "[CopyOptions]",
        "CreateProfile=1",
        "BaseCopy=0",
        useCab ? "UseCab=1" : "UseCab=0",
        "UseCRC32=1",
        "AddDate=1",
        "UseDate=0",
        "UseBlackList=0",
        "PackWindows=1",
        "PackPFiles=1",
        "",
        "[InstallOptions]",
        "ControlCRC32=0",
        "NoUnPackFiles=0",
        "DelFiles=0",
        "UWindows=0",
        "UPFiles=0",
        "UseCommentary=0",
        "",
        "[Archiver0]",
        "Type=7Z",
        "Ext=7z",
        "Path=" + sevenZipPath,
        "UPath=\"\"",
        "Pack=\"a -r0 -mx1\"",
        "UnPack=\"x -y -r0 -ssc-\"",
        "Symbol=@",
        "",
        "[Archiver1]",
        "Type=ACE",
        "Ext=ace",
        "Path=WinAce.exe",
        "UPath=\"\"",
        "Pack=\"a -r\"",
        "UnPack=\"x -y\"",
        "Symbol=@",
        "",
        "[Archiver2]",
        "Type=ARJ",
        "Ext=arj",
        "Path=arj.exe",
        "UPath=\"\"",
        "Pack=\"a -r\"",
        "UnPack=\"x -p1 -u -y\"",
        "Symbol=!",
        "",
        "[Archiver3]",
        "Type=RAR",
        "Ext=rar",
        "Path=WinRAR.exe",
        "UPath=\"\"",
        "Pack=\"a -r0\"",
        "UnPack=\"x -y\"",
        "Symbol=@",
        "",
        "[Archiver4]",
        "Type=ZIP",
        "Ext=zip",
        "Path=pkzip25.exe",
        "UPath=\"\"",
        "Pack=\"-add -directories -maximum\"",
        "UnPack=\"-extract -overwrite -directories\"",
        "Symbol=@",
        "",
        "[BlackList]",
        "*.bak=3",
        "*.gid=3",
        "Inf\\*.pnf=1",
        "Temp\\*.*=1",
        "Temporary Internet Files\\*.*=1",
        "History\\*.*=1",
        "Cookies\\*.*=1",
        "msdownld.tmp\\*.*=1",
        "win386.swp=1",
        "SchedLog.txt=1",
        "ShellIconCache=1",
        "",
        "[FoldersCopy]",
        "M:\\data\\vardel\\copies=",
        "",
        "[PackNamesCopy]",
        "Backup=",
        "",
        "[PackWindowsFolders]",
        "M:\\windows=",
        "",
        "[PackPFilesFolders]",
        "M:\\Program Files=",
        "",
    };
    return lines;
}

} // namespace

TEST_F(SettingsFile, AFirstRunSavesTheDefaults) {
    // A script that does nothing but exit stands in for the program; it is there so that 7z is
    // found on PATH.
    path.add(QStringLiteral("7z"), "exit 0\n");
    TWizardSettings settings;
    // False means that no file was there, not that the load was useless: the defaults checked next
    // come from this call.
    EXPECT_FALSE(LoadSettings(settings, *values, file()));
    EXPECT_EQ(values->Archivers.Count(), 5);
    EXPECT_EQ(values->Archivers.Current(), 0);
    EXPECT_EQ(values->BlackList.Count(), 11);
    EXPECT_EQ(settings.Backup.ArchiverName, QStringLiteral("7Z"));
    // The first backup needs no name of the user's: the copy is named by the
    // day it was made.
    EXPECT_EQ(FinalCopyName(settings.Backup, values->CopiesFolder, QDate(2026, 12, 18)),
              QStringLiteral("Backup20261218"));

    ASSERT_TRUE(SaveSettings(settings, *values, file()));
    // The whole file is compared, so a key that is added, lost or moved makes the test fail here.
    EXPECT_EQ(linesOf(written()), firstRunFile(QStringLiteral("7z"), QStringLiteral("7Z")));
}

// The counterpart of the test above: without LAYOUT.INF the file differs in one line, UseCab=0
// instead of UseCab=1.
TEST_F(SettingsFile, AFirstRunOnASystemWithoutADistributionLeavesItsOptionOff) {
    // NT and Wine prefixes have no layout file: there is nothing to ask for.
    QDir(drive.host(QStringLiteral("windows/inf"))).removeRecursively();
    path.add(QStringLiteral("7z"), "exit 0\n");
    TWizardSettings settings;
    EXPECT_FALSE(LoadSettings(settings, *values, file()));
    EXPECT_FALSE(settings.Backup.CBPUseCab);
    // The proposed folder of copies is there to use, shown as its drive path;
    // it is made only when a job needs it.
    EXPECT_EQ(values->CopiesFolder, QStringLiteral("M:\\data\\vardel\\copies"));
    // Checked before SaveSettings, so it shows that proposing a folder below the data folder
    // creates nothing on disk.
    EXPECT_FALSE(QFileInfo::exists(drive.host(QStringLiteral("data"))));
    ASSERT_TRUE(SaveSettings(settings, *values, file()));
    EXPECT_EQ(linesOf(written()), firstRunFile(QStringLiteral("7z"), QStringLiteral("7Z"), false));
}

TEST_F(SettingsFile, AFirstRunWithoutSevenZipChoosesRar) {
    // PATH holds nothing: neither 7z nor 7zz can be found.
    TWizardSettings settings;
    EXPECT_FALSE(LoadSettings(settings, *values, file()));
    EXPECT_EQ(settings.Backup.ArchiverName, QStringLiteral("RAR"));
    // RAR is the fourth row of the default table, hence index 3.
    EXPECT_EQ(values->Archivers.Current(), 3);
    ASSERT_TRUE(SaveSettings(settings, *values, file()));
    // The 7Z row keeps its default path 7z although no such program was found; only the choice in
    // Archiver= changes.
    EXPECT_EQ(linesOf(written()), firstRunFile(QStringLiteral("7z"), QStringLiteral("RAR")));
}

TEST_F(SettingsFile, TarWithZstdIsAFirstRunsChoiceAndNeverReplacesAStoredOne) {
    path.add(QStringLiteral("7z"), "exit 0\n");
    path.add(QStringLiteral("tar"), "exit 0\n");
    path.add(QStringLiteral("zstd"), "exit 0\n");
    // Reduces a table to its type names, so that its content and its order can be compared in one
    // step.
    auto types = [](const TArchiverTable& table) {
        QStringList out;
        for (const TArchiverParameter& a : table)
            out << a.Type;
        return out;
    };
    // The settings of an earlier version: its table and its choice stand,
    // loaded and saved again.
    writeFile({"[Base]", "ArchiversCount=2", "Archiver=7Z", "[Archiver0]", "Type=7Z", "Ext=7z",
               "Path=7z", "UPath=\"\"", "Pack=\"a -r0\"", "UnPack=\"x -y -r0 -ssc-\"", "Symbol=@",
               "[Archiver1]", "Type=ZIP", "Path=zip"});
    // The first round reads the hand-made file, the second the file that SaveSettings wrote in the
    // first. A change made only while saving would show in the second round.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        TWizardSettings s;
        auto v = freshValues();
        ASSERT_TRUE(LoadSettings(s, *v, file()));
        EXPECT_EQ(s.Backup.ArchiverName, QStringLiteral("7Z"));
        EXPECT_EQ(types(v->Archivers), (QStringList{"7Z", "ZIP"}));
        // Asserted because the next line dereferences the entry.
        ASSERT_NE(v->Archivers.CurrentEntry(), nullptr);
        // The stored parameters differ on purpose from the default, which is a -r0 -mx1. Had the
        // default table replaced the stored one, this would fail.
        EXPECT_EQ(v->Archivers.CurrentEntry()->Pack, QStringLiteral("a -r0"));
        ASSERT_TRUE(SaveSettings(s, *v, file()));
    }

    // A first run chooses tar with zstd where both are installed.
    ASSERT_TRUE(QFile::remove(drive.host(QStringLiteral("vdl/vdl.ini"))));
    // The file is gone and all three programs are still on PATH, so this load is a first run that
    // prefers tar with zstd to the 7z it could also use.
    TWizardSettings first;
    EXPECT_FALSE(LoadSettings(first, *values, file()));
    EXPECT_EQ(first.Backup.ArchiverName, QStringLiteral("ZSTD"));
    // The ZSTD row comes after the five usual ones, whose positions stay as they are.
    EXPECT_EQ(types(values->Archivers), (QStringList{"7Z", "ACE", "ARJ", "RAR", "ZIP", "ZSTD"}));
    ASSERT_NE(values->Archivers.CurrentEntry(), nullptr);
    EXPECT_EQ(*values->Archivers.CurrentEntry(), TarZstdArchiver());
}

// Saves a state full of awkward texts and loads it into new objects. The names contain semicolons,
// commas, equals signs, quotes and outer blanks, since these are the characters that could split a
// line in the wrong place or be lost when it is read.
TEST_F(SettingsFile, AnyStateReadsBackAsItWasSaved) {
    TWizardSettings s;
    s.BaseAction = TBaseAction::Manager;
    s.ProfilesBox.SetItems({"weekly", "Daily, full", "a;b"});
    s.TaskProfilesBox.SetItems({"k=v"});
    s.FolderCopyBox.SetItems({"M:\\copies;old", "M:\\b"});
    s.FolderCopyBox.SetItemIndex(0);
    s.CabFolderBox.SetItems({"M:\\cab, disk 1"});
    s.CabFolderBox.SetItemIndex(0);
    s.QDelProfile = true;
    s.NoNulFiles = true;
    // A reference into s, not a copy: what SaveSettings changes in the page is visible through p
    // afterwards.
    TBackupPage& p = s.Backup;
    p.PCopyNameBox.SetItems({"Win98", "name, with comma", " blank around ", "\"quoted\""});
    p.PCopyNameBox.SetItemIndex(0);
    p.PBaseCopyBox.SetItems({"base2", "base1"});
    p.PWindowsBox.SetItems({"M:\\windows", "M:\\w=1"});
    p.PPFilesBox.SetItems({"M:\\Program Files"});
    p.PCommentBox.SetItems({"M:\\notes;1.txt"});
    // The same text as the Type of the second archiver below, which is also made the current one,
    // so name and table agree when they are saved.
    p.ArchiverName = QStringLiteral("My, Zip");
    p.CBPCreateProfile = true;
    p.CBPUseCRC32 = true;
    p.CBPUseDate = true;
    p.CBPWindows = false;
    // Leading blanks, separators and an unpaired look of quotes inside a comment line must all
    // survive, as the line is compared unchanged after the load.
    p.MPComment = {"First line", "  indented; with=signs, commas", "x\"y\""};
    p.CommentTyped = true;
    // The four folders have the positions 1 to 4, so a.dll lies in the root folder with the empty
    // path and "x, y.txt" in "a;b=c". Each state from 0 to 3 occurs once.
    p.TVFPWindows = selection({{"", 2}, {"system", 1}, {"temp dir", 0}, {"a;b=c", 3}},
                              {{"a.dll", 1}, {"x, y.txt", 4}});
    p.TVFPPFiles = selection({{"", 1}}, {});
    s.Restore.UCabBox.SetItems({"M:\\cab"});
    s.Restore.UWindowsBox.SetItems({"M:\\windows"});
    s.Restore.UPFilesBox.SetItems({"M:\\pf"});
    s.Restore.UCopyNameBox.SetItems({"copy2", "copy1"});
    s.Restore.CBDelFiles = true;
    s.Restore.CBUPFiles = true;

    values->Archivers.Assign({archiver("7Z", "7z", "7z", "", "a -r0", "x -y", "@"),
                              archiver("My, Zip", "z,ip", "M:\\Program Files\\x \"q\".exe",
                                       "M:\\u;1.exe", "a -r;x", "x=1", "-@"),
                              archiver("RAR", "rar", "WinRAR.exe", "", "a", "x", "[@]")});
    values->Archivers.SetCurrent(1);
    // Kept as a list of its own because the loaded entries are compared with it further down, not
    // with the table it was assigned to.
    const std::vector<TBlackListItem> blackList = {{"", "*.bak", 3},
                                                   {"Inf", "*.pnf", 1},
                                                   {"ab", "*.x", 2},
                                                   {"a=b", "c;d", 1},
                                                   {"Temp dir", "x,y", 0}};
    values->BlackList.Assign(blackList);

    ASSERT_TRUE(SaveSettings(s, *values, file()));
    // The test itself never sets UseCommentary; with a typed comment on the page it has to be true
    // once the settings are saved.
    EXPECT_TRUE(p.UseCommentary);

    TWizardSettings r;
    // Loading into new values makes sure that the archivers and the black list compared below come
    // from the file.
    const auto v = freshValues();
    ASSERT_TRUE(LoadSettings(r, *v, file()));

    EXPECT_EQ(r.BaseAction, TBaseAction::Manager);
    // The four lists that are refilled at start come back as saved orders.
    EXPECT_EQ(r.ProfileOrder.Names(), s.ProfilesBox.Items());
    EXPECT_EQ(r.TaskProfileOrder.Names(), s.TaskProfilesBox.Items());
    EXPECT_EQ(r.BaseCopyOrder.Names(), p.PBaseCopyBox.Items());
    EXPECT_EQ(r.RestoreCopyOrder.Names(), s.Restore.UCopyNameBox.Items());
    // The names were saved from the boxes but are loaded only into the orders; the boxes
    // themselves stay empty until they are refilled.
    EXPECT_EQ(r.ProfilesBox.Count(), 0);
    EXPECT_EQ(r.Backup.PBaseCopyBox.Count(), 0);

    // Pairs of a saved list and the loaded one. These lists come back directly in their boxes,
    // unlike the four above.
    const THistoryList* boxes[][2] = {
        {&s.FolderCopyBox, &r.FolderCopyBox},
        {&s.CabFolderBox, &r.CabFolderBox},
        {&p.PCopyNameBox, &r.Backup.PCopyNameBox},
        {&p.PWindowsBox, &r.Backup.PWindowsBox},
        {&p.PPFilesBox, &r.Backup.PPFilesBox},
        {&p.PCommentBox, &r.Backup.PCommentBox},
        {&s.Restore.UCabBox, &r.Restore.UCabBox},
        {&s.Restore.UWindowsBox, &r.Restore.UWindowsBox},
        {&s.Restore.UPFilesBox, &r.Restore.UPFilesBox},
    };
    for (const auto& pair : boxes) {
        EXPECT_TRUE(pair[0]->SameAs(*pair[1])) << pair[0]->Items().join(u'|').toStdString() << " / "
                                               << pair[1]->Items().join(u'|').toStdString()
                                               << " text " << pair[1]->Text().toStdString();
    }
    // The folder selected in FolderCopyBox becomes the folder of copies, with the part after its
    // semicolon intact.
    EXPECT_EQ(v->CopiesFolder, QStringLiteral("M:\\copies;old"));

    EXPECT_TRUE(r.QDelProfile);
    EXPECT_FALSE(r.QOtherFolder);
    EXPECT_TRUE(r.NoNulFiles);
    const TBackupPage& q = r.Backup;
    EXPECT_EQ(q.ArchiverName, p.ArchiverName);
    // Pointers to members let one loop compare the options of the two pages. Options the test left
    // alone are compared too, so a value that changes on its own way through the file is noticed.
    const bool TBackupPage::*flags[] = {
        &TBackupPage::CBPCreateProfile, &TBackupPage::CBPBaseCopy, &TBackupPage::CBPUseCab,
        &TBackupPage::CBPUseCRC32,      &TBackupPage::CBPAddDate,  &TBackupPage::CBPUseDate,
        &TBackupPage::CBPUseBlackList,  &TBackupPage::CBPWindows,  &TBackupPage::CBPPFiles,
        &TBackupPage::UseCommentary,    &TBackupPage::CommentTyped};
    for (const auto flag : flags)
        EXPECT_EQ(q.*flag, p.*flag);
    EXPECT_EQ(q.MPComment, p.MPComment);
    expectSameSelection(q.TVFPWindows, p.TVFPWindows);
    expectSameSelection(q.TVFPPFiles, p.TVFPPFiles);
    const bool TRestorePage::*restoreFlags[] = {
        &TRestorePage::CBControlCRC32, &TRestorePage::CBNoUnPackFiles, &TRestorePage::CBDelFiles,
        &TRestorePage::CBUWindows, &TRestorePage::CBUPFiles};
    for (const auto flag : restoreFlags)
        EXPECT_EQ(r.Restore.*flag, s.Restore.*flag);

    // Both count checks are asserted because the loops after them index the tables by number.
    ASSERT_EQ(v->Archivers.Count(), 3);
    for (int i = 0; i < 3; ++i)
        expectSameArchiver(v->Archivers.At(i), values->Archivers.At(i), i);
    ASSERT_EQ(v->BlackList.Count(), values->BlackList.Count());
    for (int i = 0; i < v->BlackList.Count(); ++i) {
        EXPECT_EQ(v->BlackList.At(i).Folder, blackList[i].Folder) << i;
        EXPECT_EQ(v->BlackList.At(i).Mask, blackList[i].Mask) << i;
        EXPECT_EQ(v->BlackList.At(i).Flags, blackList[i].Flags) << i;
    }
}

// Shows where quotes are needed. A semicolon or an equals sign in a key leads to quotes, as in
// "k=v"=, but a comma does not: x,y= stays plain. In the value of Archiver a comma does need them,
// and a blank inside a path needs none.
TEST_F(SettingsFile, TextsThatWouldBeCutAreQuotedAndOthersWrittenAsTheyAre) {
    TWizardSettings s;
    s.Backup.ArchiverName = QStringLiteral("a,b");
    s.FolderCopyBox.SetItems({"M:\\x;y", "M:\\plain path"});
    s.Backup.PCopyNameBox.SetItems({"k=v", "Win98", "x,y"});
    values->BlackList.Assign({{"Inf", "*.pnf", 1}, {"", "a;b", 3}});
    // SettingsLines gives the lines without writing a file, so no load or save is involved here.
    const QStringList lines = SettingsLines(s, *values);
    for (const char* expected :
         {"Archiver=\"a,b\"", "FoldersCopyShort=\"M:\\x;y\"", "\"M:\\x;y\"=", "M:\\plain path=",
          "\"k=v\"=", "Win98=", "x,y=", "Inf\\*.pnf=1", "\"a;b\"=3"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(expected))) << expected;
}

// Goes through input that is out of order, unknown, out of range or too long. The load has to
// succeed, keep what makes sense and drop or default the rest.
TEST_F(SettingsFile, AHandMadeFileLoadsWhatCanBeRead) {
    // The sections are deliberately mixed up: [Archiver1] comes before [Archiver0], and some
    // archiver numbers lie outside the count of 2. The key without a name in [PackNamesCopy] has
    // to be skipped.
    QStringList lines = {
        "; written by hand", "[Unknown]",      "Foo=bar",         "[Base]",        "BaseAction=7",
        "ArchiversCount=2",  "Archiver=ZIP",   "EmptyCopyName=1", "Unknown=1",     "[Options]",
        "QDelProfile=yes",   "QOtherFolder=1", "NoNulFiles=2",    "[CopyOptions]", "UseCab=1",
        "PackWindows=0",     "[Archiver1]",    "Type=ZIP",        "Path=zip",      "[Archiver0]",
        "Type=ARJ",          "[Archiver200]",  "Type=Evil",       "[Archiver-1]",  "Type=Evil",
        "[Archiver2]",       "Type=Unused",    "[PackNamesCopy]", "=nothing",      "one=",
        "[WindowsFolders]",  "\"\"=1,3",       "System=2,2",      "bad=5000,1",    "zero=0,1",
        "negative=-1,1",     "far=4,0",        "[WindowsFiles]",  "A.DLL=1,2",     "x=40000,1",
        "wrap=2,65537",      "[BlackList]"};
    // More entries than are kept: of these 300 the first 256 stay, and of the 130 profiles below
    // the first 128.
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("Temp\\f%1.tmp=1").arg(i);
    lines << "[Profiles]";
    for (int i = 0; i < 130; ++i)
        lines << QStringLiteral("profile%1=").arg(i);
    writeFile(lines);

    TWizardSettings s;
    ASSERT_TRUE(LoadSettings(s, *values, file()));
    // BaseAction=7 is no known action, so the load falls back to Pack.
    EXPECT_EQ(s.BaseAction, TBaseAction::Pack);
    // Only 1 switches an option on: yes here and 2 for NoNulFiles both read as off.
    EXPECT_FALSE(s.QDelProfile);
    EXPECT_TRUE(s.QOtherFolder);
    EXPECT_FALSE(s.NoNulFiles);
    EXPECT_TRUE(s.Backup.CBPUseCab);
    EXPECT_FALSE(s.Backup.CBPWindows);
    EXPECT_TRUE(s.Backup.CBPPFiles); // missing: as the form has it
    // Missing in the file as well, but this option is then off, while PackPFiles above is then on.
    // The default belongs to the option, not to the reader.
    EXPECT_FALSE(s.Backup.CBPCreateProfile);

    // Entries beyond the count are read but not in use.
    ASSERT_EQ(values->Archivers.Count(), 2);
    // The number in the section name decides the place in the table, not the order in the file, so
    // ARJ comes first.
    EXPECT_EQ(values->Archivers.At(0).Type, QStringLiteral("ARJ"));
    EXPECT_EQ(values->Archivers.At(1).Type, QStringLiteral("ZIP"));
    EXPECT_EQ(values->Archivers.At(1).Path, QStringLiteral("zip"));
    EXPECT_EQ(s.Backup.ArchiverName, QStringLiteral("ZIP"));
    // EmptyCopyName=1 leaves the text empty although the history has an entry that could fill it.
    EXPECT_TRUE(s.Backup.PCopyNameBox.Text().isEmpty());
    EXPECT_EQ(s.Backup.PCopyNameBox.Items(), QStringList{"one"});

    EXPECT_EQ(values->BlackList.Count(), 256);
    // Entries are counted from 0, so the last one kept is f255.tmp and the surplus at the end of
    // the section is dropped.
    EXPECT_EQ(values->BlackList.At(255).Mask, QStringLiteral("f255.tmp"));
    EXPECT_EQ(s.ProfileOrder.Count(), 128);
    EXPECT_EQ(s.ProfileOrder.Names().last(), QStringLiteral("profile127"));

    // The first number is the position, from 1. Positions 1, 2 and 4 are filled; 5000, 0 and -1
    // are ignored; position 3, which no line names, remains as an empty folder with state 0. Of
    // the files, position 40000 is dropped, and the folder index 65537 comes back as 1, which is
    // 65537 - 65536. The names are lower case after the load.
    expectSameSelection(
        s.Backup.TVFPWindows,
        selection({{"", 3}, {"system", 2}, {"", 0}, {"far", 0}}, {{"a.dll", 2}, {"wrap", 1}}));
}

// The count alone decides what is in use: a section [Archiver0] without ArchiversCount gives an
// empty table, and saving writes no archiver section back.
TEST_F(SettingsFile, WithoutArchiversCountNoArchiverIsInUse) {
    writeFile({"[Archiver0]", "Type=ARJ", "Path=arj.exe"});
    TWizardSettings s;
    ASSERT_TRUE(LoadSettings(s, *values, file()));
    EXPECT_EQ(values->Archivers.Count(), 0);
    // The unclosed bracket is intended: the prefix matches an archiver section of whatever number.
    for (const QString& line : SettingsLines(s, *values))
        EXPECT_FALSE(line.startsWith(QStringLiteral("[Archiver"))) << line.toStdString();
}

TEST_F(SettingsFile, BlackListEntriesAndArchiverFieldsAsWritten) {
    values->BlackList.Assign({{"", "*.bak", 3}, {"Inf", "*.pnf", 1}, {"ab", "*.x", 2}});
    values->Archivers.Add(archiver("ARJ", "arj", "arj.exe", "", "a -r", "x", "!"));
    TWizardSettings s;
    const QStringList lines = SettingsLines(s, *values);
    const QStringList expected = {"[BlackList]", "*.bak=3", "Inf\\*.pnf=1", "ab\\*.x=2", ""};
    const qsizetype at = lines.indexOf(QStringLiteral("[BlackList]"));
    // indexOf gives -1 when the section is missing, and the slice taken next would then start at
    // the wrong place.
    ASSERT_GE(at, 0);
    EXPECT_EQ(lines.mid(at, expected.size()), expected);
    EXPECT_TRUE(lines.contains(QStringLiteral("Pack=\"a -r\"")));
    EXPECT_TRUE(lines.contains(QStringLiteral("UPath=\"\"")));

    // Each key splits back into its folder and mask, a short folder too.
    for (int i = 0; i < 3; ++i) {
        const TBlackListItem& written = values->BlackList.At(i);
        // Goes the way of a save and a load without a file: the entry ab with *.x becomes the key
        // ab\*.x and has to be split at the backslash into the same two parts.
        const TBlackListItem item = BlackListItemOf(BlackListCaption(written), written.Flags);
        EXPECT_EQ(item.Folder, written.Folder) << i;
        EXPECT_EQ(item.Mask, written.Mask) << i;
    }
}

TEST_F(SettingsFile, CommentLinesAndCommentFiles) {
    TWizardSettings s;
    // Besides plain text, the comment contains an empty line, a line that looks like a remark, two
    // that look like section headers and one that looks like a key of [Base].
    s.Backup.MPComment = {"keep",  "",       "; note",           "also kept",
                          "[x] y", "[Base]", "ArchiversCount=0", "kept too"};
    s.Backup.CommentTyped = true;
    ASSERT_TRUE(SaveSettings(s, *values, file()));
    const QStringList lines = linesOf(written());
    const qsizetype at = lines.indexOf(QStringLiteral("[Commentary]"));
    ASSERT_GE(at, 0);
    // Written as typed, except that a line that would read as a section
    // header gets a tab in front.
    EXPECT_EQ(lines.mid(at + 1, 8), (QStringList{"keep", "", "; note", "also kept", "\t[x] y",
                                                 "\t[Base]", "ArchiversCount=0", "kept too"}));

    // The way back is not exact: of the eight lines six return. The tab put before a header-like
    // line is taken off again, so [x] y reads as it was typed.
    TWizardSettings r;
    auto readValues = freshValues();
    ASSERT_TRUE(LoadSettings(r, *readValues, file()));
    // Empty lines and comment lines are not key lines; no line ends the comment.
    EXPECT_EQ(r.Backup.MPComment, (QStringList{"keep", "also kept", "[x] y", "[Base]",
                                               "ArchiversCount=0", "kept too"}));
    EXPECT_TRUE(r.Backup.CommentTyped);
    EXPECT_EQ(readValues->Archivers.Count(), values->Archivers.Count());

    // A comment loaded from a file keeps only the file's name.
    TWizardSettings f;
    f.Backup.PCommentBox.SetItems({"M:\\notes.txt"});
    f.Backup.PCommentBox.SetItemIndex(0);
    // The page holds the text of the file too, but as CommentTyped is not set, only the name
    // M:\notes.txt may reach the settings, with no [Commentary] section.
    f.Backup.MPComment = {"from the file"};
    ASSERT_TRUE(SaveSettings(f, *values, file()));
    const QStringList fileLines = linesOf(written());
    EXPECT_FALSE(fileLines.contains(QStringLiteral("[Commentary]")));
    EXPECT_TRUE(fileLines.contains(QStringLiteral("M:\\notes.txt=")));
    EXPECT_TRUE(fileLines.contains(QStringLiteral("UseCommentary=1")));
}

// A folder is stored as path=position,state and a file as name=position,folder index. So "common
// files"=2,2 is the second folder with state 2, and setup.exe=1,2 is the first file, lying in the
// second folder.
TEST_F(SettingsFile, TreeSelectionsAreStoredByIndex) {
    TWizardSettings s;
    s.Backup.TVFPPFiles = selection({{"", 1}, {"common files", 2}}, {{"setup.exe", 2}});
    const QStringList lines = SettingsLines(s, *values);
    const QStringList expected = {
        "[PFilesFolders]", "\"\"=1,1", "\"common files\"=2,2", "", "[PFilesFiles]",
        "setup.exe=1,2",   ""};
    // Cuts as many lines from the end as are expected, which also checks that the tree sections
    // close the file.
    EXPECT_EQ(lines.mid(lines.size() - expected.size()), expected);
    // An empty selection writes no section, not even its header.
    EXPECT_FALSE(lines.contains(QStringLiteral("[WindowsFolders]")));

    writeFile({"[WindowsFolders]", "\"\"=1,2", "Program Files=2,1"});
    TWizardSettings r;
    ASSERT_TRUE(LoadSettings(r, *values, file()));
    ASSERT_EQ(r.Backup.TVFPWindows.SelFolderCount(), 2);
    // Paths are turned to lower case while loading, so code that compares them with SelFolders has
    // to do the same.
    EXPECT_EQ(r.Backup.TVFPWindows.SelFolders[1].Path, QStringLiteral("program files"));
    // A folder that is not listed takes the state of the listed folder above it, here 1 from
    // program files, although it is asked for with capitals. Below the root alone the answer is 0,
    // not the state 2 of the root entry.
    EXPECT_EQ(r.Backup.TVFPWindows.LookupFolderState(QStringLiteral("Program Files\\x")).State, 1);
    EXPECT_EQ(r.Backup.TVFPWindows.LookupFolderState(QStringLiteral("other")).State, 0);
}

// Fills the page with leftovers of another profile and checks which of them a reset clears and
// which it leaves.
TEST_F(SettingsFile, ResetBackupPageStartsFromTheSystemFolders) {
    TWizardSettings s;
    s.CurrentProfile = QStringLiteral("weekly");
    s.Backup.PCopyNameBox.SetText(QStringLiteral("old"));
    s.Backup.CBPBaseCopy = true;
    s.Backup.CBPAddDate = true;
    s.Backup.PCommentBox.SetItems({"M:\\c.txt"});
    s.Backup.PCommentBox.SetItemIndex(0);
    s.Backup.MPComment = {"old comment"};
    s.Backup.TVFPWindows = selection({{"", 0}}, {});
    // The closing backslash is there on purpose: the reset has to drop it, as the history is
    // expected to show M:\windows.
    values->WinDir = drive.dos(QStringLiteral("windows\\"));
    values->PFilesDir = drive.dos(QStringLiteral("missing"));

    ResetBackupPage(s, *values);
    const TBackupPage& p = s.Backup;
    EXPECT_TRUE(s.CurrentProfile.isEmpty());
    EXPECT_TRUE(p.CBPCreateProfile && p.CBPUseCab && p.CBPUseCRC32 && p.CBPWindows && p.CBPPFiles);
    EXPECT_TRUE(p.CBPBaseCopy && p.CBPAddDate); // left as they were
    EXPECT_TRUE(p.PCopyNameBox.Text().isEmpty());
    EXPECT_EQ(p.PWindowsBox.Items(), QStringList{"M:\\windows"});
    EXPECT_EQ(p.PWindowsBox.ItemIndex(), 0);
    // A folder that does not exist stays as text only.
    EXPECT_EQ(p.PPFilesBox.Count(), 0);
    EXPECT_EQ(p.PPFilesBox.Text(), QStringLiteral("M:\\missing"));
    // Empty means that the earlier entry for the root, with state 0, is gone as well, not merely
    // changed.
    EXPECT_TRUE(p.TVFPWindows.empty());
    EXPECT_TRUE(p.MPComment.isEmpty());
    EXPECT_EQ(p.PCommentBox.ItemIndex(), -1);
    EXPECT_TRUE(p.PCommentBox.Text().isEmpty());
}

TEST_F(SettingsFile, AFolderOfCopiesThatIsNoValidTextKeepsItsBytes) {
    // The byte E9 followed by t is not valid UTF-8. The folder is therefore made with mkdir and
    // raw bytes, as a QString could not be relied on to carry the name unchanged.
    const QByteArray folder = QFile::encodeName(drive.hostRoot()) + "/copies\xe9t\xe9";
    ASSERT_EQ(::mkdir(folder.constData(), 0777), 0);
    TWizardSettings s;
    SetDefaults(s, *values);
    // Only the folder the file names is in its history.
    s.FolderCopyBox.Clear();
    ASSERT_TRUE(SaveSettings(s, *values, file()));
    const QByteArray saved = written();
    // Written as bytes and appended to the saved file, so the name gets into it without passing
    // through the code under test.
    const QByteArray entry = "[FoldersCopy]\r\nM:\\copies\xe9t\xe9=\r\n";
    drive.write(QStringLiteral("vdl/vdl.ini"), saved + entry);

    TWizardSettings r;
    auto v = freshValues();
    ASSERT_TRUE(LoadSettings(r, *v, file()));
    // Bytes that are no valid text must not count as a file that cannot be read.
    EXPECT_TRUE(r.LoadProblem.isEmpty()) << r.LoadProblem.toStdString();
    // The folder read is the folder on disk, not one of a mangled name.
    EXPECT_TRUE(host::FolderExists(v->CopiesFolder));
    ASSERT_TRUE(SaveSettings(r, *v, file()));
    const QByteArray again = written();
    EXPECT_TRUE(again.contains("FoldersCopyShort=M:\\copies\xe9t\xe9\r\n"));
    EXPECT_TRUE(again.contains(entry));
    // These three bytes are the UTF-8 form of U+FFFD, the character a decoder puts in place of
    // bytes it cannot read. Finding them would mean that the name was lost on the way.
    EXPECT_FALSE(again.contains("\xef\xbf\xbd"));
    // A name the temporary folder's removal can take.
    ::rename(folder.constData(),
             QFile::encodeName(drive.host(QStringLiteral("renamed"))).constData());
}

TEST_F(SettingsFile, BlackListFoldersReadBackAsTheyWere) {
    // Folders that end in one or two backslashes, or consist of nothing else, are the hard cases:
    // the key joins folder and mask with a backslash, and the load has to tell that one from those
    // of the folder.
    const std::vector<TBlackListItem> items = {
        {"", "*.bak", 3},       {"Inf", "*.pnf", 1},   {"Temp\\", "*.tmp", 1},
        {"Temp\\\\", "*.x", 1}, {"\\", "root.txt", 2}, {"\\\\", "two.txt", 2},
        {"C:\\", "*.swp", 1},   {"a\\b", "c", 1},
    };
    values->BlackList.Assign(items);
    TWizardSettings s;
    ASSERT_TRUE(SaveSettings(s, *values, file()));
    const QByteArray first = written();
    // The written forms of the folders that already were written so.
    EXPECT_TRUE(first.contains("\r\nInf\\*.pnf=1\r\n"));
    EXPECT_TRUE(first.contains("\r\nC:\\*.swp=1\r\n"));
    // In the file this is Temp\\\*.x with three backslashes: two belong to the folder and one
    // separates the mask.
    EXPECT_TRUE(first.contains("\r\nTemp\\\\\\*.x=1\r\n"));

    // Loading and saving again, twice, changes nothing.
    for (int round = 0; round < 2; ++round) {
        TWizardSettings r;
        auto v = freshValues();
        ASSERT_TRUE(LoadSettings(r, *v, file()));
        ASSERT_EQ(v->BlackList.Count(), values->BlackList.Count());
        for (int i = 0; i < v->BlackList.Count(); ++i) {
            EXPECT_EQ(v->BlackList.At(i).Folder, items[i].Folder) << i;
            EXPECT_EQ(v->BlackList.At(i).Mask, items[i].Mask) << i;
        }
        ASSERT_TRUE(SaveSettings(r, *v, file()));
        // Comparing bytes and not only entries shows that the written form is stable: a backslash
        // added or lost per round would show here.
        EXPECT_EQ(written(), first);
    }
}

// A file that is there but cannot be used has to be reported in LoadProblem, so that it is not
// mistaken for a first run or for valid settings.
TEST_F(SettingsFile, AFileThatCannotBeReadIsNamedAndNotTakenForSettings) {
    struct Case {
        const char* what;
        std::optional<QByteArray> content; // nothing: a folder stands where the file should
    };
    // The long line is K= followed by kMaxTextLine characters, so it exceeds the limit by two. It
    // comes after a complete [Base] section because a reader that simply stopped there would
    // already have plausible settings in hand.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"cut in the first section", QByteArray("[Base]\r\nBaseAction=1\r\nEmptyCo")},
        {"no settings file", QByteArray("\x7f"
                                        "ELF\x02\x01\x01\0\0\0")},
        {"a line longer than a reader takes, after a whole table",
         "[Base]\r\nArchiversCount=0\r\n[CopyOptions]\r\nK=" + QByteArray(host::kMaxTextLine, 'x') +
             "\r\n"},
        {"a folder", std::nullopt},
    };
    for (const Case& c : cases) {
        // The case before may have left a file or a folder under this name, and each needs its own
        // way of removal.
        QDir(drive.host(QStringLiteral("vdl/vdl.ini"))).removeRecursively();
        QFile::remove(drive.host(QStringLiteral("vdl/vdl.ini")));
        if (c.content)
            drive.write(QStringLiteral("vdl/vdl.ini"), *c.content);
        else
            drive.mkdir(QStringLiteral("vdl/vdl.ini"));
        TWizardSettings s;
        // The return value is left unchecked, as only the report matters here. The temporary
        // values live until the end of this statement, which is long enough for the call.
        LoadSettings(s, *freshValues(), file());
        EXPECT_TRUE(s.LoadProblem.contains(file()))
            << c.what << ": " << s.LoadProblem.toStdString();
    }

    // A file the program wrote, and a missing file (the first run), are no problem.
    QDir(drive.host(QStringLiteral("vdl/vdl.ini"))).removeRecursively();
    // The last case left a folder in the place of the file. It has just been removed, so this load
    // finds nothing and is a true first run.
    TWizardSettings first;
    EXPECT_FALSE(LoadSettings(first, *values, file()));
    EXPECT_TRUE(first.LoadProblem.isEmpty());
    ASSERT_TRUE(SaveSettings(first, *values, file()));
    TWizardSettings again;
    ASSERT_TRUE(LoadSettings(again, *freshValues(), file()));
    EXPECT_TRUE(again.LoadProblem.isEmpty()) << again.LoadProblem.toStdString();
}

// A failed save must return false, leave the earlier file byte for byte as it was and leave
// nothing else behind.
TEST_F(SettingsFile, SavingOnAFullDiskKeepsTheOldFile) {
    testsupport::SmallDisk disk(64 * 1024, drive.host(QStringLiteral("full")));
    // Mounting a file system needs rights that the user running the tests may not have, so the
    // test is then skipped instead of failing.
    if (!disk.mounted())
        GTEST_SKIP() << "no right to mount a small file system";
    const QString full = drive.dos(QStringLiteral("full\\vdl.ini"));
    TWizardSettings s;
    SetDefaults(s, *values);
    // Saved while there is still room, to have an old file that can be compared.
    ASSERT_TRUE(SaveSettings(s, *values, full));
    const QByteArray before = drive.read(QStringLiteral("full/vdl.ini"));
    disk.fill();
    // The extra names make the new text longer than the one on disk, so that it needs space the
    // filled disk does not have.
    for (int i = 0; i < 200; ++i)
        s.Backup.PCopyNameBox.Append(QStringLiteral("a copy name of some length %1").arg(i));
    EXPECT_FALSE(SaveSettings(s, *values, full));
    EXPECT_EQ(drive.read(QStringLiteral("full/vdl.ini")), before);
    // Hidden files are listed too, so a temporary file left over from the failed save would be
    // seen. Apart from the old settings only the filler that used up the space may be there.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"filler", "vdl.ini"}));
}
