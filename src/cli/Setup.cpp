/*
 * Carries out the config and profile commands on settings that the caller has loaded.
 * CommandConfig and CommandProfile choose a helper by the first argument; the helper checks what
 * was typed, changes TWizardSettings and vdl::ProcessValues in memory, has the result written by
 * saved(), AddProfile or SaveProfile, and prints it. A bad argument leaves through usage() before
 * any settings are written, but those in memory may be half changed by then and must not be saved.
 * The options of profile add and profile set share applyProfileOptions, which starts from the page
 * its caller has put in place: a reset one or a loaded profile.
 */
#include "cli/Setup.h"

#include "cli/Console.h"
#include "engine/FileUtils.h"
#include "formats/IniBath.h"
#include "platform/Files.h"
#include "settings/Profiles.h"
#include "settings/Routines.h"

#include <QFileInfo>
#include <algorithm>

namespace cli {

namespace {

// Messages of the windows put "\n\r" between the reason and the path: on a
// terminal they are one line.
const QString kLineBreak = QStringLiteral("\n\r");

QString orNone(const QString& text) {
    return text.isEmpty() ? QStringLiteral("(none)") : text;
}

// A drive path with the host path it maps to beside it.
QString withHostPath(const QString& dos) {
    if (dos.isEmpty())
        return QStringLiteral("(none)");
    // A path without a host mapping is printed alone. Both texts go into one arg() call, which
    // fills %1 and %2 in a single pass, so a "%2" inside the DOS path is not taken for a place
    // marker.
    const std::optional<QString> hostPath = host::HostPath(dos);
    return hostPath ? QStringLiteral("%1 (%2)").arg(dos, QDir::cleanPath(*hostPath)) : dos;
}

QString onOff(bool on) {
    return on ? QStringLiteral("yes") : QStringLiteral("no");
}

// Reports a failed save itself, so callers only turn false into kStopped. Nothing is rolled back
// in memory: after a failure the settings and values still hold the change.
bool saved(TWizardSettings& settings, const vdl::ProcessValues& values) {
    if (SaveSettings(settings, values))
        return true;
    err(QStringLiteral("vdlcli: the settings cannot be saved to %1; the file was left as it was\n")
            .arg(SettingsFileName()));
    return false;
}

// Where the served system was looked for when none was found.
QString noSystemText() {
    // A WINEPREFIX that is set but empty counts as not set, and the text then names .wine in the
    // home folder, Wine's own default.
    const QString prefix = qEnvironmentVariableIsEmpty("WINEPREFIX")
                               ? QDir::homePath() + QStringLiteral("/.wine")
                               : qEnvironmentVariable("WINEPREFIX");
    return QStringLiteral("No Windows system found: there is no Wine prefix at %1. Set WINEPREFIX "
                          "to your prefix, or give the folders of a mounted disk with --windows "
                          "and --pfiles.")
        .arg(prefix);
}

void showConfig(const TWizardSettings& settings, const vdl::ProcessValues& values) {
    out(QStringLiteral("Settings file: %1\n").arg(withHostPath(SettingsFileName())));
    out(QStringLiteral("Folder of copies: %1\n").arg(withHostPath(values.CopiesFolder)));
    out(QStringLiteral("Distribution folder: %1\n")
            .arg(withHostPath(settings.CabFolderBox.Count() > 0 ? settings.CabFolderBox.Text()
                                                                : QString())));
    const TArchiverParameter* current = values.Archivers.CurrentEntry();
    out(QStringLiteral("Archiver: %1\n")
            .arg(current
                     ? QStringLiteral("%1 (%2 %3)").arg(current->Type, current->Path, current->Pack)
                     : QStringLiteral("(none)")));
    QStringList types;
    for (int i = 0; i < values.Archivers.Count(); ++i)
        types << values.Archivers.At(i).Type;
    out(QStringLiteral("Archivers: %1\n").arg(orNone(types.join(QStringLiteral(", ")))));
    out(QStringLiteral("Windows folder: %1\n").arg(withHostPath(values.WinDir)));
    out(QStringLiteral("Program Files folder: %1\n").arg(withHostPath(values.PFilesDir)));
    if (values.WinDir.isEmpty() && values.PFilesDir.isEmpty())
        out(noSystemText() + QLatin1Char('\n'));
    const QStringList profiles = ProfileNames();
    if (profiles.isEmpty())
        out(QStringLiteral("No profile yet: make one with \"vdlcli profile add NAME\".\n"));
}

// A folder the user typed, as the settings keep it: a drive path. Empty,
// with the message, when no drive reaches it.
QString typedFolder(const QString& text, QString& message) {
    QString folder = TypedFolder(TrimSpaces(typedPath(text)), &message);
    // A bare drive such as "D:" becomes "D:\", the root: in DOS notation "D:" alone means the
    // current folder of that drive. The size test leaves longer paths as they are.
    if (folder.size() == 2 && folder[0].isLetter() && folder[1] == u':')
        folder += u'\\';
    // Callers test only whether the result is empty and then print the message, so an empty result
    // that came without a reason gets a general one here.
    if (folder.isEmpty() && message.isEmpty())
        message = QStringLiteral("a folder is needed");
    return folder;
}

// The steps run from check to commit: the path is resolved, the folder made when missing, its host
// side confirmed, and only then does it enter the history box, whose text becomes
// values.CopiesFolder and is saved. A failure before the history step leaves the settings alone,
// though nothing here removes a folder that CheckFolder has made.
int setCopiesFolder(const QString& text, TWizardSettings& settings, vdl::ProcessValues& values) {
    QString message;
    const QString folder = typedFolder(text, message);
    if (folder.isEmpty())
        return usage(message.replace(kLineBreak, QStringLiteral(": ")));
    // Made when missing, as the settings dialog makes it, for its owner only.
    if (!CheckFolder(folder, true, &message, true))
        return usage(message.replace(kLineBreak, QStringLiteral(": ")));
    const std::optional<QString> hostFolder = host::HostPath(folder);
    if (!hostFolder || !QFileInfo(*hostFolder).isDir())
        return usage(QStringLiteral("Incorrect name of a folder of backup copies: ") + text);
    // The entry goes in without its closing backslash, so "D:\Copies\" and "D:\Copies" give the
    // same text. MoveSelectedToTop works on the selected entry, so AddToHistory has to come first.
    AddToHistory(settings.FolderCopyBox, RemoveSlash(folder));
    MoveSelectedToTop(settings.FolderCopyBox);
    values.CopiesFolder = settings.FolderCopyBox.Text();
    if (!saved(settings, values))
        return kStopped;
    out(QStringLiteral("Folder of copies: %1\n").arg(withHostPath(values.CopiesFolder)));
    return kDone;
}

// Unlike setCopiesFolder it refuses a missing folder and does not make it. Only the history box of
// the settings changes; the process values are just passed on to the save.
int setDistribution(const QString& text, TWizardSettings& settings, vdl::ProcessValues& values) {
    if (text == QLatin1String("--none")) {
        // Both the text and the selected index are cleared: an index left in place would still
        // point at an earlier folder.
        settings.CabFolderBox.SetText(QString());
        settings.CabFolderBox.SetItemIndex(-1);
    } else {
        QString message;
        const QString folder = typedFolder(text, message);
        if (folder.isEmpty())
            return usage(message.replace(kLineBreak, QStringLiteral(": ")));
        const std::optional<QString> hostFolder = host::HostPath(folder);
        if (!hostFolder || !QFileInfo(*hostFolder).isDir())
            return usage(
                QStringLiteral("Incorrect name of a folder with the distribution Windows: ") +
                text);
        AddToHistory(settings.CabFolderBox, RemoveSlash(folder));
        MoveSelectedToTop(settings.CabFolderBox);
    }
    if (!saved(settings, values))
        return kStopped;
    out(QStringLiteral("Distribution folder: %1\n")
            .arg(withHostPath(settings.CabFolderBox.Count() > 0 ? settings.CabFolderBox.Text()
                                                                : QString())));
    return kDone;
}

// The entry of the archiver table of that type (without regard to case).
QString archiverType(const vdl::ProcessValues& values, const QString& type) {
    // Gives back the table's own spelling, not the typed one: with an entry "Zip", typing "ZIP"
    // yields "Zip". The first match wins when two entries share a type, and an empty result means
    // that none matched, which the callers report.
    for (int i = 0; i < values.Archivers.Count(); ++i) {
        if (host::SameText(values.Archivers.At(i).Type, type))
            return values.Archivers.At(i).Type;
    }
    return {};
}

// The name is put in the settings before SelectArchiver runs, since that call gets nothing but the
// settings and the values to learn the choice from. What is stored is the table's spelling from
// archiverType, not the typed text.
int setArchiver(const QString& type, TWizardSettings& settings, vdl::ProcessValues& values) {
    const QString known = archiverType(values, type);
    if (known.isEmpty())
        return usage(QStringLiteral("no archiver of the type %1; the table holds: %2")
                         .arg(type, orNone([&] {
                                  QStringList types;
                                  for (int i = 0; i < values.Archivers.Count(); ++i)
                                      types << values.Archivers.At(i).Type;
                                  return types.join(QStringLiteral(", "));
                              }())));
    settings.Backup.ArchiverName = known;
    SelectArchiver(settings, values);
    if (!saved(settings, values))
        return kStopped;
    out(QStringLiteral("Archiver: %1\n").arg(known));
    return kDone;
}

// Leaves a folder or file of a tree out of its selection lists: the folders
// above it stay marked with "All new" on, so that everything else of them,
// and what appears later, is copied.
void leaveOut(TSelection& tree, const QString& relative, bool folder) {
    // Positions are counted from 1, so that 0 can mean "no entry"; TSelFile names its folder in
    // the same way. The comparison is exact and relies on stored paths being lower case, as
    // leaveOut stores them.
    auto entryOf = [&tree](const QString& lower) -> int {
        for (int i = 0; i < tree.SelFolderCount(); ++i) {
            if (tree.SelFolders[static_cast<std::size_t>(i)].Path == lower)
                return i + 1;
        }
        return 0;
    };
    // Finds or makes the entry of a folder on the way down. An entry already there is used again,
    // so a folder shared by two left-out paths is listed once; a new one is appended, which keeps
    // the positions held by earlier files valid.
    auto partly = [&](const QString& lower) -> int {
        if (const int entry = entryOf(lower); entry > 0)
            return entry;
        tree.SelFolders.push_back({lower, 3});
        return tree.SelFolderCount();
    };
    // The root is the entry with the empty path at position 1. An empty tree gets it first,
    // because front() in the next step needs an element and files directly in the root refer to
    // that position.
    if (tree.empty())
        tree.SelFolders.push_back({QString(), 3});
    // State 3 marks a folder that is copied except for what is listed as left out below it, and 0
    // a folder left out as a whole; leftOut in showProfile reads the two back in this sense.
    tree.SelFolders.front().State = 3;
    const QString lower = host::LowerCase(relative);
    const QStringList parts = lower.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    // Only the parts above the last one need entries. For "System\Old\a.txt" the parts are system,
    // old and a.txt, so above is 2: the loop enters "system", then "system\old", and entry ends as
    // the position of the latter. For "win.ini" above is 0, the loop does not run and entry stays
    // 1, the root.
    const qsizetype above = parts.size() - 1;
    QString path;
    int entry = 1;
    for (qsizetype i = 0; i < above; ++i) {
        path = path.isEmpty() ? parts[i] : path + QLatin1Char('\\') + parts[i];
        entry = partly(path);
    }
    if (folder) {
        // A folder that already has an entry is switched to 0 in place, since a second entry would
        // give one path two states. own counts from 1, the vector from 0.
        const int own = entryOf(lower);
        if (own > 0)
            tree.SelFolders[static_cast<std::size_t>(own - 1)].State = 0;
        else
            tree.SelFolders.push_back({lower, 0});
    } else if (!parts.isEmpty()) {
        // A file is kept as its bare name and the position of its folder: in the example above,
        // a.txt and the position of "system\old".
        tree.SelFiles.push_back({parts.last(), entry});
        tree.SortFiles();
    }
}

// Which tree a path (a DOS path) lies in, and where below its root; the
// deeper root when one tree lies inside the other. False when in neither.
bool placeInTrees(const QString& dos, const QString& windows, const QString& pfiles,
                  bool& windowsTree, QString& relative) {
    // The added backslash makes the prefix test work on whole folder names: "c:\windows2\" does
    // not start with "c:\windows\". The size test turns away the root itself, since "C:\WINDOWS"
    // becomes "c:\windows\", 11 characters, just as long as the root.
    const QString lower = host::LowerCase(RemoveSlash(dos)) + QLatin1Char('\\');
    const QString w = host::LowerCase(AddSlash(windows));
    const QString p = host::LowerCase(AddSlash(pfiles));
    const bool inW = !windows.isEmpty() && lower.startsWith(w) && lower.size() > w.size();
    const bool inP = !pfiles.isEmpty() && lower.startsWith(p) && lower.size() > p.size();
    if (!inW && !inP)
        return false;
    // With both roots matching, the longer one is the deeper; equal roots go to the Windows tree.
    // The remainder is cut from the path in its typed case: for "C:\WINDOWS\System" and a root of
    // 11 characters, mid(11) leaves "System".
    windowsTree = inW && (!inP || w.size() >= p.size());
    relative = RemoveSlash(dos).mid((windowsTree ? w : p).size());
    return true;
}

const char* const kProfileAddUsage =
    "profile add NAME [--windows DIR | --no-windows] [--pfiles DIR | --no-pfiles]\n"
    "  [--leave-out PATH]... [--archiver TYPE] [--distribution | --no-distribution]\n"
    "  [--crc | --no-crc] [--blacklist | --no-blacklist]\n"
    "  [--based-on-last [--full-every N]]";
const char* const kProfileSetUsage =
    "profile set NAME [the options of profile add] [--not-based-on-last] [--full-every 0]";

// Applies the options of "profile add" and "profile set" (args from index 1)
// to the backup page in `settings`; usage() of the first bad one, else -1.
// `adding`: the options of "profile add" only.
int applyProfileOptions(const QStringList& args, bool adding, TWizardSettings& settings,
                        vdl::ProcessValues& values) {
    // The loop changes the settings as it reads each option. What depends on several options, such
    // as the full copy rule, the choice of trees and the paths to leave out, is checked after it,
    // so the order on the command line does not matter there. The final -1 cannot be mistaken for
    // an exit status: callers return on 0 or more.
    TBackupPage& page = settings.Backup;
    const char* usageText = adding ? kProfileAddUsage : kProfileSetUsage;
    // Placed only after the loop, because the tree may be named later: in "--leave-out
    // C:\WINDOWS\TEMP --windows C:\WINDOWS" it is not known yet when the path is read.
    QStringList leaveOuts;
    QString archiver = page.ArchiverName;
    bool fullEveryGiven = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--windows") || a == QLatin1String("--pfiles")) {
            if (!hasValue)
                return usage(a + QStringLiteral(" takes a folder"));
            // ++i steps over the value; otherwise the loop would read the folder as the next
            // option and refuse it.
            const QString folder = AddSlash(dosArgument(args[++i]));
            QString message;
            if (!CheckFolder(RemoveSlash(folder), false, &message))
                return usage(message.replace(kLineBreak, QStringLiteral(": ")));
            const bool windows = a == QLatin1String("--windows");
            // Box and flag are both picked by the option's name. Giving a folder also turns its
            // tree on, so after "--no-windows --windows DIR" the tree is copied: the later option
            // wins.
            THistoryList& box = windows ? page.PWindowsBox : page.PPFilesBox;
            AddToHistory(box, RemoveSlash(folder));
            MoveSelectedToTop(box);
            (windows ? page.CBPWindows : page.CBPPFiles) = true;
        } else if (a == QLatin1String("--no-windows")) {
            page.CBPWindows = false;
        } else if (a == QLatin1String("--no-pfiles")) {
            page.CBPPFiles = false;
        } else if (a == QLatin1String("--leave-out")) {
            if (!hasValue)
                return usage(QStringLiteral("--leave-out takes a folder or file"));
            leaveOuts << args[++i];
        } else if (a == QLatin1String("--archiver")) {
            if (!hasValue)
                return usage(QStringLiteral("--archiver takes an archiver type"));
            archiver = archiverType(values, args[++i]);
            if (archiver.isEmpty())
                return usage(QStringLiteral("no archiver of the type ") + args[i]);
        } else if (a == QLatin1String("--distribution") ||
                   a == QLatin1String("--no-distribution")) {
            page.CBPUseCab = a == QLatin1String("--distribution");
        } else if (a == QLatin1String("--crc") || a == QLatin1String("--no-crc")) {
            page.CBPUseCRC32 = a == QLatin1String("--crc");
        } else if (a == QLatin1String("--blacklist") || a == QLatin1String("--no-blacklist")) {
            page.CBPUseBlackList = a == QLatin1String("--blacklist");
        } else if (a == QLatin1String("--based-on-last")) {
            settings.UseLastCopy = true;
        } else if (a == QLatin1String("--not-based-on-last") && !adding) {
            // The base copy it recorded was its last copy: it goes too. A
            // base copy chosen by hand stays.
            if (settings.UseLastCopy)
                page.CBPBaseCopy = false;
            settings.UseLastCopy = false;
        } else if (a == QLatin1String("--full-every")) {
            if (!hasValue)
                return usage(QStringLiteral("--full-every takes a number of copies"));
            const QString value = args[++i];
            // Changing a profile, 0 turns the rule off.
            const bool off = !adding && value == QLatin1String("0");
            // ReadFullCopyEvery answers a value it does not take with 0, so 0 is an error unless
            // it was asked for. With profile set, "0" makes off true and ends the rule; with
            // profile add the same "0" is refused, and the message gives 1 as the lowest number.
            settings.FullCopyEvery = off ? 0 : ReadFullCopyEvery(value);
            if (!off && settings.FullCopyEvery == 0)
                return usage(QStringLiteral("--full-every takes a number of copies from %1 to "
                                            "%2, not %3")
                                 .arg(adding ? 1 : 0)
                                 .arg(kMaxFullCopyEvery)
                                 .arg(value));
            fullEveryGiven = true;
        } else {
            return usage(QStringLiteral("unknown option ") + a +
                         QStringLiteral("\nusage: vdlcli ") + QLatin1String(usageText));
        }
    }
    // Without a base, every copy is a full copy already.
    if (settings.FullCopyEvery > 0 && !settings.UseLastCopy) {
        // A number typed on this command line without a base is a contradiction and is refused.
        // One that came with the loaded profile is set to 0 quietly instead, which is what
        // fullEveryGiven is kept for.
        if (fullEveryGiven)
            return usage(QStringLiteral("--full-every needs --based-on-last: without it every "
                                        "copy is a full copy"));
        settings.FullCopyEvery = 0; // --not-based-on-last ends the rule
    }
    if (!page.CBPWindows && !page.CBPPFiles)
        return usage(QStringLiteral("Are not selected of files for the backup copying."));
    if ((page.CBPWindows && page.PWindowsBox.Text().isEmpty()) ||
        (page.CBPPFiles && page.PPFilesBox.Text().isEmpty()))
        return usage(noSystemText());
    // A tree that is off goes to placeInTrees as an empty root, so a path to leave out of a tree
    // that is not copied is refused and not dropped in silence.
    const QString windows = page.CBPWindows ? page.PWindowsBox.Text() : QString();
    const QString pfiles = page.CBPPFiles ? page.PPFilesBox.Text() : QString();
    for (const QString& typed : std::as_const(leaveOuts)) {
        const QString dos = dosArgument(typed);
        bool windowsTree = true;
        QString relative;
        if (dos.isEmpty() || !placeInTrees(dos, windows, pfiles, windowsTree, relative))
            return usage(QStringLiteral("%1 lies in neither tree of the profile (%2, %3)")
                             .arg(typed, orNone(windows), orNone(pfiles)));
        // Folder or file decides which list of the selection the path enters, so it has to exist
        // now. A mistyped path would otherwise leave nothing out without notice.
        const bool folder = host::FolderExists(dos);
        if (!folder && !host::FileExists(dos))
            return usage(QStringLiteral("%1 does not exist").arg(typed));
        leaveOut(windowsTree ? page.TVFPWindows : page.TVFPPFiles, relative, folder);
    }
    // The archiver enters the page only after all the checks, and before SelectArchiver, as in
    // setArchiver.
    page.ArchiverName = archiver;
    SelectArchiver(settings, values);
    return -1;
}

