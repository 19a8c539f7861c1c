// Wine's .reg files: the parser and the line-keeping editor that rewrites a
// file when Wine is not installed, both driven on text in memory. Whatever the
// file holds, parsing ends and every listed subkey exists; an edit (create a
// key, set a string value, delete a key) changes exactly what it was asked
// to: parsing the edited text gives the same keys and values as before, apart
// from the edited key (and, for a delete, its subkeys). A refused edit gives
// no text.
//
// Input: the first byte chooses the edit; then three lines (key path, value
// name, value text) and the file's content.

#include "FuzzSupport.h"
#include "platform/RegEditor.h"
#include "platform/RegParser.h"
#include "platform/Text.h"

#include <functional>
#include <map>
#include <optional>

namespace {

struct KeyState {
    QString path;
    std::map<QString, host::RegValue> values; // by lower-case name
};
using Model = std::map<QString, KeyState>; // by lower-case path

void collect(const host::RegFile& file, const QString& path, Model& model, int depth) {
    const host::RegKey* key = file.key(path);
    FUZZ_CHECK(key != nullptr, QStringLiteral("listed key \"%1\" does not exist").arg(path));
    KeyState& state = model[host::LowerCase(path)];
    state.path = path;
    for (const host::RegValue& v : key->values) {
        const QString lower = host::LowerCase(v.name);
        FUZZ_CHECK(!state.values.contains(lower),
                   QStringLiteral("value \"%1\" twice in \"%2\"").arg(v.name, path));
        state.values[lower] = v;
    }
    if (depth > 200)
        return;
    for (const QString& sub : file.subKeyNames(path))
        collect(file, path.isEmpty() ? sub : path + u'\\' + sub, model, depth + 1);
}

Model modelOf(const QByteArray& text) {
    host::RegFile file;
    file.parse(text);
    Model model;
    collect(file, QString(), model, 0);
    return model;
}

bool sameValue(const host::RegValue& a, const host::RegValue& b) {
    return a.type == b.type && a.text == b.text && a.dword == b.dword && a.data == b.data;
}

QString describe(const host::RegValue& v) {
    return QStringLiteral("\"%1\" type %2 text \"%3\" dword %4 data %5")
        .arg(v.name)
        .arg(static_cast<int>(v.type))
        .arg(v.text)
        .arg(v.dword)
        .arg(QString::fromLatin1(v.data.toHex()));
}

// The keys of `before` that the edit must keep, compared with `after`.
void checkKept(const Model& before, const Model& after,
               const std::function<bool(const QString&)>& edited) {
    for (const auto& [lower, state] : before) {
        if (edited(lower))
            continue;
        const auto it = after.find(lower);
        FUZZ_CHECK(it != after.end(), QStringLiteral("key \"%1\" lost").arg(state.path));
        FUZZ_CHECK(it->second.values.size() == state.values.size(),
                   QStringLiteral("key \"%1\": %2 values, before %3")
                       .arg(state.path)
                       .arg(it->second.values.size())
                       .arg(state.values.size()));
        for (const auto& [name, value] : state.values) {
            const auto v = it->second.values.find(name);
            FUZZ_CHECK(v != it->second.values.end(),
                       QStringLiteral("value %1 of \"%2\" lost").arg(describe(value), state.path));
            FUZZ_CHECK(sameValue(v->second, value),
                       QStringLiteral("value of \"%1\": %2, before %3")
                           .arg(state.path, describe(v->second), describe(value)));
        }
    }
}

bool isAncestorOrSelf(const QString& lower, const QString& target) {
    return lower.isEmpty() || lower == target || target.startsWith(lower + u'\\');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 20000)
        return 0;
    const int op = data[0] % 3;
    const QList<QByteArray> parts = fuzz::splitInput(data + 1, size - 1, "\n", 4);
    if (parts.size() < 4)
        return 0;
    const QString path = QString::fromUtf8(parts[0]);
    const QString name = QString::fromUtf8(parts[1]);
    // A string value reads up to its first NUL, as in Windows.
    const QString written = QString::fromUtf8(parts[2]);
    const QString text = written.left(
        written.indexOf(QChar(u'\0')) < 0 ? written.size() : written.indexOf(QChar(u'\0')));
    const QByteArray content = parts[3];
    const QString target = host::LowerCase(path.split(u'\\', Qt::SkipEmptyParts).join(u'\\'));

    const Model before = modelOf(content);

    host::RegEdit edit;
    edit.action = op == 0   ? host::RegEdit::Action::CreateKey
                  : op == 1 ? host::RegEdit::Action::SetString
                            : host::RegEdit::Action::DeleteKey;
    edit.parts = path.split(u'\\', Qt::SkipEmptyParts);
    edit.name = name;
    edit.text = written;
    edit.seconds = 1700000000;
    const std::optional<QByteArray> edited = host::EditRegText(content, edit);
    const bool done = edited.has_value();
    const QByteArray result = edited.value_or(content);

    if (!done) {
        FUZZ_CHECK(target.isEmpty() || (op == 2 && !before.contains(target)),
                   QStringLiteral("edit %1 of \"%2\" refused").arg(op).arg(path));
        return 0;
    }
    FUZZ_CHECK(!target.isEmpty(), QStringLiteral("an edit of the root was done"));
    const Model after = modelOf(result);

    switch (op) {
    case 0:
        // Only the key and its missing parents are new; nothing else changes.
        checkKept(before, after, [](const QString&) { return false; });
        FUZZ_CHECK(after.contains(target), QStringLiteral("key \"%1\" not created").arg(path));
        for (const auto& [lower, state] : after)
            FUZZ_CHECK(before.contains(lower) || isAncestorOrSelf(lower, target),
                       QStringLiteral("key \"%1\" appeared").arg(state.path));
        break;
    case 1: {
        checkKept(before, after, [&](const QString& lower) { return lower == target; });
        const auto it = after.find(target);
        FUZZ_CHECK(it != after.end(), QStringLiteral("key \"%1\" not created").arg(path));
        const auto v = it->second.values.find(host::LowerCase(name));
        FUZZ_CHECK(
            v != it->second.values.end() && v->second.type == host::RegValue::Type::String &&
                v->second.text == text,
            QStringLiteral("value \"%1\" of \"%2\" does not read \"%3\"").arg(name, path, text));
        // The key's other values stay.
        const auto old = before.find(target);
        if (old != before.end()) {
            for (const auto& [lowerName, value] : old->second.values) {
                if (lowerName == host::LowerCase(name))
                    continue;
                const auto w = it->second.values.find(lowerName);
                FUZZ_CHECK(w != it->second.values.end() && sameValue(w->second, value),
                           QStringLiteral("value %1 of \"%2\" changed").arg(describe(value), path));
            }
        }
        for (const auto& [lower, state] : after)
            FUZZ_CHECK(before.contains(lower) || isAncestorOrSelf(lower, target),
                       QStringLiteral("key \"%1\" appeared").arg(state.path));
        break;
    }
    case 2: {
        const QString below = target + u'\\';
        checkKept(before, after,
                  [&](const QString& lower) { return lower == target || lower.startsWith(below); });
        for (const auto& [lower, state] : after) {
            FUZZ_CHECK(lower != target && !lower.startsWith(below),
                       QStringLiteral("key \"%1\" not deleted").arg(state.path));
            FUZZ_CHECK(before.contains(lower),
                       QStringLiteral("key \"%1\" appeared").arg(state.path));
        }
        break;
    }
    }
    return 0;
}
