#pragma once
// Profiles: named snapshots of the backup page, one file each in the folder
// "Profiles" beside the program ("Profiles\<name>.ini"), that an express
// backup runs from. A profile name becomes a file name, so names that cannot
// be one are refused before any file is touched.

#include "settings/Settings.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

// "Profiles\" in the program's folder.
QString ProfilesFolder();

// Empty when the name can be a profile's file name; else the message that
// says why not (an empty name, a reserved character or a control character,
// a name of dots only, a device name, a name too long for a file).
QString CheckProfileName(const QString& name);

// The profile file of a name, empty when the name is refused.
QString ProfileFileName(const QString& name);

// The names of the profile files, sorted without regard to case.
QStringList ProfileNames();

// Appends the profile names to ProfilesBox and TaskProfilesBox; with no
// profile at all an express backup cannot be the start page's action.
void ListProfiles(TWizardSettings& settings);

// The lines of the profile file for the backup page as it stands.
QStringList ProfileLines(const TWizardSettings& settings, const QString& baseCopy);

// Writes the profile file of `name`, whole, creating "Profiles" when needed.
// The trees' selection lists must have been collected. False, with the
// message, when the name is refused or the file cannot be written.
bool SaveProfile(const TWizardSettings& settings, const QString& name, const QString& baseCopy,
                 QString* message = nullptr);

// Reads a profile into the backup page (and the shared option NoNulFiles),
// then selects its archiver. False, changing nothing, when the name is
// refused or its file does not exist; false too when the file cannot be read
// to its end (a read error, a line longer than host::kMaxTextLine), with the
// page holding what was read.
bool LoadProfile(TWizardSettings& settings, vdl::ProcessValues& values, const QString& name);

// The largest number of copies a chain may hold before a new full copy.
constexpr int kMaxFullCopyEvery = 9999;
// The value of a profile's FullCopyEvery key: a number from 1 to
// kMaxFullCopyEvery, else 0 (never).
int ReadFullCopyEvery(const QString& text);

// Renames a profile's file; false, with the message, when either name is
// refused or the file cannot be moved (an existing file is not replaced).
bool RenameProfile(const QString& oldName, const QString& newName, QString* message = nullptr);

bool DeleteProfile(const QString& name);

// After an express backup that produced an archive: the profile in use
// (CurrentProfile) records the copy just made as its base copy when it takes
// its last copy as base copy. The key goes right after the [Base] header.
// True when the profile was updated.
bool RecordLastCopy(const TWizardSettings& settings, const QString& copyName, bool madeArchive);

// The check of a profile name typed into the name dialog.
struct TProfileNameEntry {
    enum TVerdict {
        Accept,       // a new, usable name
        Refuse,       // Message is the error to show
        AskOverwrite, // a profile of that name exists: Message is the question
    };
    TVerdict Verdict = Refuse;
    QString Name; // the text without blanks around it
    QString Message;
};
TProfileNameEntry CheckProfileNameEntry(const QString& text, const QStringList& existing);

// The profile lists after a change: folders of copies that no longer exist
// leave their list (except the one in use, entry 0), and the saved orders are applied to both
// profile lists.
void RefreshProfileLists(TWizardSettings& settings);

// Adds an accepted profile: the name goes to both profile lists, UseLastCopy
// is set, and the profile is saved naming `copyName` as its base copy when it
// takes the last copy. The caller collects the trees' selections first.
bool AddProfile(TWizardSettings& settings, const QString& name, bool useLastCopy,
                const QString& copyName, QString* message = nullptr);

// "Start" with "Create profile for express backup copying": the name to
// propose (the copy name box's text) and the final name of the copy this
// backup makes, which a profile that takes its last copy records. Nothing
// when no profile is to be created.
struct TStartProfile {
    QString ProposedName;
    QString CopyName;
};
std::optional<TStartProfile> ProfileToCreateAtStart(const TWizardSettings& settings,
                                                    const QString& copiesFolder,
                                                    const QDate& utcDate);
