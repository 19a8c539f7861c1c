/*
 * Exercises TIniBath in three layers: lines put straight into Line and parsed, files read line by
 * line, and updates made through WriteValue. The parse tests need no file, because ParseLine works
 * on Line and Quoted and leaves its result in Key, Values, Section and SectionCount. The read and
 * write tests put raw bytes on a TempDrive, hand its DOS-style names to the reader and then
 * compare the bytes or the state left behind. The write tests share a fixture that names both the
 * ini file and its temporary neighbour, so failure cases can look at the two of them.
 */
#include "formats/IniBath.h"

#include "support/SmallDisk.h"
#include "support/TempDrive.h"

#include <QFile>
#include <QStringList>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testsupport::TempDrive;

namespace {

// The last line gets its CR LF too, so {"[Base]", "K=v"} becomes "[Base]\r\nK=v\r\n". This is also
// the form WriteValue is expected to leave, whatever line ends its input had.
QByteArray crlf(const QStringList& lines) {
    QByteArray out;
    for (const QString& l : lines)
        out += l.toUtf8() + "\r\n";
    return out;
}

// One parsed line: what ParseLine answered and the fields it left.
struct Parsed {
    bool keyLine;
    QString key;
    std::vector<QString> values; // the places that are expected set, from 1
};

// Walks all places up to TArrayValue::Count and not just the listed ones, so a value left over
// from an earlier line fails the test. Places count from 1 and the vector from 0, hence the i - 1.
// A null QString equals an empty one, so an unset place and an empty value look the same here.
void expectValues(const TIniBath& ini, const std::vector<QString>& values, const char* line) {
    for (int i = 1; i <= TArrayValue::Count; ++i) {
        const QString expected = i <= static_cast<int>(values.size())
                                     ? values[static_cast<std::size_t>(i - 1)]
                                     : QString();
        EXPECT_EQ(ini.Values[i], expected) << line << " place " << i;
    }
}

} // namespace

TEST(IniBathParse, KeyLinesInQuoteMode) {
    // Only the first '=' splits, so k=a=b gives the value a=b. Inside quotes ';' and ',' are text
    // and a doubled quote stands for one; whatever follows the closing quote is dropped up to the
    // next comma. Trimming takes spaces but not tabs.
    const struct {
        const char* line;
        Parsed expected;
    } cases[] = {
        {"key = v1 , v2 ,v3", {true, "key", {"v1", "v2", "v3"}}},
        {"  key=value  ", {true, "key", {"value"}}},
        {"k=v ; comment, with=signs", {true, "k", {"v"}}},
        {"k=a=b", {true, "k", {"a=b"}}},
        {"justkey", {true, "justkey", {}}},
        {"k=", {true, "k", {}}},
        {"k = ", {true, "k", {}}},
        {"=v", {true, "", {"v"}}},
        {"k=a,,b,", {true, "k", {"a", "", "b"}}},
        {"k=\"a;b, c\",x", {true, "k", {"a;b, c", "x"}}},
        {"k=\" spaced \" , y", {true, "k", {" spaced ", "y"}}},
        {"k=\"say \"\"hi\"\"\",x", {true, "k", {"say \"hi\"", "x"}}},
        {"k=\"\"\"\"", {true, "k", {"\""}}},
        {"k=\"\"", {true, "k", {""}}},
        {"k=\"last\"", {true, "k", {"last"}}},
        {"k=\"a\" dropped, b", {true, "k", {"a", "b"}}},
        {"k=\"a\" dropped", {true, "k", {"a"}}},
        {"\"a=b;c\" = v", {true, "a=b;c", {"v"}}},
        {"k=\"unclosed, x", {true, "k", {"unclosed, x"}}},
        // A quote without a partner is an ordinary character, so ';' cuts.
        {"k=a\"b;c", {true, "k", {"a\"b"}}},
        {"k=a\"b\"c;d", {true, "k", {"a\"b\"c"}}},
        {"k=\tv\t", {true, "k", {"\tv\t"}}},
    };
    // One object serves all cases, so each one also shows that the previous key and values are
    // gone: "justkey" follows k=a=b and must leave no value.
    TIniBath ini;
    for (const auto& c : cases) {
        ini.Quoted = true;
        ini.Line = QString::fromUtf8(c.line);
        EXPECT_EQ(ini.ParseLine(), c.expected.keyLine) << c.line;
        EXPECT_EQ(ini.Key, c.expected.key) << c.line;
        expectValues(ini, c.expected.values, c.line);
    }
}

