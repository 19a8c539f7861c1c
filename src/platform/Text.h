#pragma once
// The one case-insensitive comparison and lowering of names used everywhere:
// file and folder names, keys of lookup tables, history lists.

#include <QString>

namespace host {

// The lower-case form of a name; two names are the same name when their
// lower-case forms are equal.
QString LowerCase(const QString& s);

// True when a and b are the same text without regard to case.
bool SameText(const QString& a, const QString& b);

// Orders texts without regard to case (negative, 0, positive), with ties broken
// by the exact text so that sorting is stable across runs.
int CompareText(const QString& a, const QString& b);

} // namespace host