// Builds the profile on a reset backup page, lays the options over it, has AddProfile make it and
// then saves the settings. A first argument that starts with "--" is taken for a forgotten name,
// so "profile add --crc" is refused.
int addProfile(const QStringList& args, TWizardSettings& settings, vdl::ProcessValues& values) {
    if (args.isEmpty() || args[0].startsWith(QLatin1String("--")))
        return usage(QStringLiteral("profile add takes a profile name\nusage: vdlcli ") +
                     QLatin1String(kProfileAddUsage));
    const QString name = TrimSpaces(args[0]);
    if (QString refusal = CheckProfileName(name); !refusal.isEmpty())
        return usage(refusal.replace(kLineBreak, QStringLiteral(": ")));
    if (ProfileNames().contains(name, Qt::CaseInsensitive))
        return usage(QStringLiteral("a profile named %1 exists; change it with \"vdlcli profile "
                                    "set %1\", or remove it with \"vdlcli profile remove %1\"")
                         .arg(name));
    // What the backup page shows on a fresh start: both trees whole.
    ResetBackupPage(settings, values);
    TBackupPage& page = settings.Backup;
    page.CBPCreateProfile = false;
    page.CBPBaseCopy = false;
    page.PCopyNameBox.SetText(name);
    // These two lie outside the backup page. Values loaded with the settings would otherwise pass
    // for options of the new profile.
    settings.UseLastCopy = false;
    settings.FullCopyEvery = 0;
    if (const int status = applyProfileOptions(args, true, settings, values); status >= 0)
        return status;
    QString message;
    if (!AddProfile(settings, name, settings.UseLastCopy, QString(), &message)) {
        err(QStringLiteral("vdlcli: ") + message.replace(kLineBreak, QStringLiteral(": ")) +
            QLatin1Char('\n'));
        return kStopped;
    }
    if (!saved(settings, values))
        return kStopped;
    out(QStringLiteral("Profile %1 made; run it with \"vdlcli backup %1\"\n").arg(name));
    return kDone;
}

