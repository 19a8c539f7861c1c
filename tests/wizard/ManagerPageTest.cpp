// The "Backup Manager" page, offscreen: the tree of chains, the details of the
// selected copy, and deletion through "Delete copy" and the Delete key with
// its question and refusals, on descriptors both sound and hostile.

#include "wizard/ManagerPage.h"

#include "dialogs/Question.h"
#include "jobs/CopiesLock.h"
#include "platform/Files.h"
#include "support/TempDrive.h"
#include "ui/Messages.h"

#include <QAccessible>
#include <QDateTime>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>
#include <memory>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

class ManagerPage : public ::testing::Test {
protected:
    void SetUp() override {
        scope = std::make_unique<ui::ScopedMessages>(messages);
        host::SetProgramFolder(drive.dos(S("Program")));
        drive.mkdir(S("Program"));
        page = std::make_unique<TManagerPage>();
        page->resize(640, 360);
        page->show();
    }
    void TearDown() override {
        page.reset();
        scope.reset();
        EXPECT_EQ(messages.unanswered, 0);
        EXPECT_EQ(messages.PendingAnswers(), 0);
    }

    // Runs `action` with `answers` queued for its questions; answers the
    // boxes it showed.
    template <class Action>
    QList<ui::MessageBox> answering(QList<ui::MsgAnswer> answers, Action action) {
        messages.Clear();
        for (const ui::MsgAnswer a : answers)
            messages.Queue(a);
        action();
        return messages.shown;
    }
    void pressDelete() const { child<QPushButton>("BMDelete")->click(); }

    // A descriptor in the folder of copies with a Windows archive of its own
    // name, both written.
    void copy(const char* name, const char* base, const QByteArray& more = {}) const {
        drive.write(S("Copies/") + S(name) + S(".bcu"), QByteArray("[Base]\r\nBaseIni=\"") + base +
                                                            "\"\r\nArchiveNameWindows=" + name +
                                                            ".7z\r\n" + more);
        drive.write(S("Copies/") + S(name) + S(".7z"), "7z");
    }
    bool exists(const QString& relative) const { return QFile::exists(drive.host(relative)); }
    int build() const { return page->BuildCopyTree(drive.dos(S("Copies"))); }

