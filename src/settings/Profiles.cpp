/*
 * Keeps backup profiles as ini files, one per profile, in a folder under the program's own.
 * CheckProfileName decides which names may become files, and ProfileFileName gives an empty path
 * for a refused name, which callers take as failure. ProfileLines turns the settings into text for
 * SaveProfile, and LoadProfile reads the same keys back, so a key changed in one must be changed
 * in the other. After a backup, RecordLastCopy updates a single value of the profile in use. The
 * remaining functions keep the profile boxes in step and check names the user enters.
 */
#include "settings/Profiles.h"

#include "formats/IniBath.h"
#include "formats/IniText.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "settings/IniForms.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

namespace {

const QString kLineBreak = QStringLiteral("\n\r");

// Returns false so that a failing function can report and leave in one statement, or append it to
// a call with `||`. A null message means that the caller wants no text.
bool setMessage(QString* message, const QString& text) {
    if (message)
        *message = text;
    return false;
}

bool isReservedCharacter(QChar c) {
    const char16_t u = c.unicode();
    if (u < 32 || u == 127)
        return true;
    switch (u) {
    case u'\\':
    case u'/':
    case u':':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|':
        return true;
    default:
        return false;
    }
}

// Names that Windows gives to devices, with or without an extension.
bool isDeviceName(const QString& name) {
    // Only the part before the first dot counts: "con.old" gives "con". Blanks before the dot are
    // dropped too, so "nul .x" gives "nul".
    QString base = host::LowerCase(name.section(u'.', 0, 0));
    while (base.endsWith(u' '))
        base.chop(1);
    static const QStringList fixed = {QStringLiteral("con"), QStringLiteral("prn"),
                                      QStringLiteral("aux"), QStringLiteral("nul")};
    if (fixed.contains(base))
        return true;
    // Covers com1 to com9 and lpt1 to lpt9; "com0" and "com10" are ordinary names.
    return base.size() == 4 && (base.startsWith(u"com") || base.startsWith(u"lpt")) &&
           base.at(3) >= u'1' && base.at(3) <= u'9';
}

// Ties a key of the [Base] section to the page's flag through a pointer to member, so that
// LoadProfile can set flags from a table.
struct BaseFlag {
    const char16_t* key;
    bool TBackupPage::*flag;
};

} // namespace

// Ends in a backslash, so callers append a file name or a mask directly.
QString ProfilesFolder() {
    return host::ProgramFolder() + QStringLiteral("Profiles\\");
}

// An empty result means that the name is accepted; otherwise it is the text to show the user.
QString CheckProfileName(const QString& name) {
    if (name.isEmpty())
        return QStringLiteral("The name of the profile is not given.");
    // Refusing the separators and the colon also keeps the path built from the name within the
    // profiles folder.
    if (std::any_of(name.cbegin(), name.cend(), isReservedCharacter))
        return QStringLiteral("The name of the profile contains the prohibited characters "
                              "(\\, /, :, *, ?, \", <, >, |) or control characters.");
    // all_of is true for an empty text as well, but that case has already been answered above.
    const bool dotsOnly =
        std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c == u'.'; });
    if (dotsOnly || isDeviceName(name))
        return QStringLiteral("The name of the profile cannot be used as a file name.");
    // Measured in bytes of the local encoding and with the ending included, which leaves 251 bytes
    // for the name. In UTF-8 a name of 125 two-byte letters passes (254 bytes) and one of 126 does
    // not (256).
    if ((name + QStringLiteral(".ini")).toLocal8Bit().size() > 255)
        return QStringLiteral("The name of the profile is too long.");
    return {};
}

QString ProfileFileName(const QString& name) {
    if (!CheckProfileName(name).isEmpty())
        return {};
    return ProfilesFolder() + name + QStringLiteral(".ini");
}

QStringList ProfileNames() {
    std::vector<host::FindEntry> entries;
    QStringList names;
    if (!host::ListFolder(ProfilesFolder() + QStringLiteral("*.ini"), entries))
        return names;
    for (const host::FindEntry& entry : entries) {
        // A file called just ".ini" would leave an empty name, and cutting four characters below
        // relies on the ending being there.
        if (entry.isFolder() || entry.Name.size() <= 4 ||
            !host::SameText(entry.Name.right(4), QStringLiteral(".ini")))
            continue;
        const QString name = entry.Name.left(entry.Name.size() - 4);
        // A file whose name could not have been given to a profile is not one.
        if (CheckProfileName(name).isEmpty())
            names << name;
    }
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return host::CompareText(a, b) < 0; });
    return names;
}

