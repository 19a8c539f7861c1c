#pragma once
// TIniBath: the reader of INI-form text files (settings, profiles, copy
// descriptors, layout files) and the single-key writer WriteValue.
//
// A reader loop: construct with the file name, stop unless OpenStatus is 0,
// then repeat { Quoted = true; if (!ReadLine()) break; if (ParseLine()) use
// Section, Key and Values; else compare SectionCount with its previous value
// to notice a new header }.

#include "platform/Files.h"

#include <QString>
#include <array>

// The values of one key line, places 1 to 32.
class TArrayValue {
public:
    static constexpr int Count = 32;

    // Places outside 1..Count read as the empty text.
    const QString& operator[](int i) const;
    // Places outside 1..Count are a scratch place that nothing reads back.
    QString& operator[](int i);
    void clear();

private:
    std::array<QString, Count + 1> items_{}; // index 0 unused
};

class TIniBath {
public:
    // OpenStatus values.
    enum : int {
        osOpen = 0,       // the file is open for reading
        osNoName = 1,     // the file name was empty
        osNotFound = 2,   // no such file
        osCannotRead = 3, // the file exists but cannot be opened or read
        // Reading stopped at a line longer than the line limit: the file is
        // damaged, and what was read of it is not the whole file.
        osLineTooLong = 4,
    };

    // Opens FileName (a DOS path); an empty name gives an object that only
    // serves WriteValue.
    explicit TIniBath(const QString& FileName = QString());
    ~TIniBath();
    TIniBath(const TIniBath&) = delete;
    TIniBath& operator=(const TIniBath&) = delete;

    int OpenStatus = 0;
    QString Section; // text between '[' and the first ']' of the last header
    QString Key;     // key of the last key line
    QString Line;    // raw text of the line read last, without its line end
    TArrayValue Values;
    int SectionCount = 0; // headers parsed since Open
    bool Quoted = false;  // double quotes group text in keys, values and comments
    bool Opened = false;

    // Closes the open file, then opens FileName and sets OpenStatus.
    void Open(const QString& FileName);
    // Closes the open file, then reads the lines of `Content` as a file's.
    void OpenBytes(const QByteArray& Content);
    // Reads the next line into Line; false (and the file closed) at the end,
    // and when reading failed (OpenStatus then tells).
    bool ReadLine();
    // The longest line read, in bytes without its line end
    // (host::DefaultTextLineLimit() unless set). A longer line ends the
    // reading with osLineTooLong.
    void SetLineLimit(qsizetype bytes);
    // Why the file could not be read, or read to its end, as the end of a
    // sentence that names the file ("it holds a line longer than ...");
    // empty while OpenStatus is osOpen or the file was not found.
    QString ReadFault() const;
    // Takes Line apart; true only for a key line.
    bool ParseLine();
    // Reads on, in quote mode, to the next key line; false at the end of the
    // file. For readers that only want key lines.
    bool NextKeyLine();
    // Sets KeyName=Value right after the header of every section named
    // SectionName of the file FileName, dropping the key's previous lines in
    // those sections. The file is rewritten through FileName with the
    // extension ".tmp", which replaces it only when complete. False when
    // nothing was written: FileName missing or unreadable, the ".tmp" file
    // already present, or a write failure (FileName is then left as it was).
    bool WriteValue(const QString& FileName, const QString& SectionName, const QString& KeyName,
                    const QString& Value);

private:
    void close();
    void cutComment();
    QString nextToken(QChar delimiter);

    host::TextReader file_;
    qsizetype lineLimit_ = host::DefaultTextLineLimit();
    QString rest_; // the part of the current line not yet taken apart
};

// S without leading and trailing spaces (code 32 only).
QString TrimSpaces(const QString& S);
// 1-based position of the dot that starts the extension of FileName, or 0.
// A '\' or ':' met first when scanning backwards means there is none.
int ExtensionPos(const QString& FileName);
// FileName with its extension replaced by Ext (which includes its dot), or
// with Ext appended when it has none.
QString ChangeExtension(const QString& FileName, const QString& Ext);
