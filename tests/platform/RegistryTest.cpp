/*
 * Checks the registry code at three levels: RegFile reading and changing .reg text in memory, the
 * host::Reg functions on files made by hand, and the same functions on a prefix made by wineboot.
 * Writes can take two routes, `wine reg` or a direct rewrite of the file, and the tests choose one
 * by hiding Wine from PATH or by leaving out system.reg. The drive map, the registry cache and the
 * environment are shared by the whole process. Small scope objects therefore change the map and
 * the variables and restore them, and the cache is flushed where a fresh read matters.
 */
#include "platform/Registry.h"

#include "platform/Drives.h"
#include "platform/Process.h"
#include "support/TempDrive.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

using host::RegFile;
using host::RegRoot;
using host::RegValue;
using testsupport::TempDrive;

// POSIX leaves this variable for the program to declare; runWine copies the environment from it.
extern char** environ;

namespace {

const RegRoot HKLM = RegRoot::LocalMachine;
const RegRoot HKCU = RegRoot::CurrentUser;

QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Puts the header of a Wine registry file before the body. The bodies are mostly raw strings, so a
// doubled backslash in them is doubled in the file as well, where it stands for one separator.
QByteArray regFile(const char* body) {
    return QByteArray("WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n"
                      "#arch=win64\n") +
           body;
}

RegFile parsed(const QByteArray& text) {
    RegFile f;
    f.parse(text);
    return f;
}

// The pointer leads into f, so callers keep f alive and unchanged while they use it.
const RegValue* valueOf(const RegFile& f, const char* key, const char* name) {
    const host::RegKey* k = f.key(q(key));
    return k ? k->value(q(name)) : nullptr;
}

// Keeps a missing value (nothing) apart from an empty one (an empty text). The text is returned as
// a copy, so f may be a temporary, as with savedFile().
std::optional<QString> textOf(const RegFile& f, const char* key, const char* name) {
    const RegValue* v = valueOf(f, key, name);
    if (!v)
        return std::nullopt;
    return v->text;
}

// A file that cannot be opened reads as empty; callers that need the difference check for the file
// themselves.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// A failed ASSERT in a helper marks the test as failed but returns only from the helper, so the
// calling test goes on.
void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(content), content.size());
}

// Sets (or with nullptr unsets) an environment variable while it lives.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        // Whether the variable was set is kept apart from its value, as qgetenv gives an empty
        // result for an unset variable as well as for an empty one.
        wasSet_ = qEnvironmentVariableIsSet(name);
        previous_ = qgetenv(name);
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    // Objects for the same variable must end in reverse order of their creation, or an older value
    // is lost.
    ~EnvVar() {
        if (wasSet_)
            qputenv(name_, previous_);
        else
            qunsetenv(name_);
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* name_;
    bool wasSet_ = false;
    QByteArray previous_;
};

// PATH holds only an empty folder while it lives: `wine` cannot be found.
class PathWithoutWine {
public:
    // Setting the variable needs the path of the folder, which must therefore exist already:
    // members are built in the order they are declared, not in the order of this list.
    PathWithoutWine() : path_("PATH", QFile::encodeName(dir_.path()).constData()) {}
    bool hasNoWine() const { return host::FindProgram(QStringLiteral("wine")).isEmpty(); }

private:
    // Must stay declared before path_, whose constructor reads it. On the way out PATH is restored
    // first and the folder removed after that.
    QTemporaryDir dir_;
    EnvVar path_;
};

// Loads a drive map (prefix folder, or none) while it lives.
class PrefixLoaded {
public:
    // The old prefix is read in the initializer, before the body loads the new one; the other way
    // round it would be lost.
    explicit PrefixLoaded(const QString& prefix) : previous_(host::DriveMap::current().prefix()) {
        host::DriveMap::current().load(prefix);
    }
    ~PrefixLoaded() { host::DriveMap::current().load(previous_); }
    PrefixLoaded(const PrefixLoaded&) = delete;
    PrefixLoaded& operator=(const PrefixLoaded&) = delete;

private:
    QString previous_;
};

// The key lines and #time lines that a write stamped with a time not before
// `since` read `<T>` and `#time=<FT>`, so that a whole file can be compared.
QByteArray withNewTimesMarked(const QByteArray& text, std::int64_t since) {
    // Works line by line and touches only stamps that are new enough. An old key that was stamped
    // again by mistake therefore shows up as a difference in the comparison.
    QList<QByteArray> lines = text.split('\n');
    // The time must be plain digits after the closing bracket; a key line without one is left as
    // it is.
    static const QRegularExpression keyLine(QStringLiteral("^(\\[.*\\]) (\\d+)$"));
    for (QByteArray& line : lines) {
        // The CR is taken off for matching and put back afterwards, so the comparison still sees
        // which line ends the file uses.
        const bool cr = line.endsWith('\r');
        if (cr)
            line.chop(1);
        const QString s = QString::fromLatin1(line);
        const QRegularExpressionMatch m = keyLine.match(s);
        if (m.hasMatch() && m.captured(2).toLongLong() >= since) {
            line = m.captured(1).toLatin1() + " <T>";
        } else if (line.startsWith("#time=")) {
            bool ok = false;
            // The stamp is a hexadecimal count of 100 ns steps since 1601. Divided by 10^7 it
            // gives seconds, and 11644473600 seconds lie between 1601 and 1970: for `since` 1500
            // the limit is 11644475100.
            const qulonglong ticks = line.mid(6).toULongLong(&ok, 16);
            if (ok && ticks / 10000000ULL >= qulonglong(since + 11644473600LL))
                line = "#time=<FT>";
        }
        if (cr)
            line += '\r';
    }
    return lines.join('\n');
}

} // namespace

// --- The .reg format ---------------------------------------------------------