// Quoted is left at its default, which is off. The ';' between the quotes therefore starts a
// comment and the line is cut to k="a, leaving a single value that keeps its opening quote.
TEST(IniBathParse, WithoutQuoteModeQuotesAreOrdinaryText) {
    TIniBath ini;
    ini.Line = QStringLiteral("k=\"a;b\", c");
    EXPECT_TRUE(ini.ParseLine());
    EXPECT_EQ(ini.Key, QStringLiteral("k"));
    expectValues(ini, {"\"a"}, "unquoted");
}

TEST(IniBathParse, SectionHeaders) {
    TIniBath ini;
    ini.Quoted = true;
    // The order of the cases matters, since the object carries Section and SectionCount from one
    // to the next. "[NoClose" has no ']' and leaves both as "[]" set them, an empty name and 5.
    // The first ']' ends a name, whose inner spaces and quotes are kept.
    const struct {
        const char* line;
        const char* section; // expected Section afterwards
        int count;           // expected SectionCount afterwards
    } cases[] = {
        {"[Base]", "Base", 1},
        {"   [Files]", "Files", 2},
        {"[Folders] ; trailing comment", "Folders", 3},
        {"[ Mixed Case ]junk]", " Mixed Case ", 4},
        {"[]", "", 5},
        {"[NoClose", "", 5},
        {"[\"a;b\"]", "\"a;b\"", 6},
        {"; [Commented]", "\"a;b\"", 6},
    };
    for (const auto& c : cases) {
        ini.Line = QString::fromUtf8(c.line);
        // A header answers false just as a blank line does, so only the changed count tells a
        // caller that a section began.
        EXPECT_FALSE(ini.ParseLine()) << c.line;
        EXPECT_EQ(ini.Section, QString::fromUtf8(c.section)) << c.line;
        EXPECT_EQ(ini.SectionCount, c.count) << c.line;
    }
}

// A false answer does not mean that Key and Values are empty. A caller has to go by what ParseLine
// returns, or it would handle the previous key line a second time.
TEST(IniBathParse, BlankAndCommentLinesKeepThePreviousKeyLine) {
    TIniBath ini;
    ini.Quoted = true;
    ini.Line = QStringLiteral("Name=one,two");
    ASSERT_TRUE(ini.ParseLine());
    // The last of these has an '=' behind the ';', so the comment must be cut off before the line
    // is split into key and values.
    for (const char* line : {"", "    ", "; only a comment", "   ;x=y"}) {
        ini.Line = QString::fromUtf8(line);
        EXPECT_FALSE(ini.ParseLine()) << line;
        EXPECT_EQ(ini.Key, QStringLiteral("Name")) << line;
        expectValues(ini, {"one", "two"}, line);
    }
    // A header does clear them.
    ini.Line = QStringLiteral("[Next]");
    EXPECT_FALSE(ini.ParseLine());
    EXPECT_TRUE(ini.Key.isEmpty());
    EXPECT_TRUE(ini.Values[1].isEmpty());
}

// Of the 40 values the first 32 find a place and 33 to 40 are lost without an error; the line
// still counts as a key line.
TEST(IniBathParse, ValuesBeyondThePlacesAreDropped) {
    QStringList values;
    for (int i = 1; i <= 40; ++i)
        values << QString::number(i);
    TIniBath ini;
    ini.Quoted = true;
    ini.Line = QStringLiteral("k=") + values.join(u',');
    EXPECT_TRUE(ini.ParseLine());
    EXPECT_EQ(ini.Values[1], QStringLiteral("1"));
    EXPECT_EQ(ini.Values[32], QStringLiteral("32"));
    // An index outside the places, on either side, reads as empty instead of touching other
    // memory, so loops over Values need no bounds check of their own.
    EXPECT_TRUE(ini.Values[33].isEmpty());
    EXPECT_TRUE(ini.Values[0].isEmpty());
    EXPECT_TRUE(ini.Values[-1].isEmpty());
}

