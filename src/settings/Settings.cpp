/*
 * Keeps the wizard's settings in one INI file: SettingsLines turns the settings and process values
 * into text, LoadSettings reads the text back, and SetDefaults fills them in when the file does
 * not exist. Tables of member pointers tie section and key names to fields, so that writing and
 * reading use the same names. ReadBackupPageLine handles the sections of the trees and the
 * comment. The archiver choice is held as a name, which SelectArchiver matches to the filled
 * table. Other functions reset the backup page, derive copy names and restore the comment file in
 * use.
 */
#include "settings/Settings.h"

#include "engine/FileUtils.h"
#include "formats/IniBath.h"
#include "formats/IniText.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "settings/Archivers.h"
#include "settings/IniForms.h"
#include "settings/Routines.h"

#include <algorithm>
#include <array>

namespace {

// The thirteen list sections in the order they are written, with the box each
// keeps and, for the lists refilled at start, the order they are read into.
struct ListSection {
    // Each row sets exactly one of box, backupBox and restoreBox; boxOf falls through to
    // restoreBox untested, so a row with none would use a null member pointer.
    const char16_t* name;
    THistoryList TWizardSettings::*box;
    THistoryList TBackupPage::*backupBox;
    THistoryList TRestorePage::*restoreBox;
    // When set, LoadSettings appends the entries here instead of to the box, while SettingsLines
    // still writes the box.
    TArrayString TWizardSettings::*order;
};

const std::array<ListSection, 13> kListSections = {{
    {u"Profiles", &TWizardSettings::ProfilesBox, nullptr, nullptr, &TWizardSettings::ProfileOrder},
    {u"SProfiles", &TWizardSettings::TaskProfilesBox, nullptr, nullptr,
     &TWizardSettings::TaskProfileOrder},
    {u"FoldersCopy", &TWizardSettings::FolderCopyBox, nullptr, nullptr, nullptr},
    {u"CabFolders", &TWizardSettings::CabFolderBox, nullptr, nullptr, nullptr},
    {u"PackNamesCopy", nullptr, &TBackupPage::PCopyNameBox, nullptr, nullptr},
    {u"PackNamesBaseCopy", nullptr, &TBackupPage::PBaseCopyBox, nullptr,
     &TWizardSettings::BaseCopyOrder},
    {u"PackWindowsFolders", nullptr, &TBackupPage::PWindowsBox, nullptr, nullptr},
    {u"PackPFilesFolders", nullptr, &TBackupPage::PPFilesBox, nullptr, nullptr},
    {u"PackCommentary", nullptr, &TBackupPage::PCommentBox, nullptr, nullptr},
    {u"UnPackCabFolders", nullptr, nullptr, &TRestorePage::UCabBox, nullptr},
    {u"UnPackWindowsFolders", nullptr, nullptr, &TRestorePage::UWindowsBox, nullptr},
    {u"UnPackPFilesFolders", nullptr, nullptr, &TRestorePage::UPFilesBox, nullptr},
    {u"UnPackNamesCopy", nullptr, nullptr, &TRestorePage::UCopyNameBox,
     &TWizardSettings::RestoreCopyOrder},
}};

const THistoryList& boxOf(const TWizardSettings& s, const ListSection& section) {
    if (section.box)
        return s.*section.box;
    if (section.backupBox)
        return s.Backup.*section.backupBox;
    return s.Restore.*section.restoreBox;
}

THistoryList& boxOf(TWizardSettings& s, const ListSection& section) {
    return const_cast<THistoryList&>(boxOf(static_cast<const TWizardSettings&>(s), section));
}

// Boolean keys of the option sections, in the order they are written.
struct BoolKey {
    const char16_t* key;
    bool TWizardSettings::*setting;
    bool TBackupPage::*backup;
    bool TRestorePage::*restore;
};

const std::array<BoolKey, 3> kOptionKeys = {{
    {u"QDelProfile", &TWizardSettings::QDelProfile, nullptr, nullptr},
    {u"QOtherFolder", &TWizardSettings::QOtherFolder, nullptr, nullptr},
    {u"NoNulFiles", &TWizardSettings::NoNulFiles, nullptr, nullptr},
}};

const std::array<BoolKey, 9> kCopyOptionKeys = {{
    {u"CreateProfile", nullptr, &TBackupPage::CBPCreateProfile, nullptr},
    {u"BaseCopy", nullptr, &TBackupPage::CBPBaseCopy, nullptr},
    {u"UseCab", nullptr, &TBackupPage::CBPUseCab, nullptr},
    {u"UseCRC32", nullptr, &TBackupPage::CBPUseCRC32, nullptr},
    {u"AddDate", nullptr, &TBackupPage::CBPAddDate, nullptr},
    {u"UseDate", nullptr, &TBackupPage::CBPUseDate, nullptr},
    {u"UseBlackList", nullptr, &TBackupPage::CBPUseBlackList, nullptr},
    {u"PackWindows", nullptr, &TBackupPage::CBPWindows, nullptr},
    {u"PackPFiles", nullptr, &TBackupPage::CBPPFiles, nullptr},
}};

// UseCommentary belongs to the backup page but is kept in this section. Reading finds it by
// section and key, so moving the row would lose the value in existing files.
const std::array<BoolKey, 6> kInstallOptionKeys = {{
    {u"ControlCRC32", nullptr, nullptr, &TRestorePage::CBControlCRC32},
    {u"NoUnPackFiles", nullptr, nullptr, &TRestorePage::CBNoUnPackFiles},
    {u"DelFiles", nullptr, nullptr, &TRestorePage::CBDelFiles},
    {u"UWindows", nullptr, nullptr, &TRestorePage::CBUWindows},
    {u"UPFiles", nullptr, nullptr, &TRestorePage::CBUPFiles},
    {u"UseCommentary", nullptr, &TBackupPage::UseCommentary, nullptr},
}};

bool& flagOf(TWizardSettings& s, const BoolKey& key) {
    if (key.setting)
        return s.*key.setting;
    if (key.backup)
        return s.Backup.*key.backup;
    return s.Restore.*key.restore;
}

bool flagOf(const TWizardSettings& s, const BoolKey& key) {
    return flagOf(const_cast<TWizardSettings&>(s), key);
}

template <std::size_t N>
void writeFlags(QStringList& lines, const TWizardSettings& s, const std::array<BoolKey, N>& keys) {
    for (const BoolKey& key : keys)
        lines << QString::fromUtf16(key.key) + u'=' + BoolText(flagOf(s, key));
}

template <std::size_t N>
bool readFlag(TWizardSettings& s, const std::array<BoolKey, N>& keys, const QString& key,
              const QString& value) {
    // The match is exact, case included. A key that is not in the table changes nothing and gives
    // false, so files with unknown keys still load.
    for (const BoolKey& k : keys) {
        if (key == QString::fromUtf16(k.key)) {
            flagOf(s, k) = ReadBool(value);
            return true;
        }
    }
    return false;
}

// Runs parallel to kArchiverFields: entry k names the key of field k, so both must be changed
// together.
const std::array<const char16_t*, 7> kArchiverKeys = {u"Type", u"Ext",    u"Path",  u"UPath",
                                                      u"Pack", u"UnPack", u"Symbol"};

QString TArchiverParameter::*const kArchiverFields[] = {
    &TArchiverParameter::Type,  &TArchiverParameter::Ext,  &TArchiverParameter::Path,
    &TArchiverParameter::UPath, &TArchiverParameter::Pack, &TArchiverParameter::UnPack,
    &TArchiverParameter::Symbol};

} // namespace

