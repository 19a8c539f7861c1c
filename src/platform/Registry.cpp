#include "platform/Registry.h"

#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/RegEditor.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace host {

namespace {

std::int64_t nowSeconds() {
    return std::int64_t(std::time(nullptr));
}

QByteArray newFileText(RegRoot root) {
    QByteArray text = "WINE REGISTRY Version 2\n;; All keys relative to ";
    text += root == RegRoot::LocalMachine ? "REGISTRY\\\\Machine"
                                          : "REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000";
    return text + "\n";
}

// ---------------------------------------------------------------------------
// Files, the cache and writes not yet saved by Wine

struct FileStamp {
    bool exists = false;
    std::int64_t mtimeNs = 0;
    std::int64_t size = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const QString& path) {
    FileStamp s;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return s;
    s.exists = true;
    s.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    s.size = std::int64_t(st.st_size);
    s.inode = std::uint64_t(st.st_ino);
    s.device = std::uint64_t(st.st_dev);
    return s;
}

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A write that `wine reg` made and the file may not show yet.
struct PendingWrite {
    RegEdit request;
    std::int64_t doneNs = 0; // when the command had ended
};

struct FileState {
    FileStamp stamp;
    bool parsed = false;
    std::shared_ptr<const RegFile> base; // the file as parsed; null when unreadable
    std::vector<PendingWrite> pending;
    std::shared_ptr<const RegFile> view; // base with the pending writes
    bool viewValid = false;
};

std::mutex& stateMutex() {
    static std::mutex m;
    return m;
}

std::map<QString, FileState>& states() {
    static std::map<QString, FileState> s;
    return s;
}

// Serializes writes; held while a write runs (also the wine commands).
std::mutex& writeMutex() {
    static std::mutex m;
    return m;
}

// Reads and parses a registry file; null when it cannot be read.
std::shared_ptr<const RegFile> loadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray text = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return nullptr;
    auto file = std::make_shared<RegFile>();
    file->parse(text);
    return file;
}

// The current view of a registry file; the caller holds stateMutex().
std::shared_ptr<const RegFile> viewLocked(const QString& path) {
    FileState& s = states()[path];
    const FileStamp stamp = stampOf(path);
    if (!s.parsed || !(stamp == s.stamp)) {
        s.stamp = stamp;
        s.parsed = true;
        s.viewValid = false;
        s.base.reset();
        if (stamp.exists)
            s.base = loadFile(path);
    }
    if (stamp.exists) {
        // A save after the command had ended holds the write.
        const auto saved = std::remove_if(s.pending.begin(), s.pending.end(),
                                          [&](const auto& p) { return p.doneNs < stamp.mtimeNs; });
        if (saved != s.pending.end()) {
            s.pending.erase(saved, s.pending.end());
            s.viewValid = false;
        }
    }
    if (s.pending.empty())
        return s.base;
    if (!s.viewValid) {
        auto view = std::make_shared<RegFile>();
        if (s.base)
            *view = *s.base;
        else
            view->parse(QByteArray());
        for (const PendingWrite& p : s.pending)
            ApplyRegEdit(*view, p.request);
        s.view = std::move(view);
        s.viewValid = true;
    }
    return s.view;
}

QString fileName(RegRoot root) {
    return root == RegRoot::LocalMachine ? QStringLiteral("system.reg")
                                         : QStringLiteral("user.reg");
}

QString registryFile(RegRoot root) {
    const QString prefix = DriveMap::current().prefix();
    if (prefix.isEmpty())
        return {};
    return prefix + QLatin1Char('/') + fileName(root);
}

// Forgets the parsed files of other prefixes (a drive map that was loaded
// before), unless they hold writes that Wine has not saved yet.
void forgetOtherPrefixesLocked(const QString& prefix) {
    const QString folder = prefix + QLatin1Char('/');
    for (auto it = states().begin(); it != states().end();) {
        if (!it->first.startsWith(folder) && it->second.pending.empty())
            it = states().erase(it);
        else
            ++it;
    }
}

template <class F> auto withView(RegRoot root, F f) -> decltype(f(std::declval<const RegFile&>())) {
    const QString path = registryFile(root);
    if (path.isEmpty())
        return {};
    std::lock_guard lock(stateMutex());
    forgetOtherPrefixesLocked(DriveMap::current().prefix());
    const std::shared_ptr<const RegFile> view = viewLocked(path);
    if (!view)
        return {};
    return f(*view);
}

// --- Running Wine's programs ------------------------------------------------

// Runs a program with stdin, stdout and stderr on /dev/null and waits at most
// `timeoutMs`. Its exit code; nothing when it could not start or was still
// running (it is then stopped: only this child, never anything else).
std::optional<int> runBounded(const QString& program, const QStringList& arguments,
                              const std::vector<std::pair<QByteArray, QByteArray>>& environment,
                              int timeoutMs) {
    ProcessOptions options;
    options.discardOutput = true;
    options.timeLimitMs = timeoutMs;
    for (const auto& [name, value] : environment)
        options.environment.emplace_back(QString::fromLocal8Bit(name), QFile::decodeName(value));
    const ProcessResult result = RunProcess(program, arguments, options);
    if (!result.started || result.timedOut)
        return std::nullopt;
    return result.exitCode;
}

