#pragma once
// The JSON object vdlcli writes with --json: one per run, on standard
// output. Names of files, folders and copies are written so that a consumer
// gets their exact bytes back even when they are not valid UTF-8.

#include "engine/UBackup.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <utility>
#include <vector>

namespace cli {

// Text for a reader (a message, a comment line): valid UTF-8, with each
// byte that was not valid UTF-8 shown as <HH>, as the log shows it.
QString ReadableText(const QString& text);

// A name as a JSON string that keeps its bytes: each byte that is not valid
// UTF-8 as %HH and each '%' as %25. Percent-decoding the string's UTF-8
// gives the name's bytes.
QString EscapedName(const QString& name);

// The name fields of one JSON object. When every name is valid UTF-8 they
// are written as they are and "escaped" is false; when one is not, all of
// the object's names are written by EscapedName and "escaped" is true.
class JsonNames {
public:
    explicit JsonNames(QJsonObject& object) : object_(object) {}
    JsonNames(const JsonNames&) = delete;
    JsonNames& operator=(const JsonNames&) = delete;
    ~JsonNames();

    void add(const QString& key, const QString& name) { names_.emplace_back(key, name); }

private:
    QJsonObject& object_;
    std::vector<std::pair<QString, QString>> names_;
};

// The problems of a job or a check: {"kind", "path", "text", "escaped"}.
QJsonArray ProblemsJson(const std::vector<TJobProblem>& problems);

// Lines of text for a reader, each by ReadableText.
QJsonArray TextLines(const QStringList& lines);

// The object of this run: each command puts its keys in, and the run's end
// adds "command", "status" and "error" and writes it.
QJsonObject& JsonReport();

// Writes the object on standard output, on one line (--json only).
void WriteJson(const QJsonObject& object);

} // namespace cli
