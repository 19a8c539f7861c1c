#pragma once
// How the settings file and the profile files write texts, numbers and the
// selection lists, and how they read them back with TIniBath in quote mode.

#include "engine/Selection.h"

#include <QString>
#include <QStringList>
#include <cstdint>

// Sizes of the selection lists that the files can fill.
constexpr int kMaxSelFolders = 4096;
constexpr int kMaxSelFiles = 32768;

// A text written as a key (before "=") or as the first value of a key line.
// Texts are written as they are whenever they read back whole; a text that
// the reader would cut or change (at ";", at "=" in a key, at "," in a value,
// at blanks around it or at a leading double quote) is written quoted.
QString RawKey(const QString& text);
QString RawValue(const QString& text);

QString BoolText(bool value);
QString NumberText(std::int64_t value);

// A number as the files store it: decimal, 0 when it does not parse or does
// not fit in 32 bits.
std::int32_t ReadInteger(const QString& text);
// A boolean is true only when its value reads as the number 1.
bool ReadBool(const QString& text);

// Appends the lines of the two sections of a tree's selection lists, each
// only when its list is not empty and each followed by an empty line.
void WriteSelection(QStringList& lines, const QString& foldersSection, const QString& filesSection,
                    const TSelection& selection);

// Takes one key line of a folders section ("path=index,state") or of a files
// section ("name=index,folder") into the lists. Lines whose index lies outside
// the lists' sizes are ignored; false for them.
bool ReadSelectedFolder(TSelection& selection, const QString& key, const QString& index,
                        const QString& state);
bool ReadSelectedFile(TSelection& selection, const QString& key, const QString& index,
                      const QString& folder);