    template <class T> T* child(const char* name) const {
        T* w = page->findChild<T*>(S(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString text(const char* label) const { return child<QLabel>(label)->text(); }
    QTreeView* tree() const { return child<QTreeView>("CTVCopy"); }

    // The tree as shown: one line per row, indented by depth.
    QStringList lines(const QModelIndex& parent = {}, int depth = 0) const {
        QStringList out;
        const QAbstractItemModel* m = tree()->model();
        for (int row = 0; row < m->rowCount(parent); ++row) {
            const QModelIndex i = m->index(row, 0, parent);
            out << QString(depth * 2, QLatin1Char(' ')) + i.data().toString();
            if (m->rowCount(i) > 0) {
                EXPECT_TRUE(tree()->isExpanded(i)) << i.data().toString().toStdString();
            }
            out << lines(i, depth + 1);
        }
        return out;
    }

    // Selects a copy as a user does: a click on its row.
    void click(const char* name) const {
        const QModelIndexList found = tree()->model()->match(
            tree()->model()->index(0, 0), Qt::DisplayRole, S(name), 1,
            Qt::MatchFixedString | Qt::MatchCaseSensitive | Qt::MatchRecursive);
        ASSERT_FALSE(found.isEmpty()) << name;
        tree()->scrollTo(found.first());
        const QRect r = tree()->visualRect(found.first());
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, r.center());
        ASSERT_EQ(page->SelectedCopy(), S(name));
    }

    testsupport::TempDrive drive;
    ui::TScriptedMessages messages;
    std::unique_ptr<ui::ScopedMessages> scope;
    std::unique_ptr<TManagerPage> page;
};

TEST_F(ManagerPage, ShowsEachCopyUnderItsBaseAndTheDetailsOfTheSelectedOne) {
    // Bases written as the chain reader reads them: with ".bcu", with a
    // folder, in another case.
    copy("System", "");
    copy("Apps", "System.bcu");
    copy("Apps2", "C:\\Old copies\\APPS");
    copy("orphan", "gone");
    drive.write(S("Copies/lone.bcu"),
                "[Base]\r\nBaseIni=\"\"\r\nArchiveNameWindows=lone.7z\r\n"
                "[Commentary]\r\nbefore the update\r\nsecond line\r\n"
                "[Applications]\r\nZip tool=0\r\nEditor=0\r\narchiver=0\r\n"
                "[WindowsFolder]\r\n\"\"=0,1,10\r\nA=1,1,10\r\nB=2,1,10\r\n"
                "[WindowsArchiveFiles]\r\na.txt=1,0,40000,0,0\r\nb.txt=2,0,40000,0,0\r\n"
                "[WindowsCabFiles]\r\nk.dll=2,1,80000,20\r\n[NoCopyFiles]\r\nn.txt=0\r\n");
    drive.write(S("Copies/lone.7z"), QByteArray(1048576 / 4, 'z'));
    drive.mkdir(S("Copies/folder.bcu")); // a folder is no copy

    EXPECT_EQ(build(), 5);
    EXPECT_EQ(lines(),
              (QStringList{S("lone"), S("orphan"), S("System"), S("  Apps"), S("    Apps2")}));
    // The first copy is selected and shown.
    EXPECT_EQ(page->SelectedCopy(), S("lone"));
    EXPECT_EQ(child<QGroupBox>("GBMCopyInfo")->title(), S(" Copy - lone "));

    // Every selection shows the same counts; the Program Files side of a
    // copy of the Windows folder alone is empty.
    for (const char* other : {"System", "lone"}) {
        click(other);
        EXPECT_EQ(child<QGroupBox>("GBMCopyInfo")->title(), S(" Copy - ") + S(other) + S(" "));
    }
    const QLocale locale;
    const QString mb = locale.toString(0.25, 'f', 2) + S(" Mb");
    EXPECT_FALSE(text("LMDate").isEmpty());
    EXPECT_EQ(text("LMASize"), mb);
    EXPECT_EQ(text("LMFiles"), S("3 (") + locale.toString(1.0, 'f', 2) + S(" Mb)"));
    EXPECT_EQ(text("LMFolders"), S("3"));
    EXPECT_EQ(text("LMNAWindows"), S("lone.7z"));
    EXPECT_EQ(text("LMSAWindows"), mb);
    EXPECT_EQ(text("LMFWindows"), text("LMFiles"));
    EXPECT_EQ(text("LMDWindows"), S("3"));
    EXPECT_EQ(text("LMNAPFiles"), QString());
    EXPECT_EQ(text("LMSAPFiles"), S("0 Mb"));
    EXPECT_EQ(text("LMFPFiles"), S("0 (0 Mb)"));
    EXPECT_EQ(text("LMDPFiles"), S("0"));
    QListWidget* apps = child<QListWidget>("LBMApplications");
    QStringList listed;
    for (int i = 0; i < apps->count(); ++i)
        listed << apps->item(i)->text();
    EXPECT_EQ(listed, (QStringList{S("archiver"), S("Editor"), S("Zip tool")}));
    EXPECT_EQ(child<QPlainTextEdit>("MComment")->toPlainText(),
              S("before the update\nsecond line"));

    // Every control carries its name for a screen reader.
    for (const char* name : {"CTVCopy", "BMDelete", "PCMStatistics", "LMDate", "LMFiles",
                             "LBMApplications", "MComment", "GBMWindows", "GBMPFiles"}) {
        QWidget* w = child<QWidget>(name);
        EXPECT_FALSE(w->accessibleName().isEmpty()) << name;
    }
    // A screen reader finds a value by its caption and hears the value too.
    for (const char* name : {"LMDate", "LMASize", "LMFiles", "LMNAWindows", "LMDPFiles"}) {
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(child<QWidget>(name));
        ASSERT_NE(reader, nullptr) << name;
        EXPECT_EQ(reader->text(QAccessible::Description), text(name)) << name;
    }
}

TEST_F(ManagerPage, ABaseCopyIsRefusedAndTheDeleteKeyDeletesAfterTheQuestion) {
    copy("System", "");
    copy("Apps", "System");
    copy("Apps2", "M:\\Copies\\Apps.bcu"); // based on Apps through a full name
    ASSERT_EQ(build(), 3);

    for (const char* base : {"System", "Apps"}) {
        SCOPED_TRACE(base);
        click(base);
        const QList<ui::MessageBox> shown = answering({}, [&] { pressDelete(); });
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].caption, S("VDL: Error"));
        EXPECT_EQ(shown[0].icon, ui::MsgIcon::Error);
        EXPECT_EQ(shown[0].buttons, ui::MsgButtons::Ok);
        EXPECT_EQ(shown[0].text, S("Cannot remove the copy, since it is base for others.\n\r"
                                   "Remove at first copies on her based, and then it."));
        EXPECT_TRUE(exists(S("Copies/") + S(base) + S(".bcu")));
        EXPECT_TRUE(exists(S("Copies/") + S(base) + S(".7z")));
    }