QString SettingsFileName() {
    return host::ProgramFolder() + QStringLiteral("vdl.ini");
}

// Builds the text without touching the file or the settings. The trees' selections are written as
// they stand, so they must be up to date by then. A blacklist or list box without entries gets no
// section.
QStringList SettingsLines(const TWizardSettings& s, const vdl::ProcessValues& values) {
    QStringList lines;
    const TArchiverTable& archivers = values.Archivers;
    // EmptyCopyName has to be stored by itself: the name box may be empty while its history is
    // not, and LoadSettings would otherwise bring back history entry 0 as the name.
    lines << QStringLiteral("[Base]")
          << QStringLiteral("BaseAction=") + NumberText(static_cast<int>(s.BaseAction))
          << QStringLiteral("EmptyCopyName=") + BoolText(s.Backup.PCopyNameBox.Text().isEmpty())
          << QStringLiteral("ArchiversCount=") + NumberText(archivers.Count());
    if (!s.Backup.ArchiverName.isEmpty())
        lines << QStringLiteral("Archiver=") + RawValue(s.Backup.ArchiverName);
    if (s.FolderCopyBox.Count() > 0)
        lines << QStringLiteral("FoldersCopyShort=") + RawValue(s.FolderCopyBox.Item(0));
    lines << QString() << QStringLiteral("[Options]");
    writeFlags(lines, s, kOptionKeys);
    lines << QString() << QStringLiteral("[CopyOptions]");
    writeFlags(lines, s, kCopyOptionKeys);
    lines << QString() << QStringLiteral("[InstallOptions]");
    writeFlags(lines, s, kInstallOptionKeys);
    lines << QString();

    // The sections are numbered from 0 to Count - 1, matching ArchiversCount above: with 3
    // archivers they are [Archiver0] to [Archiver2].
    for (int n = 0; n < archivers.Count(); ++n) {
        const TArchiverParameter& a = archivers.At(n);
        lines << QStringLiteral("[Archiver%1]").arg(n);
        for (std::size_t k = 0; k < kArchiverKeys.size(); ++k)
            lines << QString::fromUtf16(kArchiverKeys[k]) + u'=' +
                         QuoteIfNeeded(a.*kArchiverFields[k]);
        lines << QString();
    }

    if (!values.BlackList.IsEmpty()) {
        lines << QStringLiteral("[BlackList]");
        for (const TBlackListItem& item : values.BlackList) {
            lines << RawKey(BlackListCaption(item)) + u'=' + NumberText(item.Flags);
        }
        lines << QString();
    }

    for (const ListSection& section : kListSections) {
        const THistoryList& box = boxOf(s, section);
        if (box.Count() == 0)
            continue;
        lines << u'[' + QString::fromUtf16(section.name) + u']';
        for (const QString& entry : box.Items())
            lines << RawKey(entry) + u'=';
        lines << QString();
    }

    // A comment read from a file is left out: the history of comment files is kept in
    // [PackCommentary], and lines found here make LoadSettings take the comment as typed.
    if (s.Backup.CommentTyped && !s.Backup.MPComment.isEmpty()) {
        lines << QStringLiteral("[Commentary]");
        for (const QString& line : s.Backup.MPComment)
            lines << CommentLineToFile(line);
        lines << QString();
    }

    WriteSelection(lines, QStringLiteral("WindowsFolders"), QStringLiteral("WindowsFiles"),
                   s.Backup.TVFPWindows);
    WriteSelection(lines, QStringLiteral("PFilesFolders"), QStringLiteral("PFilesFiles"),
                   s.Backup.TVFPPFiles);
    return lines;
}