TEST(IniBathRead, OpenStatusAndReaderLoop) {
    TempDrive drive;
    // The line ends are mixed on purpose: CR LF, a lone CR after [Two] and nothing after C=3. Each
    // of them has to end a line.
    drive.write(QStringLiteral("Dir\\Copy.bcu"), "[Base]\r\nA=1\nB = \"x, y\"\r\n\r\n[Two]\rC=3");

    // An empty name has status 1, which keeps "no name given" apart from status 2, a name that
    // leads to no file.
    TIniBath none(QString{});
    EXPECT_EQ(none.OpenStatus, 1);
    EXPECT_FALSE(none.ReadLine());

    TIniBath missing(drive.dos(QStringLiteral("nothing.bcu")));
    EXPECT_EQ(missing.OpenStatus, 2);
    EXPECT_FALSE(missing.Opened);
    EXPECT_FALSE(missing.ReadLine());

    // A folder of that name exists, but it counts as a file not found.
    TIniBath folder(drive.dos(QStringLiteral("Dir")));
    EXPECT_EQ(folder.OpenStatus, 2);

    // DOS names match without regard to case.
    TIniBath ini(QStringLiteral("m:\\DIR\\copy.BCU"));
    // The literal drive letter works because the TempDrive is reachable as drive M.
    ASSERT_EQ(ini.OpenStatus, 0);
    EXPECT_TRUE(ini.Opened);
    QStringList seen;
    // ParseLine returns false for headers and blank lines alike. Comparing SectionCount with its
    // last value picks out the headers, so the blank line after B adds nothing to seen.
    int lastCount = 0;
    for (;;) {
        // Quote mode is switched on before each line is read, so no round relies on what the
        // previous one left in the flag.
        ini.Quoted = true;
        if (!ini.ReadLine())
            break;
        if (ini.ParseLine())
            seen << ini.Section + u'.' + ini.Key + u'=' + ini.Values[1] + u'|' + ini.Values[2];
        else if (ini.SectionCount != lastCount)
            seen << QStringLiteral("header ") + ini.Line;
        lastCount = ini.SectionCount;
    }
    // B shows an empty second place because its comma stands inside quotes.
    EXPECT_EQ(seen, (QStringList{"header [Base]", "Base.A=1|", "Base.B=x, y|", "header [Two]",
                                 "Two.C=3|"}));
    // Running into the end of the file closes it, and asking for more lines afterwards is harmless
    // and answers false.
    EXPECT_FALSE(ini.Opened);
    EXPECT_FALSE(ini.ReadLine());

    // Reopening starts the section state afresh.
    ini.Open(drive.dos(QStringLiteral("Dir\\Copy.bcu")));
    EXPECT_EQ(ini.OpenStatus, 0);
    EXPECT_TRUE(ini.Section.isEmpty());
    EXPECT_EQ(ini.SectionCount, 0);
    // Opening a missing file closes the open one.
    ini.Open(drive.dos(QStringLiteral("gone.bcu")));
    EXPECT_EQ(ini.OpenStatus, 2);
    EXPECT_FALSE(ini.Opened);
    EXPECT_FALSE(ini.ReadLine());
}

TEST(IniBathRead, UnreadableFileHasItsOwnStatus) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    TempDrive drive;
    drive.write(QStringLiteral("locked.ini"), "[S]\r\n");
    // Mode 0 takes the read right from the owner as well. The file is there but cannot be opened,
    // which is status 3 and not the 2 of a missing one.
    ASSERT_EQ(::chmod(QFile::encodeName(drive.host(QStringLiteral("locked.ini"))).constData(), 0),
              0);
    TIniBath ini(drive.dos(QStringLiteral("locked.ini")));
    EXPECT_EQ(ini.OpenStatus, 3);
    EXPECT_FALSE(ini.Opened);
    EXPECT_FALSE(ini.ReadLine());
}

