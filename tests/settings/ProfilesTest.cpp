#include "settings/Profiles.h"

#include "SettingsTestSupport.h"
#include "support/TempDrive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

using namespace settingstest;
using testsupport::TempDrive;

namespace {

class Profiles : public ::testing::Test {
protected:
    Profiles() { drive.mkdir(QStringLiteral("vdl")); }

    QByteArray profile(const QString& name) const {
        return drive.read(QStringLiteral("vdl/Profiles/") + name + QStringLiteral(".ini"));
    }
    void writeProfile(const QString& name, const QStringList& lines) const {
        drive.write(QStringLiteral("vdl/Profiles/") + name + QStringLiteral(".ini"), crlf(lines));
    }
    // Every file below the drive's root, relative, sorted.
    QStringList allFiles() const {
        QStringList files;
        QDirIterator it(drive.hostRoot(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(drive.hostRoot()).relativeFilePath(it.next());
        files.sort();
        return files;
    }

    // A backup page with something in every field a profile keeps.
    static void fill(TWizardSettings& s) {
        TBackupPage& p = s.Backup;
        p.PCopyNameBox.SetText(QStringLiteral("Win98, full"));
        p.ArchiverName = QStringLiteral("7Z");
        p.CBPBaseCopy = true;
        p.PBaseCopyBox.SetItems({"base1", "base2"});
        p.PBaseCopyBox.SetItemIndex(1);
        p.CBPUseCab = true;
        p.CBPAddDate = true;
        p.CBPUseBlackList = true;
        p.CBPPFiles = false;
        p.PWindowsBox.SetItems({"M:\\windows"});
        p.PWindowsBox.SetItemIndex(0);
        p.PPFilesBox.SetItems({"M:\\Program Files"});
        p.PPFilesBox.SetItemIndex(0);
        p.MPComment = {"weekly copy", "[Base]", "BaseCopy=forged", " [WindowsFolders]", "last"};
        p.TVFPWindows.SelFolders = {{"", 3}, {"system", 0}};
        p.TVFPWindows.SelFiles = {{"win.ini", 1}};
        s.NoNulFiles = true;
    }

    TempDrive drive;
    ScopedProgramFolder programFolder{drive.dos(QStringLiteral("vdl\\"))};
    std::unique_ptr<vdl::ProcessValues> values = std::make_unique<vdl::ProcessValues>();
};

} // namespace

TEST_F(Profiles, TheFileHoldsThePageInItsOrder) {
    TWizardSettings s;
    fill(s);
    ASSERT_TRUE(SaveProfile(s, QStringLiteral("weekly"), QString()));
    EXPECT_EQ(linesOf(profile(QStringLiteral("weekly"))),
              (QStringList{"[Base]",
                           "CopyName=\"Win98, full\"",
                           "Archiver=7Z",
                           "BaseCopy=base2",
                           "UseLastCopy=0",
                           "UseCab=1",
                           "UseCRC32=0",
                           "AddDate=1",
                           "UseDate=0",
                           "UseBlackList=1",
                           "NoNulFiles=1",
                           "PackWindows=1",
                           "PackPFiles=0",
                           "WindowsFolder=M:\\windows",
                           "PFilesFolder=\"M:\\Program Files\"",
                           "",
                           "[Commentary]",
                           "weekly copy",
                           "\t[Base]",
                           "BaseCopy=forged",
                           "\t [WindowsFolders]",
                           "last",
                           "",
                           "[WindowsFolders]",
                           "\"\"=1,3",
                           "system=2,0",
                           "",
                           "[WindowsFiles]",
                           "win.ini=1,1",
                           ""}));
}

TEST_F(Profiles, AProfileReadsBackIntoTheSamePage) {
    TWizardSettings s;
    fill(s);
    ASSERT_TRUE(SaveProfile(s, QStringLiteral("my weekly"), QString()));

    TWizardSettings r;
    r.Backup.CBPCreateProfile = true;
    values->Archivers.Assign({{QStringLiteral("7z")}, {QStringLiteral("ZIP")}});
    values->Archivers.SetCurrent(1);
    ASSERT_TRUE(LoadProfile(r, *values, QStringLiteral("my weekly")));
    const TBackupPage& p = s.Backup;
    const TBackupPage& q = r.Backup;
    EXPECT_EQ(q.PCopyNameBox.Text(), p.PCopyNameBox.Text());
    EXPECT_EQ(q.PBaseCopyBox.Selected(), QStringLiteral("base2"));
    EXPECT_EQ(q.PWindowsBox.Text(), p.PWindowsBox.Text());
    EXPECT_EQ(q.PPFilesBox.Text(), p.PPFilesBox.Text());
    const bool TBackupPage::*flags[] = {
        &TBackupPage::CBPCreateProfile, &TBackupPage::CBPBaseCopy, &TBackupPage::CBPUseCab,
        &TBackupPage::CBPUseCRC32,      &TBackupPage::CBPAddDate,  &TBackupPage::CBPUseDate,
        &TBackupPage::CBPUseBlackList,  &TBackupPage::CBPWindows,  &TBackupPage::CBPPFiles};
    for (const auto flag : flags)
        EXPECT_EQ(q.*flag, p.*flag);
    EXPECT_EQ(q.MPComment, p.MPComment);
    EXPECT_TRUE(q.CommentTyped);
    EXPECT_EQ(q.TVFPWindows.SelFolderCount(), 2);
    EXPECT_EQ(q.TVFPWindows.SelFolders[1].Path, QStringLiteral("system"));
    EXPECT_EQ(q.TVFPWindows.SelFiles.at(0).Name, QStringLiteral("win.ini"));
    EXPECT_TRUE(q.TVFPPFiles.empty());
    EXPECT_TRUE(r.NoNulFiles); // the shared option follows the profile
    // The archiver is selected by name without regard to case.
    EXPECT_EQ(q.ArchiverName, QStringLiteral("7z"));
    EXPECT_EQ(values->Archivers.Current(), 0);
}

TEST_F(Profiles, ANewFullCopyEveryNCopiesIsAKeyOfItsOwn) {
    TWizardSettings s;
    fill(s);
    s.UseLastCopy = true;
    s.FullCopyEvery = 7;
    ASSERT_TRUE(SaveProfile(s, QStringLiteral("daily"), QStringLiteral("Daily2026121801")));
    const QStringList lines = linesOf(profile(QStringLiteral("daily")));
    // Among the keys of [Base], after the one whose chain it bounds.
    const qsizetype at = lines.indexOf(QStringLiteral("FullCopyEvery=7"));
    ASSERT_GE(at, 1) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[at - 1], QStringLiteral("UseLastCopy=1"));

