#include "formats/FDI.h"

#include "platform/Files.h"
#include "platform/Process.h"
#include "support/TempDrive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <vector>

using testsupport::TempDrive;
using Type = TFDINotificationType;

namespace {

QString q(const char* s) {
    return QString::fromUtf8(s);
}

// The same seed gives the same bytes on each run, so a failure can be repeated. Random bytes
// hardly shrink under MSZIP, which keeps the packed size close to `size`; the tests that cut a
// cabinet in the middle of a big file rely on that.
QByteArray randomBytes(int size, unsigned seed) {
    std::mt19937 gen(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (char& c : out)
        c = static_cast<char>(gen() & 0xFF);
    return out;
}

// Appends numbered lines until `size` is reached, then cuts the last one off. For 100 bytes the
// loop adds three lines of 39 bytes, 117 in all, and left() trims them to 100. Size 0 skips the
// loop and gives an empty array.
QByteArray textBytes(int size) {
    QByteArray out;
    for (int i = 0; out.size() < size; ++i)
        out += "line " + QByteArray::number(i) + " of a text that compresses well\r\n";
    return out.left(size);
}

// A file put into a cabinet by gcab: its name as stored (backslashes) and content.
struct Item {
    QString name;
    QByteArray content;
};

// Packs seven bits of year since 1980, four of month and five of day. 2001-02-03 becomes 21 << 9 |
// 2 << 5 | 3 = 0x2A43. The year must lie in 1980 to 2107, as nothing here checks the range.
std::uint16_t dosDate(int year, int month, int day) {
    return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}

// Seconds are kept in units of two, so an odd second is rounded down. 04:05:06 becomes 4 << 11 | 5
// << 5 | 3 = 0x20A3. Tests that compare times exactly therefore use even seconds.
std::uint16_t dosTime(int hour, int minute, int second) {
    return static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
}

// Counts this process's entries in /proc/self/fd. QDir::System is needed to list descriptors whose
// link leads to a pipe or socket instead of a file. Listing the folder may itself hold a
// descriptor, so the number means something only when compared with another call's result.
int openDescriptors() {
    return static_cast<int>(QDir(q("/proc/self/fd"))
                                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                .size());
}

// Cabinets written byte by byte, for what gcab never makes: sets, stored
// folders, damaged and hostile headers. Data blocks carry no checksum.
struct RawBlock {
    QByteArray data;
    int uncompressed = -1; // -1: the size of data; 0 marks a block split into the next cabinet
};

struct RawFolder {
    std::vector<RawBlock> blocks;
    std::uint16_t compression = 0; // 0 stored, 1 MSZIP
};

struct RawFile {
    QByteArray name;
    std::uint32_t length = 0;
    std::uint32_t offset = 0; // in the uncompressed data of its folder
    std::uint16_t folder = 0; // 0xFFFD from the previous cabinet, 0xFFFE into the next
    std::uint16_t date = dosDate(2001, 2, 3);
    std::uint16_t time = dosTime(4, 5, 6);
    std::uint16_t attribs = 0x20;
};

// Describes a cabinet as its headers shall claim it to be. buildCabinet copies lengths, offsets,
// folder numbers and sizes without checking them against the data, which is what lets a test state
// a contradiction.
struct RawCabinet {
    std::uint16_t setId = 0;
    std::uint16_t index = 0;
    QByteArray previous; // names of the neighbours in a set
    QByteArray next;
    std::vector<RawFolder> folders;
    std::vector<RawFile> files;
    int claimedFiles = -1; // -1: the number of files
};

// A folder holding `files` one after another in a single stored block.
RawCabinet storedCabinet(const std::vector<std::pair<QByteArray, QByteArray>>& files) {
    RawCabinet cab;
    RawFolder folder;
    QByteArray data;
    for (const auto& [name, content] : files) {
        RawFile f;
        f.name = name;
        f.length = static_cast<std::uint32_t>(content.size());
        f.offset = static_cast<std::uint32_t>(data.size());
        cab.files.push_back(f);
        data += content;
    }
    folder.blocks.push_back({data});
    cab.folders.push_back(folder);
    return cab;
}

// Serialises in the order the format prescribes: 36-byte header, neighbour names, 8-byte folder
// records, file entries, data blocks. The offsets are absolute, so the variable parts are built
// first and the header last. One file "one.txt" holding "1" puts the file entries at 36 + 8 = 44,
// the data at 44 + 16 + 8 = 68, and the total at 68 + 8 + 1 = 77.
QByteArray buildCabinet(const RawCabinet& c) {
    // Writes the low byte first, as the format is little-endian, and drops whatever lies above 16
    // bits.
    const auto u16 = [](QByteArray& b, std::uint32_t v) {
        b.append(static_cast<char>(v & 0xFF));
        b.append(static_cast<char>(v >> 8 & 0xFF));
    };
    const auto u32 = [&](QByteArray& b, std::uint32_t v) {
        u16(b, v & 0xFFFF);
        u16(b, v >> 16);
    };
    std::uint16_t flags = 0;
    // The flag bits tell a reader which names follow the header, so each bit must be set together
    // with its pair of NUL-terminated strings, cabinet name and disk name. The previous cabinet's
    // pair comes before the next one's.
    QByteArray neighbours;
    if (!c.previous.isEmpty()) {
        flags |= 1;
        neighbours += c.previous + '\0' + "disk" + '\0';
    }
    if (!c.next.isEmpty()) {
        flags |= 2;
        neighbours += c.next + '\0' + "disk" + '\0';
    }
    QByteArray files;
    for (const RawFile& f : c.files) {
        u32(files, f.length);
        u32(files, f.offset);
        u16(files, f.folder);
        u16(files, f.date);
        u16(files, f.time);
        u16(files, f.attribs);
        // Adding the '\0' character stores the terminator explicitly; the entry is 16 fixed bytes
        // plus the name and this byte.
        files += f.name + '\0';
    }
    const auto filesAt = static_cast<std::uint32_t>(36 + neighbours.size() + 8 * c.folders.size());
    const auto dataAt = filesAt + static_cast<std::uint32_t>(files.size());
    QByteArray folders;
    QByteArray data;
    for (const RawFolder& folder : c.folders) {
        // Has to run before this folder's blocks are appended: data.size() is then the position
        // where its first block will begin.
        u32(folders, dataAt + static_cast<std::uint32_t>(data.size()));
        u16(folders, static_cast<std::uint32_t>(folder.blocks.size()));
        u16(folders, folder.compression);
        for (const RawBlock& block : folder.blocks) {
            // A checksum of 0 means none is given, so a reader gets as far as the block's sizes
            // and content instead of stopping at a mismatch.
            u32(data, 0);
            u16(data, static_cast<std::uint32_t>(block.data.size()));
            u16(data, static_cast<std::uint32_t>(block.uncompressed < 0 ? block.data.size()
                                                                        : block.uncompressed));
            data += block.data;
        }
    }
    QByteArray out("MSCF");
    u32(out, 0);
    u32(out, dataAt + static_cast<std::uint32_t>(data.size()));
    u32(out, 0);
    u32(out, filesAt);
    u32(out, 0);
    out.append(char(3));
    out.append(char(1));
    u16(out, static_cast<std::uint32_t>(c.folders.size()));
    // The claimed count goes into the header while the entries written stay those in c.files, so
    // the two can disagree on purpose.
    u16(out, static_cast<std::uint32_t>(c.claimedFiles < 0 ? c.files.size() : c.claimedFiles));
    u16(out, flags);
    u16(out, c.setId);
    u16(out, c.index);
    return out + neighbours + folders + files + data;
}

// A notification handler that extracts below out\ unless told otherwise and
// records what it was told.
class Handler {
public:
    explicit Handler(const TempDrive& drive, QString outFolder = q("out"))
        : drive_(drive), out_(std::move(outFolder)) {}

    // The callback captures `this`, so the Handler must stay in place and alive while an
    // extraction uses it. user() hands out the same pointer, which lets on() check that the reader
    // passes it back unchanged.
    TFDINotify notify() {
        return [this](Type type, const TFDINotification& n) { return on(type, n); };
    }
    void* user() { return this; }

    // The answer to CopyFile number i (from 0); unset: extract.
    std::function<TFDIHandle(int i, const TFDINotification& n)> copy;
    int stopAfterCloses = -1; // the job stops after this many closed files
    bool stopped = false;     // a stopped job answers 0 to everything

    // Holds copies of the notifications in order of arrival, including those that came after the
    // handler was stopped, so tests can look at them once the extraction is over.
    std::vector<std::pair<Type, TFDINotification>> calls;
    QStringList handed; // files answered with a target

    QStringList names(Type type) const {
        QStringList out;
        for (const auto& [t, n] : calls)
            if (t == type)
                out << n.Name;
        return out;
    }

    // Creates the parent folders through the host path first, because CreateTarget refuses a path
    // whose folder is missing. The target itself is opened by the reader under its DOS path, and
    // the handle returned becomes the answer to CopyFile.
    TFDIHandle extract(const TFDINotification& n) {
        const QString relative = out_ + QLatin1Char('\\') + n.Name;
        QDir().mkpath(QFileInfo(drive_.host(relative)).absolutePath());
        return n.Reader->CreateTarget(drive_.dos(relative));
    }

    QString outHost(const QString& name) const {
        return drive_.host(out_ + QLatin1Char('\\') + name);
    }

    // Regular files below out\, as relative names with backslashes.
    std::set<QString> written() const {
        std::set<QString> files;
        const QString root = drive_.host(out_);
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            // Cuts off the root and the slash after it: below /tmp/x/out the file
            // /tmp/x/out/sys/b.dll becomes sys\b.dll, the form in which the items are named.
            QString name = it.next().mid(root.size() + 1);
            files.insert(name.replace(QLatin1Char('/'), QLatin1Char('\\')));
        }
        return files;
    }

private:
    TFDIHandle on(Type type, const TFDINotification& n) {
        // Recording comes before the stop check, so names() also counts questions a stopped
        // handler answered with 0.
        calls.emplace_back(type, n);
        EXPECT_EQ(n.User, user());
        EXPECT_NE(n.Reader, nullptr);
        if (stopped)
            return 0;
        switch (type) {
        case Type::CopyFile: {
            // Numbers the CopyFile questions answered while not stopped; `copy` callbacks pick a
            // file by this index.
            const int i = copies_++;
            // A `copy` callback replaces the default completely and has to call extract() itself
            // for files it wants written.
            const TFDIHandle answer = copy ? copy(i, n) : extract(n);
            if (answer > 0)
                handed << n.Name;
            return answer;
        }
        case Type::CloseFileInfo:
            // The close is the handler's job, and it passes on the stored date and time. Being
            // inside EXPECT_TRUE, the call also has to succeed.
            EXPECT_TRUE(n.Reader->CloseTarget(n.Handle, n.Date, n.Time)) << n.Name.toStdString();
            // The file that reaches the limit is still closed and answered with Done; the stop
            // takes effect from the next notification on. With the default of -1 the counter never
            // matches.
            if (++closes_ == stopAfterCloses)
                stopped = true;
            return TFDI::Done;
        default:
            return 0;
        }
    }

    const TempDrive& drive_;
    QString out_;
    int copies_ = 0;
    int closes_ = 0;
};

class FDITest : public ::testing::Test {
protected:
    // Must be declared before cabPath, whose initialiser already asks the drive for a path;
    // members are initialised in order of declaration.
    TempDrive drive;
    const QString cabPath = drive.dos(q("cabs\\"));