// Changes the options given of an existing profile; the rest of it (its
// trees' marks, its base copy, its copy name) stays as it is.
int setProfile(const QStringList& args, TWizardSettings& settings, vdl::ProcessValues& values) {
    if (args.isEmpty() || args[0].startsWith(QLatin1String("--")))
        return usage(QStringLiteral("profile set takes a profile name\nusage: vdlcli ") +
                     QLatin1String(kProfileSetUsage));
    const QString name = TrimSpaces(args[0]);
    // LoadProfile runs only for a listed name. It puts the profile into settings, which is how
    // applyProfileOptions comes to start from the profile's values and not from those of the
    // settings file.
    if (!ProfileNames().contains(name, Qt::CaseInsensitive) || !LoadProfile(settings, values, name))
        return usage(QStringLiteral("no profile named %1; \"vdlcli profile list\" lists them, "
                                    "\"vdlcli profile add %1\" makes it")
                         .arg(name));
    if (const int status = applyProfileOptions(args, false, settings, values); status >= 0)
        return status;
    QString message;
    // Only the profile is written. The settings in memory hold the loaded profile by now, and
    // saved() is not called, so the settings file keeps what it has.
    if (!SaveProfile(settings, name, QString(), &message)) {
        err(QStringLiteral("vdlcli: ") + message.replace(kLineBreak, QStringLiteral(": ")) +
            QLatin1Char('\n'));
        return kStopped;
    }
    out(QStringLiteral("Profile %1 changed\n").arg(name));
    return kDone;
}