bool SaveSettings(TWizardSettings& s, const vdl::ProcessValues& values, const QString& fileName) {
    TBackupPage& page = s.Backup;
    // Worked out again at every save: a comment is in use when a named comment file is selected or
    // the comment has lines. This is why the settings are not const here.
    page.UseCommentary =
        (page.PCommentBox.ItemIndex() >= 0 && !page.PCommentBox.Text().isEmpty()) ||
        !page.MPComment.isEmpty();
    return host::WriteTextFile(fileName, SettingsLines(s, values));
}

// False means that the file does not exist and the defaults were set. A file that is damaged or
// cannot be read still gives true, with the reason in LoadProblem and whatever was read in place.
// SelectArchiver is not called after reading, so ArchiverName is then just the text from the file.
bool LoadSettings(TWizardSettings& s, vdl::ProcessValues& values, const QString& fileName) {
    TBackupPage& page = s.Backup;
    // Reading appends to these lists, so entries from before would stay among the new ones if they
    // were not emptied first.
    s.BaseAction = TBaseAction::Pack;
    s.FolderCopyBox.Clear();
    s.CabFolderBox.Clear();
    page.PCopyNameBox.Clear();
    page.PWindowsBox.Clear();
    page.PPFilesBox.Clear();
    page.PCommentBox.Clear();
    s.Restore.UCabBox.Clear();
    s.Restore.UWindowsBox.Clear();
    s.Restore.UPFilesBox.Clear();
    s.ProfileOrder.Clear();
    s.BaseCopyOrder.Clear();
    s.RestoreCopyOrder.Clear();
    values.BlackList.Clear();
    page.TVFPWindows.Clear();
    page.TVFPPFiles.Clear();

    s.LoadProblem.clear();
    if (!host::PathExists(fileName)) {
        SetDefaults(s, values);
        return false;
    }

    bool emptyCopyName = false;
    bool archiverTable = false;
    // The sections of the archivers may come before their count: every
    // numbered entry is read, and the count decides at the end which are used.
    std::vector<TArchiverParameter> archivers(values.Archivers.begin(), values.Archivers.end());
    // One slot for each number a section may have, so that any [ArchiverN] that passes the range
    // test has a place. Slots with no section keep what the table held before.
    archivers.resize(kMaxArchivers);
    int archiverCount = values.Archivers.Count();
    TIniBath ini(fileName);
    while (ini.NextKeyLine()) {
        const QString& section = ini.Section;
        const QString& key = ini.Key;
        const QString& value = ini.Values[1];
        if (section == u"Base") {
            if (key == u"BaseAction") {
                const std::int32_t action = ReadInteger(value);
                s.BaseAction = action >= 1 && action <= 4 ? static_cast<TBaseAction>(action)
                                                          : TBaseAction::Pack;
            } else if (key == u"EmptyCopyName") {
                emptyCopyName = ReadBool(value);
            } else if (key == u"ArchiversCount") {
                // Clamped because the count sizes the table below: -3 becomes 0, and a count above
                // kMaxArchivers becomes kMaxArchivers.
                archiverCount = std::clamp(ReadInteger(value), 0, kMaxArchivers);
                archiverTable = true;
            } else if (key == u"Archiver" && !value.isEmpty()) {
                // An empty name selects nothing (and is never written): the
                // current choice stays, so loading and saving agree.
                page.ArchiverName = value;
            }
        } else if (section == u"Options") {
            readFlag(s, kOptionKeys, key, value);
        } else if (section == u"CopyOptions") {
            readFlag(s, kCopyOptionKeys, key, value);
        } else if (section == u"InstallOptions") {
            readFlag(s, kInstallOptionKeys, key, value);
        } else if (section.startsWith(u"Archiver")) {
            // The number starts after the 8 letters of "Archiver": [Archiver12] gives 12. Numbers
            // outside the slots are skipped.
            const std::int32_t n = ReadInteger(section.mid(8));
            if (n < 0 || n >= kMaxArchivers)
                continue;
            TArchiverParameter& a = archivers[static_cast<std::size_t>(n)];
            for (std::size_t k = 0; k < kArchiverKeys.size(); ++k) {
                if (key == QString::fromUtf16(kArchiverKeys[k]))
                    a.*kArchiverFields[k] = value;
            }
        } else if (section == u"BlackList") {
            // Lines beyond the blacklist's capacity are left out.
            values.BlackList.Add(
                BlackListItemOf(key, static_cast<std::uint8_t>(ReadInteger(value))));
        } else if (ReadBackupPageLine(page, ini)) {
        } else {
            for (const ListSection& list : kListSections) {
                if (section != QString::fromUtf16(list.name))
                    continue;
                if (key.isEmpty())
                    break;
                if (list.order)
                    (s.*list.order).Append(key);
                else
                    boxOf(s, list).Append(key);
                break;
            }
        }
    }

    // The order matters: a file that could not be read to its end may lack the archiver table for
    // that very reason, so read faults are reported before a missing table.
    if (ini.OpenStatus == TIniBath::osLineTooLong)
        s.LoadProblem = QStringLiteral("The settings cannot be read from the file ") + fileName +
                        QStringLiteral(": it is damaged, ") + ini.ReadFault() + u'.';
    else if (ini.OpenStatus != TIniBath::osOpen)
        s.LoadProblem = QStringLiteral("The settings cannot be read from the file ") + fileName +
                        QStringLiteral(": it cannot be opened or read.");
    else if (!archiverTable)
        s.LoadProblem =
            QStringLiteral("The settings cannot be read from the file ") + fileName +
            QStringLiteral(": it is empty or damaged (it holds no table of archivers).");

    if (s.FolderCopyBox.Count() > 0) {
        s.FolderCopyBox.SetItemIndex(0);
        values.CopiesFolder = s.FolderCopyBox.Text();
    }
    if (s.CabFolderBox.Count() > 0)
        s.CabFolderBox.SetItemIndex(0);
    // Decided after the loop, because [PackNamesCopy] comes after [Base] in the file and has to be
    // complete before entry 0 can be selected.
    if (emptyCopyName)
        page.PCopyNameBox.SetText(QString());
    else if (page.PCopyNameBox.Count() > 0)
        page.PCopyNameBox.SetItemIndex(0);
    // Comment lines in the file come from a typed comment, as SettingsLines writes no others.
    page.CommentTyped = !page.MPComment.isEmpty();
    // Cuts the slots to the count: with ArchiversCount=5, sections 0 to 4 are used and a leftover
    // [Archiver6] is dropped.
    archivers.resize(static_cast<std::size_t>(archiverCount));
    values.Archivers.Assign(std::move(archivers));
    SortArchivers(values.Archivers);
    page.TVFPWindows.Prepare();
    page.TVFPPFiles.Prepare();
    return true;
}

