/*
 * Checks the help system from the table that maps control context numbers to topics, down to the
 * window that shows them. The table tests read the HTML topics straight from the source folder and
 * compare them with the table and with the build's copy. The viewer tests point the help folder at
 * the same sources, open help by topic, by number or with F1, and then inspect the single shared
 * viewer. The help folder, program folder and viewer are process-wide state, so the tests that
 * change them put them back at the end. A last test covers the program's icon and desktop file
 * name.
 */
#include "ui/Help.h"

#include "platform/Files.h"
#include "support/QtPrinters.h"
#include "support/TempDrive.h"
#include "ui/Identity.h"
#include "ui/InstanceLock.h"
#include "ui/Messages.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace ui;

namespace {

QString sourceHelp() {
    return QStringLiteral(VDL_HELP_SOURCE_DIR);
}

// A file that cannot be opened gives an empty array, the same as an empty file. Two missing topics
// would therefore compare equal, so callers check for emptiness before they trust a comparison.
QByteArray readTopic(const QString& folder, const QString& topic) {
    QFile f(folder + QLatin1Char('/') + topic + QStringLiteral(".html"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The context numbers of the start page, the row of buttons under the pages
// and the manager page.
const int kWizardFrameContexts[] = {21, 22,  23,  24,  25,  26,  27,  28,  29, 30,
                                    31, 184, 161, 162, 163, 164, 165, 166, 167};
// Those of the other pages and the dialogs.
const int kOtherContexts[] = {41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  61,  62,
                              63,  64,  65,  66,  67,  68,  81,  82,  83,  84,  85,  101, 102, 103,
                              104, 105, 106, 107, 121, 122, 123, 124, 125, 126, 127, 128, 140, 141,
                              181, 182, 183, 201, 202, 221, 222, 223, 241, 242, 243, 244, 245, 246,
                              261, 262, 263, 264, 265, 266, 281, 282, 283, 284, 285, 286, 301, 302,
                              303, 304, 401, 402, 403, 404, 405, 406, 407, 408, 409, 410, 411, 412};
// The restore page's "Preview...".
const int kPreviewContexts[] = {108};

TEST(HelpContexts, EveryControlNumberHasATopicWithItsAnchor) {
    // A set, so that a number listed twice counts once and the size can be compared with that of
    // the table.
    QSet<int> numbers;
    for (int n : kWizardFrameContexts)
        numbers.insert(n);
    for (int n : kOtherContexts)
        numbers.insert(n);
    for (int n : kPreviewContexts)
        numbers.insert(n);
    for (int n : numbers) {
        const std::optional<HelpTarget> target = HelpTargetOf(n);
        // Stops the test here, because the target is dereferenced on the next line.
        ASSERT_TRUE(target) << "context " << n;
        const QByteArray topic = readTopic(sourceHelp(), target->topic);
        ASSERT_FALSE(topic.isEmpty()) << "context " << n << ": " << target->topic.toStdString();
        // The search runs on the raw bytes, so a topic has to write the anchor exactly as
        // name="..." with double quotes. Context 162, for example, leads to Manager and needs
        // name="BMDelete" there.
        EXPECT_TRUE(topic.contains("name=\"" + target->anchor.toUtf8() + '"'))
            << "context " << n << ": " << target->topic.toStdString() << "#"
            << target->anchor.toStdString();
    }
    // Nothing beyond the controls' numbers, and the lookup table in order.
    EXPECT_EQ(static_cast<qsizetype>(HelpContextTable().size()), numbers.size());
    // Starting at 0 makes the strict comparison also demand a positive first number and rule out
    // duplicates: 21 followed by 21 would fail. Without duplicates, the equal sizes above prove
    // that the table holds no number missing from the lists.
    int previous = 0;
    for (const HelpContextEntry& entry : HelpContextTable()) {
        EXPECT_GT(entry.context, previous);
        previous = entry.context;
    }
    // 0 is what HelpContextOf gives for a widget without a number, so it must never lead to a
    // topic.
    EXPECT_FALSE(HelpTargetOf(0));
    EXPECT_FALSE(HelpTargetOf(999));
}

TEST(HelpContexts, StartPageAndManagerControlsOpenTheirTopics) {
    // Samples of the first list: 184 lies next to the numbers of other pages (181 to 183) but
    // still belongs to the start topic.
    const struct {
        int context;
        const char* topic;
    } cases[] = {{21, "start"},  {23, "start"},    {26, "start"},    {31, "start"},
                 {184, "start"}, {161, "Manager"}, {162, "Manager"}, {167, "Manager"}};
    for (const auto& c : cases)
        EXPECT_EQ(HelpTargetOf(c.context)->topic, QString::fromLatin1(c.topic)) << c.context;
}

TEST(HelpTopics, EveryPageTopicIsWrittenAndCopiedBesideTheProgram) {
    const char* const topics[] = {"start",    "PGeneral",    "PFiles",  "PComm",  "UGeneral",
                                  "UFolders", "UCommentary", "Manager", "Process"};
    for (const char* topic : topics) {
        const QByteArray source = readTopic(sourceHelp(), QString::fromLatin1(topic));
        // Without this check a topic missing from both folders would pass the comparison below, as
        // two empty arrays are equal.
        EXPECT_FALSE(source.isEmpty()) << topic;
        EXPECT_EQ(readTopic(QStringLiteral(VDL_HELP_BUILD_DIR), QString::fromLatin1(topic)), source)
            << topic;
    }
    // The two pages written in full describe every control by its caption.
    const QByteArray start = readTopic(sourceHelp(), QStringLiteral("start"));
    // Captions are matched in the raw HTML, so a tag or an entity inside one would break the match
    // even if the page looked right.
    for (const char* caption :
         {"Making of backup copy Windows", "Express backup copying",
          "Restoration of backup copy Windows", "Backup manager", "Settings...", "Minimize"})
        EXPECT_TRUE(start.contains(caption)) << caption;
    const QByteArray manager = readTopic(sourceHelp(), QStringLiteral("Manager"));
    for (const char* caption : {"Delete copy", "Archives size:", "Created:", "Applications"})
        EXPECT_TRUE(manager.contains(caption)) << caption;
}

// The help topics and the lock file lie in the program folder, on whichever
// drive it is.
TEST(ProgramFolder, HelpAndLockLieInTheProgramFolder) {
    testsupport::TempDrive drive;
    // The folder is given in the drive's dos form while the results are expected as host paths, so
    // the translation between the two is tested as well.
    host::SetProgramFolder(drive.dos(QStringLiteral("Vardel")));
    QDir(drive.hostRoot()).mkpath(QStringLiteral("Vardel"));
    // No help folder has been created on this drive, so this also fixes the answer when nothing is
    // found: the place beside the program.
    EXPECT_EQ(HelpFolder(), drive.host(QStringLiteral("Vardel/help")));
    EXPECT_EQ(HelpTopicFile(QStringLiteral("start")),
              drive.host(QStringLiteral("Vardel/help/start.html")));
    EXPECT_EQ(TInstanceLock::LockFileOf(), drive.host(QStringLiteral("Vardel/vdl.lock")));
    // Later tests must not resolve paths on a temporary drive that is gone.
    host::SetProgramFolder(QString());
}

// A program installed under a prefix finds its help in <prefix>/share/vardel;
// help beside the program comes first.
TEST(ProgramFolder, HelpUnderAPrefixLiesInShare) {
    testsupport::TempDrive drive;
    QDir(drive.hostRoot()).mkpath(QStringLiteral("usr/bin"));
    QDir(drive.hostRoot()).mkpath(QStringLiteral("usr/share/vardel/help"));
    host::SetProgramFolder(drive.dos(QStringLiteral("usr\\bin")));
    // With no help folder in usr/bin yet, the last part of usr/bin gives way to share/vardel/help.
    EXPECT_EQ(HelpFolder(), drive.host(QStringLiteral("usr/share/vardel/help")));
    // Creating this folder changes the answer of the very next call, so HelpFolder has to look at
    // the disk again and not keep its first result.
    QDir(drive.hostRoot()).mkpath(QStringLiteral("usr/bin/help"));
    EXPECT_EQ(HelpFolder(), drive.host(QStringLiteral("usr/bin/help")));
    host::SetProgramFolder(QString());
}

// Runs the viewer tests on the source topics and collects error boxes in messages_, where a real
// box would wait for a user.
class HelpViewerTest : public ::testing::Test {
protected:
    void SetUp() override { SetHelpFolder(sourceHelp()); }
    void TearDown() override {
        CloseHelpViewer();
        SetHelpFolder(QString());
    }
    // Has to stay above scope_: members are destroyed in reverse order, so the scope ends while
    // the service it refers to still exists.
    TScriptedMessages messages_;
    ScopedMessages scope_{messages_};
};

TEST_F(HelpViewerTest, OneViewerShowsTopicsAndContextsAtTheirAnchors) {
    ASSERT_TRUE(ShowHelpTopic(QStringLiteral("start")));
    QTextBrowser* viewer = HelpViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_FALSE(viewer->isModal());
    EXPECT_EQ(QFileInfo(viewer->source().toLocalFile()).fileName(), QStringLiteral("start.html"));
    // The source URL alone would not show that the page was loaded, so the displayed text is
    // checked too.
    EXPECT_TRUE(viewer->toPlainText().contains(QStringLiteral("Welcome to Vardel")));

    ASSERT_TRUE(ShowHelpContext(162));
    // The second request must reuse the open window, so the pointer stays the same while the
    // source changes from start.html to Manager.html.
    EXPECT_EQ(HelpViewer(), viewer);
    EXPECT_EQ(QFileInfo(viewer->source().toLocalFile()).fileName(), QStringLiteral("Manager.html"));
    EXPECT_EQ(viewer->source().fragment(), QStringLiteral("BMDelete"));
    EXPECT_TRUE(messages_.shown.isEmpty());
}

TEST_F(HelpViewerTest, EscapeClosesTheViewer) {
    ASSERT_TRUE(ShowHelpTopic(QStringLiteral("Manager")));
    QTextBrowser* viewer = HelpViewer();
    QApplication::setActiveWindow(viewer);
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
    ASSERT_TRUE(viewer->isVisible());
    QTest::keyClick(viewer, Qt::Key_Escape);
    // Lets events posted by the key press run. The viewer may then be deleted or just hidden, and
    // the check below accepts both.
    QTest::qWait(0);
    EXPECT_TRUE(!HelpViewer() || !HelpViewer()->isVisible());
}

// The viewer is not what keeps the program running: closing the wizard's
// window ends the program even while help is shown.
TEST_F(HelpViewerTest, OpenViewerDoesNotKeepTheProgramRunning) {
    // Created with new because WA_DeleteOnClose makes the window delete itself when it closes; a
    // local variable would be destroyed twice.
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    ASSERT_TRUE(ShowHelpTopic(QStringLiteral("start")));
    ASSERT_TRUE(HelpViewer()->isVisible());
    // The program's event loop ends by itself when the wizard closes; the
    // guard ends it otherwise.
    bool stillRunning = false;
    QTimer guard;
    guard.setSingleShot(true);
    // The flag is set before quitting, so a viewer that holds the loop open makes the test fail
    // after three seconds and not hang.
    QObject::connect(&guard, &QTimer::timeout, [&stillRunning] {
        stillRunning = true;
        QCoreApplication::quit();
    });
    guard.start(3000);
    // The zero timer fires only once exec runs. Closing the window earlier would leave the loop
    // without the event that ends it.
    QTimer::singleShot(0, window, [window] { window->close(); });
    QApplication::exec();
    guard.stop();
    EXPECT_FALSE(stillRunning);
}

TEST_F(HelpViewerTest, MissingHelpFolderIsAnErrorBoxNotACrash) {
    QTemporaryDir dir;
    // The temporary folder exists but its help subfolder is never created.
    SetHelpFolder(dir.path() + QStringLiteral("/help"));
    EXPECT_FALSE(ShowHelpTopic(QStringLiteral("start")));
    EXPECT_FALSE(ShowHelpContext(161));
    EXPECT_EQ(HelpViewer(), nullptr);
    // One box for each failed call; the entries are indexed below, so a wrong count has to stop
    // the test.
    ASSERT_EQ(messages_.shown.size(), 2);
    EXPECT_EQ(messages_.shown[0].caption, QStringLiteral("VDL: Error"));
    EXPECT_EQ(messages_.shown[0].icon, MsgIcon::Error);
    EXPECT_TRUE(messages_.shown[0].text.contains(dir.path()));
}

TEST_F(HelpViewerTest, MissingTopicAndUnknownContextAreErrorBoxes) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("help")));
    // The folder exists but is empty, so just the topic is missing. The second call goes back to
    // the real topics, so just the number is unknown, and each box has a single cause.
    SetHelpFolder(dir.path() + QStringLiteral("/help"));
    EXPECT_FALSE(ShowHelpTopic(QStringLiteral("Manager")));
    SetHelpFolder(sourceHelp());
    EXPECT_FALSE(ShowHelpContext(12345));
    ASSERT_EQ(messages_.shown.size(), 2);
    EXPECT_TRUE(messages_.shown[0].text.contains(QStringLiteral("Manager")));
    EXPECT_EQ(messages_.shown[1].caption, QStringLiteral("VDL: Error"));
}

TEST_F(HelpViewerTest, F1OpensTheContextOfTheFocusedControlOrItsParent) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* next = new QPushButton(QStringLiteral("Next >"), &window);
    auto* group = new QWidget(&window);
    // Gets no number of its own, so the lookup has to climb to its parent and find 163.
    auto* inGroup = new QLineEdit(group);
    layout->addWidget(next);
    layout->addWidget(group);
    SetHelpContext(next, 29);
    SetHelpContext(group, 163);
    InstallHelpKey(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    EXPECT_EQ(HelpContextOf(inGroup), 163);
    // Neither the window nor anything above it has a number, which gives 0.
    EXPECT_EQ(HelpContextOf(&window), 0);

    next->setFocus();
    QTest::keyClick(next, Qt::Key_F1);
    ASSERT_NE(HelpViewer(), nullptr);
    EXPECT_EQ(HelpViewer()->source().fragment(), QStringLiteral("BNext"));

    // Opening the viewer may have made it the active window, so the test window is activated again
    // before the focus moves.
    QApplication::setActiveWindow(&window);
    inGroup->setFocus();
    QTest::keyClick(inGroup, Qt::Key_F1);
    EXPECT_EQ(QFileInfo(HelpViewer()->source().toLocalFile()).fileName(),
              QStringLiteral("Manager.html"));
    EXPECT_EQ(HelpViewer()->source().fragment(), QStringLiteral("GBMCopyInfo"));
    EXPECT_TRUE(messages_.shown.isEmpty());
}

// Counts the presses that reach a widget.
class PressCounter : public QObject {
public:
    int presses = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        // Passes the event on, so counting does not change what the widget does.
        return false;
    }
};