// Only the space character is trimmed. In the last case the outermost characters are tabs, so even
// the spaces next to them stay.
TEST(IniBathHelpers, TrimSpaces) {
    EXPECT_EQ(TrimSpaces(QStringLiteral("  a b  ")), QStringLiteral("a b"));
    EXPECT_EQ(TrimSpaces(QStringLiteral("    ")), QString());
    EXPECT_EQ(TrimSpaces(QString()), QString());
    EXPECT_EQ(TrimSpaces(QStringLiteral("\t a \t")), QStringLiteral("\t a \t"));
}

// The position counts from 1 and points at the dot: in M:\copies\copy.bcu the dot is the 15th
// character. 0 means no extension, as in M:\a.b\copy, where the only dot belongs to a folder.
// ChangeExtension cuts from that dot on, or simply appends when there is none.
TEST(IniBathHelpers, ExtensionPosAndChangeExtension) {
    const struct {
        const char* name;
        int pos;
        const char* tmp;
    } cases[] = {
        {"M:\\copies\\copy.bcu", 15, "M:\\copies\\copy.tmp"},
        {"M:\\a.b\\copy", 0, "M:\\a.b\\copy.tmp"},
        {"a.b.c", 4, "a.b.tmp"},
        {"name.", 5, "name.tmp"},
        {".bcu", 1, ".tmp"},
        {"M:x.y", 4, "M:x.tmp"},
        {"M:", 0, "M:.tmp"},
        {"", 0, ".tmp"},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(ExtensionPos(name), c.pos) << c.name;
        EXPECT_EQ(ChangeExtension(name, QStringLiteral(".tmp")), QString::fromUtf8(c.tmp))
            << c.name;
    }
}

// The test framework builds a new fixture for each test, so every test starts with its own empty
// drive. Both names are relative to the drive and differ only in the extension, as the temporary
// file of an update does from the file it replaces.
class IniBathWrite : public ::testing::Test {
protected:
    TempDrive drive;
    QString name = QStringLiteral("Profiles\\Daily.ini");
    QString tmpName = QStringLiteral("Profiles\\Daily.tmp");

    // TIniBath takes DOS names, while QFile and the system calls need the host path; the two
    // helpers keep these apart.
    QString dos() const { return drive.dos(name); }
    bool exists(const QString& relative) const { return QFile::exists(drive.host(relative)); }
};

TEST_F(IniBathWrite, PutsTheKeyAfterEveryHeaderOfTheSection) {
    // The input has bare LF ends and no end on its last line, yet the result is CR LF throughout.
    // Under each [Base] the new line goes right below the header and old BaseCopy lines are
    // dropped. "[NoClose" is no header, so the section runs on through it and the quoted "old2"
    // line goes as well. Section and key are compared with case, which is why [base] and basecopy
    // stay.
    drive.write(name, "; top comment\n"
                      "BaseCopy=before any header\n"
                      "  [Base] ; first\n"
                      "Name = keep\n"
                      "BaseCopy = old1\n"
                      "basecopy=case differs\n"
                      "\n"
                      "[Other]\n"
                      "BaseCopy=other section\n"
                      "[base]\n"
                      "BaseCopy=wrong case section\n"
                      "[Base]\n"
                      "[NoClose\n"
                      "  BaseCopy=\"old2\" ; gone\n"
                      "Tail=1");
    TIniBath ini(dos()); // an object reading the same file
    // The value goes into the file exactly as passed, so a caller who needs quotes has to supply
    // them.
    ASSERT_TRUE(ini.WriteValue(dos(), QStringLiteral("Base"), QStringLiteral("BaseCopy"),
                               QStringLiteral("\"Copy 2\"")));
    // An update closes the file this object was reading. Reading on needs a new Open.
    EXPECT_FALSE(ini.Opened);
    EXPECT_EQ(drive.read(name), crlf({
                                    "; top comment",
                                    "BaseCopy=before any header",
                                    "  [Base] ; first",
                                    "BaseCopy=\"Copy 2\"",
                                    "Name = keep",
                                    "basecopy=case differs",
                                    "",
                                    "[Other]",
                                    "BaseCopy=other section",
                                    "[base]",
                                    "BaseCopy=wrong case section",
                                    "[Base]",
                                    "BaseCopy=\"Copy 2\"",
                                    "[NoClose",
                                    "Tail=1",
                                }));
    EXPECT_FALSE(exists(tmpName));
}