std::vector<TBlackListItem> DefaultBlackList() {
    const auto item = [](const char* folder, const char* mask, std::uint8_t flags) {
        TBlackListItem i;
        i.Folder = QString::fromLatin1(folder);
        i.Mask = QString::fromLatin1(mask);
        i.Flags = flags;
        return i;
    };
    // "*.bak" and "*.gid" apply to both trees; the other entries apply to the Windows tree alone.
    const std::uint8_t both = kBlackListWindows | kBlackListPFiles;
    return {
        item("", "*.bak", both),
        item("", "*.gid", both),
        item("Inf", "*.pnf", kBlackListWindows),
        item("Temp", "*.*", kBlackListWindows),
        item("Temporary Internet Files", "*.*", kBlackListWindows),
        item("History", "*.*", kBlackListWindows),
        item("Cookies", "*.*", kBlackListWindows),
        item("msdownld.tmp", "*.*", kBlackListWindows),
        item("", "win386.swp", kBlackListWindows),
        item("", "SchedLog.txt", kBlackListWindows),
        item("", "ShellIconCache", kBlackListWindows),
    };
}

void SetDefaultBlackList(TBlackList& list) {
    list.Assign(DefaultBlackList());
}

QString BlackListCaption(const TBlackListItem& item) {
    // The reader takes one trailing backslash off the folder part, except
    // from a lone backslash and a drive root; every other folder gets its
    // separator here, also one that ends in a backslash already, so that the
    // folder reads back as it was.
    const QString& folder = item.Folder;
    // "C:\" and "*.tmp" give "C:\*.tmp", without a doubled backslash. A folder "Temp\" does get a
    // second one, "Temp\\*.*", of which BlackListItemOf takes one off again.
    const bool keptByReader =
        folder == u"\\" || (folder.size() == 3 && folder.at(1) == u':' && folder.at(2) == u'\\');
    if (folder.isEmpty() || keptByReader)
        return folder + item.Mask;
    return folder + u'\\' + item.Mask;
}