    // Makes cabs\<cab> from the items with gcab (MSZIP); each source file
    // gets the DOS date-time given for it, if any.
    void makeCab(const QString& cab, const std::vector<Item>& items,
                 const std::map<QString, std::uint32_t>& stamps = {}) {
        const QString gcab = host::FindProgram(q("gcab"));
        ASSERT_FALSE(gcab.isEmpty()) << "gcab makes the test cabinets";
        QStringList args{q("-c"), q("-z"), drive.host(q("cabs\\") + cab)};
        drive.mkdir(q("cabs"));
        for (const Item& item : items) {
            const QString source = q("src\\") + item.name;
            drive.write(source, item.content);
            // The date is set after the content is written, since writing would change it again. A
            // stamp carries the DOS date in its upper 16 bits and the time in the lower.
            if (const auto stamp = stamps.find(item.name); stamp != stamps.end()) {
                ASSERT_TRUE(host::SetFileDate(drive.dos(source), stamp->second));
            }
            args << QString(item.name).replace(QLatin1Char('\\'), QLatin1Char('/'));
        }
        host::ProcessOptions options;
        options.workFolder = drive.host(q("src"));
        const host::ProcessResult result = host::RunProcess(gcab, args, options);
        ASSERT_TRUE(result.started);
        ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    }