// A section that is not there is not added, and the call still answers true. True therefore means
// that the update ran without error, not that the key is now in the file.
TEST_F(IniBathWrite, WithoutTheSectionTheLinesStayTheSame) {
    const QByteArray before = crlf({"[Base]", "A = 1 ; c", "", "[Files]", "x=1,2"});
    drive.write(name, before);
    TIniBath ini;
    EXPECT_TRUE(
        ini.WriteValue(dos(), QStringLiteral("Missing"), QStringLiteral("A"), QStringLiteral("2")));
    EXPECT_EQ(drive.read(name), before);
    EXPECT_FALSE(exists(tmpName));
}

TEST_F(IniBathWrite, CopiedLinesKeepTheirBytes) {
    // A comment in another code page and a line of odd spacing survive as bytes.
    drive.write(name, "[Base]\r\n; caf\xe9\r\n\tKey  =  v\r\n");
    TIniBath ini;
    EXPECT_TRUE(
        ini.WriteValue(dos(), QStringLiteral("Base"), QStringLiteral("New"), QStringLiteral("1")));
    EXPECT_EQ(drive.read(name), QByteArray("[Base]\r\nNew=1\r\n; caf\xe9\r\n\tKey  =  v\r\n"));
}

TEST_F(IniBathWrite, KeepsTheFileMode) {
    drive.write(name, "[Base]\r\n");
    const QByteArray host = QFile::encodeName(drive.host(name));
    // The file is read-only for everyone, and the update must still go through. The result takes
    // the place of the old file, so the mode has to be carried over to it.
    ASSERT_EQ(::chmod(host.constData(), 0444), 0);
    TIniBath ini;
    EXPECT_TRUE(
        ini.WriteValue(dos(), QStringLiteral("Base"), QStringLiteral("K"), QStringLiteral("v")));
    struct stat st;
    ASSERT_EQ(::stat(host.constData(), &st), 0);
    // The mask keeps the permission and special bits and removes the file type, which stat stores
    // in the same field.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(drive.read(name), crlf({"[Base]", "K=v"}));
}

// An existing temporary file may belong to someone else, so the update gives up instead of
// overwriting it, and both files keep their bytes.
TEST_F(IniBathWrite, ChangesNothingWhenTheTemporaryFileExists) {
    const QByteArray before = crlf({"[Base]", "BaseCopy=old"});
    drive.write(name, before);
    drive.write(tmpName, "someone else's");
    TIniBath ini;
    EXPECT_FALSE(ini.WriteValue(dos(), QStringLiteral("Base"), QStringLiteral("BaseCopy"),
                                QStringLiteral("new")));
    EXPECT_EQ(drive.read(name), before);
    EXPECT_EQ(drive.read(tmpName), QByteArray("someone else's"));

    // The temporary name is found without regard to case, as DOS names are.
    QFile::remove(drive.host(tmpName));
    drive.write(QStringLiteral("Profiles\\DAILY.TMP"), "x");
    EXPECT_FALSE(ini.WriteValue(dos(), QStringLiteral("Base"), QStringLiteral("BaseCopy"),
                                QStringLiteral("new")));
    EXPECT_EQ(drive.read(name), before);

    // A file that is itself named .tmp has no temporary name to use.
    EXPECT_FALSE(ini.WriteValue(drive.dos(QStringLiteral("Profiles\\DAILY.TMP")),
                                QStringLiteral("Base"), QStringLiteral("K"), QStringLiteral("v")));
    EXPECT_EQ(drive.read(QStringLiteral("Profiles\\DAILY.TMP")), QByteArray("x"));
}