    // The Delete key in the tree asks first; "No" keeps the copy.
    click("Apps2");
    {
        const QList<ui::MessageBox> shown =
            answering({ui::MsgAnswer::No}, [&] { QTest::keyClick(tree(), Qt::Key_Delete); });
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].caption, S("Vardel"));
        EXPECT_EQ(shown[0].icon, ui::MsgIcon::Warning);
        EXPECT_EQ(shown[0].buttons, ui::MsgButtons::YesNo);
        // The question names the copy, and Enter does not delete it.
        EXPECT_EQ(shown[0].text, S("You are sure, what want to remove a copy?\n\rApps2"));
        EXPECT_TRUE(shown[0].noByDefault);
        EXPECT_TRUE(exists(S("Copies/Apps2.bcu")));
    }
    EXPECT_EQ(
        answering({ui::MsgAnswer::Yes}, [&] { QTest::keyClick(tree(), Qt::Key_Delete); }).size(),
        1);
    EXPECT_FALSE(exists(S("Copies/Apps2.bcu")));
    EXPECT_FALSE(exists(S("Copies/Apps2.7z")));
    EXPECT_EQ(lines(), (QStringList{S("System"), S("  Apps")}));
    // The selection moved to a copy that is still there, and shows it.
    const QString now = page->SelectedCopy();
    EXPECT_TRUE(now == S("Apps") || now == S("System")) << now.toStdString();
    EXPECT_EQ(child<QGroupBox>("GBMCopyInfo")->title(), S(" Copy - ") + now + S(" "));

    // Now Apps can go, then System; the last deletion empties the tree.
    QSignalSpy emptied(page.get(), &TManagerPage::emptied);
    for (const char* name : {"Apps", "System"}) {
        click(name);
        EXPECT_EQ(answering({ui::MsgAnswer::Yes}, [&] { pressDelete(); }).size(), 1);
        EXPECT_FALSE(exists(S("Copies/") + S(name) + S(".bcu")));
    }
    EXPECT_EQ(lines(), QStringList());
    EXPECT_EQ(emptied.count(), 1);
    EXPECT_EQ(child<QGroupBox>("GBMCopyInfo")->title(), QString());
    // Nothing selected now: the error, no question.
    const QList<ui::MessageBox> shown = answering({}, [&] { pressDelete(); });
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, S("The copy for removing is not selected."));
}

