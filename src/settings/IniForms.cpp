/*
 * Turns settings values and folder and file selections into the text of INI lines and back. RawKey
 * and RawValue try a text against the INI parser itself and quote it only when it would not come
 * back unchanged. WriteSelection numbers entries from 1, and ReadSelectedFolder and
 * ReadSelectedFile use that number to find each entry's slot, so the order of the lines does not
 * matter.
 */
#include "settings/IniForms.h"

#include "formats/IniBath.h"
#include "formats/IniText.h"
#include "platform/Text.h"

#include <limits>

namespace {

// True when a line holding `text` as its key, or as its first value, gives
// the text back unchanged.
bool readsBack(const QString& text, bool asKey) {
    TIniBath reader;
    reader.Quoted = true;
    reader.Line = asKey ? text + QLatin1Char('=') : QStringLiteral("K=") + text;
    if (!reader.ParseLine())
        return false;
    // Values[2] has to be empty as well: a text that the parser splits into two values would
    // otherwise pass with only its first part compared.
    return asKey ? reader.Key == text : reader.Values[1] == text && reader.Values[2].isEmpty();
}

} // namespace

QString RawKey(const QString& text) {
    return readsBack(text, true) ? text : QuoteIfNeeded(text);
}

QString RawValue(const QString& text) {
    return readsBack(text, false) ? text : QuoteIfNeeded(text);
}

QString BoolText(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString NumberText(std::int64_t value) {
    return QString::number(value);
}

std::int32_t ReadInteger(const QString& text) {
    const std::int64_t n = StrToNumber(text);
    // A number beyond 32 bits becomes 0 rather than being cut off: "2147483648" reads as 0,
    // "2147483647" as itself.
    if (n < std::numeric_limits<std::int32_t>::min() ||
        n > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(n);
}

bool ReadBool(const QString& text) {
    // Only 1 counts as true; any other number, such as 2 or -1, is false.
    return ReadInteger(text) == 1;
}

void WriteSelection(QStringList& lines, const QString& foldersSection, const QString& filesSection,
                    const TSelection& selection) {
    if (!selection.SelFolders.empty()) {
        lines << u'[' + foldersSection + u']';
        int i = 0;
        for (const TSelFolder& folder : selection.SelFolders) {
            ++i;
            // The running number precedes the state, so the second folder with state 1 becomes
            // path=2,1. An empty list writes no section at all, not even its heading.
            lines << QuoteIfNeeded(folder.Path) + u'=' + NumberText(i) + u',' +
                         NumberText(folder.State);
        }
        lines << QString();
    }
    if (!selection.SelFiles.empty()) {
        lines << u'[' + filesSection + u']';
        int i = 0;
        for (const TSelFile& file : selection.SelFiles) {
            ++i;
            lines << QuoteIfNeeded(file.Name) + u'=' + NumberText(i) + u',' +
                         NumberText(file.FolderIndex);
        }
        lines << QString();
    }
}

bool ReadSelectedFolder(TSelection& selection, const QString& key, const QString& index,
                        const QString& state) {
    const std::int32_t i = ReadInteger(index);
    // The limit is checked before the resize, so a line with a huge number cannot make the list
    // grow beyond kMaxSelFolders.
    if (i < 1 || i > kMaxSelFolders)
        return false;
    // The list only grows. If number 3 arrives first, slots 1 and 2 hold default entries until
    // their lines are read; a repeated number overwrites its slot.
    if (i > selection.SelFolderCount())
        selection.SelFolders.resize(static_cast<std::size_t>(i));
    TSelFolder& entry = selection.SelFolders[static_cast<std::size_t>(i - 1)];
    entry.Path = host::LowerCase(key);
    entry.State = static_cast<std::uint8_t>(ReadInteger(state));
    return true;
}

bool ReadSelectedFile(TSelection& selection, const QString& key, const QString& index,
                      const QString& folder) {
    const std::int32_t i = ReadInteger(index);
    if (i < 1 || i > kMaxSelFiles)
        return false;
    if (i > selection.SelFileCount())
        selection.SelFiles.resize(static_cast<std::size_t>(i));
    // The numbers in the text start at 1, the slots at 0.
    TSelFile& entry = selection.SelFiles[static_cast<std::size_t>(i - 1)];
    entry.Name = host::LowerCase(key);
    entry.FolderIndex = static_cast<std::uint16_t>(ReadInteger(folder));
    return true;
}