// In a.b\copy the dot stands before the last backslash, so the temporary name is a.b\copy.tmp.
// Cutting at that dot would have given a.tmp, in another folder.
TEST_F(IniBathWrite, TheTemporaryNameIgnoresDotsInFolders) {
    drive.write(QStringLiteral("a.b\\copy"), crlf({"[Base]"}));
    drive.write(QStringLiteral("a.b\\copy.tmp"), "busy");
    TIniBath ini;
    EXPECT_FALSE(ini.WriteValue(drive.dos(QStringLiteral("a.b\\copy")), QStringLiteral("Base"),
                                QStringLiteral("CabFolder"), QStringLiteral("x")));
    EXPECT_EQ(drive.read(QStringLiteral("a.b\\copy")), crlf({"[Base]"}));
    EXPECT_FALSE(exists(QStringLiteral("a.tmp")));

    // With the blocking file removed the same call succeeds, so that file was the sole reason for
    // the refusal.
    QFile::remove(drive.host(QStringLiteral("a.b\\copy.tmp")));
    EXPECT_TRUE(ini.WriteValue(drive.dos(QStringLiteral("a.b\\copy")), QStringLiteral("Base"),
                               QStringLiteral("CabFolder"), QStringLiteral("x")));
    EXPECT_EQ(drive.read(QStringLiteral("a.b\\copy")), crlf({"[Base]", "CabFolder=x"}));
}

// Three names lead to no file: one absent from its folder, one empty and one on a drive that is
// not mapped. Each is refused, and the update does not create the ini file.
TEST_F(IniBathWrite, MissingFileIsNotCreated) {
    TIniBath ini;
    EXPECT_FALSE(
        ini.WriteValue(dos(), QStringLiteral("Base"), QStringLiteral("K"), QStringLiteral("v")));
    EXPECT_FALSE(exists(name));
    EXPECT_FALSE(exists(tmpName));
    EXPECT_FALSE(ini.WriteValue(QString(), QStringLiteral("Base"), QStringLiteral("K"),
                                QStringLiteral("v")));
    EXPECT_FALSE(ini.WriteValue(QStringLiteral("Q:\\unmapped.ini"), QStringLiteral("Base"),
                                QStringLiteral("K"), QStringLiteral("v")));
}

namespace {

// Lowers the file size limit of the process, with SIGXFSZ ignored so that a
// write beyond it fails with EFBIG; both are restored on destruction.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        // The signal is ignored before the limit is lowered, because its default action ends the
        // process. The word struct is needed since sigaction is also the name of a function.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &previousAction_);
        // Only the soft limit changes. Lowering the hard limit too could not be undone by an
        // ordinary process, and the destructor would fail to restore it.
        struct rlimit lowered = previous_;
        lowered.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::sigaction(SIGXFSZ, &previousAction_, nullptr);
    }
    // A copy would restore the saved settings a second time, perhaps after another limit had been
    // set.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // False means that the limit did not take effect, in which case a test relying on it proves
    // nothing.
    bool ok() const { return ok_; }

private:
    struct rlimit previous_ {};
    struct sigaction previousAction_ {};
    bool ok_ = false;
};

} // namespace

TEST_F(IniBathWrite, FailingWriteLeavesTheFileIntactAndNoTemporary) {
    QStringList lines{"[Base]"};
    // arg fills both %1 marks, so the line for 7 is File7=data,7.
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("File%1=data,%1").arg(i);
    const QByteArray before = crlf(lines);
    drive.write(name, before);

    // Both flags start with the value that fails the checks below, so they pass only if the block
    // really set them.
    bool written = true;
    bool limited = false;
    {
        // The file has 3388 bytes and its update would have 3402, so a limit of 1694 stops the
        // write about halfway. Reading is not affected. The limit covers the whole process, so the
        // block ends before the assertions.
        FileSizeLimit limit(static_cast<rlim_t>(before.size() / 2));
        limited = limit.ok();
        TIniBath ini;
        written = ini.WriteValue(dos(), QStringLiteral("Base"), QStringLiteral("BaseCopy"),
                                 QStringLiteral("new"));
    }
    ASSERT_TRUE(limited);
    EXPECT_FALSE(written);
    EXPECT_EQ(drive.read(name), before);
    EXPECT_FALSE(exists(tmpName));

    // With the limit gone the same update goes through.
    TIniBath ini;
    EXPECT_TRUE(ini.WriteValue(dos(), QStringLiteral("Base"), QStringLiteral("BaseCopy"),
                               QStringLiteral("new")));
    EXPECT_TRUE(drive.read(name).startsWith("[Base]\r\nBaseCopy=new\r\nFile0=data,0\r\n"));
}