TBlackListItem BlackListItemOf(const QString& caption, std::uint8_t flags) {
    TBlackListItem item;
    // Without a backslash the cut is -1, so mid(0) is the whole caption and left(0) is empty:
    // "*.bak" becomes a mask with no folder. "Temp\*.*" splits into "Temp\" and "*.*".
    const qsizetype cut = caption.lastIndexOf(u'\\');
    item.Mask = caption.mid(cut + 1);
    QString folder = caption.left(cut + 1);
    // The folder is relative to a tree's root: its trailing backslash goes,
    // whatever its length. A lone backslash and a drive root keep theirs.
    const bool driveRoot = folder.size() == 3 && folder.at(1) == u':';
    if (folder.size() > 1 && !driveRoot)
        folder.chop(1);
    item.Folder = folder;
    item.Flags = flags;
    return item;
}

// Matches the stored name against the archivers' types without regard to case. When none fits, the
// first archiver is taken and its type becomes the stored name. Must run after the table was
// filled or sorted, as the selection is an index into it.
void SelectArchiver(TWizardSettings& s, vdl::ProcessValues& values) {
    TArchiverTable& archivers = values.Archivers;
    if (archivers.IsEmpty()) {
        s.Backup.ArchiverName.clear();
        return;
    }
    int selected = 0;
    for (int i = 0; i < archivers.Count(); ++i) {
        if (host::SameText(archivers.At(i).Type, s.Backup.ArchiverName)) {
            selected = i;
            break;
        }
    }
    archivers.SetCurrent(selected);
    s.Backup.ArchiverName = archivers.At(selected).Type;
}

