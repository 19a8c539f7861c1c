/*
 * Each file or folder question becomes a FileDialogRequest that goes to the installed TFileDialogs
 * service, or to the Qt one when none is installed. The Qt service turns the DOS path into a host
 * folder and name with StartOf, shows the dialog there, and turns the pick back with AnswerOf. The
 * helper functions flatten a cancelled dialog to an empty string. The installed service is one
 * pointer shared by the whole program, so whoever replaces it must put the previous one back.
 */
#include "ui/FileDialogs.h"

#include "platform/Drives.h"
#include "ui/Messages.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace ui {

namespace {

// Returned by reference so that SetFileDialogs can assign through it. Null stands for the default
// service.
TFileDialogs*& currentDialogs() {
    static TFileDialogs* current = nullptr;
    return current;
}

TQtFileDialogs& qtDialogs() {
    static TQtFileDialogs dialogs;
    return dialogs;
}

QString allFilesFilter() {
    return QStringLiteral("All files (*)");
}

// The patterns of a filter "Text (*.a *.b)"; the whole text when it has no
// parentheses.
QStringList patternsOf(const QString& filter, QString* description) {
    // The last pair of parentheses is taken, so the description may contain some itself. In "Text
    // (*.a *.b)" they are at 5 and 13, and the 7 characters from 6 on are the patterns "*.a *.b".
    const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
    const qsizetype close = filter.lastIndexOf(QLatin1Char(')'));
    QString inside;
    if (open >= 0 && close > open) {
        *description = filter.left(open).trimmed();
        inside = filter.mid(open + 1, close - open - 1);
    } else {
        description->clear();
        inside = filter;
    }
    return inside.split(QRegularExpression(QStringLiteral("[\\s;]+")), Qt::SkipEmptyParts);
}

bool isAllFiles(const QStringList& patterns) {
    for (const QString& p : patterns) {
        if (p != QLatin1String("*") && p != QLatin1String("*.*"))
            return false;
    }
    // A filter without patterns is not an "all files" filter; DialogFilters tests for the empty
    // list separately.
    return !patterns.isEmpty();
}

// A dialog that refuses a pick no mapped drive covers, and stays open.
class DriveDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // Refusing here, before the base class closes the dialog, lets the user pick again. Run would
    // otherwise find no DOS path for the pick and answer as if the user had cancelled.
    void accept() override {
        const QStringList files = selectedFiles();
        if (!files.isEmpty() && !AnswerOf(files.first())) {
            ShowError(QStringLiteral("This place is on no drive of the served system:\n\r%1")
                          .arg(files.first()),
                      this);
            return;
        }
        QFileDialog::accept();
    }
};

} // namespace

std::optional<QString> TQtFileDialogs::Run(const FileDialogRequest& request, QWidget* parent) {
    DriveDialog dialog(parent, request.caption);
    dialog.setObjectName(QStringLiteral("FileDialog"));
    // A native dialog need not show the drives given as sidebar entries.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setSidebarUrls(SidebarUrls());
    const DialogStart start = StartOf(request.dosPath, request.kind);
    switch (request.kind) {
    case FileDialogKind::OpenFile:
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        break;
    case FileDialogKind::SaveFile:
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        break;
    case FileDialogKind::Folder:
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        break;
    }
    if (request.kind != FileDialogKind::Folder) {
        dialog.setNameFilters(DialogFilters(request.filters, request.programs));
        // Names on the served system's drives are of any case.
        dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    }
    // The folder is set first because start.file is a bare name, which selectFile looks for in the
    // dialog's current folder.
    dialog.setDirectory(start.folder);
    if (!start.file.isEmpty())
        dialog.selectFile(start.file);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return AnswerOf(files.first());
}

std::optional<QString> TScriptedFileDialogs::Run(const FileDialogRequest& request,
                                                 QWidget* /*parent*/) {
    // The request is recorded and onRun called before the queue is examined, so onRun can still
    // queue the answer to this very request. A queued "nothing" is a cancel that does not count as
    // unanswered.
    requests.append(request);
    if (onRun)
        onRun(request);
    if (answers_.isEmpty()) {
        ++unanswered;
        return std::nullopt;
    }
    return answers_.takeFirst();
}

TFileDialogs& FileDialogs() {
    TFileDialogs* current = currentDialogs();
    return current ? *current : qtDialogs();
}

// The previous pointer is null when the default was in use. Passing it back restores the default,
// which is how ScopedFileDialogs nests.
TFileDialogs* SetFileDialogs(TFileDialogs* dialogs) {
    TFileDialogs* previous = currentDialogs();
    currentDialogs() = dialogs;
    return previous;
}

QString OpenFileName(QWidget* parent, const QString& caption, const QString& dosPath,
                     const QStringList& filters, bool programs) {
    return FileDialogs()
        .Run({FileDialogKind::OpenFile, caption, dosPath, filters, programs}, parent)
        .value_or(QString());
}

