/*
 * Fills a selection list with copy names found as files in a folder, and derives from what is
 * available which start choices are enabled and which one is checked.
 */
#include "jobs/CopyNames.h"

#include "engine/FileUtils.h"
#include "platform/Files.h"

#include <vector>

bool FillCopyNames(THistoryList& box, const QString& copiesFolder, const QString& extension) {
    if (copiesFolder.isEmpty())
        return box.Count() > 0;
    box.Clear();
    std::vector<host::FindEntry> entries;
    host::ListFolder(AddSlash(copiesFolder) + QLatin1Char('*') + extension, entries);
    for (const host::FindEntry& e : entries) {
        // A host name holding a backslash addresses no file of this folder.
        if (e.isFolder() || e.Name == QLatin1String(".") || e.Name == QLatin1String("..") ||
            e.Name.contains(QLatin1Char('\\')))
            continue;
        // Checks the ending itself besides the search pattern; a file named just ".bcu" would
        // leave an empty name and is skipped.
        if (!e.Name.endsWith(extension, Qt::CaseInsensitive) || e.Name.size() <= extension.size())
            continue;
        AddToHistory(box, e.Name.left(e.Name.size() - extension.size()));
    }
    box.SetItemIndex(box.Count() > 0 ? 0 : -1);
    return box.Count() > 0;
}

TStartChoices StartChoices(TBaseAction checked, bool haveProfiles, bool haveCopies) {
    TStartChoices c;
    c.ExpressEnabled = haveProfiles;
    c.UnPackEnabled = haveCopies;
    c.Checked = checked;
    if (!haveCopies && checked == TBaseAction::UnPack)
        c.Checked = TBaseAction::Pack;
    // Looks at the choice after the fallback above, not at the one passed in.
    c.ProfilesEnabled = haveProfiles && c.Checked == TBaseAction::ExpressPack;
    return c;
}
