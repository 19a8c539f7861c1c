#include "ui/Help.h"

#include "ui/Messages.h"
#include "ui/ProgramFolder.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <algorithm>

namespace ui {

namespace {

// Every control's help context: its topic and the anchor of its paragraph
// there. Controls that share a number share the paragraph.
constexpr HelpContextEntry kContexts[] = {
    // The start page.
    {21, "start", "RBPack"},
    {22, "start", "RBExpressPack"},
    {23, "start", "ProfilesBox"},
    {24, "start", "RBUnPack"},
    {25, "start", "RBManager"},
    // The row of buttons under every page.
    {26, "start", "BHelp"},
    {27, "start", "BSettings"},
    {28, "start", "BPrev"},
    {29, "start", "BNext"},
    {30, "start", "BStart"},
    {31, "start", "BCancel"},
    // The backup page, tab "General".
    {41, "PGeneral", "PCopyNameBox"},
    {42, "PGeneral", "PArchiversBox"},
    {43, "PGeneral", "BPOptions"},
    {44, "PGeneral", "CBPBaseCopy"},
    {45, "PGeneral", "PBaseCopyBox"},
    {46, "PGeneral", "CBPUseCab"},
    {47, "PGeneral", "CBPUseBlackList"},
    {48, "PGeneral", "CBPUseCRC32"},
    {49, "PGeneral", "CBPAddDate"},
    {50, "PGeneral", "CBPUseDate"},
    {51, "PGeneral", "CBPCreateProfile"},
    // The profile name dialog.
    {52, "Profiles", "CBLastBCopy"},
    // The backup page, tab "Files".
    {61, "PFiles", "CBPWindows"},
    {62, "PFiles", "PWindowsBox"},
    {63, "PFiles", "BPBWindows"},
    {64, "PFiles", "TVFPWindows"},
    {65, "PFiles", "CBPPFiles"},
    {66, "PFiles", "PPFilesBox"},
    {67, "PFiles", "BPBPFiles"},
    {68, "PFiles", "TVFPPFiles"},
    // The backup page, tab "Comment".
    {81, "PComm", "PCommentBox"},
    {82, "PComm", "BPBComment"},
    {83, "PComm", "BCClear"},
    {84, "PComm", "BCSave"},
    {85, "PComm", "MPComment"},
    // The restore page, tab "General".
    {101, "UGeneral", "UCopyNameBox"},
    {102, "UGeneral", "UCabBox"},
    {103, "UGeneral", "BUBCab"},
    {104, "UGeneral", "CBNoUnPackFiles"},
    {105, "UGeneral", "CBControlCRC32"},
    {106, "UGeneral", "CBDelFiles"},
    {107, "UGeneral", "CopyWindows"},
    {108, "UGeneral", "BUPreview"},
    // The restore page, tab "Folders".
    {121, "UFolders", "CBUWindows"},
    {122, "UFolders", "UWindowsBox"},
    {123, "UFolders", "BUBWindows"},
    {124, "UFolders", "CBUPFiles"},
    {125, "UFolders", "UPFilesBox"},
    {126, "UFolders", "BUBPFiles"},
    {127, "UFolders", "WindowsFolder"},
    {128, "UFolders", "PFilesFolder"},
    // The restore page, tabs "Applications" and "Comment".
    {140, "UApplications", "UApplicationsBox"},
    {141, "UCommentary", "MUComment"},
    // The manager page.
    {161, "Manager", "CTVCopy"},
    {162, "Manager", "BMDelete"},
    {163, "Manager", "GBMCopyInfo"},
    {164, "Manager", "GBMWindows"},
    {165, "Manager", "GBMPFiles"},
    {166, "Manager", "PCMStatistics"},
    {167, "Manager", "MComment"},
    // The progress page, and "Minimize" of the bottom row shown there.
    {181, "Process", "ListTask"},
    {182, "Process", "ProgressBar"},
    {183, "Process", "BStop"},
    {184, "start", "BMin"},
    // The settings dialog.
    {201, "Settings", "BSClose"},
    {202, "Settings", "BSCancel"},
    {221, "SGeneral", "CTVSetup"},
    {222, "SGeneral", "FolderCopyBox"},
    {223, "SGeneral", "BFBrowse"},
    {241, "SArchivers", "LBArchivers"},
    {242, "SArchivers", "BProp"},
    {243, "SArchivers", "BAdd"},
    {244, "SArchivers", "BDel"},
    {245, "SArchivers", "BAClear"},
    {246, "SArchivers", "BADefault"},
    {261, "SBlackList", "BlackListView"},
    {262, "SBlackList", "BBLAdd"},
    {263, "SBlackList", "BBLRename"},
    {264, "SBlackList", "BBLDel"},
    {265, "SBlackList", "BBLClear"},
    {266, "SBlackList", "BBLDefault"},
    {281, "SSchedule", "CBTask"},
    {282, "SSchedule", "TaskBox"},
    {283, "SSchedule", "BTaskExtended"},
    {284, "SSchedule", "PTaskStatus"},
    {285, "SSchedule", "TaskProfilesBox"},
    {286, "SSchedule", "MTaskComment"},
    // The profiles dialog.
    {301, "Profiles", "LBProfiles"},
    {302, "Profiles", "BPDelete"},
    {303, "Profiles", "BPRename"},
    {304, "Profiles", "BPClose"},
    // The archiver editor.
    {401, "AddArchiver", "EAType"},
    {402, "AddArchiver", "EAPath"},
    {403, "AddArchiver", "BPBrowse"},
    {404, "AddArchiver", "CBUnPack"},
    {405, "AddArchiver", "EUAPath"},
    {406, "AddArchiver", "BUBrowse"},
    {407, "AddArchiver", "EAExt"},
    {408, "AddArchiver", "EAPack"},
    {409, "AddArchiver", "EAUnPack"},
    {410, "AddArchiver", "EAFilelist"},
    {411, "AddArchiver", "BAClose"},
    {412, "AddArchiver", "BACancel"},
};

const char* const kContextProperty = "vdlHelpContext";

QString& helpFolderOverride() {
    static QString folder;
    return folder;
}

// The viewer's size when there is room for it, and the narrowest it is made
// to stand beside a window rather than over it.
constexpr int kViewerWidth = 640;
constexpr int kViewerHeight = 520;
constexpr int kNarrowestBeside = 360;

QPointer<QTextBrowser>& viewer() {
    static QPointer<QTextBrowser> browser;
    return browser;
}

QTextBrowser* ensureViewer() {
    QPointer<QTextBrowser>& browser = viewer();
    if (!browser) {
        browser = new QTextBrowser;
        browser->setObjectName(QStringLiteral("HelpViewer"));
        browser->setAttribute(Qt::WA_DeleteOnClose);
        // Closing the wizard ends the program even while help is shown.
        browser->setAttribute(Qt::WA_QuitOnClose, false);
        browser->setWindowTitle(QStringLiteral("Vardel - Help"));
        browser->setAccessibleName(QStringLiteral("Help"));
        browser->setOpenExternalLinks(true);
        browser->resize(kViewerWidth, kViewerHeight);
        // Esc closes the viewer as it closes every window of the program.
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), browser);
        QObject::connect(escape, &QShortcut::activated, browser, &QWidget::close);
    }
    return browser;
}