// How long `wineserver -w` may take to tell that no server is running (it
// answers at once then), and how long to wait for the server that a `wine reg`
// command started to save and end (it lingers a few seconds after its last
// client).
constexpr int kProbeMs = 1500;
constexpr int kServerEndMs = 20000;
// A `wine reg` command; the first command after a Wine update updates the
// prefix first.
constexpr int kCommandMs = 300000;

std::vector<std::pair<QByteArray, QByteArray>> wineEnvironment(const QString& prefix) {
    return {{"WINEPREFIX", QFile::encodeName(prefix)}, {"WINEDEBUG", "-all"}};
}

// Waits until no wineserver runs for the prefix; false when one still runs
// after `timeoutMs` (or cannot be asked). `wineserver -w` only waits: it never
// stops a server.
bool waitForNoWineServer(const QString& prefix, int timeoutMs) {
    const QString wineserver = FindProgram(QStringLiteral("wineserver"));
    if (wineserver.isEmpty())
        return false;
    const std::optional<int> rc =
        runBounded(wineserver, {QStringLiteral("-w")}, wineEnvironment(prefix), timeoutMs);
    return rc.has_value();
}

// True when text handed to `wine` on its command line arrives intact: plain
// ASCII, or a UTF-8 locale for the child (Wine converts its arguments with
// the locale's character set; under "C" it keeps 7 bits).
bool commandLineCarries(const QString& text) {
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
    if (ascii)
        return true;
    QByteArray locale = qgetenv("LC_ALL");
    if (locale.isEmpty())
        locale = qgetenv("LC_CTYPE");
    if (locale.isEmpty())
        locale = qgetenv("LANG");
    locale = locale.toLower();
    return locale.contains("utf-8") || locale.contains("utf8");
}

QString rootName(RegRoot root, bool longForm) {
    if (root == RegRoot::LocalMachine)
        return longForm ? QStringLiteral("HKEY_LOCAL_MACHINE") : QStringLiteral("HKLM");
    return longForm ? QStringLiteral("HKEY_CURRENT_USER") : QStringLiteral("HKCU");
}

// A registry script for `reg import` (UTF-16 with a byte-order mark, so that
// any text arrives whatever the locale). The value goes as hex(1): its exact
// UTF-16 units and the terminating NUL.
QByteArray importScript(RegRoot root, const RegEdit& w) {
    const QString keyName =
        rootName(root, true) + QLatin1Char('\\') + w.parts.join(QLatin1Char('\\'));
    QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n");
    text += w.action == RegEdit::Action::DeleteKey
                ? QStringLiteral("[-") + keyName + QStringLiteral("]\r\n")
                : QStringLiteral("[") + keyName + QStringLiteral("]\r\n");
    if (w.action == RegEdit::Action::SetString) {
        if (w.name.isEmpty()) {
            text += QStringLiteral("@=");
        } else {
            QString name = w.name;
            name.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
            name.replace(QLatin1Char('"'), QStringLiteral("\\\""));
            text += QLatin1Char('"') + name + QStringLiteral("\"=");
        }
        text += QStringLiteral("hex(1):");
        QStringList bytes;
        for (const QChar c : w.text) {
            bytes << QStringLiteral("%1").arg(c.unicode() & 0xff, 2, 16, QLatin1Char('0'))
                  << QStringLiteral("%1").arg(c.unicode() >> 8, 2, 16, QLatin1Char('0'));
        }
        bytes << QStringLiteral("00") << QStringLiteral("00");
        text += bytes.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    QByteArray out("\xff\xfe", 2);
    for (const QChar c : text) {
        out += char(c.unicode() & 0xff);
        out += char(c.unicode() >> 8);
    }
    return out;
}

// Runs `wine reg ...` for one write. The caller holds writeMutex().
bool writeThroughWine(const QString& wine, const QString& prefix, RegRoot root, const RegEdit& w) {
    const QString keyName =
        rootName(root, false) + QLatin1Char('\\') + w.parts.join(QLatin1Char('\\'));
    const bool direct =
        commandLineCarries(keyName) && commandLineCarries(w.name) && commandLineCarries(w.text);

    QStringList args{QStringLiteral("reg")};
    std::unique_ptr<QTemporaryFile> script;
    if (direct) {
        switch (w.action) {
        case RegEdit::Action::CreateKey:
            args << QStringLiteral("add") << keyName << QStringLiteral("/f");
            break;
        case RegEdit::Action::SetString:
            args << QStringLiteral("add") << keyName;
            if (w.name.isEmpty())
                args << QStringLiteral("/ve");
            else
                args << QStringLiteral("/v") << w.name;
            args << QStringLiteral("/t") << QStringLiteral("REG_SZ") << QStringLiteral("/d")
                 << w.text << QStringLiteral("/f");
            break;
        case RegEdit::Action::DeleteKey:
            args << QStringLiteral("delete") << keyName << QStringLiteral("/f");
            break;
        }
    } else {
        // `reg import` of a script that Wine reaches through a drive letter.
        // It deletes a missing key without complaint: `reg delete` would fail.
        if (w.action == RegEdit::Action::DeleteKey &&
            !RegKeyExists(root, w.parts.join(QLatin1Char('\\'))))
            return false;
        QString folder = prefix + QStringLiteral("/drive_c/windows/temp");
        if (!QFileInfo(folder).isDir())
            folder = QDir::tempPath();
        script = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/vardel-XXXXXX.reg"));
        if (!script->open())
            return false;
        const QByteArray content = importScript(root, w);
        if (script->write(content) != content.size() || !script->flush())
            return false;
        const QString dos = DosPath(script->fileName());
        if (dos.isEmpty())
            return false;
        args << QStringLiteral("import") << dos;
    }

    // A session that already runs is left alone; the server that the command
    // starts is waited for, so that the file holds the change afterwards.
    const bool sessionRunning = !waitForNoWineServer(prefix, kProbeMs);

    // Not RunProcess: the services that a Wine session starts inherit the
    // output pipe and keep it open as long as the session lasts, so waiting
    // for the pipe's end would wait for the session. Only `wine` is waited for.
    const std::optional<int> exitCode = runBounded(wine, args, wineEnvironment(prefix), kCommandMs);
    const bool ok = exitCode == 0;
    if (ok) {
        std::lock_guard lock(stateMutex());
        FileState& s = states()[prefix + QLatin1Char('/') + fileName(root)];
        s.pending.push_back({w, nowNs()});
        s.viewValid = false;
    }
    if (!sessionRunning)
        waitForNoWineServer(prefix, kServerEndMs);
    return ok;
}

// Rewrites the .reg file whole. The caller holds writeMutex().
bool rewriteFile(const QString& path, RegRoot root, const RegEdit& w) {
    QByteArray original;
    if (QFileInfo::exists(path)) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        original = in.readAll();
        if (in.error() != QFileDevice::NoError)
            return false;
    } else {
        original = newFileText(root);
    }
    const std::optional<QByteArray> edited = EditRegText(original, w);
    if (!edited)
        return false;
    if (*edited == original && QFileInfo::exists(path))
        return true;
    if (!WriteWholeHostFile(EncodeText(path), *edited))
        return false;
    std::lock_guard lock(stateMutex());
    states()[path].parsed = false;
    return true;
}

