// The log (vdl.log in the program folder) and the problems a job records.

#include "engine/Log.h"

#include "engine/FileUtils.h"
#include "engine/UBackup.h"
#include "platform/Files.h"

#include <QDateTime>
#include <QLocale>
#include <mutex>

namespace {

// A function-local static is built on first use, and C++ makes that step thread-safe. WriteLogLine
// and writeLog share this one mutex; it is not recursive, so neither may be called while the lock
// is held.
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}

// The user's short date pattern, ", " and the long time pattern, with the
// hour always written with two digits.
QString logTimeFormat() {
    const QLocale locale = QLocale::system();
    QString time = locale.timeFormat(QLocale::LongFormat);
    // Finds the first hour letter outside quotes and doubles it when it stands alone: "h:mm:ss"
    // becomes "hh:mm:ss", while "HH:mm" stays as it is. A pattern without an hour letter comes out
    // unchanged.
    for (qsizetype i = 0; i < time.size(); ++i) {
        const QChar c = time.at(i);
        if (c == QLatin1Char('\'')) {
            // Skip quoted literal text.
            const qsizetype end = time.indexOf(QLatin1Char('\''), i + 1);
            // A quote without a partner makes the rest count as literal, so the search ends.
            if (end < 0)
                break;
            // Lands on the closing quote; the loop's own step then moves past it.
            i = end;
            continue;
        }
        if (c == QLatin1Char('h') || c == QLatin1Char('H')) {
            if (i + 1 >= time.size() || time.at(i + 1) != c)
                time.insert(i, c);
            break;
        }
    }
    return locale.dateFormat(QLocale::ShortFormat) + QStringLiteral(", ") + time;
}

} // namespace

QString DatedLogLine(const QString& text) {
    const QLocale locale = QLocale::system();
    return locale.toString(QDateTime::currentDateTime(), logTimeFormat()) + QStringLiteral(" - ") +
           text;
}

void WriteLogLine(const QString& text) {
    std::lock_guard lock(logMutex());
    host::AppendTextLines(host::ProgramFolder() + QStringLiteral("vdl.log"),
                          QStringList{DatedLogLine(text)});
}

void TBackUp::LogError(const QString& message) {
    LogError(QStringList{message});
}

void TBackUp::LogError(const QStringList& lines) {
    writeLog(lines);
    // Errors that follow the first (a step failing because of it) are kept
    // below it, as in the log.
    QString text;
    // The lines "A" and "B" become "A\n    B"; a later error "C" turns ErrorText into "A\n
    // B\nC". The text carries no dates, since only writeLog adds one.
    for (qsizetype i = 0; i < lines.size(); ++i)
        text += (i == 0 ? QString() : QStringLiteral("\n    ")) + lines.at(i);
    ErrorText = ErrorText.isEmpty() ? text : ErrorText + QLatin1Char('\n') + text;
    // Set last: the flag is atomic, so code that finds it true because of this error also finds
    // the message in ErrorText. An empty list logs nothing but still stops the job.
    Stopped = true;
}

// Neither writes to the log nor touches Stopped; the record reaches the log only through
// LogProblems.
void TBackUp::AddProblem(TProblemKind kind, const QString& text, const QString& path) {
    Problems.push_back(TJobProblem{kind, text, path});
}

QString ProblemKindName(TProblemKind kind) {
    // There is no default case, so a compiler can warn when a new kind lacks its word. The final
    // return catches a value that is no enumerator. Output readers rely on these words, so
    // renaming an enumerator must not change its word.
    switch (kind) {
    case TProblemKind::LeftOut:
        return QStringLiteral("left_out");
    case TProblemKind::ChangedWhilePacked:
        return QStringLiteral("changed_while_packed");
    case TProblemKind::ArchiverWarning:
        return QStringLiteral("archiver_warning");
    case TProblemKind::DamagedLayout:
        return QStringLiteral("damaged_layout");
    case TProblemKind::RegistryNotCopied:
        return QStringLiteral("registry_not_copied");
    case TProblemKind::RegistryNotInstalled:
        return QStringLiteral("registry_not_installed");
    case TProblemKind::RefusedName:
        return QStringLiteral("refused_name");
    case TProblemKind::NotRestored:
        return QStringLiteral("not_restored");
    case TProblemKind::AttributesNotRestored:
        return QStringLiteral("attributes_not_restored");
    case TProblemKind::NotRemoved:
        return QStringLiteral("not_removed");
    case TProblemKind::DamagedCopy:
        return QStringLiteral("damaged_copy");
    case TProblemKind::DamagedChain:
        return QStringLiteral("damaged_chain");
    case TProblemKind::MissingCopy:
        return QStringLiteral("missing_copy");
    case TProblemKind::MissingArchive:
        return QStringLiteral("missing_archive");
    case TProblemKind::DamagedArchive:
        return QStringLiteral("damaged_archive");
    case TProblemKind::MissingDistribution:
        return QStringLiteral("missing_distribution");
    case TProblemKind::DamagedDistribution:
        return QStringLiteral("damaged_distribution");
    }
    return QStringLiteral("unknown");
}

QStringList TBackUp::ProblemLines() const {
    QStringList lines;
    // Keeps the order in which the problems were recorded. Only the path goes through
    // PrintableName, and a problem without a path gets no ": ".
    for (const TJobProblem& p : Problems)
        lines << (p.Path.isEmpty() ? p.Text
                                   : p.Text + QStringLiteral(": ") + PrintableName(p.Path));
    return lines;
}

void TBackUp::LogProblems() {
    if (Problems.empty())
        return;
    // The heading becomes the dated line and writeLog indents the problems below it. Problems is
    // not cleared, so a second call would log the same summary again.
    writeLog(QStringList{QStringLiteral("Done with problems (%1):").arg(Problems.size())} +
             ProblemLines());
}

void TBackUp::writeLog(const QStringList& lines) {
    if (lines.isEmpty())
        return;
    QStringList out;
    out << DatedLogLine(lines.first());
    // Further lines (what a failing program printed) follow indented.
    for (qsizetype i = 1; i < lines.size(); ++i)
        out << QStringLiteral("    ") + lines.at(i);
    // The entry is built before locking and appended in one call, so another thread's line cannot
    // land between its lines.
    std::lock_guard lock(logMutex());
    host::AppendTextLines(host::ProgramFolder() + QStringLiteral("vdl.log"), out);
}
