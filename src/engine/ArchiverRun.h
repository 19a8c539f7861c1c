#pragma once
// What the archiving step gives to others besides the job's own run.

#include <QString>

// The switch that makes an archiver print its percentage for the job to read
// (7-Zip's "-bsp1"), added to the run and never stored in the archiver
// table; empty for other archivers and when the user's switches already say
// where the progress goes.
QString ProgressSwitch(const QString& program, const QString& switches);