void ListProfiles(TWizardSettings& s) {
    const QStringList names = ProfileNames();
    for (const QString& name : names)
        s.ProfilesBox.Append(name);
    for (const QString& name : names)
        s.TaskProfilesBox.Append(name);
    // Express packing works from a profile, so without one the wizard falls back to ordinary
    // packing.
    if (names.isEmpty() && s.BaseAction == TBaseAction::ExpressPack)
        s.BaseAction = TBaseAction::Pack;
}

QStringList ProfileLines(const TWizardSettings& s, const QString& baseCopy) {
    const TBackupPage& page = s.Backup;
    QStringList lines;
    lines << QStringLiteral("[Base]");
    // With both flags on, no name is stored. An empty name in the other cases is written as a pair
    // of quotes, so the key still has a visible value.
    if (!(page.CBPAddDate && page.CBPUseDate)) {
        const QString name = page.PCopyNameBox.Text();
        lines << QStringLiteral("CopyName=") +
                     (name.isEmpty() ? QStringLiteral("\"\"") : RawValue(name));
    }
    lines << QStringLiteral("Archiver=") + RawValue(page.ArchiverName);
    // The copy handed in by the caller takes precedence over the one chosen on the page. The line
    // doubles as the flag: LoadProfile turns CBPBaseCopy on when it meets this key.
    if (s.UseLastCopy && !baseCopy.isEmpty())
        lines << QStringLiteral("BaseCopy=") + RawValue(baseCopy);
    else if (page.CBPBaseCopy)
        lines << QStringLiteral("BaseCopy=") + RawValue(page.PBaseCopyBox.Selected());
    lines << QStringLiteral("UseLastCopy=") + BoolText(s.UseLastCopy);
    // A key older versions skip: they keep basing each copy on the last.
    if (s.FullCopyEvery > 0)
        lines << QStringLiteral("FullCopyEvery=") + QString::number(s.FullCopyEvery);
    lines << QStringLiteral("UseCab=") + BoolText(page.CBPUseCab)
          << QStringLiteral("UseCRC32=") + BoolText(page.CBPUseCRC32)
          << QStringLiteral("AddDate=") + BoolText(page.CBPAddDate);
    // Left out without AddDate; LoadProfile starts with both flags off, so a missing line reads as
    // false.
    if (page.CBPAddDate)
        lines << QStringLiteral("UseDate=") + BoolText(page.CBPUseDate);
    lines << QStringLiteral("UseBlackList=") + BoolText(page.CBPUseBlackList)
          << QStringLiteral("NoNulFiles=") + BoolText(s.NoNulFiles)
          << QStringLiteral("PackWindows=") + BoolText(page.CBPWindows)
          << QStringLiteral("PackPFiles=") + BoolText(page.CBPPFiles)
          << QStringLiteral("WindowsFolder=") + QuoteIfNeeded(page.PWindowsBox.Text())
          << QStringLiteral("PFilesFolder=") + QuoteIfNeeded(page.PPFilesBox.Text()) << QString();
    // No section is written for an empty comment, which matches LoadProfile clearing the comment
    // before it reads.
    if (!page.MPComment.isEmpty()) {
        lines << QStringLiteral("[Commentary]");
        for (const QString& line : page.MPComment)
            lines << CommentLineToFile(line);
        lines << QString();
    }
    WriteSelection(lines, QStringLiteral("WindowsFolders"), QStringLiteral("WindowsFiles"),
                   page.TVFPWindows);
    WriteSelection(lines, QStringLiteral("PFilesFolders"), QStringLiteral("PFilesFiles"),
                   page.TVFPPFiles);
    return lines;
}

bool SaveProfile(const TWizardSettings& s, const QString& name, const QString& baseCopy,
                 QString* message) {
    const QString refusal = CheckProfileName(name);
    if (!refusal.isEmpty())
        return setMessage(message, refusal);
    const QString folder = ProfilesFolder();
    // A folder that cannot be created is not reported here; the write that follows then fails and
    // gives the message.
    if (!host::FolderExists(folder))
        host::CreateFolder(folder);
    const QString file = ProfileFileName(name);
    if (!host::WriteTextFile(file, ProfileLines(s, baseCopy)))
        return setMessage(message,
                          QStringLiteral("The profile cannot be saved.") + kLineBreak + file);
    return true;
}