namespace {

// What leaving a folder box does with a folder set by the program: a folder
// that exists goes to the history and is selected; the tree below it starts
// anew, everything included (a drive's root: its usual folders).
void setRootFolder(THistoryList& box, TSelection& tree, const QString& folder) {
    // The text is set even when the folder is missing, so the box shows what was asked for; the
    // history takes existing folders alone. CheckFolder is called for reading, so it creates
    // nothing.
    box.SetText(folder);
    if (CheckFolder(folder, false)) {
        AddToHistory(box, RemoveSlash(folder));
        MoveSelectedToTop(box);
    }
    tree = DefaultTreeSelection(folder);
}

} // namespace

// Puts the page back to both trees, with no profile in use and no comment. The archiver, the date
// options and CBPBaseCopy keep their values.
void ResetBackupPage(TWizardSettings& s, const vdl::ProcessValues& values) {
    TBackupPage& page = s.Backup;
    s.CurrentProfile.clear();
    page.CBPCreateProfile = true;
    page.CBPWindows = true;
    page.CBPPFiles = true;
    page.PCopyNameBox.SetText(QString());
    // Leaving out the distribution's files needs its catalogue: a system
    // without one (NT, a Wine prefix) starts with the option off.
    page.CBPUseCab = HasLayoutFile(values.WinDir);
    page.CBPUseCRC32 = true;
    setRootFolder(page.PWindowsBox, page.TVFPWindows, values.WinDir);
    setRootFolder(page.PPFilesBox, page.TVFPPFiles, ProgramFilesTreeRoot(values.PFilesDir));
    page.PCommentBox.SetItemIndex(-1);
    page.PCommentBox.SetText(QString());
    page.MPComment.clear();
}

void SetDefaults(TWizardSettings& s, vdl::ProcessValues& values) {
    // The order counts: the first-run name is chosen from the filled table, and SelectArchiver
    // then turns it into the current entry.
    SetDefaultArchivers(values.Archivers, values.PFilesDir);
    s.Backup.ArchiverName = FirstRunArchiverName(values.Archivers);
    SelectArchiver(s, values);
    // Has to come before the name below: the reset empties the copy name box and would wipe
    // "Backup" out of it.
    ResetBackupPage(s, values);
    // The first backup needs no name of the user's: "Backup" followed by the
    // date of the day (Backup20261218), which keeps later copies apart.
    AddToHistory(s.Backup.PCopyNameBox, QStringLiteral("Backup"));
    s.Backup.PCopyNameBox.SetItemIndex(0);
    s.Backup.CBPAddDate = true;
    SetDefaultBlackList(values.BlackList);
    // The first start proposes a folder of copies of the user's own, outside
    // the served system, so that the first backup needs no setting.
    const QString copies = host::DosPath(host::DefaultCopiesHostFolder());
    if (!copies.isEmpty()) {
        AddToHistory(s.FolderCopyBox, copies);
        s.FolderCopyBox.SetItemIndex(0);
        values.CopiesFolder = copies;
    }
    s.QDelProfile = true;
    s.QOtherFolder = true;
    s.NoNulFiles = false;
}