TEST_F(ManagerPage, DeleteOldCopiesShowsWhatGoesAsksAndDeletesTheOlderChains) {
    // Dated as made: A's chain first, then B's, then C; Stray's base is
    // elsewhere.
    const struct {
        const char* name;
        const char* base;
        int day;
    } made[] = {{"Stray", "D:\\gone.bcu", 1},
                {"A", "", 2},
                {"A1", "A", 3},
                {"A2", "A1", 4},
                {"B", "", 5},
                {"B1", "B", 6},
                {"C", "", 7}};
    for (const auto& m : made) {
        copy(m.name, m.base);
        QFile descriptor(drive.host(S("Copies/") + S(m.name) + S(".bcu")));
        ASSERT_TRUE(descriptor.open(QIODevice::ReadWrite));
        ASSERT_TRUE(descriptor.setFileTime(QDateTime(QDate(2026, 1, m.day), QTime(12, 0)),
                                           QFileDevice::FileModificationTime));
    }
    ASSERT_EQ(build(), 7);
    TScriptedDialogs dialogs;
    auto* forget = child<QPushButton>("BMForget");
    ASSERT_NE(forget, nullptr);
    EXPECT_EQ(forget->accessibleName(), S("Delete old copies..."));

    // The list follows the number; Cancel deletes nothing.
    QStringList listed;
    QString keptText;
    auto keep = [&](QDialog& d, int n) {
        auto* box = d.findChild<QSpinBox*>(S("SEKeep"));
        ASSERT_NE(box, nullptr);
        box->selectAll();
        QTest::keyClicks(box, QString::number(n));
        auto* list = d.findChild<QListWidget*>(S("LBForget"));
        listed.clear();
        for (int i = 0; i < list->count(); ++i)
            listed << list->item(i)->text();
        keptText = d.findChild<QLabel*>(S("LForgetKept"))->text();
    };
    dialogs.Queue([&](QDialog& d) {
        keep(d, 1);
        EXPECT_EQ(listed, (QStringList{S("A2"), S("A1"), S("A"), S("B1"), S("B")}));
        keep(d, 3);
        EXPECT_TRUE(listed.isEmpty());
        EXPECT_FALSE(d.findChild<QPushButton*>(S("BForgetDelete"))->isEnabled());
        keep(d, 2);
        d.findChild<QPushButton*>(S("BForgetCancel"))->click();
    });
    EXPECT_TRUE(answering({}, [&] { forget->click(); }).isEmpty());
    EXPECT_EQ(listed, (QStringList{S("A2"), S("A1"), S("A")}));
    EXPECT_EQ(keptText, S("Stray is kept: its base copy gone is not in the folder of copies."));
    EXPECT_TRUE(exists(S("Copies/A.bcu")));

    // "Delete", then "No" to the question: nothing goes either.
    auto deleteKeeping = [&](int n) {
        dialogs.Queue([&, n](QDialog& d) {
            keep(d, n);
            d.findChild<QPushButton*>(S("BForgetDelete"))->click();
        });
    };
    deleteKeeping(2);
    QList<ui::MessageBox> shown = answering({ui::MsgAnswer::No}, [&] { forget->click(); });
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, S("Delete 3 copies, keeping the 2 newest full copies with the copies "
                               "based on them?\n\rA2, A1, A"));
    EXPECT_TRUE(shown[0].noByDefault);
    EXPECT_TRUE(exists(S("Copies/A.bcu")));

    // "Yes": A's chain goes, archives too, and the tree shows what stays.
    deleteKeeping(2);
    shown = answering({ui::MsgAnswer::Yes}, [&] { forget->click(); });
    EXPECT_EQ(shown.size(), 1);
    for (const char* name : {"A", "A1", "A2"}) {
        EXPECT_FALSE(exists(S("Copies/") + S(name) + S(".bcu"))) << name;
        EXPECT_FALSE(exists(S("Copies/") + S(name) + S(".7z"))) << name;
    }
    EXPECT_EQ(lines(), (QStringList{S("B"), S("  B1"), S("C"), S("Stray")}));
    EXPECT_FALSE(page->SelectedCopy().isEmpty());
    EXPECT_EQ(dialogs.unanswered, 0);

    // While another run holds the folder of copies, nothing is deleted.
    TCopiesLock other(drive.dos(S("Copies")));
    ASSERT_TRUE(other.TryLock());
    deleteKeeping(1);
    shown = answering({ui::MsgAnswer::Yes}, [&] { forget->click(); });
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1].caption, S("VDL: Error"));
    EXPECT_TRUE(exists(S("Copies/B.bcu")));
}