namespace {

// These keys must be spelled as ProfileLines writes them. A new plain flag of the page needs an
// entry here and a line there.
const BaseFlag kProfileFlags[] = {
    {u"UseCab", &TBackupPage::CBPUseCab},
    {u"UseCRC32", &TBackupPage::CBPUseCRC32},
    {u"UseBlackList", &TBackupPage::CBPUseBlackList},
    {u"AddDate", &TBackupPage::CBPAddDate},
    {u"UseDate", &TBackupPage::CBPUseDate},
    {u"PackWindows", &TBackupPage::CBPWindows},
    {u"PackPFiles", &TBackupPage::CBPPFiles},
};

} // namespace

bool LoadProfile(TWizardSettings& s, vdl::ProcessValues& values, const QString& name) {
    const QString file = ProfileFileName(name);
    // A refused name or a missing file is turned down before the settings are touched.
    if (file.isEmpty() || !host::FileExists(file))
        return false;
    TBackupPage& page = s.Backup;
    // Clears what a profile may leave out or what reading adds to, so that nothing of a profile
    // loaded earlier remains: date flags, comment, selections and the full copy interval.
    page.CBPAddDate = false;
    page.CBPUseDate = false;
    page.CBPCreateProfile = false;
    page.MPComment.clear();
    page.TVFPWindows.Clear();
    page.TVFPPFiles.Clear();
    s.FullCopyEvery = 0;

    TIniBath ini(file);
    while (ini.NextKeyLine()) {
        // These refer to the reader's own fields, which the next NextKeyLine call replaces, so
        // they are taken anew for each line.
        const QString& section = ini.Section;
        const QString& key = ini.Key;
        const QString& value = ini.Values[1];
        if (section == u"Base") {
            if (key == u"CopyName") {
                page.PCopyNameBox.SetText(value);
            } else if (key == u"Archiver") {
                page.ArchiverName = value;
            } else if (key == u"BaseCopy") {
                AddToHistory(page.PBaseCopyBox, value);
                page.CBPBaseCopy = true;
            } else if (key == u"UseLastCopy") {
                s.UseLastCopy = ReadBool(value);
            } else if (key == u"FullCopyEvery") {
                s.FullCopyEvery = ReadFullCopyEvery(value);
            } else if (key == u"NoNulFiles") {
                s.NoNulFiles = ReadBool(value);
            } else if (key == u"WindowsFolder") {
                AddToHistory(page.PWindowsBox, value);
            } else if (key == u"PFilesFolder") {
                AddToHistory(page.PPFilesBox, value);
            } else if (key == u"CommentaryFile") {
                // A key that ProfileLines does not write: it names a comment file, while saved
                // profiles carry the comment's text in [Commentary]. The path must be in the box
                // before the file is chosen.
                AddToHistory(page.PCommentBox, value);
                ChooseCommentFile(page);
            } else {
                // A key that matches no entry is passed over, so unknown keys do not make the
                // profile fail.
                for (const BaseFlag& flag : kProfileFlags) {
                    if (key == QString::fromUtf16(flag.key))
                        page.*flag.flag = ReadBool(value);
                }
            }
        } else {
            // Lines outside [Base], such as those of the comment and the selection lists, are
            // handled by the backup page's reader.
            ReadBackupPageLine(page, ini);
        }
    }
    // A profile read in part would back up less than it names.
    if (ini.OpenStatus != TIniBath::osOpen)
        return false;
    // The lists are prepared once, after their last line has been taken in, and the archiver is
    // selected after its name has been read.
    page.TVFPWindows.Prepare();
    page.TVFPPFiles.Prepare();
    page.CommentTyped = !page.MPComment.isEmpty();
    SelectArchiver(s, values);
    return true;
}

int ReadFullCopyEvery(const QString& text) {
    bool number = false;
    // Text that is not wholly a decimal number, such as "4x", gives 0, as do "-3" and values above
    // the limit; blanks around the number are allowed. 0 stands for no interval, and ProfileLines
    // then writes no line for it.
    const int every = text.trimmed().toInt(&number, 10);
    return number && every > 0 && every <= kMaxFullCopyEvery ? every : 0;
}