// With "Docs" in the box on 18 December 2026: "Docs" without CBPAddDate, "Docs20261218" with it,
// and "20261218" when CBPUseDate is set too. CBPUseDate alone has no effect. AddDateToCopyName
// looks into the folder of copies, so the answer changes once a descriptor of that name is there.
QString FinalCopyName(const TBackupPage& page, const QString& copiesFolder, const QDate& utcDate) {
    QString name = page.PCopyNameBox.Text();
    if (page.CBPAddDate) {
        if (page.CBPUseDate)
            name.clear();
        AddDateToCopyName(name, copiesFolder, utcDate);
    }
    return name;
}

// Takes one line of the file and answers whether its section belongs to the page; LoadSettings
// goes on to the list sections when it does not. Comment lines are taken whole from ini.Line,
// since text with an equals sign would otherwise be split into key and value.
bool ReadBackupPageLine(TBackupPage& page, const TIniBath& ini) {
    const QString& section = ini.Section;
    if (section == u"Commentary")
        page.MPComment << CommentLineFromFile(ini.Line);
    else if (section == u"WindowsFolders")
        ReadSelectedFolder(page.TVFPWindows, ini.Key, ini.Values[1], ini.Values[2]);
    else if (section == u"WindowsFiles")
        ReadSelectedFile(page.TVFPWindows, ini.Key, ini.Values[1], ini.Values[2]);
    else if (section == u"PFilesFolders")
        ReadSelectedFolder(page.TVFPPFiles, ini.Key, ini.Values[1], ini.Values[2]);
    else if (section == u"PFilesFiles")
        ReadSelectedFile(page.TVFPPFiles, ini.Key, ini.Values[1], ini.Values[2]);
    else
        return false;
    return true;
}

TCommentFile ChooseCommentFile(TBackupPage& page) {
    MoveSelectedToTop(page.PCommentBox);
    TCommentFile result = TCommentFile::NotAFile;
    if (page.PCommentBox.ItemIndex() >= 0)
        result = ReadCommentFile(page.PCommentBox.Selected(), page.MPComment);
    // Cleared even when no file was loaded: from here on the comment counts as coming from the
    // file box, so SettingsLines does not write its lines.
    page.CommentTyped = false;
    return result;
}

void StartCommentFiles(TBackupPage& page) {
    THistoryList& box = page.PCommentBox;
    // Entry 0 must be tested before the loop below: once missing files are deleted, entry 0 could
    // be another file, whose text would then be used as the comment.
    if (!page.CommentTyped && (box.Count() == 0 || !host::FileExists(box.Item(0))))
        page.UseCommentary = false;
    // Runs from the end to the start, so that a deletion does not shift entries still to be
    // tested.
    for (int i = box.Count() - 1; i >= 0; --i) {
        if (!host::FileExists(box.Item(i)))
            box.Delete(i);
    }
    if (box.Count() > 0)
        box.SetItemIndex(0);
    // Three outcomes: with no comment in use the box is emptied; a typed comment stays in the memo
    // with no file selected; otherwise ChooseCommentFile reads file 0, which needs the selection
    // made just above.
    if (!page.UseCommentary) {
        box.SetItemIndex(-1);
        box.SetText(QString());
    } else if (page.CommentTyped) {
        box.SetItemIndex(-1);
    } else {
        ChooseCommentFile(page);
    }
}