// Makes the viewer a window of `window` and places it beside that window:
// right of it, else left of it, else at the screen's edge over it.
void placeBeside(QTextBrowser* browser, QWidget* window) {
    if (browser->parentWidget() != window) {
        // Reparenting hides the viewer; the caller shows it again.
        browser->setParent(window, Qt::Window);
    }
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    // The viewer's frame is taken to be as wide as the window's.
    const QSize margins = frame.size() - window->geometry().size();
    const int right = room.right() - frame.right();
    const int left = frame.left() - room.left();
    const int height = std::min(kViewerHeight + margins.height(), room.height());
    int width = kViewerWidth + margins.width();
    int x = 0;
    if (right >= kNarrowestBeside) {
        width = std::min(width, right);
        x = frame.right() + 1;
    } else if (left >= kNarrowestBeside) {
        width = std::min(width, left);
        x = frame.left() - width;
    } else {
        width = std::min(width, room.width());
        x = room.right() + 1 - width;
    }
    const int y = std::clamp(frame.top(), room.top(), room.bottom() + 1 - height);
    // move() places the frame, resize() sizes what is inside it.
    browser->resize(width - margins.width(), height - margins.height());
    browser->move(x, y);
}

} // namespace

std::span<const HelpContextEntry> HelpContextTable() {
    return kContexts;
}