    void writeCab(const QString& cab, const RawCabinet& raw) {
        drive.write(q("cabs\\") + cab, buildCabinet(raw));
    }

    // Expects each item either written whole (and closed) or failed and absent.
    static void expectWholeOrAbsent(const TFDI& fdi, const Handler& handler,
                                    const std::vector<Item>& items) {
        const QStringList closed = handler.names(Type::CloseFileInfo);
        for (const Item& item : items) {
            QFile f(handler.outHost(item.name));
            if (closed.contains(item.name)) {
                ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << item.name.toStdString();
                EXPECT_TRUE(f.readAll() == item.content) << item.name.toStdString();
                EXPECT_FALSE(fdi.FailedFiles.contains(item.name)) << item.name.toStdString();
            } else {
                EXPECT_FALSE(f.exists()) << item.name.toStdString();
            }
        }
    }

    // The order matters, as tests address these files by index: 1 is sys\b.dll and 3 is d.txt. The
    // two DLLs are larger than one 32768-byte block, so handling them runs across block
    // boundaries.
    const std::vector<Item> fourFiles{
        {q("a.txt"), textBytes(3000)},
        {q("sys\\b.dll"), randomBytes(70000, 1)},
        {q("sys\\c.dll"), textBytes(90000)},
        {q("d.txt"), QByteArray("short")},
    };
};

// The items cover a file of many blocks that is half random and half text, an empty file two
// folders deep, and an upper-case name. The empty one must get its CopyFile and CloseFileInfo like
// the others.
TEST_F(FDITest, ExtractsEveryFileLikeASecondReader) {
    const std::vector<Item> items{
        {q("readme.txt"), textBytes(5000)},
        {q("system\\big.dll"), randomBytes(150000, 7) + textBytes(100000)},
        {q("system\\deep\\empty.dat"), QByteArray()},
        {q("UPPER.TXT"), QByteArray("upper")},
    };
    makeCab(q("data1.cab"), items);
    ASSERT_TRUE(CabinetAvailable());
    TFDI fdi;
    ASSERT_TRUE(fdi.Usable());

    ASSERT_TRUE(fdi.IsCabinet(q("data1.cab"), cabPath));
    EXPECT_EQ(fdi.CabinetInfo.FileCount, 4);
    EXPECT_GE(fdi.CabinetInfo.FolderCount, 1);
    EXPECT_FALSE(fdi.CabinetInfo.HasNext);

    Handler handler(drive);
    ASSERT_TRUE(fdi.ExtractCabinet(q("data1.cab"), cabPath, 0, handler.notify(), handler.user()));
    EXPECT_TRUE(fdi.FailedFiles.isEmpty());
    EXPECT_FALSE(fdi.Error.Failed);

    // The cabinet first, then each file copied and closed, in the cabinet's order.
    std::vector<Type> expectedTypes{Type::CabinetInfo};
    QStringList expectedNames{q("data1.cab")};
    for (const Item& item : items) {
        // Each item is expected to be closed before the next is offered, hence the strict pairs.
        // Its name therefore appears twice in a row in expectedNames.
        expectedTypes.insert(expectedTypes.end(), {Type::CopyFile, Type::CloseFileInfo});
        expectedNames << item.name << item.name;
    }
    std::vector<Type> types;
    QStringList names;
    std::vector<std::int64_t> sizes, expectedSizes;
    for (const auto& [type, n] : handler.calls) {
        types.push_back(type);
        names << n.Name;
        if (type == Type::CopyFile)
            sizes.push_back(n.Size);
    }
    for (const Item& item : items)
        expectedSizes.push_back(item.content.size());
    EXPECT_EQ(types, expectedTypes);
    EXPECT_EQ(names, expectedNames);
    EXPECT_EQ(sizes, expectedSizes);

    expectWholeOrAbsent(fdi, handler, items);
    EXPECT_EQ(handler.written().size(), items.size());

    // cabextract reads the same bytes out of the cabinet.
    const QString cabextract = host::FindProgram(q("cabextract"));
    // cabextract is optional: without it the test ends here, with the checks above already made.
    if (cabextract.isEmpty())
        return;
    const QString other = drive.host(q("other"));
    const auto result =
        host::RunProcess(cabextract, {q("-q"), q("-d"), other, drive.host(q("cabs\\data1.cab"))});
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    for (const Item& item : items) {
        QFile ours(handler.outHost(item.name));
        QFile theirs(other + QLatin1Char('/') + QString(item.name).replace(u'\\', u'/'));
        ASSERT_TRUE(ours.open(QIODevice::ReadOnly));
        ASSERT_TRUE(theirs.open(QIODevice::ReadOnly)) << item.name.toStdString();
        EXPECT_TRUE(ours.readAll() == theirs.readAll()) << item.name.toStdString();
    }
}

// Follows the stored values along three ways: into the notifications, through CloseTarget onto the
// extracted files, and, with a handwritten cabinet, for values gcab does not store.
TEST_F(FDITest, PassesStoredDateTimeAndAttributes) {
    // 1999-12-31 23:59:58 gives date 0x279F and time 0xBF7D, so the stamp is 0x279FBF7D. The map
    // is sorted by name, and the items are made from it in that order.
    const std::map<QString, std::uint32_t> stamps{
        {q("old.txt"), std::uint32_t(dosDate(1999, 12, 31)) << 16 | dosTime(23, 59, 58)},
        {q("sub\\leap.dll"), std::uint32_t(dosDate(2024, 2, 29)) << 16 | dosTime(12, 0, 0)},
        {q("sub\\odd.bin"), std::uint32_t(dosDate(2003, 4, 5)) << 16 | dosTime(6, 7, 8)},
    };
    std::vector<Item> items;
    for (const auto& [name, stamp] : stamps)
        items.push_back({name, name.toUtf8()});
    makeCab(q("dated.cab"), items, stamps);

    // The attributes gcab reports having stored, by name.
    const auto listing =
        host::RunProcess(host::FindProgram(q("gcab")), {q("-l"), drive.host(q("cabs\\dated.cab"))});
    std::map<QString, std::uint16_t> attribs;
    for (const QString& line : QString::fromUtf8(listing.output).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        // Splitting at blanks gives five fields only because none of the names contains a blank;
        // the attributes are the last field, in hexadecimal.
        ASSERT_EQ(fields.size(), 5) << line.toStdString();
        attribs[fields[0]] = static_cast<std::uint16_t>(fields[4].toUInt(nullptr, 16));
    }
    ASSERT_EQ(attribs.size(), stamps.size());

    TFDI fdi;
    Handler handler(drive);
    ASSERT_TRUE(fdi.ExtractCabinet(q("dated.cab"), cabPath, 0, handler.notify(), handler.user()));
    int checked = 0;
    for (const auto& [type, n] : handler.calls) {
        if (type != Type::CopyFile && type != Type::CloseFileInfo)
            continue;
        ++checked;
        const std::uint32_t stamp = stamps.at(n.Name);
        EXPECT_EQ(n.Date, stamp >> 16) << n.Name.toStdString();
        EXPECT_EQ(n.Time, stamp & 0xFFFF) << n.Name.toStdString();
        EXPECT_EQ(n.Attribs, attribs.at(n.Name)) << n.Name.toStdString();
    }
    // Two notifications per file, copy and close, must have been compared. Without this count the
    // loop would also pass if the handler had been told nothing.
    EXPECT_EQ(checked, 2 * static_cast<int>(stamps.size()));
    // CloseTarget gave each extracted file the stored date-time.
    for (const auto& [name, stamp] : stamps)
        EXPECT_EQ(host::GetFileDate(drive.dos(q("out\\") + name)), stamp) << name.toStdString();

    // gcab stores only the archive bit and local names; other bits and UTF-8
    // names come from a cabinet written by hand.
    RawCabinet raw = storedCabinet({{"plain.sys", "p"},
                                    {"Gr\xC3\xBC\xC3\x9F"
                                     "e.txt",
                                     "g"}});
    raw.files[0].attribs = 0x27 | 0x40;
    // The last date the format can hold: 127 << 9 | 12 << 5 | 31 = 0xFF9F. Both this and the time
    // 0xBF7D have their top bit set, so a reader treating them as signed 16-bit values would be
    // noticed.
    raw.files[0].date = dosDate(2107, 12, 31);
    raw.files[0].time = dosTime(23, 59, 58);
    // The 0x80 bit marks the name as UTF-8. The name above is split into two literals because the
    // letter e is a hexadecimal digit and would otherwise be taken into the \x9F escape.
    raw.files[1].attribs = 0x20 | 0x80;
    writeCab(q("raw.cab"), raw);
    Handler rawHandler(drive, q("raw"));
    ASSERT_TRUE(
        fdi.ExtractCabinet(q("raw.cab"), cabPath, 0, rawHandler.notify(), rawHandler.user()));
    EXPECT_EQ(rawHandler.names(Type::CopyFile), (QStringList{q("plain.sys"), q("Grüße.txt")}));
    // Entry 0 is the CabinetInfo notification, so entry 1 is the CopyFile of plain.sys. Its
    // attributes are 0x27 | 0x40 = 0x67.
    const auto& first = rawHandler.calls.at(1).second;
    EXPECT_EQ(first.Attribs, 0x67);
    EXPECT_EQ(first.Date, dosDate(2107, 12, 31));
    EXPECT_EQ(first.Time, dosTime(23, 59, 58));
}

TEST_F(FDITest, NotACabinetIsNeverHandedToTheHandler) {
    makeCab(q("good.cab"), {{q("x.txt"), textBytes(100)}});
    const QByteArray good = drive.read(q("cabs\\good.cab"));
    // The header claims 65535 files while a single entry follows.
    RawCabinet hugeCount = storedCabinet({{"one.txt", "1"}});
    hugeCount.claimedFiles = 65535;
    RawCabinet noFiles = storedCabinet({});

    const struct {
        const char* label;
        const char* name;
        std::optional<QByteArray> content; // none: no such file
        TFDIError error;
    } cases[] = {
        {"missing", "missing.cab", std::nullopt, TFDIError::CabinetNotFound},
        {"empty", "empty.cab", QByteArray(), TFDIError::NotACabinet},
        {"text", "text.cab", textBytes(4000), TFDIError::NotACabinet},
        {"header cut short", "cut.cab", good.left(30), TFDIError::NotACabinet},
        {"headers cut short", "cut2.cab", good.left(50), TFDIError::NotACabinet},
        {"signature only", "sig.cab", QByteArray("MSCF"), TFDIError::NotACabinet},
        {"file count beyond the headers", "huge.cab", buildCabinet(hugeCount),
         TFDIError::NotACabinet},
        {"no files", "nofiles.cab", buildCabinet(noFiles), TFDIError::NotACabinet},
    };
    // A folder with a cabinet's name, for the check after the loop: the path exists but cannot be
    // read as a file.
    drive.mkdir(q("cabs\\folder.cab"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.content)
            drive.write(q("cabs\\") + q(c.name), *c.content);
        TFDI fdi;
        // The error code is read after IsCabinet and before ExtractCabinet, so it belongs to the
        // check alone. The extraction must then refuse the file too, before sending even a
        // CabinetInfo notification.
        EXPECT_FALSE(fdi.IsCabinet(q(c.name), cabPath));
        EXPECT_EQ(fdi.Error.Code, c.error);
        Handler handler(drive);
        EXPECT_FALSE(fdi.ExtractCabinet(q(c.name), cabPath, 0, handler.notify(), handler.user()));
        EXPECT_TRUE(handler.calls.empty());
        EXPECT_TRUE(fdi.Error.Failed);
    }
    // One handler serves both calls, so the final check on its empty record covers the folder and
    // the unmapped drive together.
    TFDI fdi;
    Handler handler(drive);
    EXPECT_FALSE(fdi.ExtractCabinet(q("folder.cab"), cabPath, 0, handler.notify(), handler.user()));
    EXPECT_FALSE(fdi.ExtractCabinet(q("good.cab"), q("Q:\\unmapped\\"), 0, handler.notify(),
                                    handler.user()));
    EXPECT_TRUE(handler.calls.empty());
}

TEST_F(FDITest, HandlerSkippingEveryFileWritesNothing) {
    makeCab(q("skip.cab"), fourFiles);
    TFDI fdi;
    Handler handler(drive);
    handler.copy = [](int, const TFDINotification&) { return TFDIHandle(TFDI::Skip); };
    EXPECT_TRUE(fdi.ExtractCabinet(q("skip.cab"), cabPath, 0, handler.notify(), handler.user()));
    QStringList all;
    for (const Item& item : fourFiles)
        all << item.name;
    EXPECT_EQ(handler.names(Type::CopyFile), all);
    EXPECT_TRUE(handler.names(Type::CloseFileInfo).isEmpty());
    EXPECT_TRUE(handler.written().empty());
    EXPECT_TRUE(fdi.FailedFiles.isEmpty());

    // Skipping decodes past the skipped files: a later file still comes out whole.
    Handler last(drive);
    last.copy = [&](int i, const TFDINotification& n) {
        // Index 3 is d.txt, which comes after 3000 + 70000 + 90000 = 163000 bytes of skipped
        // content. Losing the position anywhere in those would show in its five bytes.
        return i == 3 ? last.extract(n) : TFDIHandle(TFDI::Skip);
    };
    EXPECT_TRUE(fdi.ExtractCabinet(q("skip.cab"), cabPath, 0, last.notify(), last.user()));
    EXPECT_EQ(last.written(), (std::set<QString>{q("d.txt")}));
    expectWholeOrAbsent(fdi, last, fourFiles);
}

// Varies the answer to the second CopyFile, or the moment of the stop, and checks how far the
// extraction goes. In each case a.txt is already closed by then and must survive.
TEST_F(FDITest, HandlerEndsOrStopsTheExtraction) {
    makeCab(q("four.cab"), fourFiles);
    enum class Second { Extract, Abort, NoHandle, ExtractThenStop };
    const struct {
        const char* label;
        Second second;       // the answer to the second CopyFile
        int stopAfterCloses; // the job stops after this many closed files
        bool result;
        TFDIError error;
        int asked; // CopyFile notifications
        std::set<QString> written;
    } cases[] = {
        {"abort", Second::Abort, -1, false, TFDIError::UserAbort, 2, {q("a.txt")}},
        {"no handle", Second::NoHandle, -1, false, TFDIError::TargetFile, 2, {q("a.txt")}},
        {"stop between files", Second::Extract, 1, true, TFDIError::None, 4, {q("a.txt")}},
        // The stop comes while the second file is written: it is complete, but
        // its close is answered 0, which ends the extraction.
        {"stop while a file is written",
         Second::ExtractThenStop,
         -1,
         false,
         TFDIError::UserAbort,
         2,
         {q("a.txt"), q("sys\\b.dll")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The position in the table gives each case an output folder of its own, so written() does
        // not see files of an earlier case. This needs `c` to be a reference into the array.
        const QString out = q("out-") + QString::number(&c - cases);
        TFDI fdi;
        Handler handler(drive, out);
        handler.stopAfterCloses = c.stopAfterCloses;
        handler.copy = [&](int i, const TFDINotification& n) -> TFDIHandle {
            if (i != 1)
                return handler.extract(n);
            switch (c.second) {
            case Second::Abort:
                return TFDI::Abort;
            case Second::NoHandle:
                return 12345;
            case Second::ExtractThenStop:
                // Set before the target is created, yet the answer is still a valid handle. The
                // next notification, the close of sys\b.dll, then finds the handler stopped and
                // gets 0 without a call to CloseTarget.
                handler.stopped = true;
                return handler.extract(n);
            case Second::Extract:
                break;
            }
            return handler.extract(n);
        };
        const int descriptors = openDescriptors();
        EXPECT_EQ(fdi.ExtractCabinet(q("four.cab"), cabPath, 0, handler.notify(), handler.user()),
                  c.result);
        // Holds for the aborted runs as well: where the handler did not close its target, the
        // reader has to release it along with the cabinet.
        EXPECT_EQ(openDescriptors(), descriptors);
        EXPECT_EQ(fdi.Error.Code, c.error);
        // A stopped handler is still asked about the rest, and answers 0.
        EXPECT_EQ(handler.names(Type::CopyFile).size(), c.asked);
        EXPECT_EQ(handler.written(), c.written);
        for (const Item& item : fourFiles)
            if (c.written.count(item.name)) {
                EXPECT_TRUE(drive.read(out + QLatin1Char('\\') + item.name) == item.content);
            }
        // Ending the job is not counted as damage, so even the file that was being handled is not
        // listed as failed.
        EXPECT_TRUE(fdi.FailedFiles.isEmpty());
    }
}

TEST_F(FDITest, TruncatedCabinetLeavesNoPartialFile) {
    const std::vector<Item> items{
        {q("a.txt"), textBytes(2000)},
        {q("b.bin"), randomBytes(200000, 3)},
        {q("c.txt"), textBytes(1000)},
    };
    makeCab(q("full.cab"), items);
    const QByteArray full = drive.read(q("cabs\\full.cab"));
    // The first data block starts where the one folder says.
    const auto byteAt = [&](int i) {
        return static_cast<unsigned>(static_cast<unsigned char>(full[i]));
    };
    // The folder record follows the 36-byte header directly, as this cabinet has no neighbours,
    // and begins with the little-endian offset of its data. Bytes 6E 00 00 00, for instance, give
    // 110.
    const int dataStart =
        static_cast<int>(byteAt(36) | byteAt(37) << 8 | byteAt(38) << 16 | byteAt(39) << 24);
    ASSERT_GT(dataStart, 36);
    ASSERT_LT(dataStart, full.size());

    const struct {
        const char* label;
        qsizetype size;
        QStringList closed;
    } cases[] = {
        {"at the data", dataStart, {}},
        {"inside the first block", dataStart + 100, {}},
        {"in the middle of the big file", full.size() / 2, {q("a.txt")}},
        {"one byte short", full.size() - 1, {q("a.txt")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        drive.write(q("cabs\\cut.cab"), full.left(c.size));
        TFDI fdi;
        EXPECT_TRUE(fdi.IsCabinet(q("cut.cab"), cabPath));
        const QString out = q("out-") + QString::number(&c - cases);
        Handler handler(drive, out);
        EXPECT_FALSE(
            fdi.ExtractCabinet(q("cut.cab"), cabPath, 0, handler.notify(), handler.user()));
        EXPECT_EQ(fdi.Error.Code, TFDIError::CorruptCabinet);
        EXPECT_EQ(handler.names(Type::CloseFileInfo), c.closed);
        // The file the cut ran into was offered, created and deleted again;
        // the ones after it in the same folder are failed without an offer.
        EXPECT_EQ(handler.names(Type::CopyFile).size(), c.closed.size() + 1);
        // Built in item order, because the comparison with FailedFiles checks the order too.
        QStringList failed;
        for (const Item& item : items)
            if (!c.closed.contains(item.name))
                failed << item.name;
        EXPECT_EQ(fdi.FailedFiles, failed);
        expectWholeOrAbsent(fdi, handler, items);
        EXPECT_EQ(handler.written().size(), static_cast<std::size_t>(c.closed.size()));
    }
}

TEST_F(FDITest, DamagedAndHostileCabinetsFailTheirFilesOnly) {
    const QByteArray good = textBytes(300);
    // Takes the cabinet by value, so the damaged original stays as it was.
    const auto withGood = [&](RawCabinet cab) {
        // A good file in a folder of its own, after the damaged one.
        RawFile f;
        f.name = "good.txt";
        f.length = static_cast<std::uint32_t>(good.size());
        // Must be read before the new folder is appended: the old folder count is the index the
        // new one will get.
        f.folder = static_cast<std::uint16_t>(cab.folders.size());
        cab.folders.push_back({{{good}}});
        cab.files.push_back(f);
        return cab;
    };
    RawCabinet beyondFolder = storedCabinet({{"bad.bin", "0123456789"}});
    // Far more than the folder's single block could hold, so the headers alone rule the file out
    // and it is not offered.
    beyondFolder.files[0].length = 0x7FFFFFF0;
    RawCabinet beyondData = storedCabinet({{"bad.bin", "0123456789"}});
    // One block could hold 1000 bytes, so the file is offered; it fails later, when the data ends
    // after 10.
    beyondData.files[0].length = 1000;
    RawCabinet unknownMethod = storedCabinet({{"bad.bin", "0123456789"}});
    unknownMethod.folders[0].compression = 9;
    RawCabinet badZip = storedCabinet({{"bad.bin", randomBytes(5000, 5)}});
    badZip.folders[0].compression = 1;
    RawCabinet oversizedBlock = storedCabinet({{"bad.bin", "0123456789"}});
    // Claims 65535 bytes for a block storing 10, above the 32768 a block may expand to.
    oversizedBlock.folders[0].blocks[0].uncompressed = 0xFFFF;
    RawCabinet escaping = storedCabinet({{"..\\up.txt", "u"},
                                         {"C:\\drive.txt", "d"},
                                         {"\\rooted.txt", "r"},
                                         {"a\\..\\..\\x", "x"}});

    const struct {
        const char* label;
        RawCabinet cab;
        QStringList offered; // CopyFile notifications besides good.txt
        QStringList failed;
        TFDIError error;
    } cases[] = {
        {"file beyond its folder",
         withGood(beyondFolder),
         {},
         {q("bad.bin")},
         TFDIError::CorruptCabinet},
        {"file beyond its data",
         withGood(beyondData),
         {q("bad.bin")},
         {q("bad.bin")},
         TFDIError::CorruptCabinet},
        {"unknown compression",
         withGood(unknownMethod),
         {},
         {q("bad.bin")},
         TFDIError::BadCompressionType},
        {"MSZIP garbage",
         withGood(badZip),
         {q("bad.bin")},
         {q("bad.bin")},
         TFDIError::CorruptCabinet},
        {"oversized block",
         withGood(oversizedBlock),
         {q("bad.bin")},
         {q("bad.bin")},
         TFDIError::CorruptCabinet},
        {"names leaving the tree",
         withGood(escaping),
         {},
         {q("..\\up.txt"), q("C:\\drive.txt"), q("\\rooted.txt"), q("a\\..\\..\\x")},
         TFDIError::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeCab(q("bad.cab"), c.cab);
        const QString out = q("out-") + QString::number(&c - cases);
        TFDI fdi;
        Handler handler(drive, out);
        EXPECT_FALSE(
            fdi.ExtractCabinet(q("bad.cab"), cabPath, 0, handler.notify(), handler.user()));
        // good.txt must still be offered after each kind of damage, since its folder does not
        // depend on the damaged one.
        EXPECT_EQ(handler.names(Type::CopyFile), c.offered + QStringList{q("good.txt")});
        EXPECT_EQ(fdi.FailedFiles, c.failed);
        EXPECT_EQ(fdi.Error.Code, c.error);
        EXPECT_EQ(handler.written(), (std::set<QString>{q("good.txt")}));
        EXPECT_TRUE(drive.read(out + q("\\good.txt")) == good);
    }
    // Nothing was written outside the output folders.
    EXPECT_FALSE(QFile::exists(drive.host(q("up.txt"))));
    EXPECT_FALSE(QFile::exists(drive.host(q("rooted.txt"))));
}

TEST_F(FDITest, MutatedCabinetsNeverLeaveHalfFiles) {
    const std::vector<Item> items{
        {q("a.txt"), textBytes(40000)},
        {q("dir\\b.bin"), randomBytes(50000, 11)},
        {q("c.txt"), textBytes(3000)},
    };
    makeCab(q("seed.cab"), items);
    const QByteArray seed = drive.read(q("cabs\\seed.cab"));
    // mt19937 yields the same sequence everywhere, so with this fixed seed a round number from a
    // failure message identifies the same mutant again.
    std::mt19937 gen(2024);
    const int descriptors = openDescriptors();
    for (int round = 0; round < 300; ++round) {
        // A cheap shared copy; the first change detaches it, so `seed` stays intact for the next
        // round.
        QByteArray cab = seed;
        if (round % 3 == 0) {
            cab.truncate(static_cast<qsizetype>(gen() % static_cast<unsigned>(seed.size())));
        } else {
            // Damage a few bytes, mostly in the headers.
            const unsigned span = round % 3 == 1 ? 200u : static_cast<unsigned>(seed.size());
            for (int k = 0; k < 1 + round % 4; ++k)
                cab[static_cast<qsizetype>(gen() % span)] = static_cast<char>(gen() & 0xFF);
        }
        drive.write(q("cabs\\mutant.cab"), cab);
        SCOPED_TRACE(round);
        TFDI fdi;
        Handler handler(drive, q("m") + QString::number(round));
        const bool ok =
            fdi.ExtractCabinet(q("mutant.cab"), cabPath, 0, handler.notify(), handler.user());
        const QStringList closed = handler.names(Type::CloseFileInfo);
        // Goes by the names the handler accepted and not by `items`, because the damage may have
        // changed a stored name.
        for (const QString& name : handler.handed) {
            if (closed.contains(name))
                continue;
            EXPECT_TRUE(fdi.FailedFiles.contains(name)) << name.toStdString();
            EXPECT_FALSE(QFile::exists(handler.outHost(name))) << name.toStdString();
        }
        if (ok) {
            EXPECT_TRUE(fdi.FailedFiles.isEmpty());
        }
    }
    // Compared after all the rounds, so a descriptor lost in just one of them shows up.
    EXPECT_EQ(openDescriptors(), descriptors);
}

TEST_F(FDITest, FileSpanningTwoCabinetsComesFromTheOneItBeginsIn) {
    const QByteArray one = "first file";        // 10 bytes
    const QByteArray span = randomBytes(50, 9); // 20 bytes in set1, 30 in set2
    const QByteArray two = "second cabinet's own file";
    RawCabinet first;
    first.setId = 77;
    first.next = "SET2.CAB"; // names are matched without regard to case
    // The folder's data begins with the 10 bytes of one.txt, so span.bin starts at offset 10. Its
    // first 20 bytes form a block whose uncompressed size of 0 says that the rest lies in the next
    // cabinet.
    first.folders.push_back({{{one}, {span.left(20), 0}}});
    first.files.push_back({"one.txt", 10, 0, 0});
    first.files.push_back({"span.bin", 50, 10, 0xFFFE});
    RawCabinet second;
    second.setId = 77;
    second.index = 1;
    second.previous = "set1.cab";
    // Holds the remaining 30 bytes, while its uncompressed size of 50 covers both halves joined.
    // The continued file keeps length 50 and offset 10 in this cabinet's entry too.
    second.folders.push_back({{{span.mid(20), 50}}});
    second.folders.push_back({{{two}}});
    second.files.push_back({"span.bin", 50, 10, 0xFFFD});
    second.files.push_back({"two.txt", static_cast<std::uint32_t>(two.size()), 0, 1});
    writeCab(q("set1.cab"), first);
    writeCab(q("set2.cab"), second);

    TFDI fdi;
    ASSERT_TRUE(fdi.IsCabinet(q("set1.cab"), cabPath));
    EXPECT_TRUE(fdi.CabinetInfo.HasNext);
    EXPECT_FALSE(fdi.CabinetInfo.HasPrevious);
    EXPECT_EQ(fdi.CabinetInfo.SetId, 77);
    ASSERT_TRUE(fdi.IsCabinet(q("set2.cab"), cabPath));
    EXPECT_TRUE(fdi.CabinetInfo.HasPrevious);
    EXPECT_EQ(fdi.CabinetInfo.Index, 1);

    Handler h1(drive, q("out1"));
    EXPECT_TRUE(fdi.ExtractCabinet(q("set1.cab"), cabPath, 0, h1.notify(), h1.user()));
    // span.bin is closed although only set1.cab was named: the reader finds the next cabinet by
    // its stored name in the same folder.
    EXPECT_EQ(h1.names(Type::CloseFileInfo), (QStringList{q("one.txt"), q("span.bin")}));
    EXPECT_TRUE(drive.read(q("out1\\one.txt")) == one);
    EXPECT_TRUE(drive.read(q("out1\\span.bin")) == span);

    // The second cabinet announces the continued file as partial and copies its own.
    Handler h2(drive, q("out2"));
    EXPECT_TRUE(fdi.ExtractCabinet(q("set2.cab"), cabPath, 0, h2.notify(), h2.user()));
    EXPECT_EQ(h2.names(Type::PartialFile), QStringList{q("span.bin")});
    EXPECT_EQ(h2.names(Type::CopyFile), QStringList{q("two.txt")});
    EXPECT_TRUE(drive.read(q("out2\\two.txt")) == two);

    // Without the next cabinet the spanning file fails and leaves nothing.
    ASSERT_TRUE(QFile::remove(drive.host(q("cabs\\set2.cab"))));
    Handler h3(drive, q("out3"));
    EXPECT_FALSE(fdi.ExtractCabinet(q("set1.cab"), cabPath, 0, h3.notify(), h3.user()));
    // The same TFDI has already run two extractions, so this also shows that the list covers the
    // latest run alone.
    EXPECT_EQ(fdi.FailedFiles, QStringList{q("span.bin")});
    EXPECT_EQ(h3.written(), (std::set<QString>{q("one.txt")}));
}

TEST_F(FDITest, TargetsThatCannotBeCreated) {
    drive.mkdir(q("folder"));
    TFDI fdi;
    // Three reasons for a refusal: a drive that is not mapped, a folder that does not exist, and a
    // path that is itself a folder.
    for (const char* path : {"Q:\\unmapped\\x.dll", "M:\\missing\\x.dll", "M:\\folder"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(fdi.CreateTarget(q(path)), TFDI::Abort);
    }
    // Neither a refused target's answer nor a number that was not handed out may be accepted as a
    // handle.
    EXPECT_FALSE(fdi.CloseTarget(TFDI::Abort, 0, 0));
    EXPECT_FALSE(fdi.CloseTarget(999, 0, 0));
    const TFDIHandle h = fdi.CreateTarget(q("M:\\new.dll"));
    // Real handles are greater than 0, which is also how Handler tells a target from the other
    // answers.
    ASSERT_GT(h, 0);
    EXPECT_TRUE(fdi.CloseTarget(h, dosDate(2000, 1, 1), 0));
    EXPECT_FALSE(fdi.CloseTarget(h, dosDate(2000, 1, 1), 0)); // closed once only
    EXPECT_TRUE(QFile::exists(drive.host(q("new.dll"))));
}

} // namespace