bool RenameProfile(const QString& oldName, const QString& newName, QString* message) {
    for (const QString& name : {oldName, newName}) {
        const QString refusal = CheckProfileName(name);
        if (!refusal.isEmpty())
            return setMessage(message, refusal);
    }
    const QString cannot = QStringLiteral("Cannot rename.");
    const QString from = ProfileFileName(oldName);
    // The names differ in more than letter case, so the ordinary rename by DOS path can tell
    // source and target apart.
    if (!host::SameText(oldName, newName))
        return host::RenameFile(from, ProfileFileName(newName)) || setMessage(message, cannot);
    // Only the letter case changes: the DOS form of both names finds the same
    // file, so the host file is renamed directly.
    const std::optional<QString> fromHost = host::HostPath(from);
    if (!fromHost || !QFileInfo(*fromHost).isFile())
        return setMessage(message, cannot);
    // Built from the folder where the file was really found, so just the file name changes.
    const QString toHost =
        QFileInfo(*fromHost).absolutePath() + u'/' + newName + QStringLiteral(".ini");
    // The file on disk may already be spelled the new way even if oldName was not, and then there
    // is nothing to do.
    if (toHost == *fromHost)
        return true;
    // QFile::rename does not overwrite, so another file that already has the new spelling makes
    // this fail.
    return QFile::rename(*fromHost, toHost) || setMessage(message, cannot);
}

bool DeleteProfile(const QString& name) {
    const QString file = ProfileFileName(name);
    return !file.isEmpty() && host::DeleteFile(file);
}

bool RecordLastCopy(const TWizardSettings& s, const QString& copyName, bool madeArchive) {
    // The copy becomes the next base only if an archive was really made by express packing with a
    // profile that follows its last copy. Otherwise the file stays as it is and the answer is
    // false.
    if (s.CurrentProfile.isEmpty() || s.BaseAction != TBaseAction::ExpressPack || !s.UseLastCopy ||
        !madeArchive)
        return false;
    const QString file = ProfileFileName(s.CurrentProfile);
    if (file.isEmpty())
        return false;
    // Changes one key instead of saving the profile again, so settings altered since it was loaded
    // do not slip into the file. RawValue gives the name the same form as in ProfileLines, so one
    // with a comma reads back whole.
    TIniBath writer;
    return writer.WriteValue(file, QStringLiteral("Base"), QStringLiteral("BaseCopy"),
                             RawValue(copyName));
}

TProfileNameEntry CheckProfileNameEntry(const QString& text, const QStringList& existing) {
    TProfileNameEntry entry;
    // The trimmed name is what gets checked and returned, so callers should use entry.Name rather
    // than the typed text.
    entry.Name = TrimSpaces(text);
    entry.Message = CheckProfileName(entry.Name);
    if (!entry.Message.isEmpty()) {
        entry.Verdict = TProfileNameEntry::Refuse;
        return entry;
    }
    for (const QString& name : existing) {
        // Compared without regard to letter case, since "Home" and "home" lead to the same profile
        // file.
        if (host::SameText(name, entry.Name)) {
            entry.Verdict = TProfileNameEntry::AskOverwrite;
            entry.Message = QStringLiteral("The profile with such name already exists. Overwrite?");
            return entry;
        }
    }
    entry.Verdict = TProfileNameEntry::Accept;
    return entry;
}

void RefreshProfileLists(TWizardSettings& s) {
    // The folder of copies in use (entry 0) stays even while it is missing:
    // it may lie on a disk that is not mounted yet, or be created by the
    // first backup; dropping it would lose the setting at the next save.
    for (int i = s.FolderCopyBox.Count() - 1; i >= 1; --i) {
        if (!host::FolderExists(s.FolderCopyBox.Item(i)))
            s.FolderCopyBox.Delete(i);
    }
    RestoreComboOrder(s.ProfilesBox, s.ProfileOrder);
    RestoreComboOrder(s.TaskProfilesBox, s.TaskProfileOrder);
}

bool AddProfile(TWizardSettings& s, const QString& name, bool useLastCopy, const QString& copyName,
                QString* message) {
    // Checked before the boxes are touched, so a refused name does not enter them.
    const QString refusal = CheckProfileName(name);
    if (!refusal.isEmpty())
        return setMessage(message, refusal);
    AddToHistory(s.ProfilesBox, name);
    AddToHistory(s.TaskProfilesBox, name);
    RefreshProfileLists(s);
    // Must be set before saving, because ProfileLines takes UseLastCopy from the settings. The
    // copy name is passed on only when it is to serve as the base.
    s.UseLastCopy = useLastCopy;
    return SaveProfile(s, name, useLastCopy ? copyName : QString(), message);
}

std::optional<TStartProfile> ProfileToCreateAtStart(const TWizardSettings& s,
                                                    const QString& copiesFolder,
                                                    const QDate& utcDate) {
    if (!s.Backup.CBPCreateProfile)
        return std::nullopt;
    TStartProfile start;
    // The proposed name is the text as typed, while CopyName is worked out from the page's
    // settings, the copies folder and the given UTC date.
    start.ProposedName = s.Backup.PCopyNameBox.Text();
    start.CopyName = FinalCopyName(s.Backup, copiesFolder, utcDate);
    return start;
}