TEST_F(ManagerPage, HostileArchiveNamesAreLoggedAndNothingOutsideTheCopyIsDeleted) {
    drive.write(S("outside.7z"), "beside the folder of copies");
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    drive.write(S("Copies/hostile.bcu"), "[Base]\r\nArchiveNameWindows=\"..\\outside.7z\"\r\n"
                                         "ArchiveNamePFiles=\"M:\\WINDOWS\\win.ini\"\r\n");
    // A copy whose archive is another copy's archive and whose Program
    // Files archive is another copy's descriptor.
    copy("keeper", "");
    drive.write(S("Copies/sharer.bcu"),
                "[Base]\r\nArchiveNameWindows=KEEPER.7z\r\nArchiveNamePFiles=keeper.bcu\r\n");
    // A descriptor of another program: binary, one long line without end.
    QByteArray junk("MZ\0\x90[Base\xff", 11);
    junk += QByteArray(100000, '=');
    drive.write(S("Copies/junk.bcu"), junk);
    ASSERT_EQ(build(), 4);
    click("junk");
    EXPECT_EQ(text("LMFiles"), S("0 (0 Mb)"));
    EXPECT_EQ(text("LMNAWindows"), QString());

    for (const char* name : {"hostile", "sharer", "junk"}) {
        click(name);
        EXPECT_EQ(answering({ui::MsgAnswer::Yes}, [&] { pressDelete(); }).size(), 1) << name;
        EXPECT_FALSE(exists(S("Copies/") + S(name) + S(".bcu"))) << name;
    }
    EXPECT_TRUE(exists(S("outside.7z")));
    EXPECT_TRUE(exists(S("WINDOWS/win.ini")));
    EXPECT_TRUE(exists(S("Copies/keeper.bcu")));
    EXPECT_TRUE(exists(S("Copies/keeper.7z")));
    EXPECT_EQ(lines(), QStringList{S("keeper")});

    // What was left alone is in the log, with why.
    const QString log = QString::fromUtf8(drive.read(S("Program/vdl.log")));
    EXPECT_TRUE(log.contains(S("..\\outside.7z"))) << log.toStdString();
    EXPECT_TRUE(log.contains(S("M:\\WINDOWS\\win.ini"))) << log.toStdString();
    EXPECT_TRUE(log.contains(S("keeper.bcu"))) << log.toStdString();
}

TEST_F(ManagerPage, ARowShowsAndDeletesTheCopyOfItsOwnNameWhenNamesDifferInCaseOnly) {
    // On this host two descriptors may differ in case only; whichever the
    // table lists first, each row stands for its own copy.
    for (const char* name : {"twin", "TWIN"}) {
        SCOPED_TRACE(name);
        for (const char* each : {"twin", "TWIN"})
            copy(each, "", QByteArray("[Commentary]\r\ncomment of ") + each + "\r\n");
        ASSERT_EQ(build(), 2);
        click(name);
        EXPECT_EQ(child<QPlainTextEdit>("MComment")->toPlainText(), S("comment of ") + S(name));
        EXPECT_EQ(answering({ui::MsgAnswer::Yes}, [&] { pressDelete(); }).size(), 1);
        const QString other = S(name) == S("twin") ? S("TWIN") : S("twin");
        EXPECT_FALSE(exists(S("Copies/") + S(name) + S(".bcu")));
        EXPECT_TRUE(exists(S("Copies/") + other + S(".bcu")));
        EXPECT_TRUE(exists(S("Copies/") + other + S(".7z")));
        EXPECT_EQ(lines(), QStringList{other});
        EXPECT_EQ(child<QPlainTextEdit>("MComment")->toPlainText(), S("comment of ") + other);
    }
}