TEST_F(IniBathWrite, AFailedWriteLeavesTheFileAndNoTemporary) {
    const QByteArray before = crlf({"[Base]", "BaseCopy=old", "UseLastCopy=1"});
    drive.write(name, before);
    TIniBath ini;
    host::testing::FailNextWholeFileWrites(1);
    EXPECT_FALSE(ini.WriteValue(dos(), QStringLiteral("Base"), QStringLiteral("BaseCopy"),
                                QStringLiteral("new")));
    // Reset straight after the call, so that a failure not yet used up cannot hit a later write.
    host::testing::FailNextWholeFileWrites(0);
    EXPECT_EQ(drive.read(name), before);
    EXPECT_FALSE(exists(tmpName));
}

TEST_F(IniBathWrite, AFullDiskLeavesTheFileAndNoTemporary) {
    // The small file system has to be in place before the file is written, so that the file and
    // its temporary neighbour both land on it. As a local object it goes away before the fixture's
    // drive does.
    testsupport::SmallDisk disk(64 * 1024, drive.host(QStringLiteral("Profiles")));
    if (!disk.mounted())
        GTEST_SKIP() << "no right to mount a small file system";
    // A long file whose rewrite needs more than the room left.
    QStringList lines = {"[Base]", "BaseCopy=old"};
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("Key%1=%2").arg(i).arg(QString(40, QLatin1Char('v')));
    const QByteArray before = crlf(lines);
    drive.write(name, before);
    // Filling comes after the write: the file's 14612 bytes fit on the empty 64 KiB disk, but a
    // second copy no longer fits once it is full.
    disk.fill();
    TIniBath ini;
    EXPECT_FALSE(ini.WriteValue(dos(), QStringLiteral("Base"), QStringLiteral("BaseCopy"),
                                QStringLiteral("new")));
    EXPECT_EQ(drive.read(name), before);
    EXPECT_FALSE(exists(tmpName));
}

TEST(IniBathRead, ALineLongerThanTheLimitMakesTheFileDamaged) {
    TempDrive drive;
    drive.write(QStringLiteral("long.ini"),
                "[S]\r\nA=1\r\nB=" + QByteArray(40, 'x') + "\r\nC=3\r\n");
    // The limit counts the bytes of a line without its line end. B= and 40 x make 42, so 42 lets
    // it pass and 41 does not. Reading stops at the long line, so the short C=3 behind it is not
    // delivered either.
    const struct {
        qsizetype limit;
        QStringList keys;
        int status;
    } cases[] = {
        {42, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, TIniBath::osOpen},
        {41, {QStringLiteral("A")}, TIniBath::osLineTooLong},
    };
    for (const auto& c : cases) {
        TIniBath ini(drive.dos(QStringLiteral("long.ini")));
        // Set after opening but before the first line is read, so that it applies to the whole
        // file.
        ini.SetLineLimit(c.limit);
        QStringList keys;
        while (ini.NextKeyLine())
            keys << ini.Key;
        EXPECT_EQ(keys, c.keys) << c.limit;
        EXPECT_EQ(ini.OpenStatus, c.status) << c.limit;
        // NextKeyLine answers false both at the end and at a fault. ReadFault tells the two apart,
        // so a caller should ask it after the loop.
        EXPECT_EQ(ini.ReadFault().isEmpty(), c.status == TIniBath::osOpen) << c.limit;
    }
    TIniBath ini(drive.dos(QStringLiteral("long.ini")));
    ini.SetLineLimit(41);
    // The empty loop reads up to the fault, whose message names the limit and not the length of
    // the line.
    while (ini.NextKeyLine()) {
    }
    EXPECT_EQ(ini.ReadFault(), QStringLiteral("it holds a line longer than 41 bytes"));
}