bool regWrite(RegRoot root, RegEdit::Action action, const QString& path, const QString& name,
              const QString& text) {
    const QString prefix = DriveMap::current().prefix();
    if (prefix.isEmpty())
        return false;
    RegEdit w;
    w.action = action;
    w.parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    w.name = name;
    w.text = text;
    w.seconds = nowSeconds();
    if (w.parts.isEmpty())
        return false;

    std::lock_guard lock(writeMutex());
    const QString wine = FindProgram(QStringLiteral("wine"));
    // `wine reg` only for a real prefix: on a folder with no system.reg it
    // would first build a whole new Wine installation there.
    if (!wine.isEmpty() && QFileInfo::exists(prefix + QStringLiteral("/system.reg"))) {
        return writeThroughWine(wine, prefix, root, w);
    }
    return rewriteFile(prefix + QLatin1Char('/') + fileName(root), root, w);
}

} // namespace

// ---------------------------------------------------------------------------
// The registry of the served system

bool RegKeyExists(RegRoot root, const QString& path) {
    return withView(root, [&](const RegFile& f) { return f.exists(path); });
}

QStringList RegSubKeyNames(RegRoot root, const QString& path) {
    return withView(root, [&](const RegFile& f) { return f.subKeyNames(path); });
}

std::optional<QString> RegReadString(RegRoot root, const QString& path, const QString& name) {
    return withView(root, [&](const RegFile& f) -> std::optional<QString> {
        const RegKey* k = f.key(path);
        const RegValue* v = k ? k->value(name) : nullptr;
        if (!v || (v->type != RegValue::Type::String && v->type != RegValue::Type::ExpandString))
            return std::nullopt;
        return v->text;
    });
}

std::optional<std::int64_t> RegLastWriteTime(RegRoot root, const QString& path) {
    return withView(root, [&](const RegFile& f) -> std::optional<std::int64_t> {
        const RegKey* k = f.key(path);
        if (!k)
            return std::nullopt;
        return k->lastWrite;
    });
}

bool RegCreateKey(RegRoot root, const QString& path) {
    return regWrite(root, RegEdit::Action::CreateKey, path, {}, {});
}

bool RegWriteString(RegRoot root, const QString& path, const QString& name, const QString& value) {
    return regWrite(root, RegEdit::Action::SetString, path, name, value);
}

bool RegDeleteKey(RegRoot root, const QString& path) {
    return regWrite(root, RegEdit::Action::DeleteKey, path, {}, {});
}

void RegFlushCache() {
    std::lock_guard lock(stateMutex());
    for (auto& [path, state] : states()) {
        state.parsed = false;
        state.base.reset();
        state.view.reset();
        state.viewValid = false;
    }
}

} // namespace host