QString SaveFileName(QWidget* parent, const QString& caption, const QString& dosPath,
                     const QStringList& filters) {
    return FileDialogs()
        .Run({FileDialogKind::SaveFile, caption, dosPath, filters, false}, parent)
        .value_or(QString());
}

QString PickFolder(QWidget* parent, const QString& caption, const QString& dosPath) {
    return FileDialogs()
        .Run({FileDialogKind::Folder, caption, dosPath, {}, false}, parent)
        .value_or(QString());
}

QString OpenProgramName(QWidget* parent, const QString& caption, const QString& path) {
    // A leading slash marks a host path, which the dialog request needs in its DOS form.
    const QString start = path.startsWith(QLatin1Char('/')) ? host::DosPath(path) : path;
    const QString dos = OpenFileName(parent, caption, start, {}, true);
    if (dos.isEmpty())
        return {};
    const host::DriveMap& map = host::DriveMap::current();
    if (dos.size() >= 2 && dos.at(1) == QLatin1Char(':') &&
        QDir::cleanPath(map.driveRoot(dos.at(0).toUpper())) == QStringLiteral("/")) {
        if (const std::optional<QString> hostPath = host::HostPath(dos); hostPath)
            return *hostPath;
    }
    return dos;
}

DialogStart StartOf(const QString& dosPath, FileDialogKind kind) {
    DialogStart start;
    const std::optional<QString> host =
        dosPath.trimmed().isEmpty() ? std::nullopt : host::HostPath(dosPath.trimmed());
    if (!host) {
        // The C: folder is checked on disk too, as a drive may be mapped to a folder that is not
        // there.
        const QString c = host::DriveMap::current().driveRoot(QLatin1Char('C'));
        start.folder = !c.isEmpty() && QFileInfo(c).isDir() ? c : QDir::homePath();
        return start;
    }
    QString path = QDir::cleanPath(*host);
    const QFileInfo info(path);
    if (info.isDir()) {
        start.folder = path;
        return start;
    }
    // A file, or a name that does not exist: open in the nearest existing
    // folder; a name directly in an existing folder is preselected.
    QString parent = info.path();
    // The name is kept only if its own folder exists. For /c/work/new/a.txt with "new" missing,
    // the dialog opens in /c/work with nothing preselected, since a.txt would not belong there.
    if (kind != FileDialogKind::Folder && QFileInfo(parent).isDir() && !info.fileName().isEmpty())
        start.file = info.fileName();
    while (!QFileInfo(parent).isDir()) {
        const QString up = QFileInfo(parent).path();
        // The parent of a root is the root itself, so an unchanged path ends the climb.
        if (up == parent)
            break;
        parent = up;
    }
    start.folder = QFileInfo(parent).isDir() ? parent : QDir::homePath();
    return start;
}

std::optional<QString> AnswerOf(const QString& hostPath) {
    if (hostPath.isEmpty())
        return std::nullopt;
    const QString dos = host::DosPath(hostPath);
    // An empty DOS path means that no drive covers the place. It becomes "nothing" here, so an
    // answer that is present is never empty.
    if (dos.isEmpty())
        return std::nullopt;
    return dos;
}

QList<QUrl> SidebarUrls() {
    QList<QUrl> urls;
    const host::DriveMap& map = host::DriveMap::current();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const QString root = map.driveRoot(QLatin1Char(letter));
        // Letters without a drive, and drives whose folder does not exist, get no entry.
        if (!root.isEmpty() && QFileInfo(root).isDir())
            urls.append(QUrl::fromLocalFile(root));
    }
    urls.append(QUrl::fromLocalFile(QDir::homePath()));
    return urls;
}

QStringList DialogFilters(const QStringList& filters, bool programs) {
    QStringList shown;
    for (const QString& filter : filters) {
        QString description;
        const QStringList patterns = patternsOf(filter, &description);
        // "All files" filters of the caller are dropped, because one is added below in the place
        // that suits the request.
        if (patterns.isEmpty() || isAllFiles(patterns))
            continue;
        QStringList both;
        for (const QString& p : patterns) {
            // The pattern as written is added last, and repeats are skipped: "*.cab" gives "*.cab
            // *.CAB", while "*.Cab" gives "*.cab *.CAB *.Cab".
            for (const QString& form : {p.toLower(), p.toUpper(), p}) {
                if (!both.contains(form))
                    both.append(form);
            }
        }
        const QString list = both.join(QLatin1Char(' '));
        shown.append(description.isEmpty()
                         ? list
                         : description + QStringLiteral(" (") + list + QLatin1Char(')'));
    }
    // The dialog starts with the first filter, so this order decides whether all files are listed
    // at once or only after the user asks for them. With no other filter the list still holds this
    // one.
    if (programs)
        shown.prepend(allFilesFilter());
    else
        shown.append(allFilesFilter());
    return shown;
}

} // namespace ui