int showProfile(const QString& name, TWizardSettings& settings, vdl::ProcessValues& values) {
    if (!LoadProfile(settings, values, name))
        return usage(
            QStringLiteral("no profile named %1; \"vdlcli profile list\" lists them").arg(name));
    const TBackupPage& page = settings.Backup;
    auto leftOut = [](const TSelection& tree) {
        QStringList paths;
        // Reads back what leaveOut writes: folders in state 0, shown with a closing backslash to
        // tell them from files, and files listed under a folder in state 3.
        for (const TSelFolder& f : tree.SelFolders) {
            if (f.State == 0)
                paths << f.Path + QLatin1Char('\\');
        }
        for (const TSelFile& f : tree.SelFiles) {
            // FolderIndex counts from 1. A 0 would wrap to the largest size_t and fail the bounds
            // test, so it is skipped like an index past the end.
            const std::size_t entry = static_cast<std::size_t>(f.FolderIndex) - 1;
            if (entry < tree.SelFolders.size() && tree.SelFolders[entry].State == 3) {
                const QString& folder = tree.SelFolders[entry].Path;
                paths << (folder.isEmpty() ? f.Name : folder + QLatin1Char('\\') + f.Name);
            }
        }
        return paths.isEmpty() ? QStringLiteral("nothing") : paths.join(QStringLiteral(", "));
    };
    out(QStringLiteral("Profile: %1\n").arg(name));
    out(QStringLiteral("Windows folder: %1\n")
            .arg(page.CBPWindows ? withHostPath(page.PWindowsBox.Text())
                                 : QStringLiteral("not copied")));
    if (page.CBPWindows)
        out(QStringLiteral("  left out: %1\n").arg(leftOut(page.TVFPWindows)));
    out(QStringLiteral("Program Files folder: %1\n")
            .arg(page.CBPPFiles ? withHostPath(page.PPFilesBox.Text())
                                : QStringLiteral("not copied")));
    if (page.CBPPFiles)
        out(QStringLiteral("  left out: %1\n").arg(leftOut(page.TVFPPFiles)));
    out(QStringLiteral("Archiver: %1\n").arg(orNone(page.ArchiverName)));
    out(QStringLiteral("Copy name: %1 and the date\n").arg(orNone(page.PCopyNameBox.Text())));
    out(QStringLiteral("Based on its last copy: %1\n").arg(onOff(settings.UseLastCopy)));
    if (settings.FullCopyEvery > 0)
        out(QStringLiteral("A new full copy every %1 copies\n").arg(settings.FullCopyEvery));
    if (page.CBPBaseCopy)
        out(QStringLiteral("Base copy: %1\n").arg(page.PBaseCopyBox.Selected()));
    out(QStringLiteral("Distribution files left out: %1\n").arg(onOff(page.CBPUseCab)));
    out(QStringLiteral("CRC-32: %1\n").arg(onOff(page.CBPUseCRC32)));
    out(QStringLiteral("Blacklist: %1\n").arg(onOff(page.CBPUseBlackList)));
    return kDone;
}

} // namespace

