/*
 * Checks how file dialogs translate between the DOS paths the program uses and the host paths Qt
 * uses. A fixture builds a small prefix with three drives and loads it as the current map, against
 * which the conversions are tried: a picked host path into an answer, a DOS path into a starting
 * folder and name, and the drives into sidebar entries. Scripted dialogs then show the order of
 * queued answers. The last tests drive a real QFileDialog through a callback registered before the
 * blocking call.
 */
#include "ui/FileDialogs.h"

#include "UiApp.h"
#include "platform/Drives.h"
#include "support/QtPrinters.h"
#include "ui/Messages.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace ui;

namespace {

// A prefix whose C: is a folder, D: a folder inside C:'s folder (so a path
// there lies under both drives), and Z: a folder of its own, so that places
// outside all three are on no drive.
class DialogDrives : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = host::DriveMap::current().prefix();
        ASSERT_TRUE(dir_.isValid());
        QDir root(dir_.path());
        ASSERT_TRUE(root.mkpath(QStringLiteral("prefix/dosdevices")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("drive_c/Nested/Deeper")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("drive_c/Windows")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("drive_z")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("outside")));
        // The targets exist by now, and the map is loaded only at the end of SetUp, when all links
        // are in place.
        link(QStringLiteral("c:"), c());
        link(QStringLiteral("d:"), d());
        link(QStringLiteral("z:"), dir_.path() + QStringLiteral("/drive_z"));
        write(c() + QStringLiteral("/Windows/win.ini"));
        write(d() + QStringLiteral("/setup.cab"));
        write(dir_.path() + QStringLiteral("/outside/stray.cab"));
        host::DriveMap::current().load(dir_.path() + QStringLiteral("/prefix"));
    }
    // The map is process-wide, so the former prefix is loaded again before the temporary folder
    // goes.
    void TearDown() override { host::DriveMap::current().load(previous_); }

    QString c() const { return dir_.path() + QStringLiteral("/drive_c"); }
    QString d() const { return dir_.path() + QStringLiteral("/drive_c/Nested"); }
    QString outside() const { return dir_.path() + QStringLiteral("/outside"); }

    void link(const QString& name, const QString& target) {
        const QString at = dir_.path() + QStringLiteral("/prefix/dosdevices/") + name;
        ASSERT_EQ(
            ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    }
    static void write(const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

    QTemporaryDir dir_;
    QString previous_;
};

// A path below drive_c/Nested could be written C:\Nested\setup.cab or D:\setup.cab; the drive with
// the longest matching folder wins, also for the folder itself, which gives D:\. A path on no
// drive and an empty path both give no value rather than an empty string.
TEST_F(DialogDrives, PickedHostPathAnswersTheDosPathOfTheLongestDrive) {
    const struct {
        QString host;
        std::optional<QString> dos;
    } cases[] = {
        {c() + QStringLiteral("/Windows/win.ini"), QStringLiteral("C:\\Windows\\win.ini")},
        {c(), QStringLiteral("C:\\")},
        // Under C:'s folder too, but D: maps it more closely.
        {d() + QStringLiteral("/setup.cab"), QStringLiteral("D:\\setup.cab")},
        {d() + QStringLiteral("/Deeper"), QStringLiteral("D:\\Deeper")},
        {d(), QStringLiteral("D:\\")},
        {outside() + QStringLiteral("/stray.cab"), std::nullopt},
        {QString(), std::nullopt},
    };
    // Inside the loop c is the table row and hides the fixture's c().
    for (const auto& c : cases)
        EXPECT_EQ(AnswerOf(c.host), c.dos) << c.host.toStdString();
}

// The start is a pair: an existing host folder and, where it can be used, a file name in it.
// D:\Deeper\Copies\Week climbs past two missing levels to Deeper, while D:\Missing\a.cab climbs to
// the root of D: and drops its file name along with the missing folder.
TEST_F(DialogDrives, DialogOpensOnTheHostFormOfTheDosPath) {
    const struct {
        QString dos;
        FileDialogKind kind;
        QString folder;
        QString file;
    } cases[] = {
        // A folder, written in another case than on disk.
        {QStringLiteral("c:\\WINDOWS"),
         FileDialogKind::Folder,
         c() + QStringLiteral("/Windows"),
         {}},
        {QStringLiteral("C:\\Windows\\WIN.INI"), FileDialogKind::OpenFile,
         c() + QStringLiteral("/Windows"), QStringLiteral("win.ini")},
        // A new name in an existing folder is offered as the name.
        {QStringLiteral("D:\\new.txt"), FileDialogKind::SaveFile, d(), QStringLiteral("new.txt")},
        // A folder that does not exist yet: its nearest existing parent.
        {QStringLiteral("D:\\Deeper\\Copies\\Week"),
         FileDialogKind::Folder,
         d() + QStringLiteral("/Deeper"),
         {}},
        {QStringLiteral("D:\\Missing\\a.cab"), FileDialogKind::OpenFile, d(), {}},
        // Nothing usable: the C: drive.
        {QString(), FileDialogKind::Folder, c(), {}},
        {QStringLiteral("Q:\\unmapped"), FileDialogKind::OpenFile, c(), {}},
        {QStringLiteral("relative\\name"), FileDialogKind::OpenFile, c(), {}},
    };
    for (const auto& k : cases) {
        const DialogStart start = StartOf(k.dos, k.kind);
        // Both sides are cleaned, so a trailing slash makes no difference; the file name is
        // compared exactly, including its case on disk.
        EXPECT_EQ(QDir::cleanPath(start.folder), QDir::cleanPath(k.folder)) << k.dos.toStdString();
        EXPECT_EQ(start.file, k.file) << k.dos.toStdString();
    }
}

TEST_F(DialogDrives, SidebarHasOneEntryPerMappedDriveThenHome) {
    const QList<QUrl> urls = SidebarUrls();
    // Fatal, because the entries are read by index below; drives come in letter order.
    ASSERT_EQ(urls.size(), 4);
    EXPECT_EQ(urls[0].toLocalFile(), c());
    EXPECT_EQ(urls[1].toLocalFile(), d());
    EXPECT_EQ(urls[2].toLocalFile(), dir_.path() + QStringLiteral("/drive_z"));
    EXPECT_EQ(urls[3].toLocalFile(), QDir::homePath());
}

// Each pattern is shown in lower and upper case, and a mixed one such as *.Inf also as written,
// which gives three forms. *.* turns into a plain *, and the entry for all files is added if the
// caller gave none. The flag for programs only moves that entry to the front.
TEST(DialogFilters, MatchBothCasesAndPutAllFilesFirstForPrograms) {
    const struct {
        QStringList filters;
        bool programs;
        QStringList shown;
    } cases[] = {
        {{QStringLiteral("Cabinet files (*.cab)")},
         false,
         {QStringLiteral("Cabinet files (*.cab *.CAB)"), QStringLiteral("All files (*)")}},
        {{QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*.*)")},
         false,
         {QStringLiteral("Text files (*.txt *.TXT)"), QStringLiteral("All files (*)")}},
        {{QStringLiteral("Program (*.exe)"), QStringLiteral("All files (*.*)")},
         true,
         {QStringLiteral("All files (*)"), QStringLiteral("Program (*.exe *.EXE)")}},
        {{QStringLiteral("Layouts (*.Inf *.cab)")},
         false,
         {QStringLiteral("Layouts (*.inf *.INF *.Inf *.cab *.CAB)"),
          QStringLiteral("All files (*)")}},
        {{}, false, {QStringLiteral("All files (*)")}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(DialogFilters(k.filters, k.programs), k.shown)
            << k.filters.join('|').toStdString();
}

TEST(ScriptedFileDialogs, AnswersInOrderAndRecordsEachRequest) {
    TScriptedFileDialogs scripted;
    // Routes the pick, open and save functions to the scripted object until the end of the test.
    ScopedFileDialogs scope(scripted);
    scripted.Queue(QStringLiteral("C:\\Copies"));
    // An empty optional plays a cancelled dialog, which the caller sees as an empty string.
    scripted.Queue(std::nullopt);

    EXPECT_EQ(PickFolder(nullptr, QStringLiteral("Folder"), QStringLiteral("C:\\Old")),
              QStringLiteral("C:\\Copies"));
    EXPECT_EQ(OpenFileName(nullptr, QStringLiteral("Archiver"), QStringLiteral("C:\\rar"),
                           {QStringLiteral("Program (*.exe)")}, true),
              QString());
    // Two answers were queued and this is the third request, so it counts as unanswered and
    // returns what a cancelled dialog would. It is still recorded.
    EXPECT_EQ(SaveFileName(nullptr, QStringLiteral("Save"), QString(), {}), QString());
    EXPECT_EQ(scripted.unanswered, 1);
    ASSERT_EQ(scripted.requests.size(), 3);
    EXPECT_EQ(scripted.requests[0].kind, FileDialogKind::Folder);
    EXPECT_EQ(scripted.requests[0].dosPath, QStringLiteral("C:\\Old"));
    EXPECT_EQ(scripted.requests[1].kind, FileDialogKind::OpenFile);
    EXPECT_TRUE(scripted.requests[1].programs);
    EXPECT_EQ(scripted.requests[2].kind, FileDialogKind::SaveFile);
}

// The real dialog: it opens where the DOS path points, lists the drives,
// answers a DOS path, and refuses a place on no drive.
TEST_F(DialogDrives, QtDialogOpensOnTheDriveFolderAndAnswersADosPath) {
    TQtFileDialogs dialogs;
    QString directory;
    QList<QUrl> sidebar;
    QStringList filters;
    bool nonNative = false;
    // Registered before Run, which blocks until the dialog closes. The callback copies what it
    // sees into locals, because the dialog is out of reach once Run returns.
    uitest::OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        directory = dialog->directory().absolutePath();
        sidebar = dialog->sidebarUrls();
        filters = dialog->nameFilters();
        nonNative = dialog->testOption(QFileDialog::DontUseNativeDialog);
        dialog->selectFile(d() + QStringLiteral("/setup.cab"));
        // accept is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const std::optional<QString> answer = dialogs.Run({FileDialogKind::OpenFile,
                                                       QStringLiteral("Distribution"),
                                                       QStringLiteral("d:\\"),
                                                       {QStringLiteral("Cabinet files (*.cab)")},
                                                       false},
                                                      nullptr);
    EXPECT_EQ(answer, QStringLiteral("D:\\setup.cab"));
    EXPECT_EQ(QDir::cleanPath(directory), d());
    EXPECT_EQ(sidebar, SidebarUrls());
    EXPECT_EQ(filters, QStringList({QStringLiteral("Cabinet files (*.cab *.CAB)"),
                                    QStringLiteral("All files (*)")}));
    EXPECT_TRUE(nonNative);
}

TEST_F(DialogDrives, QtDialogRefusesAPlaceOnNoDriveAndStaysOpen) {
    TScriptedMessages messages;
    // Catches the error message, which would otherwise open a modal box of its own and wait for a
    // click.
    ScopedMessages scope(messages);
    TQtFileDialogs dialogs;
    bool stayedOpen = false;
    uitest::OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->setDirectory(outside());
        dialog->selectFile(outside() + QStringLiteral("/stray.cab"));
        QMetaObject::invokeMethod(dialog, "accept");
        // Read straight after the accept call, before reject, so it tells whether the refused
        // choice left the dialog open.
        stayedOpen = dialog->isVisible();
        // The dialog is still open at this point, so without this call Run would not return.
        dialog->reject();
    });
    const std::optional<QString> answer = dialogs.Run({FileDialogKind::OpenFile,
                                                       QStringLiteral("Distribution"),
                                                       QStringLiteral("C:\\"),
                                                       {},
                                                       false},
                                                      nullptr);
    // The refused path must not leak into the result: after reject there is no answer at all.
    EXPECT_FALSE(answer);
    EXPECT_TRUE(stayedOpen);
    // One refusal gives exactly one message; the fatal check also guards the index below.
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].caption, QStringLiteral("VDL: Error"));
}

} // namespace