    TWizardSettings r;
    ASSERT_TRUE(LoadProfile(r, *values, QStringLiteral("daily")));
    EXPECT_EQ(r.FullCopyEvery, 7);

    // Absent, or not a number of copies: never. A profile read after
    // another does not keep the other's number.
    const struct {
        const char* line;
        int every;
    } cases[] = {{nullptr, 0},           {"FullCopyEvery=3", 3},    {"FullCopyEvery= 12 ", 12},
                 {"FullCopyEvery=0", 0}, {"FullCopyEvery=-2", 0},   {"FullCopyEvery=x", 0},
                 {"FullCopyEvery=", 0},  {"FullCopyEvery=10000", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "absent");
        QStringList file{QStringLiteral("[Base]"), QStringLiteral("UseLastCopy=1")};
        if (c.line)
            file << QString::fromLatin1(c.line);
        writeProfile(QStringLiteral("other"), file);
        ASSERT_TRUE(LoadProfile(r, *values, QStringLiteral("other")));
        EXPECT_EQ(r.FullCopyEvery, c.every);
        ASSERT_TRUE(LoadProfile(r, *values, QStringLiteral("daily")));
    }

    // Never: no key, so the file is what older versions wrote.
    s.FullCopyEvery = 0;
    ASSERT_TRUE(SaveProfile(s, QStringLiteral("daily"), QString()));
    EXPECT_FALSE(profile(QStringLiteral("daily")).contains("FullCopyEvery"));
}

TEST_F(Profiles, KeysThatAreLeftOutLeaveThePageAlone) {
    const struct {
        const char* what;
        bool addDate, useDate, baseCopy, useLastCopy;
        const char* lastCopy;
        QStringList present, absent;
    } cases[] = {
        {"date only", true, true, false, false, "", {"AddDate=1", "UseDate=1"}, {"CopyName"}},
        {"no date", false, false, false, false, "", {"AddDate=0"}, {"UseDate", "BaseCopy"}},
        {"last copy",
         false,
         false,
         false,
         true,
         "Win2001030201",
         {"BaseCopy=Win2001030201", "UseLastCopy=1"},
         {}},
        {"last copy wins",
         false,
         false,
         true,
         true,
         "Win20010302",
         {"BaseCopy=Win20010302"},
         {"BaseCopy=base1"}},
        {"no last copy", false, false, true, true, "", {"BaseCopy=base1"}, {}},
    };
    for (const auto& c : cases) {
        TWizardSettings s;
        s.Backup.PCopyNameBox.SetText(QStringLiteral("Win"));
        s.Backup.CBPAddDate = c.addDate;
        s.Backup.CBPUseDate = c.useDate;
        s.Backup.CBPBaseCopy = c.baseCopy;
        s.Backup.PBaseCopyBox.SetItems({"base1"});
        s.Backup.PBaseCopyBox.SetItemIndex(0);
        s.UseLastCopy = c.useLastCopy;
        const QStringList lines = ProfileLines(s, QString::fromUtf8(c.lastCopy));
        for (const QString& line : c.present)
            EXPECT_TRUE(lines.contains(line)) << c.what << ": " << line.toStdString();
        for (const QString& key : c.absent) {
            for (const QString& line : lines)
                EXPECT_FALSE(line.startsWith(key)) << c.what << ": " << line.toStdString();
        }
    }

    // Loading such a profile keeps the copy name and the base-copy option.
    writeProfile(QStringLiteral("dated"), {"[Base]", "AddDate=1", "UseDate=1"});
    TWizardSettings r;
    r.Backup.PCopyNameBox.SetText(QStringLiteral("kept"));
    r.Backup.CBPBaseCopy = true;
    ASSERT_TRUE(LoadProfile(r, *values, QStringLiteral("dated")));
    EXPECT_EQ(r.Backup.PCopyNameBox.Text(), QStringLiteral("kept"));
    EXPECT_TRUE(r.Backup.CBPBaseCopy);
    EXPECT_TRUE(r.Backup.CBPAddDate && r.Backup.CBPUseDate);

    // An empty copy name is written as two double quotes.
    TWizardSettings e;
    EXPECT_TRUE(ProfileLines(e, QString()).contains(QStringLiteral("CopyName=\"\"")));
}

TEST_F(Profiles, LoadingReadsACommentFileAndIgnoresMissingProfiles) {
    drive.write(QStringLiteral("notes.txt"), "from a file\r\nline two\r\n");
    writeProfile(QStringLiteral("commented"),
                 {"[Base]", "CommentaryFile=M:\\notes.txt", "UseCab=1", "Unknown=1"});
    TWizardSettings s;
    s.Backup.MPComment = {"typed before"};
    ASSERT_TRUE(LoadProfile(s, *values, QStringLiteral("commented")));
    EXPECT_EQ(s.Backup.MPComment, (QStringList{"from a file", "line two"}));
    EXPECT_EQ(s.Backup.PCommentBox.Selected(), QStringLiteral("M:\\notes.txt"));
    EXPECT_TRUE(s.Backup.CBPUseCab);

    TWizardSettings t;
    t.Backup.CBPCreateProfile = true;
    t.Backup.MPComment = {"stays"};
    EXPECT_FALSE(LoadProfile(t, *values, QStringLiteral("missing")));
    EXPECT_TRUE(t.Backup.CBPCreateProfile);
    EXPECT_EQ(t.Backup.MPComment, QStringList{"stays"});
}

TEST_F(Profiles, ACommentFileIsLoadedOnlyWhenTheMemoCanTakeIt) {
    drive.write(QStringLiteral("limit.txt"), QByteArray(MaxCommentFileSize, 'a'));
    drive.write(QStringLiteral("over.txt"), QByteArray(MaxCommentFileSize + 1, 'b'));
    drive.mkdir(QStringLiteral("folder.txt"));
    // A pipe never ends: reading it would hang the program.
    ASSERT_EQ(::mkfifo(QFile::encodeName(drive.hostRoot() + QStringLiteral("/pipe.txt")), 0600), 0);
    struct Case {
        const char* file;
        bool loaded;
    };
    const Case cases[] = {
        {"limit.txt", true}, {"over.txt", false}, {"folder.txt", false}, {"pipe.txt", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeProfile(QStringLiteral("commented"),
                     {QStringLiteral("[Base]"),
                      QStringLiteral("CommentaryFile=M:\\") + QString::fromLatin1(c.file)});
        TWizardSettings s;
        ASSERT_TRUE(LoadProfile(s, *values, QStringLiteral("commented")));
        if (c.loaded)
            EXPECT_EQ(s.Backup.MPComment, QStringList{QString(MaxCommentFileSize, u'a')});
        else
            EXPECT_TRUE(s.Backup.MPComment.isEmpty());
    }
}

TEST_F(Profiles, ListedWithoutRegardToCase) {
    for (const char* name : {"b.ini", "A.INI", "Zeta.ini", "c.txt", "e.ini.bak"})
        drive.write(QStringLiteral("vdl/Profiles/") + QString::fromUtf8(name), "[Base]\r\n");
    drive.mkdir(QStringLiteral("vdl/Profiles/folder.ini"));

    TWizardSettings s;
    s.BaseAction = TBaseAction::ExpressPack;
    ListProfiles(s);
    EXPECT_EQ(s.ProfilesBox.Items(), (QStringList{"A", "b", "Zeta"}));
    EXPECT_EQ(s.TaskProfilesBox.Items(), (QStringList{"A", "b", "Zeta"}));
    EXPECT_EQ(s.BaseAction, TBaseAction::ExpressPack);

    QDir(drive.host(QStringLiteral("vdl/Profiles"))).removeRecursively();
    TWizardSettings none;
    none.BaseAction = TBaseAction::ExpressPack;
    ListProfiles(none);
    EXPECT_EQ(none.ProfilesBox.Count(), 0);
    EXPECT_EQ(none.BaseAction, TBaseAction::Pack);
}

TEST_F(Profiles, AnExpressBackupRecordsItsCopyRightAfterTheBaseHeader) {
    const QStringList before = {"[Base]", "CopyName=Win", "BaseCopy=old", "UseLastCopy=1",
                                "",       "[Other]",      "BaseCopy=kept"};
    const struct {
        const char* what;
        const char* profile;
        TBaseAction action;
        bool useLastCopy;
        bool madeArchive;
        bool recorded;
    } cases[] = {
        {"express", "weekly", TBaseAction::ExpressPack, true, true, true},
        {"not express", "weekly", TBaseAction::Pack, true, true, false},
        {"not the last copy", "weekly", TBaseAction::ExpressPack, false, true, false},
        {"no archive", "weekly", TBaseAction::ExpressPack, true, false, false},
        {"no profile", "", TBaseAction::ExpressPack, true, true, false},
    };
    for (const auto& c : cases) {
        writeProfile(QStringLiteral("weekly"), before);
        TWizardSettings s;
        s.CurrentProfile = QString::fromUtf8(c.profile);
        s.BaseAction = c.action;
        s.UseLastCopy = c.useLastCopy;
        EXPECT_EQ(RecordLastCopy(s, QStringLiteral("Win2001030201, new"), c.madeArchive),
                  c.recorded)
            << c.what;
        const QStringList after = linesOf(profile(QStringLiteral("weekly")));
        if (c.recorded) {
            EXPECT_EQ(after,
                      (QStringList{"[Base]", "BaseCopy=\"Win2001030201, new\"", "CopyName=Win",
                                   "UseLastCopy=1", "", "[Other]", "BaseCopy=kept"}));
        } else {
            EXPECT_EQ(after, before) << c.what;
        }
    }
    TWizardSettings loaded;
    writeProfile(QStringLiteral("weekly"), before);
    TWizardSettings s;
    s.CurrentProfile = QStringLiteral("weekly");
    s.BaseAction = TBaseAction::ExpressPack;
    s.UseLastCopy = true;
    ASSERT_TRUE(RecordLastCopy(s, QStringLiteral("a,b;c"), true));
    ASSERT_TRUE(LoadProfile(loaded, *values, QStringLiteral("weekly")));
    EXPECT_EQ(loaded.Backup.PBaseCopyBox.Selected(), QStringLiteral("a,b;c"));
}

TEST_F(Profiles, NamesThatCannotBeFileNamesAreRefused) {
    drive.write(QStringLiteral("secret.ini"), "[Base]\r\nCopyName=stolen\r\n");
    const QStringList before = allFiles();
    const QStringList refused = {"",
                                 ".",
                                 "..",
                                 "...",
                                 "..\\..\\secret",
                                 "a/b",
                                 "a\\b",
                                 "c:x",
                                 "tab\there",
                                 "new\nline",
                                 "q\"uote",
                                 "a*",
                                 "wh?",
                                 "<x>",
                                 "a|b",
                                 "CON",
                                 "lpt1.x",
                                 "Nul ",
                                 QString(300, u'x')};
    TWizardSettings s;
    fill(s);
    for (const QString& name : refused) {
        EXPECT_FALSE(CheckProfileName(name).isEmpty()) << name.toStdString();
        QString message;
        EXPECT_FALSE(SaveProfile(s, name, QString(), &message)) << name.toStdString();
        EXPECT_EQ(message, CheckProfileName(name));
        EXPECT_FALSE(LoadProfile(s, *values, name)) << name.toStdString();
        EXPECT_FALSE(DeleteProfile(name));
        EXPECT_TRUE(ProfileFileName(name).isEmpty());
    }
    EXPECT_EQ(allFiles(), before);
    EXPECT_EQ(s.Backup.PCopyNameBox.Text(), QStringLiteral("Win98, full"));
    EXPECT_EQ(CheckProfileName(QString()), QStringLiteral("The name of the profile is not given."));

    for (const char* name : {"my weekly", "a;b=c, d", "caf\xc3\xa9", "x.y", "console"}) {
        const QString n = QString::fromUtf8(name);
        EXPECT_TRUE(CheckProfileName(n).isEmpty()) << name;
        EXPECT_TRUE(SaveProfile(s, n, QString())) << name;
    }
    EXPECT_EQ(ProfileNames(), (QStringList{"a;b=c, d", QString::fromUtf8("caf\xc3\xa9"), "console",
                                           "my weekly", "x.y"}));
}

TEST_F(Profiles, TheNameDialogsChecks) {
    const QStringList existing = {"Weekly", "daily"};
    const struct {
        const char* text;
        TProfileNameEntry::TVerdict verdict;
        const char* name;
        const char* message;
    } cases[] = {
        {"   ", TProfileNameEntry::Refuse, "", "The name of the profile is not given."},
        {"  weekly ", TProfileNameEntry::AskOverwrite, "weekly",
         "The profile with such name already exists. Overwrite?"},
        {" monthly", TProfileNameEntry::Accept, "monthly", ""},
        {"a/b", TProfileNameEntry::Refuse, "a/b", nullptr},
    };
    for (const auto& c : cases) {
        const TProfileNameEntry entry = CheckProfileNameEntry(QString::fromUtf8(c.text), existing);
        EXPECT_EQ(entry.Verdict, c.verdict) << c.text;
        EXPECT_EQ(entry.Name, QString::fromUtf8(c.name)) << c.text;
        if (c.message)
            EXPECT_EQ(entry.Message, QString::fromUtf8(c.message)) << c.text;
        else
            EXPECT_FALSE(entry.Message.isEmpty()) << c.text;
    }
}

TEST_F(Profiles, RenamingAndDeleting) {
    writeProfile(QStringLiteral("weekly"), {"[Base]"});
    writeProfile(QStringLiteral("daily"), {"[Base]"});
    QString message;
    EXPECT_TRUE(RenameProfile(QStringLiteral("weekly"), QStringLiteral("monthly"), &message));
    EXPECT_EQ(ProfileNames(), (QStringList{"daily", "monthly"}));

    // An existing profile is not replaced.
    EXPECT_FALSE(RenameProfile(QStringLiteral("monthly"), QStringLiteral("DAILY"), &message));
    EXPECT_EQ(message, QStringLiteral("Cannot rename."));
    EXPECT_FALSE(RenameProfile(QStringLiteral("gone"), QStringLiteral("other"), &message));
    EXPECT_EQ(ProfileNames(), (QStringList{"daily", "monthly"}));

    // Only the letter case changes.
    EXPECT_TRUE(RenameProfile(QStringLiteral("monthly"), QStringLiteral("Monthly")));
    EXPECT_EQ(ProfileNames(), (QStringList{"daily", "Monthly"}));

    EXPECT_FALSE(RenameProfile(QStringLiteral("daily"), QStringLiteral("..\\daily"), &message));
    EXPECT_EQ(message, CheckProfileName(QStringLiteral("..\\daily")));

    EXPECT_TRUE(DeleteProfile(QStringLiteral("DAILY")));
    EXPECT_EQ(ProfileNames(), QStringList{"Monthly"});
}

TEST_F(Profiles, CreatingAProfileAtStart) {
    drive.mkdir(QStringLiteral("copies"));
    drive.write(QStringLiteral("copies/Win20010302.bcu"), "");
    const QString copies = drive.dos(QStringLiteral("copies"));
    const QDate day(2001, 3, 2);

    TWizardSettings s;
    s.Backup.PCopyNameBox.SetText(QStringLiteral("Win"));
    EXPECT_FALSE(ProfileToCreateAtStart(s, copies, day));

    s.Backup.CBPCreateProfile = true;
    EXPECT_EQ(ProfileToCreateAtStart(s, copies, day)->CopyName, QStringLiteral("Win"));
    s.Backup.CBPAddDate = true;
    const auto dated = ProfileToCreateAtStart(s, copies, day);
    ASSERT_TRUE(dated);
    EXPECT_EQ(dated->ProposedName, QStringLiteral("Win"));
    EXPECT_EQ(dated->CopyName, QStringLiteral("Win2001030201"));
    s.Backup.CBPUseDate = true;
    EXPECT_EQ(ProfileToCreateAtStart(s, copies, day)->CopyName, QStringLiteral("20010302"));

    // Accepted with "Use last created copy as the previous copy".
    s.ProfileOrder.Append(QStringLiteral("older"));
    s.ProfilesBox.SetItems({"older", "x"});
    ASSERT_TRUE(AddProfile(s, dated->ProposedName, true, dated->CopyName));
    EXPECT_EQ(s.ProfilesBox.Items(), (QStringList{"older", "Win", "x"}));
    EXPECT_EQ(s.TaskProfilesBox.Items(), QStringList{"Win"});
    EXPECT_TRUE(s.UseLastCopy);
    EXPECT_TRUE(
        linesOf(profile(QStringLiteral("Win"))).contains(QStringLiteral("BaseCopy=Win2001030201")));

    QString message;
    EXPECT_FALSE(AddProfile(s, QStringLiteral("a:b"), false, QString(), &message));
    EXPECT_EQ(s.ProfilesBox.Count(), 3);
    EXPECT_FALSE(message.isEmpty());
}

TEST(ProfileLists, TheFolderOfCopiesInUseStaysWhileItIsMissing) {
    TempDrive drive;
    drive.mkdir(QStringLiteral("Old"));
    TWizardSettings s;
    s.FolderCopyBox.SetItems({drive.dos(QStringLiteral("Usb\\Copies")),
                              drive.dos(QStringLiteral("Gone")), drive.dos(QStringLiteral("Old"))});
    RefreshProfileLists(s);
    EXPECT_EQ(s.FolderCopyBox.Items(), (QStringList{drive.dos(QStringLiteral("Usb\\Copies")),
                                                    drive.dos(QStringLiteral("Old"))}));
}