TEST_F(ManagerPage, DeletingACopyOfALoopOfBasesShowsTheTreeAnewWithACopySelected) {
    // Two copies based on each other stand at the top; deleting one opens
    // the loop and the tree is built again.
    copy("loop1", "loop2");
    copy("loop2", "loop1");
    copy("tail", "loop2");
    ASSERT_EQ(build(), 3);
    EXPECT_EQ(lines(), (QStringList{S("loop1"), S("loop2"), S("  tail")}));
    click("loop1");
    EXPECT_EQ(answering({ui::MsgAnswer::Yes}, [&] { pressDelete(); }).size(), 1);
    EXPECT_FALSE(exists(S("Copies/loop1.bcu")));
    EXPECT_EQ(lines(), (QStringList{S("loop2"), S("  tail")}));
    EXPECT_EQ(page->SelectedCopy(), S("loop2"));
    EXPECT_EQ(child<QGroupBox>("GBMCopyInfo")->title(), S(" Copy - loop2 "));
    // loop2 now is a base like any other.
    click("loop2");
    EXPECT_EQ(answering({}, [&] { pressDelete(); }).size(), 1);
    EXPECT_TRUE(exists(S("Copies/loop2.bcu")));
}

TEST_F(ManagerPage, AChangedFolderOfCopiesIsReadAgainKeepingTheSelectedCopy) {
    copy("System", "");
    copy("Apps", "System");
    ASSERT_EQ(build(), 2);
    click("Apps");

    drive.write(S("Other/Apps.bcu"), "[Base]\r\nBaseIni=\"\"\r\n");
    drive.write(S("Other/Base.bcu"), "[Base]\r\nBaseIni=\"\"\r\n");
    EXPECT_EQ(page->CopiesFolderChanged(drive.dos(S("Other"))), 2);
    EXPECT_EQ(lines(), (QStringList{S("Apps"), S("Base")}));
    EXPECT_EQ(page->SelectedCopy(), S("Apps"));
    // Deleting now deletes in the new folder only.
    EXPECT_EQ(answering({ui::MsgAnswer::Yes}, [&] { pressDelete(); }).size(), 1);
    EXPECT_FALSE(exists(S("Other/Apps.bcu")));
    EXPECT_TRUE(exists(S("Copies/Apps.bcu")));

    // A folder without copies empties the page; after "< Prev" a change
    // reads nothing.
    drive.mkdir(S("Empty"));
    EXPECT_EQ(page->CopiesFolderChanged(drive.dos(S("Empty"))), 0);
    EXPECT_EQ(lines(), QStringList());
    page->FreeCopyTable();
    EXPECT_EQ(page->CopiesFolderChanged(drive.dos(S("Copies"))), 0);
    EXPECT_EQ(lines(), QStringList());
}

} // namespace

namespace {

// Sizes beyond 32 bits: a 5 GiB archive (sparse) and a 6 GiB file in the
// descriptor (sizes are hexadecimal there) show as such, not cut at 2048 or
// 4096 Mb.
TEST_F(ManagerPage, SizesBeyondFourGigabytesShowWhole) {
    drive.write(S("Copies/big.bcu"), "[Base]\r\nBaseIni=\"\"\r\nArchiveNameWindows=big.7z\r\n"
                                     "[WindowsFolder]\r\n\"\"=0,1,10\r\n"
                                     "[WindowsArchiveFiles]\r\ndisk.img=0,0,180000000,0,0\r\n");
    drive.write(S("Copies/big.7z"), "7z");
    {
        QFile archive(drive.host(S("Copies/big.7z")));
        ASSERT_TRUE(archive.resize(std::int64_t{5} << 30));
    }
    EXPECT_EQ(build(), 1);
    click("big");
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    EXPECT_EQ(text("LMASize"), locale.toString(5120.0, 'f', 2) + S(" Mb"));
    EXPECT_EQ(text("LMSAWindows"), text("LMASize"));
    EXPECT_EQ(text("LMFiles"), S("1 (") + locale.toString(6144.0, 'f', 2) + S(" Mb)"));
}

} // namespace