std::optional<HelpTarget> HelpTargetOf(int context) {
    const auto* it = std::lower_bound(
        std::begin(kContexts), std::end(kContexts), context,
        [](const HelpContextEntry& entry, int number) { return entry.context < number; });
    if (it == std::end(kContexts) || it->context != context)
        return std::nullopt;
    return HelpTarget{QString::fromLatin1(it->topic), QString::fromLatin1(it->anchor)};
}

QString HelpFolder() {
    if (!helpFolderOverride().isEmpty())
        return helpFolderOverride();
    const QString beside = ProgramFilesFolder() + QStringLiteral("/help");
    // A program installed under a prefix (<prefix>/bin/vdl) finds its help in
    // <prefix>/share/vardel/help.
    const QString shared =
        QDir::cleanPath(ProgramFilesFolder() + QStringLiteral("/../share/vardel/help"));
    if (!QFileInfo(beside).isDir() && QFileInfo(shared).isDir())
        return shared;
    return beside;
}

void SetHelpFolder(const QString& hostFolder) {
    helpFolderOverride() = hostFolder;
}

QString HelpTopicFile(const QString& topic) {
    return HelpFolder() + QLatin1Char('/') + topic + QStringLiteral(".html");
}

bool ShowHelpTopic(const QString& topic, const QString& anchor, QWidget* from) {
    const QString folder = HelpFolder();
    if (!QFileInfo(folder).isDir()) {
        ShowError(
            QStringLiteral("The help cannot be shown: the folder %1 is missing.").arg(folder));
        return false;
    }
    const QString file = HelpTopicFile(topic);
    if (!QFileInfo(file).isFile()) {
        ShowError(QStringLiteral("The help topic \"%1\" is missing: %2").arg(topic, file));
        return false;
    }
    QTextBrowser* browser = ensureViewer();
    browser->setSearchPaths({folder});
    QUrl url = QUrl::fromLocalFile(file);
    // setSource keeps the page when only the fragment differs; clearing
    // first makes a second request of the same topic scroll again.
    if (browser->source().adjusted(QUrl::RemoveFragment) == url)
        browser->setSource(QUrl());
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    browser->setSource(url);
    // Placed anew when first shown or asked from another window; a viewer
    // the user moved beside the same window stays where it is.
    QWidget* window = from ? from->window() : nullptr;
    if (window == browser)
        window = nullptr;
    if (window && (!browser->isVisible() || browser->parentWidget() != window))
        placeBeside(browser, window);
    browser->show();
    browser->raise();
    browser->activateWindow();
    return true;
}

bool ShowHelpContext(int context, QWidget* from) {
    const std::optional<HelpTarget> target = HelpTargetOf(context);
    if (!target) {
        ShowError(QStringLiteral("There is no help for this item (context %1).").arg(context));
        return false;
    }
    return ShowHelpTopic(target->topic, target->anchor, from);
}

QTextBrowser* HelpViewer() {
    return viewer();
}

void CloseHelpViewer() {
    delete viewer().data();
}

void SetHelpContext(QWidget* widget, int context) {
    if (widget)
        widget->setProperty(kContextProperty, context);
}

int HelpContextOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(kContextProperty);
        if (value.isValid() && value.toInt() > 0)
            return value.toInt();
    }
    return 0;
}

void InstallHelpKey(QWidget* window) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F1), window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, [window] {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || !window->isAncestorOf(focus))
            focus = window;
        const int context = HelpContextOf(focus);
        if (context > 0)
            ShowHelpContext(context, window);
    });
}

} // namespace ui
