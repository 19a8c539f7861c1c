#pragma once
// The program's log, vdl.log in the program folder: one dated line per
// entry, an entry of several lines indented below its first.

#include <QString>

// A line of the log: the current date and time, " - " and the text.
QString DatedLogLine(const QString& text);
// Appends one dated line to the program's log (vdl.log in the program folder).
void WriteLogLine(const QString& text);
