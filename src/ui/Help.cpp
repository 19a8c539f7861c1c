#include "ui/Help.h"

#include "ui/HelpContexts.h"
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
    {hc::RBPack, "start", "RBPack"},
    {hc::RBExpressPack, "start", "RBExpressPack"},
    {hc::ProfilesBox, "start", "ProfilesBox"},
    {hc::RBUnPack, "start", "RBUnPack"},
    {hc::RBManager, "start", "RBManager"},
    // The row of buttons under every page.
    {hc::BHelp, "start", "BHelp"},
    {hc::BSettings, "start", "BSettings"},
    {hc::BPrev, "start", "BPrev"},
    {hc::BNext, "start", "BNext"},
    {hc::BStart, "start", "BStart"},
    {hc::BCancel, "start", "BCancel"},
    // The backup page, tab "General".
    {hc::PCopyNameBox, "PGeneral", "PCopyNameBox"},
    {hc::PArchiversBox, "PGeneral", "PArchiversBox"},
    {hc::BPOptions, "PGeneral", "BPOptions"},
    {hc::CBPBaseCopy, "PGeneral", "CBPBaseCopy"},
    {hc::PBaseCopyBox, "PGeneral", "PBaseCopyBox"},
    {hc::CBPUseCab, "PGeneral", "CBPUseCab"},
    {hc::CBPUseBlackList, "PGeneral", "CBPUseBlackList"},
    {hc::CBPUseCRC32, "PGeneral", "CBPUseCRC32"},
    {hc::CBPAddDate, "PGeneral", "CBPAddDate"},
    {hc::CBPUseDate, "PGeneral", "CBPUseDate"},
    {hc::CBPCreateProfile, "PGeneral", "CBPCreateProfile"},
    // The profile name dialog.
    {hc::CBLastBCopy, "Profiles", "CBLastBCopy"},
    // The backup page, tab "Files".
    {hc::CBPWindows, "PFiles", "CBPWindows"},
    {hc::PWindowsBox, "PFiles", "PWindowsBox"},
    {hc::BPBWindows, "PFiles", "BPBWindows"},
    {hc::TVFPWindows, "PFiles", "TVFPWindows"},
    {hc::CBPPFiles, "PFiles", "CBPPFiles"},
    {hc::PPFilesBox, "PFiles", "PPFilesBox"},
    {hc::BPBPFiles, "PFiles", "BPBPFiles"},
    {hc::TVFPPFiles, "PFiles", "TVFPPFiles"},
    // The backup page, tab "Comment".
    {hc::PCommentBox, "PComm", "PCommentBox"},
    {hc::BPBComment, "PComm", "BPBComment"},
    {hc::BCClear, "PComm", "BCClear"},
    {hc::BCSave, "PComm", "BCSave"},
    {hc::MPComment, "PComm", "MPComment"},
    // The restore page, tab "General".
    {hc::UCopyNameBox, "UGeneral", "UCopyNameBox"},
    {hc::UCabBox, "UGeneral", "UCabBox"},
    {hc::BUBCab, "UGeneral", "BUBCab"},
    {hc::CBNoUnPackFiles, "UGeneral", "CBNoUnPackFiles"},
    {hc::CBControlCRC32, "UGeneral", "CBControlCRC32"},
    {hc::CBDelFiles, "UGeneral", "CBDelFiles"},
    {hc::CopyWindows, "UGeneral", "CopyWindows"},
    {hc::BUPreview, "UGeneral", "BUPreview"},
    // The restore page, tab "Folders".
    {hc::CBUWindows, "UFolders", "CBUWindows"},
    {hc::UWindowsBox, "UFolders", "UWindowsBox"},
    {hc::BUBWindows, "UFolders", "BUBWindows"},
    {hc::CBUPFiles, "UFolders", "CBUPFiles"},
    {hc::UPFilesBox, "UFolders", "UPFilesBox"},
    {hc::BUBPFiles, "UFolders", "BUBPFiles"},
    {hc::WindowsFolder, "UFolders", "WindowsFolder"},
    {hc::PFilesFolder, "UFolders", "PFilesFolder"},
    // The restore page, tabs "Applications" and "Comment".
    {hc::UApplicationsBox, "UApplications", "UApplicationsBox"},
    {hc::MUComment, "UCommentary", "MUComment"},
    // The manager page.
    {hc::CTVCopy, "Manager", "CTVCopy"},
    {hc::BMDelete, "Manager", "BMDelete"},
    {hc::GBMCopyInfo, "Manager", "GBMCopyInfo"},
    {hc::GBMWindows, "Manager", "GBMWindows"},
    {hc::GBMPFiles, "Manager", "GBMPFiles"},
    {hc::PCMStatistics, "Manager", "PCMStatistics"},
    {hc::MComment, "Manager", "MComment"},
    // The progress page, and "Minimize" of the bottom row shown there.
    {hc::ListTask, "Process", "ListTask"},
    {hc::ProgressBar, "Process", "ProgressBar"},
    {hc::BStop, "Process", "BStop"},
    {hc::BMin, "start", "BMin"},
    // The settings dialog.
    {hc::BSClose, "Settings", "BSClose"},
    {hc::BSCancel, "Settings", "BSCancel"},
    {hc::CTVSetup, "SGeneral", "CTVSetup"},
    {hc::FolderCopyBox, "SGeneral", "FolderCopyBox"},
    {hc::BFBrowse, "SGeneral", "BFBrowse"},
    {hc::LBArchivers, "SArchivers", "LBArchivers"},
    {hc::BProp, "SArchivers", "BProp"},
    {hc::BAdd, "SArchivers", "BAdd"},
    {hc::BDel, "SArchivers", "BDel"},
    {hc::BAClear, "SArchivers", "BAClear"},
    {hc::BADefault, "SArchivers", "BADefault"},
    {hc::BlackListView, "SBlackList", "BlackListView"},
    {hc::BBLAdd, "SBlackList", "BBLAdd"},
    {hc::BBLRename, "SBlackList", "BBLRename"},
    {hc::BBLDel, "SBlackList", "BBLDel"},
    {hc::BBLClear, "SBlackList", "BBLClear"},
    {hc::BBLDefault, "SBlackList", "BBLDefault"},
    {hc::CBTask, "SSchedule", "CBTask"},
    {hc::TaskBox, "SSchedule", "TaskBox"},
    {hc::BTaskExtended, "SSchedule", "BTaskExtended"},
    {hc::PTaskStatus, "SSchedule", "PTaskStatus"},
    {hc::TaskProfilesBox, "SSchedule", "TaskProfilesBox"},
    {hc::MTaskComment, "SSchedule", "MTaskComment"},
    // The profiles dialog.
    {hc::LBProfiles, "Profiles", "LBProfiles"},
    {hc::BPDelete, "Profiles", "BPDelete"},
    {hc::BPRename, "Profiles", "BPRename"},
    {hc::BPClose, "Profiles", "BPClose"},
    // The archiver editor.
    {hc::EAType, "AddArchiver", "EAType"},
    {hc::EAPath, "AddArchiver", "EAPath"},
    {hc::BPBrowse, "AddArchiver", "BPBrowse"},
    {hc::CBUnPack, "AddArchiver", "CBUnPack"},
    {hc::EUAPath, "AddArchiver", "EUAPath"},
    {hc::BUBrowse, "AddArchiver", "BUBrowse"},
    {hc::EAExt, "AddArchiver", "EAExt"},
    {hc::EAPack, "AddArchiver", "EAPack"},
    {hc::EAUnPack, "AddArchiver", "EAUnPack"},
    {hc::EAFilelist, "AddArchiver", "EAFilelist"},
    {hc::BAClose, "AddArchiver", "BAClose"},
    {hc::BACancel, "AddArchiver", "BACancel"},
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