// F1 in a modal dialog: the viewer stands beside the dialog, not over it,
// and takes clicks while the dialog is open (a click through the window
// system, which drops what a modal window blocks).
TEST_F(HelpViewerTest, HelpFromAModalDialogStandsBesideItAndTakesClicks) {
    QWidget wizard;
    wizard.setGeometry(10, 10, 200, 150);
    wizard.show();
    QDialog dialog(&wizard);
    auto* field = new QLineEdit(&dialog);
    SetHelpContext(field, 222);
    InstallHelpKey(&dialog);
    // Set before show, because Qt applies a change of modality only when the window is next shown.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setGeometry(30, 40, 260, 180);
    // Shown with show and not exec, which would block here until the dialog closed.
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_F1);
    QTextBrowser* viewer = HelpViewer();
    ASSERT_NE(viewer, nullptr);
    // The frame and position are dependable only once the window is on screen, and the geometry
    // checks below read both.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    EXPECT_EQ(QFileInfo(viewer->source().toLocalFile()).fileName(),
              QStringLiteral("SGeneral.html"));
    // The dialog covers x 30 to 289 and y 40 to 219 before its frame is added, so the viewer has
    // to find room outside that area. The next check keeps it from being pushed off the screen to
    // get there.
    EXPECT_FALSE(viewer->frameGeometry().intersects(dialog.frameGeometry()))
        << "viewer " << viewer->frameGeometry().x() << "," << viewer->frameGeometry().y();
    EXPECT_TRUE(viewer->screen()->availableGeometry().contains(viewer->frameGeometry()))
        << viewer->frameGeometry().width() << "x" << viewer->frameGeometry().height() << " on "
        << viewer->screen()->availableGeometry().width();

    PressCounter counter;
    // A text browser is a scroll area and gets its mouse events on the viewport, so a filter on
    // the viewer itself would miss the press.
    viewer->viewport()->installEventFilter(&counter);
    QTest::mouseClick(viewer->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
    EXPECT_EQ(counter.presses, 1);
    // The viewer stays open until TearDown, after the counter is gone.
    viewer->viewport()->removeEventFilter(&counter);
    dialog.hide();
}

} // namespace

namespace {

// The windows carry the program's icon, and the desktop file name matches
// the desktop file installed with the program, so docks show its icon.
TEST(ProgramIdentity, TheWindowsIconAndTheDesktopFileName) {
    ui::ApplyProgramIdentity();
    EXPECT_EQ(QGuiApplication::desktopFileName(), ui::DesktopFileName());
    // Desktop environments match a window to its entry by the file's base name, so renaming either
    // one alone breaks the link.
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral(VDL_DATA_SOURCE_DIR "/") + ui::DesktopFileName() +
                                  QStringLiteral(".desktop")));
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    // An icon built from a missing file can still be non-null; asking for a pixmap shows that an
    // image really loads.
    EXPECT_FALSE(icon.pixmap(48, 48).isNull());
}

} // namespace
