/*
 * Builds the JSON output of vdlcli from texts and names that may hold undecodable bytes. Such a
 * byte travels in a QString as a character from U+DC80 to U+DCFF, which UTF-8 cannot carry, so
 * ReadableText spells it out for people and EscapedName for programs. JsonNames chooses between
 * the two for a whole object, and WriteJson prints an object on one line whatever the output mode.
 */
#include "cli/Json.h"

#include "cli/Console.h"
#include "platform/Text.h"

#include <QJsonDocument>

namespace cli {

namespace {

// The byte a lone surrogate of U+DC80..U+DCFF stands for; -1 for any other
// character.
int undecodedByte(QChar c) {
    const char16_t u = c.unicode();
    return u >= 0xDC80 && u <= 0xDCFF ? u - 0xDC00 : -1;
}

// A lone surrogate that stands for no byte cannot be written in UTF-8.
bool loneSurrogate(const QString& text, qsizetype i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate())
        return i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate();
    if (c.isLowSurrogate())
        return i == 0 || !text.at(i - 1).isHighSurrogate();
    return false;
}

QString hexByte(int byte) {
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString ReadableText(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // U+DCE9 stands for the byte E9 and comes out as "<E9>".
        if (const int byte = undecodedByte(text.at(i)); byte >= 0)
            result += QLatin1Char('<') + hexByte(byte) + QLatin1Char('>');
        else if (loneSurrogate(text, i))
            result += QChar(QChar::ReplacementCharacter);
        else
            result += text.at(i);
    }
    return result;
}

QString EscapedName(const QString& name) {
    QString result;
    result.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        // U+DCE9 becomes "%E9" and a plain percent sign "%25", so the two stay distinct when
        // decoded.
        if (const int byte = undecodedByte(name.at(i)); byte >= 0)
            result += QLatin1Char('%') + hexByte(byte);
        else if (name.at(i) == QLatin1Char('%'))
            result += QStringLiteral("%25");
        else if (loneSurrogate(name, i))
            result += QChar(QChar::ReplacementCharacter); // no decoding gives one
        else
            result += name.at(i);
    }
    return result;
}

// The names enter the object only here, because a single undecodable one switches all of them to
// the escaped form: "50%" then reads "50%25", and "escaped" tells the reader to decode.
JsonNames::~JsonNames() {
    bool escaped = false;
    for (const auto& [key, name] : names_)
        escaped = escaped || host::HasUndecodedBytes(name);
    for (const auto& [key, name] : names_)
        object_.insert(key, escaped ? EscapedName(name) : ReadableText(name));
    object_.insert(QStringLiteral("escaped"), escaped);
}

QJsonArray ProblemsJson(const std::vector<TJobProblem>& problems) {
    QJsonArray array;
    for (const TJobProblem& p : problems) {
        QJsonObject object{{QStringLiteral("kind"), ProblemKindName(p.Kind)},
                           {QStringLiteral("text"), ReadableText(p.Text)}};
        {
            // The inner block ends `names`, whose destructor fills `object`, before append()
            // copies it.
            JsonNames names(object);
            names.add(QStringLiteral("path"), p.Path);
        }
        array.append(object);
    }
    return array;
}

QJsonArray TextLines(const QStringList& lines) {
    QJsonArray array;
    for (const QString& line : lines)
        array.append(ReadableText(line));
    return array;
}

QJsonObject& JsonReport() {
    static QJsonObject report;
    return report;
}

void WriteJson(const QJsonObject& object) {
    write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

} // namespace cli