int CommandConfig(const QStringList& args, TWizardSettings& settings, vdl::ProcessValues& values) {
    if (args.isEmpty()) {
        showConfig(settings, values);
        return kDone;
    }
    if (args.size() != 2)
        return usage(QStringLiteral("usage: vdlcli config [copies DIR | distribution DIR | "
                                    "distribution --none | archiver TYPE]"));
    // Asked before the setting is chosen: setCopiesFolder would take "--none" for a folder and
    // setArchiver for a type.
    if (args[1] == QLatin1String("--none") && args[0] != QLatin1String("distribution"))
        return usage(QStringLiteral("--none clears only the distribution folder"));
    if (args[0] == QLatin1String("copies"))
        return setCopiesFolder(args[1], settings, values);
    if (args[0] == QLatin1String("distribution"))
        return setDistribution(args[1], settings, values);
    if (args[0] == QLatin1String("archiver"))
        return setArchiver(args[1], settings, values);
    return usage(QStringLiteral("unknown setting %1; config sets copies, distribution or "
                                "archiver")
                     .arg(args[0]));
}

// list, show and remove are matched together with their number of arguments, so "profile show"
// without a name falls through to the usage text at the end. An empty list gives an empty sub,
// which ends there too.
int CommandProfile(const QStringList& args, TWizardSettings& settings, vdl::ProcessValues& values) {
    const QString sub = args.isEmpty() ? QString() : args[0];
    if (sub == QLatin1String("list") && args.size() == 1) {
        const QStringList names = ProfileNames();
        if (names.isEmpty())
            out(QStringLiteral("No profile yet: make one with \"vdlcli profile add NAME\".\n"));
        for (const QString& name : names)
            out(name + QLatin1Char('\n'));
        return kDone;
    }
    if (sub == QLatin1String("show") && args.size() == 2)
        return showProfile(args[1], settings, values);
    if (sub == QLatin1String("remove") && args.size() == 2) {
        if (!ProfileNames().contains(args[1], Qt::CaseInsensitive))
            return usage(QStringLiteral("no profile named ") + args[1]);
        if (!DeleteProfile(args[1])) {
            err(QStringLiteral("vdlcli: the profile %1 cannot be deleted: %2\n")
                    .arg(args[1], ProfileFileName(args[1])));
            return kStopped;
        }
        out(QStringLiteral("Profile %1 removed\n").arg(args[1]));
        return kDone;
    }
    // mid(1) drops the word "add", so that the name is args[0] and the options start at index 1,
    // where applyProfileOptions begins.
    if (sub == QLatin1String("add"))
        return addProfile(args.mid(1), settings, values);
    if (sub == QLatin1String("set"))
        return setProfile(args.mid(1), settings, values);
    return usage(QStringLiteral("usage: vdlcli profile list | show NAME | remove NAME | ") +
                 QLatin1String(kProfileAddUsage) + QStringLiteral("\n       vdlcli ") +
                 QLatin1String(kProfileSetUsage));
}

} // namespace cli
