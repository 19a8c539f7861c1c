#pragma once
// The lists of copies that the start page and the pages draw from, and the
// start page's rules for which choices it offers.

#include "settings/HistoryList.h"
#include "settings/Settings.h"

#include <QString>

// Refills `box` with the copies of the folder of copies: the names of its
// files with `extension` (".bcu"; compared without regard to case), without
// it, through AddToHistory, and selects entry 0. With an empty folder of
// copies the box is left as it is. True when the box holds entries.
bool FillCopyNames(THistoryList& box, const QString& copiesFolder,
                   const QString& extension = QStringLiteral(".bcu"));

// Which choices the start page offers.
struct TStartChoices {
    bool ExpressEnabled = false;  // RBExpressPack
    bool ProfilesEnabled = false; // ProfilesBox
    bool UnPackEnabled = false;   // RBUnPack
    TBaseAction Checked = TBaseAction::Pack;
};

// An express backup needs a profile, a restore a copy: without copies a
// checked restore becomes a backup. The profile list is usable only while
// the express choice is checked.
TStartChoices StartChoices(TBaseAction checked, bool haveProfiles, bool haveCopies);
