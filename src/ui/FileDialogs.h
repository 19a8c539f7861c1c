#pragma once
// File and folder dialogs over the drive map. The program speaks DOS paths
// ("C:\WINDOWS"); the dialogs are Qt's own (non-native) ones on host folders,
// with one sidebar entry per mapped drive. A dialog opens on the host form of
// the DOS path it is given and answers the DOS form of what the user picked
// (the longest mapped drive folder that contains it wins); a pick that no
// drive covers is refused with an error box and the dialog stays open.
//
// The service is replaceable: tests install a scripted one.
//
// Used on the UI thread only.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class QWidget;

namespace ui {

enum class FileDialogKind { OpenFile, SaveFile, Folder };

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::OpenFile;
    QString caption;
    // The DOS path to preselect: a folder to open in, or a file to select.
    QString dosPath;
    // Filters as "Cabinet files (*.cab)". They match without regard to case.
    QStringList filters;
    // The file is a program: "All files (*)" comes first, as host programs
    // have no extension.
    bool programs = false;
};

class TFileDialogs {
public:
    virtual ~TFileDialogs() = default;
    // The DOS path picked, nothing when the user cancelled.
    virtual std::optional<QString> Run(const FileDialogRequest& request, QWidget* parent) = 0;
};

// The service that shows QFileDialog windows.
class TQtFileDialogs : public TFileDialogs {
public:
    std::optional<QString> Run(const FileDialogRequest& request, QWidget* parent) override;
};

// For tests: answers from a queue (a DOS path, or nothing for "Cancel") and
// records every request. A request when the queue is empty is cancelled and
// counted in `unanswered`.
class TScriptedFileDialogs : public TFileDialogs {
public:
    std::optional<QString> Run(const FileDialogRequest& request, QWidget* parent) override;

    void Queue(std::optional<QString> answer) { answers_.append(std::move(answer)); }
    QList<FileDialogRequest> requests;
    // Called with each request before it is answered, to look at the
    // windows at that moment.
    std::function<void(const FileDialogRequest&)> onRun;
    int unanswered = 0;

private:
    QList<std::optional<QString>> answers_;
};

TFileDialogs& FileDialogs();
// Installs `dialogs` (not owned; null restores the default); answers the previous.
TFileDialogs* SetFileDialogs(TFileDialogs* dialogs);

class ScopedFileDialogs {
public:
    explicit ScopedFileDialogs(TFileDialogs& dialogs) : previous_(SetFileDialogs(&dialogs)) {}
    ~ScopedFileDialogs() { SetFileDialogs(previous_); }
    ScopedFileDialogs(const ScopedFileDialogs&) = delete;
    ScopedFileDialogs& operator=(const ScopedFileDialogs&) = delete;

private:
    TFileDialogs* previous_;
};

// The program's dialogs; each answers a DOS path, empty when cancelled.
QString OpenFileName(QWidget* parent, const QString& caption, const QString& dosPath,
                     const QStringList& filters, bool programs = false);
QString SaveFileName(QWidget* parent, const QString& caption, const QString& dosPath,
                     const QStringList& filters);
// The folder picker.
QString PickFolder(QWidget* parent, const QString& caption, const QString& dosPath);
// A program of this host or of the served system: the dialog starts at
// `path` (a DOS or a host path) and lists every file, since programs of this
// host have no ".exe". The answer is the host path for a program outside the
// served system's own drives (a drive that maps the whole file system, as
// Z: does), else the DOS path; empty when cancelled.
QString OpenProgramName(QWidget* parent, const QString& caption, const QString& path);

// --- The mapping, for the dialogs and their tests ---

// Where a dialog for `dosPath` opens: `folder` is the nearest existing host
// folder of the path (the path itself when it is a folder), `file` the name to
// preselect when the path names a file or a name in an existing folder. An
// unmapped or empty path opens in the C: drive's folder, else in the home
// folder.
struct DialogStart {
    QString folder;
    QString file;
};
DialogStart StartOf(const QString& dosPath, FileDialogKind kind);

// The DOS path of a picked host path; nothing when no mapped drive covers it.
std::optional<QString> AnswerOf(const QString& hostPath);

// One sidebar entry per mapped drive, in drive order, then the home folder.
QList<QUrl> SidebarUrls();

// The filters as the dialog shows them: each pattern in its lower- and
// upper-case forms ("*.cab *.CAB"), "All files (*)" first for programs and
// last otherwise (once).
QStringList DialogFilters(const QStringList& filters, bool programs);

} // namespace ui