TEST(RegFile, ReadsEveryKindOfValue) {
    const RegFile f = parsed(regFile(R"(
[Software\\Vardel] 1700000000
#time=1da1234abcd0000
"Name"="text"
@="default"
"N"=dword:000004d2
"X"=str(2):"%ProgramFiles%\\Vardel"
"M"=str(7):"one\0two\0"
"B"=hex:00,ff,\
  10,20
"E"=hex(2):25,00,41,00,25,00,00,00
"Q"=hex(4):d2,04,00,00
"Z"=hex(0):
"S"=str:"plain"
"Spaced" = "around the equals sign"
)"));
    ASSERT_TRUE(f.exists(q("Software\\Vardel")));
    EXPECT_EQ(textOf(f, "Software\\Vardel", "Name"), q("text"));
    EXPECT_EQ(textOf(f, "Software\\Vardel", ""), q("default"));

    const RegValue* n = valueOf(f, "Software\\Vardel", "N");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->type, RegValue::Type::Dword);
    // Dwords are written in hexadecimal: 4d2 is 4*256 + 13*16 + 2 = 1234.
    EXPECT_EQ(n->dword, 1234u);

    const RegValue* x = valueOf(f, "Software\\Vardel", "X");
    ASSERT_TRUE(x);
    EXPECT_EQ(x->type, RegValue::Type::ExpandString);
    // The variable stays unexpanded; reading only reports that the value is of the expanding kind.
    EXPECT_EQ(x->text, q("%ProgramFiles%\\Vardel"));

    const RegValue* m = valueOf(f, "Software\\Vardel", "M");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type, RegValue::Type::MultiString);
    // The parts of a multi-string come back joined by line feeds, and the closing NUL adds no
    // empty part at the end.
    EXPECT_EQ(m->text, q("one\ntwo"));

    const RegValue* b = valueOf(f, "Software\\Vardel", "B");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->type, RegValue::Type::Binary);
    // The length is given because the data begins with a zero byte, where a plain C string would
    // end. The last two bytes come from the continued line.
    EXPECT_EQ(b->data, QByteArray("\x00\xff\x10\x20", 4));

    const RegValue* e = valueOf(f, "Software\\Vardel", "E");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, RegValue::Type::ExpandString);
    // A string type may also be written as bytes: 25,00,41,00,25,00 is "%A%" in little-endian
    // UTF-16, and the closing 00,00 is dropped.
    EXPECT_EQ(e->text, q("%A%"));

    const RegValue* dw = valueOf(f, "Software\\Vardel", "Q");
    ASSERT_TRUE(dw);
    EXPECT_EQ(dw->type, RegValue::Type::Dword);
    // The four bytes are little-endian: d2 + 04*256 = 210 + 1024 = 1234, the same type and number
    // as the dword form above.
    EXPECT_EQ(dw->dword, 1234u);

    const RegValue* z = valueOf(f, "Software\\Vardel", "Z");
    ASSERT_TRUE(z);
    // A type without a kind of its own is kept as Other, even with no data, instead of being
    // skipped.
    EXPECT_EQ(z->type, RegValue::Type::Other);
    EXPECT_TRUE(z->data.isEmpty());

    EXPECT_EQ(textOf(f, "Software\\Vardel", "S"), q("plain"));
    EXPECT_EQ(textOf(f, "Software\\Vardel", "Spaced"), q("around the equals sign"));
    // The key has a #time line too, but the seconds on the key line are the ones reported.
    EXPECT_EQ(f.key(q("Software\\Vardel"))->lastWrite, 1700000000);
}

