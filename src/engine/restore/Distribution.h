#pragma once
// Where a restore looks for the Windows distribution's cabinets.

#include <QString>

// The distribution folder a restore looks in unless the user names another:
// where the settings say the distribution is now (`settingsFolder`, empty
// when they name none), else where the copy records it was last found
// (`recordedFolder`, its CabFolder). Empty when neither names one.
QString DefaultCabFolder(const QString& recordedFolder, const QString& settingsFolder);