TEST(RegFile, ReadsEscapesAndNonAsciiText) {
    const RegFile f = parsed(regFile(R"(
[Text] 1
"Escapes"="a\\b\"c\td\ne\rf"
"Octal"="\101\60\1010"
"Nul"="before\0after"
"Multi"=str(7):"x\0\0y\0"
"Latin"="caf\xe9"
"FourDigits"="\x00e9a"
"Greedy"="\xe9a"
"Euro"="\x20ac!"
"Surrogates"="\xd83d\xde00"
"BareX"="\x and \xg"
"OtherEscapes"="\a\b\e\f\v\q"
"Raw"="Grüße"
"\x00e9t\xe9\"\\"="odd name"
)"));
    EXPECT_EQ(textOf(f, "Text", "Escapes"), q("a\\b\"c\td\ne\rf"));
    // An octal escape takes at most three digits: \101 is A, \60 is 0, and \1010 is A followed by
    // a plain 0.
    EXPECT_EQ(textOf(f, "Text", "Octal"), q("A0A0"));
    EXPECT_EQ(textOf(f, "Text", "Nul"), q("before")); // a REG_SZ ends at its first NUL
    // An empty part in the middle is kept, so two line feeds follow each other.
    EXPECT_EQ(textOf(f, "Text", "Multi"), q("x\n\ny"));
    EXPECT_EQ(textOf(f, "Text", "Latin"), q("café"));
    // A \x escape takes at most four hex digits: in \x00e9a the a is already ordinary text.
    EXPECT_EQ(textOf(f, "Text", "FourDigits"), q("éa"));
    // With fewer leading zeros the a belongs to the number, so \xe9a is the single character 0e9a.
    // The writer has to pad for this reason.
    EXPECT_EQ(textOf(f, "Text", "Greedy"), QString(QChar(char16_t(0x0e9a))));
    EXPECT_EQ(textOf(f, "Text", "Euro"), q("€!"));
    // The two escapes are the halves of a surrogate pair and together form one character outside
    // the 16-bit range.
    EXPECT_EQ(textOf(f, "Text", "Surrogates"), q("\xf0\x9f\x98\x80"));
    // Without a hex digit after it, \x is just the letter x.
    EXPECT_EQ(textOf(f, "Text", "BareX"), q("x and xg"));
    // An unknown escape such as \q loses its backslash and keeps the letter.
    EXPECT_EQ(textOf(f, "Text", "OtherEscapes"), q("\a\b\x1b\f\vq"));
    EXPECT_EQ(textOf(f, "Text", "Raw"), q("Grüße"));
    // Value names go through the same unescaping as value texts, including quotes and backslashes.
    EXPECT_EQ(textOf(f, "Text", "ét\xc3\xa9\"\\"), q("odd name"));
}

TEST(RegFile, KeyNamesEscapeBracketsAndBackslashes) {
    const RegFile f = parsed(regFile(R"(
[Software\\Br\[ack\]ets\\Caf\xe9] 1
"A"="1"
[Software\\Trailing\\\\Doubled\\] 2
"B"="2"
)"));
    ASSERT_TRUE(f.exists(q("Software\\Br[ack]ets\\Café")));
    // The lookup ignores case for non-ASCII letters too, while path keeps the spelling of the
    // file.
    EXPECT_EQ(f.key(q("software\\br[ack]ets\\CAFÉ"))->path, q("Software\\Br[ack]ets\\Café"));
    EXPECT_EQ(f.subKeyNames(q("Software\\Br[ack]ets")), QStringList{q("Café")});
    // Empty parts from doubled or trailing separators in the key line are dropped, so the key has
    // three levels.
    EXPECT_EQ(textOf(f, "Software\\Trailing\\Doubled", "B"), q("2"));
    // The path that is asked for is treated the same way, with leading, doubled and trailing
    // separators ignored.
    EXPECT_TRUE(f.exists(q("\\Software\\\\Trailing\\Doubled\\")));
}

TEST(RegFile, TimestampsAndImplicitParentKeys) {
    // FILETIME of Unix second 1500: (1500 + 11644473600) * 10^7.
    const QByteArray fileTime1500 =
        QByteArray::number(qulonglong((1500LL + 11644473600LL) * 10000000LL), 16);
    // A has no line of its own and appears only through its subkeys; its time stays 1000 although
    // later lines below it carry 2000 and 3000.
    const RegFile f = parsed(regFile(R"(
[A\\B\\C] 1000
#time=1d0000000000000
[A\\B\\D] 2000
[a\\b] 3000
"V"="explicit at last"
[X\\Y]
#time=)") + fileTime1500 + R"(
[P\\Q] not a number
)");
    EXPECT_TRUE(f.exists(q("A")));
    EXPECT_TRUE(f.exists(q("A\\B")));
    EXPECT_EQ(f.key(q("A"))->lastWrite, 1000);       // from its first subkey, as Wine does
    EXPECT_EQ(f.key(q("A\\B"))->lastWrite, 3000);    // its own line
    EXPECT_EQ(f.key(q("A\\B\\C"))->lastWrite, 1000); // the key line wins over #time
    EXPECT_EQ(f.key(q("A\\B\\D"))->lastWrite, 2000);
    EXPECT_EQ(f.key(q("X\\Y"))->lastWrite, 1500); // no time on the key line: #time
    // A time that cannot be read does not cost the key: it exists with time 0.
    EXPECT_EQ(f.key(q("P\\Q"))->lastWrite, 0);
    // Subkeys are listed in the order in which the file first mentions them, not sorted.
    EXPECT_EQ(f.subKeyNames(q("")), (QStringList{q("A"), q("X"), q("P")}));
    EXPECT_EQ(f.subKeyNames(q("a\\B")), (QStringList{q("C"), q("D")}));
    EXPECT_TRUE(f.subKeyNames(q("A\\B\\C")).isEmpty());
    EXPECT_TRUE(f.exists(q(""))); // the root
    EXPECT_FALSE(f.exists(q("A\\B\\E")));
    EXPECT_TRUE(f.subKeyNames(q("Missing")).isEmpty());
    // A key that exists only as a parent has no values.
    EXPECT_TRUE(f.key(q("A"))->values.empty());
}

TEST(RegFile, LookupIgnoresCaseAndMergesKeys) {
    const RegFile f = parsed(regFile(R"(
[Software\\Foo] 1
"Name"="first"
"Keep"="kept"
[SOFTWARE\\Bar] 2
[software\\FOO] 3
"NAME"="second"
)"));
    // Three key lines give two subkeys, since the third names Foo again in other letters. The
    // spelling seen first stays.
    EXPECT_EQ(f.subKeyNames(q("Software")), (QStringList{q("Foo"), q("Bar")}));
    EXPECT_EQ(f.key(q("sOfTwArE\\bar"))->path, q("Software\\Bar"));
    EXPECT_EQ(textOf(f, "software\\foo", "name"), q("second")); // a later line replaces the value
    EXPECT_EQ(textOf(f, "SOFTWARE\\FOO", "KEEP"), q("kept"));
    // Name was replaced and Keep survived the second key line, so merging adds to the key rather
    // than starting it anew.
    EXPECT_EQ(f.key(q("Software\\Foo"))->values.size(), 2u);
    // A replaced value keeps its place and its first spelling, although the later line wrote NAME.
    EXPECT_EQ(f.key(q("Software\\Foo"))->values.front().name, q("Name"));
}

TEST(RegFile, ValuesContinueAfterATrailingBackslash) {
    // Written as ordinary literals and not as a raw string, in order to test CR LF line ends: the
    // backslash that continues a value stands before the CR here.
    const RegFile f = parsed("WINE REGISTRY Version 2\r\n"
                             "[K] 1\r\n"
                             "\"Long\"=hex(3):01,02,\\\r\n"
                             "  03,04,\\\r\n"
                             "\t05\r\n"
                             "\"After\"=\"read\"\r\n"
                             "\"Cut\"=hex:aa,\\\r\n"
                             "[Next] 2\r\n"
                             "\"N\"=\"in next\"\r\n"
                             "\"AtEnd\"=hex:bb,\\\r\n");
    const RegValue* v = valueOf(f, "K", "Long");
    ASSERT_TRUE(v);
    // hex(3) is the written-out form of plain hex and gives the same type.
    EXPECT_EQ(v->type, RegValue::Type::Binary);
    // The five bytes are spread over three lines, whose indentation by blanks or a tab is ignored.
    EXPECT_EQ(v->data, QByteArray("\x01\x02\x03\x04\x05"));
    EXPECT_EQ(textOf(f, "K", "After"), q("read"));
    // A continuation that runs into a key line: the value is skipped, the key read.
    EXPECT_EQ(valueOf(f, "K", "Cut"), nullptr);
    EXPECT_EQ(textOf(f, "Next", "N"), q("in next"));
    // The text ends where more bytes were announced, so the incomplete value is left out rather
    // than stored with the bytes read so far.
    EXPECT_EQ(valueOf(f, "Next", "AtEnd"), nullptr);
}

TEST(RegFile, MalformedLinesAreSkippedAndTheRestIsRead) {
    // Each bad line breaks another rule, for instance a dword with nine digits, a bad hex digit or
    // an unclosed type. The good line after them shows that reading goes on.
    const RegFile f = parsed(regFile(R"(
"Orphan"="before any key"
[Good] 1
"A"="1"
"Unclosed"="no end
"B"=dword:zz
"C"=dword:123456789
"D" "no equals sign"
"E"=unknown:12
"G"=hex:0g
"H"=hex(:00
garbage line here
"F"="2"
[Broken\\Key 5
"Lost"="belongs to no key"
[Next] 2
"Last"="3"
)"));
    const host::RegKey* good = f.key(q("Good"));
    ASSERT_TRUE(good);
    // The exact count matters: only A and F may remain, and neither the orphan before the key nor
    // the values after the broken key line may end up here.
    ASSERT_EQ(good->values.size(), 2u);
    EXPECT_EQ(textOf(f, "Good", "A"), q("1"));
    EXPECT_EQ(textOf(f, "Good", "F"), q("2"));
    // A broken key line still ends the key before it. The values that follow belong nowhere until
    // the next good key line.
    EXPECT_FALSE(f.exists(q("Broken")));
    EXPECT_EQ(textOf(f, "Next", "Last"), q("3"));
    EXPECT_EQ(valueOf(f, "Next", "Lost"), nullptr);
    EXPECT_EQ(f.subKeyNames(q("")), (QStringList{q("Good"), q("Next")}));
}

TEST(RegFile, SurvivesDamagedInput) {
    // The sample mixes escapes, continued lines and several value types, so that cuts and edits
    // fall into different parts of the parser. What is tested is that parsing returns, not what it
    // returns.
    const QByteArray sample = regFile(R"(
[Software\\Vardel\\Caf\xe9] 1700000000
#time=1da1234abcd0000
"Name"="te\"xt\\ \x00e9a \101"
@="default"
"N"=dword:000004d2
"M"=str(7):"one\0two\0"
"B"=hex:00,ff,\
  10,20,\
  30
"E"=hex(2):25,00,41,00,25,00,00,00
[Software\\Br\[ack\]ets] 2
)");
    // Truncations at every byte, and random damage with a fixed seed.
    for (qsizetype n = 0; n <= sample.size(); ++n)
        parsed(sample.left(n));
    // A fixed seed gives the same sequence in every run, so a failure can be repeated.
    std::mt19937 random(20261215);
    // These characters have a meaning in the format, so placing them at random is likelier to
    // confuse the parser than arbitrary bytes.
    const char specials[] = {'\\', '"', '[', ']', '\n', '\r',  '\0',
                             'x',  ',', '@', '=', '#',  '\xe9'};
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = sample;
        const int edits = 1 + int(random() % 8);
        for (int i = 0; i < edits; ++i) {
            // The position lies within the text, which must not be empty: the modulo would
            // otherwise divide by zero.
            const qsizetype at = qsizetype(random() % quint32(damaged.size()));
            switch (random() % 3) {
            case 0:
                damaged[at] = specials[random() % sizeof specials];
                break;
            case 1:
                damaged.remove(at, 1 + qsizetype(random() % 5));
                break;
            default:
                damaged.insert(at, char(random() % 256));
                break;
            }
            // Repeated removals could use up the text; one character keeps the next position
            // valid.
            if (damaged.isEmpty())
                damaged = "[";
        }
        const RegFile f = parsed(damaged);
        // The root exists even when no line could be read, so a lookup has to work on whatever the
        // parser made.
        EXPECT_TRUE(f.exists(QString()));
        f.subKeyNames(q("Software"));
    }
    // Bytes that are not text at all.
    QByteArray noise;
    // Bytes of every value, without any header, and after that long runs of the characters that
    // begin an escape, a key or a data item.
    for (int i = 0; i < 65536; ++i)
        noise += char(random() % 256);
    parsed(noise);
    parsed(QByteArray(1000, '\\'));
    parsed(QByteArray(1000, '['));
    parsed(QByteArray("\"a\"=hex:") + QByteArray(1000, ','));
}

TEST(RegFile, ChangesInMemory) {
    RegFile f = parsed(regFile(R"(
[A\\B] 1
"V"="1"
[A\\B\\C] 1
[A\\D] 1
)"));
    RegValue v;
    v.name = q("W");
    v.text = q("new");
    // The key is found without regard to case and takes the given time as its last write.
    f.setValue(q("a\\b"), v, 50);
    EXPECT_EQ(textOf(f, "A\\B", "W"), q("new"));
    EXPECT_EQ(f.key(q("A\\B"))->lastWrite, 50);
    // The missing parent New is created along the way and gets the same time as the key itself.
    f.createKey(q("A\\New\\Deep"), 60);
    EXPECT_EQ(f.subKeyNames(q("A")), (QStringList{q("B"), q("D"), q("New")}));
    EXPECT_EQ(f.key(q("A\\New"))->lastWrite, 60);
    // Deleting a key takes its subkeys along: A\B\C disappears too, while D and New keep their
    // order.
    EXPECT_TRUE(f.deleteKey(q("a\\B")));
    EXPECT_FALSE(f.exists(q("A\\B")));
    EXPECT_FALSE(f.exists(q("A\\B\\C")));
    EXPECT_EQ(f.subKeyNames(q("A")), (QStringList{q("D"), q("New")}));
    EXPECT_FALSE(f.deleteKey(q("A\\B")));
    // The empty path names the root, which cannot be deleted.
    EXPECT_FALSE(f.deleteKey(QString()));
}

// --- The registry of the prefix, from files made by hand ----------------------

TEST(Registry, ReadsTheFilesOfThePrefix) {
    TempDrive drive;
    writeFile(drive.prefix() + QStringLiteral("/system.reg"), regFile(R"(
[Software\\Microsoft\\Windows\\CurrentVersion] 1797333213
"ProgramFilesDir"="C:\\Program Files"
"CommonFilesDir"=str(2):"%ProgramFiles%\\Common Files"
"Number"=dword:00000001
[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall] 1797333214
)"));
    writeFile(drive.prefix() + QStringLiteral("/user.reg"), regFile(R"(
[Control Panel\\Desktop] 1797333215
"Wallpaper"=""
)"));
    const QString cv = q("Software\\Microsoft\\Windows\\CurrentVersion");
    EXPECT_EQ(host::RegReadString(HKLM, cv, q("ProgramFilesDir")), q("C:\\Program Files"));
    // The text comes back unexpanded, so expanding %ProgramFiles% is left to the caller.
    EXPECT_EQ(host::RegReadString(HKLM, cv, q("CommonFilesDir")),
              q("%ProgramFiles%\\Common Files"));
    EXPECT_EQ(host::RegReadString(HKLM, cv, q("Number")), std::nullopt); // not a string
    EXPECT_EQ(host::RegReadString(HKLM, cv, q("Missing")), std::nullopt);
    EXPECT_EQ(host::RegReadString(HKLM, q("Software\\Missing"), q("X")), std::nullopt);
    EXPECT_TRUE(host::RegKeyExists(HKLM, cv + q("\\UNINSTALL")));
    // This key has no line of its own and exists only as a parent of the ones written above.
    EXPECT_TRUE(host::RegKeyExists(HKLM, q("Software\\Microsoft")));
    EXPECT_EQ(host::RegSubKeyNames(HKLM, cv), QStringList{q("Uninstall")});
    EXPECT_EQ(host::RegLastWriteTime(HKLM, cv + q("\\Uninstall")), 1797333214);
    EXPECT_EQ(host::RegLastWriteTime(HKLM, q("Nothing")), std::nullopt);
    // An empty value is found and gives an empty text, not the "nothing" of a missing value.
    EXPECT_EQ(host::RegReadString(HKCU, q("Control Panel\\Desktop"), q("Wallpaper")), QString());
    // Each root has its own file: a key in system.reg is not visible under the current user.
    EXPECT_FALSE(host::RegKeyExists(HKCU, cv));
}

TEST(Registry, CachesUntilTheFileChanges) {
    TempDrive drive;
    const QString path = drive.prefix() + QStringLiteral("/system.reg");
    writeFile(path, regFile("[K] 1\n\"V\"=\"one\"\n"));
    EXPECT_EQ(host::RegReadString(HKLM, q("K"), q("V")), q("one"));

    writeFile(path, regFile("[K] 1\n\"V\"=\"three\"\n")); // another size
    EXPECT_EQ(host::RegReadString(HKLM, q("K"), q("V")), q("three"));

    // Same size, and the old modification time put back: the cache holds
    // until it is flushed.
    struct stat before;
    // Taken before the edit, since these times are put back afterwards to make the change
    // invisible.
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    {
        // The block closes the file before the times are set. Otherwise writing out the buffer on
        // closing would give it a new modification time again.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray text = f.readAll();
        const qsizetype at = text.indexOf("three");
        ASSERT_GE(at, 0);
        f.seek(at);
        // THREE is as long as three, so the size stays the same as well.
        f.write("THREE");
    }
    // utimensat expects the access time first and the modification time second.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    // The old text shows that the cache goes by the file's size and time and does not look at its
    // content.
    EXPECT_EQ(host::RegReadString(HKLM, q("K"), q("V")), q("three"));
    host::RegFlushCache();
    EXPECT_EQ(host::RegReadString(HKLM, q("K"), q("V")), q("THREE"));

    // A file that goes away takes its keys along.
    QFile::remove(path);
    EXPECT_FALSE(host::RegKeyExists(HKLM, q("K")));
    // Without a file there is not even a root key, unlike an empty RegFile in memory.
    EXPECT_FALSE(host::RegKeyExists(HKLM, QString()));
}

TEST(Registry, WithoutAPrefixNoKeyOpensAndWritesFail) {
    // An empty prefix stands for no prefix; the previous map returns when the object ends.
    const PrefixLoaded none{QString()};
    ASSERT_FALSE(host::DriveMap::current().hasPrefix());
    EXPECT_FALSE(host::RegKeyExists(HKLM, q("Software")));
    EXPECT_FALSE(host::RegKeyExists(HKCU, QString()));
    EXPECT_TRUE(host::RegSubKeyNames(HKLM, QString()).isEmpty());
    EXPECT_EQ(host::RegReadString(HKLM, q("Software"), q("X")), std::nullopt);
    EXPECT_EQ(host::RegLastWriteTime(HKLM, q("Software")), std::nullopt);
    // Writes must report the failure, as there is no folder in which a file could be made.
    EXPECT_FALSE(host::RegCreateKey(HKLM, q("Software\\Vardel")));
    EXPECT_FALSE(host::RegWriteString(HKCU, q("Software\\Vardel"), q("A"), q("B")));
    EXPECT_FALSE(host::RegDeleteKey(HKLM, q("Software")));
}

TEST(Registry, RewritesTheFileKeepingEveryOtherLine) {
    // With no wine to be found, the writes below have to rewrite system.reg directly.
    const PathWithoutWine path;
    ASSERT_TRUE(path.hasNoWine());
    TempDrive drive;
    const QString file = drive.prefix() + QStringLiteral("/system.reg");
    // The file contains things a rewrite could easily lose or normalise: odd spacing, an unusual
    // escape, a continued value, a comment and blank lines.
    const QByteArray original = R"(WINE REGISTRY Version 2
;; All keys relative to REGISTRY\\Machine

#arch=win64

[Software\\Other] 1600000000
#time=1d6f5b2c3e4a000
"Untouched"="  spacing\tand \x00e9a kept as written"
"Bin"=hex:01,02,\
  03

;; a comment of someone's own
[Software\\Vardel] 1600000001
#time=1d6f5b2c3e4a001
"VERSION"="1.18"
"Folder"="C:\\Vardel"

[Software\\Vardel\\Profiles\\Daily] 1600000002
#time=1d6f5b2c3e4a002
"Last"=dword:00000001

[Software\\Vardel\\Profiles\\Weekly] 1600000003
#time=1d6f5b2c3e4a003

[Software\\Zeta] 1600000004
#time=1d6f5b2c3e4a004
@="end"
)";
    writeFile(file, original);
    // Taken before the first write, so each new stamp is at least this large, while the old ones
    // from the file are far smaller.
    const std::int64_t since = std::time(nullptr);

    // Replacing a value keeps its place; the key's time changes.
    ASSERT_TRUE(host::RegWriteString(HKLM, q("software\\VARDEL"), q("Version"), q("1.19")));
    // A new value comes after the key's last value.
    ASSERT_TRUE(host::RegWriteString(HKLM, q("Software\\Vardel"), QString(), q("default")));
    // A new key goes to the end.
    ASSERT_TRUE(host::RegWriteString(HKLM, q("Software\\New Key"), q("Name"), q("value")));
    ASSERT_TRUE(host::RegCreateKey(HKLM, q("Software\\Empty")));
    // Deleting a subtree removes every key below too; the parent stays.
    ASSERT_TRUE(host::RegDeleteKey(HKLM, q("software\\vardel\\PROFILES")));

    // Only the lines concerned may differ. The value keeps its old spelling VERSION, the default
    // value follows Folder, both Profiles blocks are gone with their blank lines, and the new keys
    // stand at the end in the order they were made.
    const QByteArray expected = R"(WINE REGISTRY Version 2
;; All keys relative to REGISTRY\\Machine

#arch=win64

[Software\\Other] 1600000000
#time=1d6f5b2c3e4a000
"Untouched"="  spacing\tand \x00e9a kept as written"
"Bin"=hex:01,02,\
  03

;; a comment of someone's own
[Software\\Vardel] <T>
#time=<FT>
"VERSION"="1.19"
"Folder"="C:\\Vardel"
@="default"

[Software\\Zeta] 1600000004
#time=1d6f5b2c3e4a004
@="end"

[Software\\New Key] <T>
#time=<FT>
"Name"="value"

[Software\\Empty] <T>
#time=<FT>
)";
    // Compared as std::string so that a failure prints readable text.
    EXPECT_EQ(withNewTimesMarked(readFile(file), since).toStdString(), expected.toStdString());

    EXPECT_EQ(host::RegReadString(HKLM, q("Software\\Vardel"), q("version")), q("1.19"));
    EXPECT_EQ(host::RegReadString(HKLM, q("Software\\Vardel"), QString()), q("default"));
    EXPECT_EQ(host::RegReadString(HKLM, q("Software\\New Key"), q("Name")), q("value"));
    EXPECT_TRUE(host::RegKeyExists(HKLM, q("Software\\Empty")));
    // Profiles had no line of its own, only subkeys; deleting it must remove it all the same.
    EXPECT_FALSE(host::RegKeyExists(HKLM, q("Software\\Vardel\\Profiles")));
    EXPECT_GE(host::RegLastWriteTime(HKLM, q("Software\\Vardel")).value_or(0), since);

    // Nothing to do: the file stays as it is.
    const QByteArray before = readFile(file);
    // The key is there already in another spelling, so the call succeeds without writing and even
    // the time stays.
    EXPECT_TRUE(host::RegCreateKey(HKLM, q("software\\other")));
    EXPECT_TRUE(host::RegCreateKey(HKLM, q("Software"))); // exists as a parent only
    EXPECT_EQ(readFile(file), before);
    // Keys that do not exist cannot be deleted, the root cannot be written.
    EXPECT_FALSE(host::RegDeleteKey(HKLM, q("Software\\Vardel\\Profiles")));
    EXPECT_FALSE(host::RegDeleteKey(HKLM, QString()));
    // A lone backslash is the root again, which takes no values.
    EXPECT_FALSE(host::RegWriteString(HKLM, q("\\"), q("A"), q("B")));
    EXPECT_EQ(readFile(file), before);

    // No temporary file is left behind.
    EXPECT_EQ(QDir(drive.prefix()).entryList(QDir::Files | QDir::Hidden),
              QStringList{q("system.reg")});
}

TEST(Registry, RewriteKeepsTheParentOfTheLastSubkeyAndLineEnds) {
    const PathWithoutWine path;
    TempDrive drive;
    const QString file = drive.prefix() + QStringLiteral("/user.reg");
    // A\B is known only through the line of its subkey C, and the file uses CR LF.
    writeFile(file, "WINE REGISTRY Version 2\r\n\r\n[A\\\\B\\\\C] 5\r\n\"V\"=\"1\"\r\n");
    const std::int64_t since = std::time(nullptr);
    ASSERT_TRUE(host::RegDeleteKey(HKCU, q("A\\B\\C")));
    // Deleting C removes the one line that mentioned A\B. The parent must still exist afterwards,
    // so the rewrite has to give it a line of its own.
    EXPECT_TRUE(host::RegKeyExists(HKCU, q("A\\B")));
    EXPECT_FALSE(host::RegKeyExists(HKCU, q("A\\B\\C")));
    ASSERT_TRUE(host::RegWriteString(HKCU, q("A\\B"), q("W"), q("2")));
    // The added lines end in CR LF like the rest of the file, and the new value stands under the
    // parent's own line.
    EXPECT_EQ(withNewTimesMarked(readFile(file), since).toStdString(),
              "WINE REGISTRY Version 2\r\n\r\n[A\\\\B] <T>\r\n#time=<FT>\r\n\"W\"=\"2\"\r\n");
}

TEST(Registry, RewriteEscapesTextAsWineDoes) {
    const PathWithoutWine path;
    TempDrive drive;
    const QString file = drive.prefix() + QStringLiteral("/system.reg");
    // No system.reg yet: the rewrite starts a new file.
    const QString tricky = q("C:\\Program Files\\\"Q\" é€ éa éx\t\n\r") + QChar(char16_t(1)) +
                           q("7") + QChar(char16_t(2)) + q("x") + QChar(char16_t(27)) +
                           q("\xf0\x9f\x98\x80");
    ASSERT_TRUE(host::RegWriteString(HKLM, q("Software\\Caf\xc3\xa9 [1]"), q("N\"ame\\"), tricky));
    const QByteArray text = readFile(file);
    // The new file must begin with Wine's header line.
    EXPECT_TRUE(text.startsWith("WINE REGISTRY Version 2\n")) << text.constData();
    // Brackets inside a key name are escaped, so that only the last one closes the key line.
    EXPECT_TRUE(text.contains("\n[Software\\\\Caf\\xe9 \\[1\\]] ")) << text.constData();
    // Escapes are short unless the next character would be read as a digit: \xe9x but \x00e9a, and
    // \2x but \0017.
    EXPECT_TRUE(text.contains(
        R"("N\"ame\\"="C:\\Program Files\\\"Q\" \xe9\x20ac \x00e9a \xe9x\t\n\r\0017\2x\e\xd83d\xde00")"))
        << text.constData();
    // Forces the next read to parse the file, so it tests the written text and not what the cache
    // remembers.
    host::RegFlushCache();
    EXPECT_EQ(host::RegReadString(HKLM, q("software\\café [1]"), q("n\"AME\\")), tricky);
}

TEST(Registry, WritesWithoutWineOnAPrefixThatIsNoWineInstallation) {
    // With no system.reg the folder is no Wine prefix: `wine reg` would build
    // one there, so the file is written even when Wine is installed.
    TempDrive drive;
    ASSERT_TRUE(host::RegWriteString(HKCU, q("Software\\Vardel"), q("A"), q("B")));
    EXPECT_EQ(host::RegReadString(HKCU, q("Software\\Vardel"), q("A")), q("B"));
    EXPECT_TRUE(QFile::exists(drive.prefix() + QStringLiteral("/user.reg")));
    // Writing under the current user must create user.reg alone; a system.reg or drive_c would
    // mean that Wine had set up a prefix here.
    EXPECT_FALSE(QFile::exists(drive.prefix() + QStringLiteral("/system.reg")));
    EXPECT_FALSE(QFile::exists(drive.prefix() + QStringLiteral("/drive_c")));
}

TEST(Registry, ReadsFromSeveralThreadsWhileTheFileChanges) {
    const PathWithoutWine path;
    TempDrive drive;
    writeFile(drive.prefix() + QStringLiteral("/system.reg"), regFile("[K] 1\n\"V\"=\"0\"\n"));
    // Both variables are shared with the reader threads and are atomic for that reason.
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                const std::optional<QString> v = host::RegReadString(HKLM, q("K"), q("V"));
                // The value is there throughout, so a missing or empty one means that a reader
                // caught the file or the cache halfway through a change. It is only counted here
                // and checked after the join.
                if (!v || v->isEmpty())
                    ++bad;
                // The result does not matter; the call adds a second kind of access to the shared
                // data.
                host::RegSubKeyNames(HKLM, QString());
            }
        });
    }
    for (int i = 1; i <= 100; ++i)
        ASSERT_TRUE(host::RegWriteString(HKLM, q("K"), q("V"), QString::number(i)));
    // Has to be set before the join, as the readers loop until they see it.
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(bad, 0);
    // The last write wins, and no older content may remain in the cache.
    EXPECT_EQ(host::RegReadString(HKLM, q("K"), q("V")), q("100"));
}

// --- A real Wine prefix -------------------------------------------------------

namespace {

// The environment for Wine's programs run by the tests.
host::ProcessOptions wineOptions(const QString& prefix) {
    host::ProcessOptions o;
    // An override with nothing after the equals sign disables these libraries, which keeps
    // wineboot from offering to install Mono and Gecko. The debug setting silences Wine's
    // messages.
    o.environment = {{q("WINEPREFIX"), prefix},
                     {q("WINEDEBUG"), q("-all")},
                     {q("WINEDLLOVERRIDES"), q("mscoree,mshtml=")}};
    return o;
}

// Runs one of Wine's programs for `prefix` with its output on /dev/null and
// waits for it, at most `timeoutMs` when that is not negative: its exit code,
// nothing when it did not end in time (it is then stopped) or did not start.
// Not RunProcess: `wineserver -p` goes on in the background, and Wine's
// services keep a captured output pipe open as long as the session lasts.
std::optional<int> runWine(const QString& program, const QStringList& arguments,
                           const QString& prefix, int timeoutMs = -1) {
    // Owns the argument strings; argv only points into them. The list is complete before pointers
    // are taken and must live until the spawn.
    std::vector<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString& a : arguments)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    // The array has no count, so the null pointer marks its end; the environment below needs one
    // too.
    argv.push_back(nullptr);
    std::vector<QByteArray> env;
    // Copies the environment without the three variables set below. With two entries of one name
    // it would be unclear which of them the program sees.
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        if (!entry.startsWith("WINEPREFIX=") && !entry.startsWith("WINEDEBUG=") &&
            !entry.startsWith("WINEDLLOVERRIDES="))
            env.push_back(entry);
    }
    env.push_back("WINEPREFIX=" + QFile::encodeName(prefix));
    env.push_back("WINEDEBUG=-all");
    env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
    std::vector<char*> envp;
    for (QByteArray& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opening /dev/null on descriptors 0 to 2 lets the background server inherit no pipe or
    // terminal of the test.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the program must be given by its path, as FindProgram
    // returns it. It returns the error number instead of setting errno.
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return std::nullopt;
    int status = 0;
    for (int waited = 0;; waited += 10) {
        // Without a limit the call blocks until the program ends; with one it only looks, and the
        // loop sleeps 10 ms between looks.
        const pid_t r = ::waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
        // An end by a signal has no exit code and also gives nothing.
        if (r == pid)
            return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
        // An interrupted wait is simply tried again; after other errors there is nothing left to
        // wait for.
        if (r < 0 && errno != EINTR)
            return std::nullopt;
        // Only the sleeps are counted, so a limit of 1000 means 100 sleeps and slightly more real
        // time. The program is looked at once more before it is given up.
        if (timeoutMs >= 0 && waited >= timeoutMs) {
            ::kill(pid, SIGKILL); // the waiting client this test started, nothing else
            // Collects the killed program, which would otherwise stay behind as a zombie.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return std::nullopt;
        }
        if (timeoutMs >= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

// One prefix made by `wineboot -i` for the tests of this suite in a process.
class WinePrefix : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        const QString wine = host::FindProgram(q("wine"));
        const QString wineboot = host::FindProgram(q("wineboot"));
        wineserver_ = host::FindProgram(q("wineserver"));
        if (wine.isEmpty() || wineboot.isEmpty() || wineserver_.isEmpty()) {
            // Only noted here; SetUp then skips each test with this reason.
            skip_ = "Wine is not installed (wine, wineboot, wineserver)";
            return;
        }
        dir_ = new QTemporaryDir();
        // The folder does not exist yet, and wineboot has to create the prefix in it.
        prefix_ = dir_->path() + q("/prefix");
        // RunProcess is used here because its captured output goes into the failure message.
        const host::ProcessResult boot =
            host::RunProcess(wineboot, {q("-i")}, wineOptions(prefix_));
        // Waits for the prefix's server to end, because it saves the registry files on its way
        // out. The check for them must come after this.
        runWine(wineserver_, {q("-w")}, prefix_);
        if (!boot.started || boot.exitCode != 0 || !QFile::exists(prefix_ + q("/system.reg")) ||
            !QFile::exists(prefix_ + q("/user.reg"))) {
            failure_ =
                "wineboot -i made no prefix: " + boot.lastLines(10).join(q("\n")).toStdString();
        }
    }

    static void TearDownTestSuite() {
        // The prefix is empty when Wine was not found, and then there is no server to stop.
        if (!prefix_.isEmpty()) {
            // Only the server of this test prefix, which no user runs.
            runWine(wineserver_, {q("-k")}, prefix_);
            // Waits until the server has really gone, so that it does not save into a folder that
            // is being removed.
            runWine(wineserver_, {q("-w")}, prefix_);
            // Debian's Wine names the folder of the prefix's server in the
            // file "wineserver": that folder goes too.
            const QByteArray serverDir = readFile(prefix_ + q("/wineserver")).trimmed();
            // The name is used in a recursive delete below /tmp, so it must match in full. An
            // empty text would otherwise name /tmp itself, and one with slashes some other folder.
            static const QRegularExpression name(q("^wine-[A-Za-z0-9]{6}$"));
            if (name.match(QString::fromLatin1(serverDir)).hasMatch())
                QDir(q("/tmp/") + QString::fromLatin1(serverDir)).removeRecursively();
        }
        // Deleting the object removes the folder with the prefix; after a skipped setup the
        // pointer is null, which delete accepts.
        delete dir_;
        dir_ = nullptr;
        prefix_.clear();
    }

protected:
    void SetUp() override {
        // The skip comes first, since without Wine there is neither a prefix nor a failure to
        // report.
        if (!skip_.empty())
            GTEST_SKIP() << skip_;
        ASSERT_TRUE(failure_.empty()) << failure_;
        // Points the registry functions at the test prefix for one test; TearDown drops the object
        // and so brings back the previous drive map.
        loaded_ = std::make_unique<PrefixLoaded>(prefix_);
        host::RegFlushCache();
    }
    void TearDown() override { loaded_.reset(); }

    static QString prefix() { return prefix_; }
    static QString wineserver() { return wineserver_; }

    // The file as Wine saved it, parsed apart from the registry functions.
    static RegFile savedFile(const char* name) {
        // Reads from disk without the cache, so a test can tell what was really saved from what
        // the registry functions report.
        RegFile f;
        f.parse(readFile(prefix_ + q("/") + q(name)));
        return f;
    }

private:
    // A pointer, so that the folder is removed in TearDownTestSuite, after the server has ended,
    // and not at some point during program exit.
    static inline QTemporaryDir* dir_ = nullptr;
    static inline QString prefix_;
    static inline QString wineserver_;
    static inline std::string skip_;
    static inline std::string failure_;
    std::unique_ptr<PrefixLoaded> loaded_;
};

TEST_F(WinePrefix, ReadsAFreshPrefix) {
    EXPECT_EQ(host::RegReadString(HKLM, q("Software\\Microsoft\\Windows NT\\CurrentVersion"),
                                  q("SystemRoot")),
              q("C:\\windows"));
    // The same value asked for in other letters must be found in a file that Wine itself wrote.
    EXPECT_EQ(host::RegReadString(HKLM, q("SOFTWARE\\microsoft\\windows nt\\currentversion"),
                                  q("systemroot")),
              q("C:\\windows"));
    const QString cv = q("Software\\Microsoft\\Windows\\CurrentVersion");
    EXPECT_EQ(host::RegReadString(HKLM, cv, q("ProgramFilesDir")), q("C:\\Program Files"));
    EXPECT_TRUE(host::RegKeyExists(HKLM, cv + q("\\Uninstall")));
    EXPECT_TRUE(host::RegSubKeyNames(HKLM, cv).contains(q("Uninstall")));
    EXPECT_TRUE(host::RegKeyExists(HKLM, q("Software")));
    EXPECT_TRUE(host::RegSubKeyNames(HKLM, q("Software")).contains(q("Microsoft")));
    EXPECT_TRUE(host::RegKeyExists(HKCU, q("Control Panel\\Desktop")));
    const std::int64_t now = std::time(nullptr);
    const std::int64_t written = host::RegLastWriteTime(HKLM, cv).value_or(0);
    // The prefix was made moments ago. A day of tolerance either way still catches a wrong epoch
    // or unit in the conversion of times.
    EXPECT_GT(written, now - 86400);
    EXPECT_LT(written, now + 86400);
}

TEST_F(WinePrefix, WritesThroughWineRegAndReadsBack) {
    const QString key = q("Software\\Vardel Test");
    // Only the subkey is created by name; its parent comes into being with it.
    ASSERT_TRUE(host::RegCreateKey(HKLM, key + q("\\Sub Key")));
    EXPECT_TRUE(host::RegKeyExists(HKLM, key + q("\\sub key")));
    // Difficult to pass on a command line: quotes, a backslash at the very end, a variable that
    // must stay unexpanded, and non-ASCII letters.
    const QString special = q("C:\\Program Files\\Vardel \"1.19\" %ProgramFiles% é€\\");
    ASSERT_TRUE(host::RegWriteString(HKLM, key, q("Path"), special));
    ASSERT_TRUE(host::RegWriteString(HKLM, key, QString(), q("default value")));
    ASSERT_TRUE(host::RegWriteString(HKCU, key, q("User"), q("/usr/bin")));
    EXPECT_EQ(host::RegReadString(HKLM, key, q("path")), special);
    EXPECT_EQ(host::RegReadString(HKLM, key, QString()), q("default value"));
    EXPECT_EQ(host::RegReadString(HKCU, key, q("User")), q("/usr/bin"));

    // No session ran, so the server that `wine reg` started has saved and ended.
    const RegFile system = savedFile("system.reg");
    // Checked against the saved file as well, so a value that lived only in the cache would not
    // pass.
    EXPECT_EQ(textOf(system, "Software\\Vardel Test", "Path"), special);
    EXPECT_TRUE(system.exists(key + q("\\Sub Key")));
    EXPECT_EQ(textOf(savedFile("user.reg"), "Software\\Vardel Test", "User"), q("/usr/bin"));

    ASSERT_TRUE(host::RegDeleteKey(HKLM, key));
    EXPECT_FALSE(host::RegKeyExists(HKLM, key));
    EXPECT_FALSE(host::RegKeyExists(HKLM, key + q("\\Sub Key")));
    EXPECT_FALSE(savedFile("system.reg").exists(key));
    // The second delete finds nothing and must say so instead of reporting success.
    EXPECT_FALSE(host::RegDeleteKey(HKLM, key));
    EXPECT_TRUE(host::RegKeyExists(HKLM, q("Software\\Microsoft")));
}

TEST_F(WinePrefix, WritesWhileASessionRunsWithoutStoppingIt) {
    // A server that stays until it is told to go stands for the user's session.
    ASSERT_EQ(runWine(wineserver(), {q("-p")}, prefix()), 0);

    const QString key = q("Software\\Vardel Session");
    // The write has to reach the running server: it holds the registry in memory, and a change
    // made only to the file would be overwritten when it saves.
    ASSERT_TRUE(host::RegWriteString(HKCU, key, q("Name"), q("while running")));
    EXPECT_EQ(host::RegReadString(HKCU, key, q("Name")), q("while running"));
    // With the cache emptied the value must be found afresh, while the session is still running.
    host::RegFlushCache();
    EXPECT_EQ(host::RegReadString(HKCU, key, q("Name")), q("while running"));
    ASSERT_TRUE(host::RegCreateKey(HKCU, key + q("\\Child")));
    EXPECT_EQ(host::RegSubKeyNames(HKCU, key), QStringList{q("Child")});

    // The session is still there: `wineserver -w` waits for it.
    EXPECT_EQ(runWine(wineserver(), {q("-w")}, prefix(), 1000), std::nullopt);

    // Its end saves the file, which then holds the writes.
    EXPECT_EQ(runWine(wineserver(), {q("-k")}, prefix()), 0);
    // The end is given 30 seconds, and only after it can the saved file be relied on.
    EXPECT_EQ(runWine(wineserver(), {q("-w")}, prefix(), 30000), 0);
    EXPECT_EQ(textOf(savedFile("user.reg"), "Software\\Vardel Session", "Name"),
              q("while running"));
    // The value must read the same from the saved file as it did during the session.
    EXPECT_EQ(host::RegReadString(HKCU, key, q("Name")), q("while running"));
    ASSERT_TRUE(host::RegDeleteKey(HKCU, key));
    EXPECT_FALSE(host::RegKeyExists(HKCU, key));
}

TEST_F(WinePrefix, CarriesAnyTextUnderALocaleWithoutUtf8) {
    // Under "C" Wine keeps 7 bits of its arguments; the write goes as a script.
    const EnvVar all("LC_ALL", "C");
    const EnvVar lang("LANG", "C");
    // The key name, the value name and the text all contain letters outside ASCII, as each is
    // handed over to Wine.
    const QString key = q("Software\\Vardel Käse");
    const QString text = q("Grüße € \xf0\x9f\x98\x80 \"quoted\" \\ end");
    ASSERT_TRUE(host::RegWriteString(HKLM, key, q("Näme"), text));
    ASSERT_TRUE(host::RegWriteString(HKLM, key, QString(), q("défaut")));
    EXPECT_EQ(host::RegReadString(HKLM, key, q("NÄME")), text);
    // The saved file shows that Wine received the letters intact; reading back through the
    // functions alone could hide a loss.
    EXPECT_EQ(textOf(savedFile("system.reg"), "Software\\Vardel Käse", "Näme"), text);
    EXPECT_EQ(textOf(savedFile("system.reg"), "Software\\Vardel Käse", ""), q("défaut"));
    // Creating and deleting keys must carry such names too, not only writing values.
    ASSERT_TRUE(host::RegCreateKey(HKLM, key + q("\\Unterschlüssel")));
    EXPECT_TRUE(savedFile("system.reg").exists(key + q("\\Unterschlüssel")));
    ASSERT_TRUE(host::RegDeleteKey(HKLM, key));
    EXPECT_FALSE(host::RegKeyExists(HKLM, key));
    EXPECT_FALSE(savedFile("system.reg").exists(key));
    // No script is left behind.
    EXPECT_TRUE(QDir(prefix() + q("/drive_c/windows/temp"))
                    .entryList({q("vardel-*")}, QDir::Files)
                    .isEmpty());
}

TEST_F(WinePrefix, WineReadsARewrittenFile) {
    const QString key = q("Software\\Vardel Rewrite");
    const QString text =
        q("C:\\x \"q\" é€ éa éx\t\n") + QChar(char16_t(1)) + q("7 \xf0\x9f\x98\x80");
    {
        // Wine is hidden only inside this block, so these two writes rewrite user.reg directly;
        // after it PATH is back and the next write goes through Wine.
        const PathWithoutWine path;
        ASSERT_TRUE(path.hasNoWine());
        ASSERT_TRUE(host::RegWriteString(HKCU, key, q("Text"), text));
        ASSERT_TRUE(host::RegWriteString(HKCU, key + q("\\Caf\xc3\xa9 [1]"), q("N\"ame"), q("v")));
    }
    // Wine loads the file, takes a write and saves the whole file again.
    ASSERT_TRUE(host::RegWriteString(HKCU, key, q("Other"), q("through wine")));
    // By now Wine has replaced the file with its own version, so what is found here was understood
    // and written again by Wine.
    const RegFile saved = savedFile("user.reg");
    EXPECT_EQ(textOf(saved, "Software\\Vardel Rewrite", "Other"), q("through wine"));
    // The text has passed from the test's own writer through Wine's reader and writer, which shows
    // that both agree on the escapes.
    EXPECT_EQ(textOf(saved, "Software\\Vardel Rewrite", "Text"), text);
    EXPECT_EQ(textOf(saved, "Software\\Vardel Rewrite\\Café [1]", "N\"ame"), q("v"));
    EXPECT_TRUE(readFile(prefix() + q("/user.reg")).startsWith("WINE REGISTRY Version 2\n"));
}
