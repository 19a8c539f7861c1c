/*
 * Builds a complete sample system in an empty or replaceable folder: a Wine prefix with a drive
 * C:, registry files, and a program folder with settings and a profile. The add... functions first
 * collect paths, contents, times and attributes in a Builder, in memory; MakeSampleSystem then
 * writes them out, packs the cabinets, sets attributes and lets the program's own code save the
 * settings. Contents and sizes come from random sequences seeded by path, so equal input gives
 * equal files. The order on disk matters: contents, cabinets, attributes, registry, settings,
 * marker and, at the end, the times.
 */
#include "sample/SampleSystem.h"

#include "common/Random.h"
#include "engine/Globals.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "settings/HistoryList.h"
#include "settings/Profiles.h"
#include "settings/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sample {

namespace {

// Feeds every sequence through randomFor, so a new value changes all generated sizes, contents and
// drawn times at once.
constexpr std::uint64_t kSeed = 0x5eed19980625ULL;

// Dates of the installation: the distribution's files carry the date of the
// build, the rest was written after setup.
constexpr std::int64_t kBuildTime = 894916860;   // 1998-05-11 20:01 UTC
// An even number of seconds, as timeAfter needs for its results to be even too. The days at which
// the sample's applications were installed are counted from here.
constexpr std::int64_t kInstallTime = 921405600; // 1999-03-14 10:00 UTC
// Used for the registry keys that belong to no application; those of the applications are dated
// from kInstallTime instead.
constexpr std::int64_t kRegistryTime = 1700000000;

// Written after everything else has succeeded, so its presence tells a finished sample.
// MakeSampleSystem also takes it as leave to empty the folder when asked to replace.
const QString kMarker = QStringLiteral("vdlsample.txt");
// Present while the generator works: a folder that holds it may be replaced too.
const QString kUnfinished = QStringLiteral("vdlsample.unfinished");
const QString kProfile = QStringLiteral("Sample");
// The place of a name in SampleSystem::cabinets gives its disk number: this one is disk 1 and the
// next is disk 2. The disk argument of Builder::dist and the [SourceDisksNames] lines of
// layoutFile rely on the same numbering.
const QString kCabinet1 = QStringLiteral("WIN98_21.CAB");
const QString kCabinet2 = QStringLiteral("WIN98_22.CAB");

// Short form for the many literals below. It decodes UTF-8, so a literal with a character outside
// ASCII has to reach it in that encoding.
QString S(const char* text) {
    return QString::fromUtf8(text);
}

using tools::Random;

// Mixes the UTF-8 bytes one by one, xor first and then a multiplication that wraps modulo 2^64.
// The result depends on the exact spelling, including case: renaming a file gives it other
// content. The cast to unsigned char keeps bytes above 127 from being sign-extended into the upper
// bits.
std::uint64_t hashOf(const QString& text) {
    std::uint64_t h = 1469598103934665603ULL;
    for (const char c : text.toUtf8()) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    return h;
}

// Each file draws from its own sequence, so that adding a file changes no
// other.
Random randomFor(const QString& path, const char* purpose) {
    // The purpose is part of the hashed text, so the size, the time and the content of one path
    // come from separate sequences. Drawing more numbers for the content therefore leaves the
    // file's size and time as they were.
    return Random(kSeed ^ hashOf(path + QLatin1Char('#') + QLatin1String(purpose)));
}

// A size from lo to hi, small sizes more likely than large ones.
int sizeBetween(const QString& path, int lo, int hi) {
    // Multiplying two even draws is what favours small sizes. For lo 6000 and hi 160000 the span
    // is 154000; draws of 500 and 500 give 77000, then 38500, so the size is 44500. Only two draws
    // of 1000 reach hi. lo must not exceed hi, because the difference is cast to an unsigned type.
    Random r = randomFor(path, "size");
    const std::uint64_t span = static_cast<std::uint64_t>(hi - lo);
    const std::uint64_t a = r.below(1001);
    const std::uint64_t b = r.below(1001);
    return lo + static_cast<int>(span * a / 1000 * b / 1000);
}

// A last-write time within `days` after `from`, in whole even seconds.
std::int64_t timeAfter(const QString& path, std::int64_t from, int days) {
    // A day has 43200 steps of two seconds, so `days` must be at least 1 and the result stays
    // below `from` plus that many days. With 10 days there are 432000 steps, the last one 863998
    // seconds after `from`. Two seconds is also the resolution of a FAT write time.
    Random r = randomFor(path, "time");
    return from + 2 * static_cast<std::int64_t>(r.below(static_cast<std::uint32_t>(days) * 43200u));
}

// Every word starts with a lower-case ASCII letter, which binaryContent relies on when it makes a
// capital by subtracting 32. Adding, removing or moving a word changes the generated texts and
// symbol names, since they are picked by index.
const char* const kWords[] = {
    "system",  "driver", "file",   "setup",  "device", "windows", "install", "folder",  "copy",
    "version", "load",   "shell",  "font",   "modem",  "printer", "display", "network", "user",
    "default", "enable", "memory", "disk",   "sound",  "mouse",   "key",     "value",   "port",
    "start",   "config", "update", "option", "path",   "table",   "record",  "entry",   "help"};

// Text lines of words, CR LF ended, after `head`.
QByteArray textContent(const QString& path, int size, const QByteArray& head = {}) {
    // Lines are added until the size is reached and the surplus is cut off, so the length is exact
    // but the last line may end in the middle of a word or without its CR LF. A head longer than
    // `size` is cut as well.
    Random r = randomFor(path, "text");
    QByteArray out = head;
    while (out.size() < size) {
        QByteArray line;
        // Gives 3 to 11 words in a line; about one separator in five is an equals sign, which
        // makes some of the text look like settings.
        const int words = 3 + static_cast<int>(r.below(9));
        for (int i = 0; i < words; ++i) {
            if (i > 0)
                line += r.below(5) == 0 ? "=" : " ";
            line += kWords[r.below(std::size(kWords))];
        }
        out += line + "\r\n";
    }
    out.truncate(size);
    return out;
}

// Binary content that compresses as programs do: random runs, repeats of
// earlier parts, zero padding and symbol names, after `head`.
QByteArray binaryContent(const QString& path, int size, const QByteArray& head) {
    // Each round appends one of four kinds of piece, chosen with equal chance, until `size` is
    // reached; the surplus is then cut. The head counts towards the size, so a file of 640 bytes
    // with a head of 2 gets 638 generated ones.
    Random r = randomFor(path, "data");
    QByteArray out = head;
    // The longest piece is a repeat of 315 bytes, so 512 spare bytes hold whatever the last round
    // adds before the cut.
    out.reserve(size + 512);
    while (out.size() < size) {
        switch (r.below(4)) {
        case 0: {
            const int n = 8 + static_cast<int>(r.below(192));
            for (int i = 0; i < n; ++i)
                out += static_cast<char>(r.below(256));
            break;
        }
        case 1: {
            // With fewer than 64 bytes there is too little to repeat, and the subtraction below
            // has to stay positive. Nothing is appended then and the outer loop draws again.
            if (out.size() < 64)
                break;
            // The start lies at least 33 bytes before the end, so there is a byte to copy from the
            // first step on.
            const qsizetype from = r.below(static_cast<std::uint32_t>(out.size() - 32));
            const qsizetype n = 16 + r.below(300);
            // The copy may run past the former end, because `out` grows by one byte for each byte
            // read. With 100 bytes, a start of 60 and 200 to copy, step 40 reads index 100, which
            // step 0 has just appended. The index thus stays below the current size, and the piece
            // repeats itself.
            for (qsizetype i = 0; i < n; ++i)
                out += out.at(from + i);
            break;
        }
        case 2:
            out += QByteArray(4 + static_cast<int>(r.below(60)), '\0');
            break;
        default: {
            // Makes a name such as GetSystemfile, ended by a NUL like an entry in a table of
            // symbols. Only the first of the two words gets a capital.
            QByteArray word = kWords[r.below(std::size(kWords))];
            word[0] = static_cast<char>(word[0] - 32);
            out += "Get" + word + kWords[r.below(std::size(kWords))] + '\0';
            break;
        }
        }
    }
    out.truncate(size);
    return out;
}

// A head with NUL bytes in it, written as a literal.
template <std::size_t N>
QByteArray binaryContent(const QString& path, int size, const char (&head)[N]) {
    // N counts the literal's closing NUL, which is left out here, while NUL bytes inside the
    // literal are kept. The head "RIFF\0\0\0\0WAVEfmt " comes through with all its 16 bytes;
    // converted from a plain char pointer it would end after "RIFF".
    return binaryContent(path, size, QByteArray(head, N - 1));
}

// Puts 16 bytes that start with MZ, 48 zero bytes and the well-known DOS message before the
// generated data. The first two parts make up the 64 bytes of a DOS header; the rest only
// resembles a program. The length is given explicitly because the literal holds NUL bytes.
QByteArray programContent(const QString& path, int size) {
    QByteArray head("MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xff\xff\x00\x00", 16);
    head += QByteArray(48, '\0');
    head += "This program cannot be run in DOS mode.\r\r\n$";
    return binaryContent(path, size, head);
}

// One file of the sample, its path below drive_c with '/' separators.
struct SampleFile {
    // Also the argument given to gcab, relative to drive_c, and the source of the DOS path that
    // dosOf makes. It therefore has no leading slash.
    QString path;
    QByteArray content;
    std::int64_t time = 0;
    std::uint32_t attr = 0; // host::fa* bits beyond the archive bit
    // Greater than 0, it puts the file in the cabinet of that number and in LAYOUT.INF, both by
    // its bare lower-case name. Two distribution files of the same name must therefore be equal in
    // content, as a twin is to its original.
    int disk = 0;           // source disk of the distribution; 0: not a distribution file
};

// Only gathers; nothing reaches the disk before MakeSampleSystem goes through the three lists. The
// order in which files are added decides which of several equal names goes into a cabinet, but
// attributes may be registered before or after the files they concern.
class Builder {
public:
    // Does not look for a path that is there already: of two entries with one path, both would be
    // written and counted, and the later content would remain.
    void add(const QString& path, QByteArray content, std::int64_t time, std::uint32_t attr = 0,
             int disk = 0) {
        files.push_back({path, std::move(content), time, attr, disk});
    }
    // Needed only for folders that hold no file, since writeFile creates the parent folders of
    // each file it writes.
    void folder(const QString& path) { folders << path; }
    // A file of the distribution, with the date of the build.
    void dist(int disk, const QString& path, QByteArray content) {
        add(path, std::move(content), kBuildTime, 0, disk);
    }
    // A second installed copy of a file, with its content and time.
    void twin(const QString& of, const QString& path, std::uint32_t attr = 0) {
        // The original must have been added before; if it is not found, nothing is added. The copy
        // keeps the disk number as well, so both belong to the distribution, and layoutFile and
        // the cabinet loop each reduce them to one entry.
        for (const SampleFile& f : files) {
            if (f.path == of) {
                // Copied before push_back, which may move the vector's storage and leave `f` and
                // the loop's iterators dangling. For the same reason the method returns straight
                // after the insertion.
                SampleFile copy = f;
                copy.path = path;
                copy.attr = attr;
                files.push_back(std::move(copy));
                return;
            }
        }
    }
    // The path is given without a trailing slash. The entry creates no folder: it has to exist
    // through one of the files or `folders`, as attributes are set on it at the end.
    void folderAttr(const QString& path, std::uint32_t attr) { folderAttrs.insert(path, attr); }

    std::vector<SampleFile> files;
    QStringList folders; // also the empty ones
    QMap<QString, std::uint32_t> folderAttrs;
};

// Distribution programs and libraries of one folder: names with size ranges.
void distPrograms(Builder& b, int disk, const QString& folder, const QStringList& names, int lo,
                  int hi) {
    // `folder` must end with a slash, because the name is appended as it is. The full path seeds
    // both size and content, so programs of one name in different folders would differ; equal
    // copies are made with Builder::twin instead.
    for (const QString& name : names) {
        const QString path = folder + name;
        b.dist(disk, path, programContent(path, sizeBetween(path, lo, hi)));
    }
}

// Joins with CR LF and ends the last line too, so an empty string in the list becomes a blank
// line. Used for DOS-style text; the registry files have LF ends and are put together in regFile.
QByteArray iniText(const QStringList& lines) {
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

// Fills the Windows 98 folder. Whatever goes through distPrograms or dist belongs to the
// distribution, carries the build date and ends up in a cabinet; whatever goes through add is
// dated on or after setup and does not. The spelling of the folders has to agree with SampleLayout
// and with the paths in the registry functions.
void addWindows(Builder& b) {
    const QString w = QStringLiteral("WINDOWS/");
    const std::int64_t setup = kInstallTime;

    // Programs of the distribution in the Windows folder itself.
    distPrograms(b, 1, w,
                 {S("NOTEPAD.EXE"), S("REGEDIT.EXE"), S("EXPLORER.EXE"), S("TASKMAN.EXE"),
                  S("WIN.COM"), S("RUNDLL.EXE"), S("RUNDLL32.EXE"), S("Calc.exe"), S("WINHELP.EXE"),
                  S("SCANREGW.EXE"), S("CONTROL.EXE"), S("WINFILE.EXE")},
                 6000, 160000);

    // SYSTEM and the folders below it.
    const QString sys = w + S("SYSTEM/");
    // Part of disk 1, as are the programs of the Windows folder and the MS-DOS commands; fonts,
    // setup information, help, sounds and cursors go to disk 2.
    distPrograms(b, 1, sys,
                 {S("ADVAPI32.DLL"), S("COMCTL32.DLL"), S("COMDLG32.DLL"), S("GDI.EXE"),
                  S("GDI32.DLL"),    S("KERNEL32.DLL"), S("KRNL386.EXE"),  S("USER.EXE"),
                  S("USER32.DLL"),   S("SHELL32.DLL"),  S("SHELL.DLL"),    S("MPR.DLL"),
                  S("MSVCRT.DLL"),   S("OLE32.DLL"),    S("OLEAUT32.DLL"), S("RICHED32.DLL"),
                  S("RPCRT4.DLL"),   S("SHLWAPI.DLL"),  S("VERSION.DLL"),  S("WININET.DLL"),
                  S("WINMM.DLL"),    S("WSOCK32.DLL"),  S("WINSOCK.DLL"),  S("MMSYSTEM.DLL"),
                  S("COMMDLG.DLL"),  S("TOOLHELP.DLL"), S("VER.DLL"),      S("LZ32.DLL"),
                  S("LZEXPAND.DLL"), S("MSVFW32.DLL"),  S("AVIFIL32.DLL"), S("MSACM32.DLL"),
                  S("IMM32.DLL"),    S("NETAPI32.DLL"), S("SETUPX.DLL"),   S("SYSDM.CPL"),
                  S("MAIN.CPL"),     S("DESK.CPL"),     S("APPWIZ.CPL"),   S("INTL.CPL"),
                  S("MMSYS.CPL"),    S("TIMEDATE.CPL"), S("VGA.DRV"),      S("SYSTEM.DRV"),
                  S("KEYBOARD.DRV"), S("MOUSE.DRV"),    S("COMM.DRV"),     S("MMSOUND.DRV"),
                  S("VMM32.VXD"),    S("SPOOL32.EXE"),  S("MSGSRV32.EXE"), S("MPREXE.EXE"),
                  S("DDHELP.EXE"),   S("SYSEDIT.EXE"),  S("CHARMAP.EXE"),  S("DRWATSON.EXE")},
                 3000, 140000);
    distPrograms(b, 1, sys + S("VMM32/"),
                 {S("IOS.VXD"), S("VFAT.VXD"), S("VCACHE.VXD"), S("VXDLDR.VXD"), S("NTKERN.VXD"),
                  S("IFSMGR.VXD")},
                 8000, 60000);
    distPrograms(b, 1, sys + S("IOSUBSYS/"),
                 {S("ESDI_506.PDR"), S("CDFS.VXD"), S("DISKTSD.VXD"), S("VOLTRACK.VXD"),
                  S("SCSIPORT.PDR"), S("APIX.VXD")},
                 4000, 40000);
    distPrograms(
        b, 1, sys + S("VIEWERS/"),
        {S("QUIKVIEW.EXE"), S("SCCVIEW.DLL"), S("VSBMP.DLL"), S("VSWORD.DLL"), S("VSDRAW.DLL")},
        8000, 70000);
    // The path handed to a content function is just a seed and need not be the file's own. Here
    // and in other places below a shorter one is used; it must stay as it is for the content to
    // stay the same.
    b.add(sys + S("Color/sRGB Color Space Profile.icm"),
          binaryContent(sys + S("Color/sRGB"), 3144, "\0\0\x0cHlino"), setup);
    // No file is ever put into this folder or the next one, so they have to be named to exist at
    // all. Parents such as SPOOL are created along with them.
    b.folder(sys + S("ShellExt"));
    b.folder(sys + S("SPOOL/PRINTERS"));
    // Libraries that applications brought.
    b.add(sys + S("Tpaint32.Dll"), programContent(sys + S("Tpaint32.Dll"), 48000),
          timeAfter(sys + S("Tpaint32.Dll"), setup + 86400 * 30, 10));
    // Dated in the ten days from day 60 on, which is when addProgramFiles installs Quill Writer.
    // The library before it follows day 30 and the one after it day 90 in the same way.
    b.add(sys + S("qwspell.dll"), programContent(sys + S("qwspell.dll"), 36500),
          timeAfter(sys + S("qwspell.dll"), setup + 86400 * 60, 10));
    b.add(sys + S("ORBITMAPI.DLL"), programContent(sys + S("ORBITMAPI.DLL"), 72000),
          timeAfter(sys + S("ORBITMAPI.DLL"), setup + 86400 * 90, 10));

    // Backups of system files that setup keeps: the same files again.
    for (const char* name : {"COMCTL32.DLL", "RICHED32.DLL", "MSVCRT.DLL"})
        b.twin(sys + S(name), w + S("SYSBCKUP/") + S(name));

    // Fonts, one of them hidden as the system's own.
    const QString fonts = w + S("FONTS/");
    for (const char* name : {"ARIAL.TTF", "ARIALBD.TTF", "ARIALI.TTF", "ARIALBI.TTF", "COUR.TTF",
                             "COURBD.TTF", "TIMES.TTF", "TIMESBD.TTF", "TIMESI.TTF", "SYMBOL.TTF",
                             "WINGDING.TTF", "TAHOMA.TTF", "VERDANA.TTF", "MARLETT.TTF"}) {
        const QString path = fonts + S(name);
        // The length of 8 is stated because the head begins with a NUL byte; without it the array
        // would be empty.
        b.dist(2, path,
               binaryContent(path, sizeBetween(path, 20000, 90000),
                             QByteArray("\x00\x01\x00\x00\x00\x10\x01\x00", 8)));
    }
    distPrograms(b, 2, fonts,
                 {S("SSERIFE.FON"), S("SSERIFF.FON"), S("COURE.FON"), S("SMALLE.FON"),
                  S("VGAFIX.FON"), S("VGAOEM.FON"), S("VGASYS.FON"), S("MODERN.FON"),
                  S("ROMAN.FON"), S("SCRIPT.FON")},
                 2000, 40000);
    // One of several desktop.ini files that are both hidden and system. The two bits are only
    // recorded here and set once all contents are written.
    b.add(fonts + S("desktop.ini"),
          iniText({S("[.ShellClassInfo]"), S("UICLSID={BD84B380-8CA2-1069-AB1D-08000948F534}")}),
          setup, host::faHidden | host::faSysFile);

    // Setup information; the folder is hidden, as setup leaves it.
    const QString inf = w + S("INF/");
    // The path is spelled out again because `inf` ends with a slash, which dosOf would turn into a
    // trailing backslash.
    b.folderAttr(w + S("INF"), host::faHidden);
    for (const char* name :
         {"MACHINE.INF", "MSPRINT.INF", "MSDISP.INF",   "NETTRANS.INF", "APPLETS.INF",
          "SHELL.INF",   "MSMOUSE.INF", "KEYBOARD.INF", "MODEM.INF",    "MMOPT.INF",
          "WAVE.INF",    "MONITOR.INF", "DISKDRV.INF",  "HDC.INF",      "SCSI.INF",
          "CDROM.INF",   "ACCESS.INF",  "COMMUNIC.INF", "GAMES.INF",    "MULTILNG.INF"}) {
        const QString path = inf + S(name);
        // The class is the file name up to its dot: MACHINE.INF gives "Class=MACHINE". The head
        // counts towards the size drawn below, which is at least 3000 bytes.
        const QByteArray head = "[version]\r\nsignature=\"$CHICAGO$\"\r\nClass=" +
                                QByteArray(name).left(QByteArray(name).indexOf('.')) +
                                "\r\nLayoutFile=LAYOUT.INF\r\n\r\n";
        b.dist(2, path, textContent(path, sizeBetween(path, 3000, 40000), head));
        // The precompiled form that setup writes beside it.
        QString pnf = path;
        // The folder's own name is INF too, but the pattern includes the dot and so matches the
        // extension alone: WINDOWS/INF/MODEM.INF becomes WINDOWS/INF/MODEM.PNF.
        pnf.replace(S(".INF"), S(".PNF"));
        // Goes through add and not dist: setup writes this form on the machine, so it is neither
        // in a cabinet nor in LAYOUT.INF, and its time lies within three days after setup.
        b.add(pnf, binaryContent(pnf, sizeBetween(pnf, 1500, 12000), "PNF\x01"),
              timeAfter(pnf, setup, 3));
    }
    // Names with blanks and with extensions in either case. Each of the two is dated like the
    // application it belongs to, from day 30 and from day 90.
    b.add(inf + S("OTHER/Tetra Soft Tetra Paint.INF"),
          textContent(inf + S("OTHER/t"), 2200, "[Version]\r\nSignature=\"$CHICAGO$\"\r\n"),
          timeAfter(inf + S("OTHER/t"), setup + 86400 * 30, 10));
    b.add(inf + S("OTHER/Orbit Software Orbit Mail.inf"),
          textContent(inf + S("OTHER/o"), 3100, "[Version]\r\nSignature=\"$CHICAGO$\"\r\n"),
          timeAfter(inf + S("OTHER/o"), setup + 86400 * 90, 10));

    // MS-DOS commands, and the emergency boot disk's files (read-only, two of
    // them the same files as in COMMAND).
    const QString command = w + S("COMMAND/");
    distPrograms(b, 1, command,
                 {S("ATTRIB.EXE"),   S("CHKDSK.EXE"), S("DEBUG.EXE"), S("DELTREE.EXE"),
                  S("DISKCOPY.COM"), S("DOSKEY.COM"), S("EDIT.COM"),  S("EXTRACT.EXE"),
                  S("FC.EXE"),       S("FDISK.EXE"),  S("FIND.EXE"),  S("FORMAT.COM"),
                  S("KEYB.COM"),     S("LABEL.EXE"),  S("MEM.EXE"),   S("MODE.COM"),
                  S("MORE.COM"),     S("MOVE.EXE"),   S("SORT.EXE"),  S("START.EXE"),
                  S("SUBST.EXE"),    S("SYS.COM"),    S("XCOPY.EXE"), S("XCOPY32.EXE")},
                 2000, 70000);
    const QString ebd = command + S("EBD/");
    // A twin takes over content, time and disk but not attributes, which are passed separately:
    // the copy is read-only while the original in COMMAND is not. The commands must have been
    // added above for it to be found.
    b.twin(command + S("ATTRIB.EXE"), ebd + S("ATTRIB.EXE"), host::faReadOnly);
    b.twin(command + S("EXTRACT.EXE"), ebd + S("EXTRACT.EXE"), host::faReadOnly);
    b.add(ebd + S("AUTOEXEC.BAT"),
          iniText({S("@ECHO OFF"), S("SET EXPAND=YES"), S("SET CDROM=NO"), S("PATH=A:\\")}), setup,
          host::faReadOnly);
    b.add(ebd + S("CONFIG.SYS"),
          iniText({S("DEVICE=HIMEM.SYS /TESTMEM:OFF"), S("FILES=10"), S("BUFFERS=10")}), setup,
          host::faReadOnly);
    b.add(ebd + S("README.TXT"), textContent(ebd + S("README.TXT"), 9200), setup, host::faReadOnly);
    // An empty content gives a file of zero bytes, which is written, dated and counted like the
    // others.
    b.add(ebd + S("EBD.SYS"), {}, setup, host::faReadOnly);

    // Help, sounds and cursors of the distribution.
    for (const char* name : {"WINDOWS.HLP", "NOTEPAD.HLP", "CALC.HLP", "REGEDIT.HLP", "WINFILE.HLP",
                             "COMMAND.HLP", "MOUSE.HLP", "MODEM.HLP"}) {
        const QString path = w + S("HELP/") + S(name);
        b.dist(2, path,
               binaryContent(path, sizeBetween(path, 6000, 120000), QByteArray("?_\x03\x00", 4)));
    }
    // Made on the machine and not by the distribution, hence hidden, without a disk number and
    // dated up to 200 days after setup.
    b.add(w + S("HELP/WINDOWS.GID"), binaryContent(w + S("HELP/WINDOWS.GID"), 24000, "?_"),
          timeAfter(w + S("HELP/WINDOWS.GID"), setup, 200), host::faHidden);
    for (const char* name :
         {"CHIMES.WAV", "CHORD.WAV", "DING.WAV", "TADA.WAV", "RECYCLE.WAV", "LOGOFF.WAV"}) {
        const QString path = w + S("MEDIA/") + S(name);
        b.dist(2, path,
               binaryContent(path, sizeBetween(path, 10000, 120000), "RIFF\0\0\0\0WAVEfmt "));
    }
    b.add(w + S("MEDIA/Start Sound.wav"),
          binaryContent(w + S("MEDIA/Start Sound.wav"), 61000, "RIFF\0\0\0\0WAVEfmt "), setup);
    for (const char* name :
         {"ARROW_M.CUR", "BEAM_M.CUR", "BUSY_M.CUR", "HOURGLAS.ANI", "WAIT_M.CUR", "MOVE_M.CUR"}) {
        const QString path = w + S("CURSORS/") + S(name);
        b.dist(2, path,
               binaryContent(path, sizeBetween(path, 326, 9000), QByteArray("\0\0\2\0", 4)));
    }

    // The system's own files: settings, logs, the registry's files, the swap
    // file and caches.
    b.add(w + S("WIN.INI"),
          iniText({S("[windows]"), S("load="), S("run="), S("NullPort=None"),
                   S("device=Generic / Text Only,TTY,LPT1:"), S(""), S("[Desktop]"),
                   S("Wallpaper=C:\\WINDOWS\\Web\\Wallpaper\\Forest Dawn.jpg"),
                   S("TileWallpaper=0"), S(""), S("[intl]"), S("iCountry=1"), S(""),
                   S("[Tetra Paint]"), S("Path=C:\\Program Files\\Tetra Paint")}),
          timeAfter(w + S("WIN.INI"), setup + 86400 * 100, 100));
    // Names drivers that exist in the sample: system.drv and mmsound.drv are among the files of
    // SYSTEM, there in capitals.
    b.add(w + S("SYSTEM.INI"),
          iniText({S("[boot]"), S("shell=Explorer.exe"), S("system.drv=system.drv"),
                   S("drivers=mmsystem.dll"), S(""), S("[386Enh]"), S("woafont=dosapp.fon"),
                   S("device=*vshare"), S(""), S("[drivers]"), S("wave=mmsound.drv")}),
          timeAfter(w + S("SYSTEM.INI"), setup + 86400 * 100, 100));
    b.add(w + S("CONTROL.INI"), textContent(w + S("CONTROL.INI"), 4300, "[current]\r\n"),
          timeAfter(w + S("CONTROL.INI"), setup, 300));
    b.add(w + S("PROTOCOL.INI"), textContent(w + S("PROTOCOL.INI"), 820, "[ndishlp$]\r\n"),
          timeAfter(w + S("PROTOCOL.INI"), setup, 300));
    b.add(w + S("Tetra.ini"), iniText({S("[Recent]"), S("File1=C:\\My Documents\\sunset.tpi")}),
          timeAfter(w + S("Tetra.ini"), setup + 86400 * 40, 200));
    b.add(w + S("SETUPLOG.TXT"), textContent(w + S("SETUPLOG.TXT"), 38000, "[Setup]\r\n"), setup);
    // Three logs in a row, two of them empty. The first two are hidden and the third is not, so
    // emptiness and the hidden bit occur independently.
    b.add(w + S("BOOTLOG.TXT"), textContent(w + S("BOOTLOG.TXT"), 21000), setup, host::faHidden);
    b.add(w + S("BOOTLOG.PRV"), {}, setup, host::faHidden);
    b.add(w + S("NETLOG.TXT"), {}, setup);
    // The clean-boot settings setup leaves behind, marked system only.
    b.add(w + S("SYSTEM.CB"),
          iniText({S("[boot]"), S("shell=Explorer.exe"), S("system.drv=system.drv")}), setup,
          host::faSysFile);
    // Generated bytes after a short head, with no keys in them: the sample's readable registry is
    // the text in system.reg and user.reg. Here and in USER.DAT three attributes come together,
    // read-only among them, which is why attributes have to wait until all contents are written.
    b.add(w + S("SYSTEM.DAT"), binaryContent(w + S("SYSTEM.DAT"), 262144, "CREG\0\0\1\0"),
          timeAfter(w + S("SYSTEM.DAT"), setup + 86400 * 200, 10),
          host::faHidden | host::faSysFile | host::faReadOnly);
    b.add(w + S("USER.DAT"), binaryContent(w + S("USER.DAT"), 98304, "CREG\0\0\1\0"),
          timeAfter(w + S("USER.DAT"), setup + 86400 * 200, 10),
          host::faHidden | host::faSysFile | host::faReadOnly);
    // All zeros and therefore not from binaryContent; it compresses to almost nothing, unlike the
    // other large files.
    b.add(w + S("WIN386.SWP"), QByteArray(131072, '\0'), timeAfter(w + S("WIN386.SWP"), setup, 300),
          host::faHidden | host::faSysFile);
    b.add(w + S("ShellIconCache"), binaryContent(w + S("ShellIconCache"), 41000, "\x01\x02"),
          timeAfter(w + S("ShellIconCache"), setup, 300), host::faHidden);
    b.add(w + S("TTFCACHE"), binaryContent(w + S("TTFCACHE"), 16384, "TTF"), setup, host::faHidden);
    b.add(w + S("SchedLog.txt"), textContent(w + S("SchedLog.txt"), 1800),
          timeAfter(w + S("SchedLog.txt"), setup, 300));
    b.add(w + S("SYSTEM.BAK"), textContent(w + S("SYSTEM.BAK"), 2100, "[boot]\r\n"), setup);

    // The user's folders: names with blanks and of any case, shortcuts, and
    // the empty files that "Send To" holds.
    const QString menu = w + S("Start Menu/Programs/");
    // The names contain subfolders, which come into being when the files are written. The seed is
    // the full path, so shortcuts of the same kind still differ in size, content and time.
    for (const char* name :
         {"Accessories/Notepad.lnk", "Accessories/Calculator.lnk", "Accessories/WordPad.lnk",
          "Accessories/Paint.lnk", "Accessories/System Tools/Disk Defragmenter.lnk",
          "Accessories/System Tools/ScanDisk.lnk", "MS-DOS Prompt.lnk", "Windows Explorer.lnk",
          "Tetra Paint/Tetra Paint.lnk", "Tetra Paint/Read Me.lnk", "Quill Writer/Quill Writer.lnk",
          "Orbit Mail/Orbit Mail.lnk", "Games/Asteroids 3D.lnk"}) {
        const QString path = menu + S(name);
        b.add(path,
              binaryContent(path, sizeBetween(path, 300, 900), QByteArray("L\0\0\0\1\x14\2\0", 8)),
              timeAfter(path, setup, 120));
    }
    // Stays empty, unlike its neighbours in the menu, and so has to be named.
    b.folder(menu + S("StartUp"));
    b.add(w + S("Desktop/Tetra Paint.lnk"), binaryContent(w + S("Desktop/t"), 512, "L"), setup);
    b.add(w + S("Desktop/Orbit Mail.lnk"), binaryContent(w + S("Desktop/o"), 498, "L"), setup);
    b.add(w + S("Desktop/My Briefcase/desktop.ini"),
          iniText({S("[.ShellClassInfo]"), S("CLSID={85BBD920-42A0-1069-A2E4-08002B30309D}")}),
          setup, host::faHidden | host::faSysFile);
    // The file name has a one-half sign, a character outside ASCII that S decodes from UTF-8. The
    // seed for the content is plain ASCII and does not depend on it.
    b.add(w + S("SendTo/3\u00bd Floppy (A).lnk"), binaryContent(w + S("SendTo/a"), 340, "L"),
          setup);
    // Two empty files, where the extension alone carries the meaning. They are told from the empty
    // folders further down by going through add.
    b.add(w + S("SendTo/Desktop as Shortcut.DESKLINK"), {}, setup);
    b.add(w + S("SendTo/My Documents.MYDOCS"), {}, setup);
    // A fixed day instead of a drawn one: it is the day given to the document of the same name in
    // addDriveRoot. The next shortcut and its document share day 251 likewise.
    b.add(w + S("Recent/Budget 1999.lnk"), binaryContent(w + S("Recent/b"), 420, "L"),
          setup + 86400 * 250);
    b.add(w + S("Recent/letter to mum.lnk"), binaryContent(w + S("Recent/l"), 436, "L"),
          setup + 86400 * 251);
    b.add(w + S("Favorites/Links/Orbit Webmail.url"),
          iniText({S("[InternetShortcut]"), S("URL=http://mail.orbit.example/")}), setup);
    b.folder(w + S("Favorites/Channels"));
    b.folder(w + S("All Users/Desktop"));
    b.folder(w + S("All Users/Start Menu/Programs"));
    b.folder(w + S("NetHood"));
    // Day 95 is five days after Orbit Mail was installed; the list of recent pictures below
    // follows Tetra Paint by fifteen days.
    b.add(w + S("Application Data/Orbit Mail/accounts.dat"),
          binaryContent(w + S("Application Data/Orbit Mail/accounts.dat"), 2400, "OMA1"),
          setup + 86400 * 95);
    b.add(w + S("Application Data/Tetra Paint/Recent Files.txt"),
          iniText({S("C:\\My Documents\\sunset.tpi"), S("C:\\My Documents\\portrait.tpi")}),
          setup + 86400 * 45);
    b.add(w + S("Downloaded Program Files/desktop.ini"),
          iniText({S("[.ShellClassInfo]"), S("CLSID={88C6C381-2E85-11D0-94DE-444553540000}")}),
          setup, host::faHidden | host::faSysFile);
    b.add(w + S("Web/FOLDER.HTT"), textContent(w + S("Web/FOLDER.HTT"), 7400, "<html>\r\n"), setup);
    b.add(w + S("Web/CONTROLP.HTT"), textContent(w + S("Web/CONTROLP.HTT"), 5600, "<html>\r\n"),
          setup);
    b.add(w + S("Web/desktop.ini"), iniText({S("[.ShellClassInfo]"), S("ConfirmFileOp=0")}), setup,
          host::faHidden);
    b.add(
        w + S("Web/Wallpaper/Forest Dawn.jpg"),
        binaryContent(w + S("Web/Wallpaper/Forest Dawn.jpg"), 82000, "\xff\xd8\xff\xe0\0\x10JFIF"),
        setup);
    b.add(w + S("Web/Wallpaper/Clouds.jpg"),
          binaryContent(w + S("Web/Wallpaper/Clouds.jpg"), 57000, "\xff\xd8\xff\xe0\0\x10JFIF"),
          setup);
    // Registered before the folder has any file, which does no harm, as folder attributes are
    // applied after all files exist.
    b.folderAttr(w + S("Applog"), host::faHidden);
    for (const char* name : {"APPLOG.IND", "TPAINT.LGC", "ORBIT.LGC"}) {
        const QString path = w + S("Applog/") + S(name);
        b.add(path, textContent(path, sizeBetween(path, 200, 6000)), timeAfter(path, setup, 300));
    }
    b.add(w + S("Config/GENERAL.IDF"), binaryContent(w + S("Config/GENERAL.IDF"), 2400, "MThd"),
          setup);

    // What the blacklist keeps out of copies: temporary files, the browser's
    // cache, cookies and history.
    b.add(w + S("TEMP/~DF3A21.TMP"), binaryContent(w + S("TEMP/~DF3A21.TMP"), 16384, ""),
          setup + 86400 * 300);
    // Temporary files of several kinds: empty, text, and one in a subfolder whose name has an
    // extension. Both the .TMP and the .tmp spelling occur.
    b.add(w + S("TEMP/~WRS0001.tmp"), {}, setup + 86400 * 300);
    b.add(w + S("TEMP/Setup Log 1999.txt"), textContent(w + S("TEMP/Setup Log 1999.txt"), 3300),
          setup + 86400 * 30);
    b.add(w + S("TEMP/_ISTMP1.DIR/_INS5576._MP"),
          programContent(w + S("TEMP/_ISTMP1.DIR/_INS5576._MP"), 22000), setup + 86400 * 30);
    // The names below have square brackets and a subfolder with a dot, and the index files are
    // hidden and system. The seeds are shorter than the paths, as for the shortcuts above.
    const QString cache = w + S("Temporary Internet Files/");
    b.add(cache + S("desktop.ini"), iniText({S("[.ShellClassInfo]")}), setup,
          host::faHidden | host::faSysFile);
    b.add(cache + S("Content.IE5/index.dat"),
          binaryContent(cache + S("index.dat"), 65536, "Client"), setup + 86400 * 300,
          host::faHidden | host::faSysFile);
    b.add(cache + S("Content.IE5/K3J5QZ1A/start[1].htm"),
          textContent(cache + S("start"), 8800, "<html>\r\n"), setup + 86400 * 299);
    b.add(cache + S("Content.IE5/K3J5QZ1A/logo[1].gif"),
          binaryContent(cache + S("logo"), 4100, "GIF89a"), setup + 86400 * 299);
    b.add(w + S("Cookies/index.dat"), binaryContent(w + S("Cookies/index.dat"), 16384, "Client"),
          setup + 86400 * 300, host::faHidden | host::faSysFile);
    // A cookie name with an at sign and brackets. At 120 bytes the text is just a few lines, the
    // last of which is cut where the size ends.
    b.add(w + S("Cookies/user@orbit[1].txt"), textContent(w + S("Cookies/u"), 120),
          setup + 86400 * 299);
    b.add(w + S("History/History.IE5/index.dat"),
          binaryContent(w + S("History/index.dat"), 32768, "Client"), setup + 86400 * 300,
          host::faHidden | host::faSysFile);
}

// Adds the accessories, which are part of the distribution on disk 2, and four applications, which
// are not. It does not read what addWindows has added, but the days have to match the shared
// libraries there and the Uninstall entries of the registry.
void addProgramFiles(Builder& b) {
    const QString p = QStringLiteral("Program Files/");

    // Accessories come with the system: their programs are in the distribution.
    distPrograms(b, 2, p + S("Accessories/"), {S("WORDPAD.EXE"), S("MSPAINT.EXE")}, 150000, 340000);
    distPrograms(b, 2, p + S("Accessories/HyperTerminal/"), {S("HYPERTRM.EXE")}, 20000, 40000);
    b.add(p + S("Accessories/HyperTerminal/Orbit BBS.ht"),
          binaryContent(p + S("Accessories/HyperTerminal/Orbit BBS.ht"), 1900, "HyperTerminal"),
          kInstallTime + 86400 * 20);
    b.folder(p + S("Accessories/Backup"));

    // The days 30, 60, 90 and 120 appear again as Entry::day in systemRegistry. Changing one here
    // means changing it there, or the keys and the files of an application disagree on when it was
    // installed.
    const std::int64_t tetra = kInstallTime + 86400 * 30;
    const std::int64_t quill = kInstallTime + 86400 * 60;
    const std::int64_t orbit = kInstallTime + 86400 * 90;
    const std::int64_t games = kInstallTime + 86400 * 120;

    const QString tp = p + S("Tetra Paint/");
    b.add(tp + S("TPAINT.EXE"), programContent(tp + S("TPAINT.EXE"), 412000), tetra);
    b.add(tp + S("TPAINT.HLP"), binaryContent(tp + S("TPAINT.HLP"), 96000, "?_\x03"), tetra);
    b.add(tp + S("TPAINT.CNT"), textContent(tp + S("TPAINT.CNT"), 3800, ":Base TPAINT.HLP\r\n"),
          tetra);
    b.add(tp + S("Read Me.txt"), textContent(tp + S("Read Me.txt"), 7100), tetra);
    b.add(tp + S("UNINST.EXE"), programContent(tp + S("UNINST.EXE"), 61000), tetra);
    // Settings change after installation, so the time is drawn from the 200 days that follow it,
    // while the program files keep the day itself.
    b.add(tp + S("tpaint.ini"), iniText({S("[Options]"), S("Units=cm"), S("Grid=1")}),
          timeAfter(tp + S("tpaint.ini"), tetra, 200));
    for (int i = 1; i <= 24; ++i) {
        // The number is padded with zeros to two digits: 7 gives Brush07.tpb. `arg` applies to the
        // literal alone, before the folder is put in front of it.
        const QString path = tp + S("Brushes/Brush%1.tpb").arg(i, 2, 10, QLatin1Char('0'));
        b.add(path, binaryContent(path, sizeBetween(path, 600, 3000), "TPB1"), tetra);
    }
    b.add(tp + S("Samples/Sunset over Sea.tpi"),
          binaryContent(tp + S("Samples/Sunset over Sea.tpi"), 151000, "TPI2"), tetra);
    b.add(tp + S("Samples/Portrait.tpi"),
          binaryContent(tp + S("Samples/Portrait.tpi"), 88000, "TPI2"), tetra);
    // An empty folder inside an application, as are "User Templates" and the backup folder of the
    // accessories.
    b.folder(tp + S("Plug-Ins"));
    b.add(p + S("Common Files/Tetra Shared/TSHARE32.DLL"),
          programContent(p + S("Common Files/Tetra Shared/TSHARE32.DLL"), 54000), tetra);

    const QString qw = p + S("Quill Writer/");
    b.add(qw + S("QUILL.EXE"), programContent(qw + S("QUILL.EXE"), 486000), quill);
    b.add(qw + S("QWCORE.DLL"), programContent(qw + S("QWCORE.DLL"), 233000), quill);
    b.add(qw + S("Quill.ini"), iniText({S("[Quill]"), S("AutoSave=10"), S("Dictionary=EN-US")}),
          timeAfter(qw + S("Quill.ini"), quill, 150));
    b.add(qw + S("Dictionaries/EN-US.DIC"), textContent(qw + S("Dictionaries/EN-US.DIC"), 264000),
          quill);
    // Empty until a user adds words; the large dictionary before it is plain generated text of
    // 264000 bytes.
    b.add(qw + S("Dictionaries/User.dic"), {}, quill);
    for (const char* name : {"Letter.qwt", "Memo.qwt", "Fax Cover.qwt", "Report.qwt", "Invoice.qwt",
                             "Newsletter.qwt"}) {
        const QString path = qw + S("Templates/") + S(name);
        b.add(path, textContent(path, sizeBetween(path, 2000, 14000), "QWT\r\n"), quill);
    }
    b.folder(qw + S("User Templates"));

    const QString om = p + S("Orbit Mail/");
    b.add(om + S("ORBIT.EXE"), programContent(om + S("ORBIT.EXE"), 268000), orbit);
    b.add(om + S("UNINST.EXE"), programContent(om + S("UNINST.EXE"), 58000), orbit);
    // Mail goes on arriving after installation: 150 days after day 90 is day 240. The mailboxes
    // that hold nothing are files of zero bytes.
    b.add(om + S("Mail/Inbox.mbx"), textContent(om + S("Mail/Inbox.mbx"), 124000, "From orbit\r\n"),
          orbit + 86400 * 150);
    b.add(om + S("Mail/Outbox.mbx"), {}, orbit + 86400 * 150);
    b.add(om + S("Mail/Sent Items.mbx"), textContent(om + S("Mail/Sent Items.mbx"), 31000),
          orbit + 86400 * 149);
    b.add(om + S("Mail/Deleted Items.mbx"), {}, orbit + 86400 * 140);
    b.add(om + S("Address Book.wab"), binaryContent(om + S("Address Book.wab"), 12800, "WAB1"),
          orbit + 86400 * 100);
    b.add(om + S("Signatures/Home.txt"), iniText({S("-- "), S("Sent from home")}), orbit);

    const QString ast = p + S("Starfield Games/Asteroids 3D/");
    b.add(ast + S("AST3D.EXE"), programContent(ast + S("AST3D.EXE"), 356000), games);
    for (int i = 1; i <= 12; ++i) {
        const QString path = ast + S("Levels/Level%1.map").arg(i, 2, 10, QLatin1Char('0'));
        b.add(path, binaryContent(path, sizeBetween(path, 2000, 20000), "MAP"), games);
    }
    // The hidden file among the program's visible ones, last written twenty days after the game
    // was installed.
    b.add(ast + S("HISCORE.DAT"), binaryContent(ast + S("HISCORE.DAT"), 640, "HS"),
          games + 86400 * 20, host::faHidden);
}

// Files outside both trees: the root of C: and the user's documents.
void addDriveRoot(Builder& b) {
    // These files lie directly on drive C: or in My Documents, beside the Windows and Program
    // Files folders, so their paths start without a common prefix.
    const std::int64_t setup = kInstallTime;
    b.add(S("AUTOEXEC.BAT"), iniText({S("SET PATH=C:\\WINDOWS;C:\\WINDOWS\\COMMAND")}), setup);
    b.add(S("CONFIG.SYS"), iniText({S("DEVICE=C:\\WINDOWS\\HIMEM.SYS")}), setup);
    b.add(S("MSDOS.SYS"),
          iniText({S("[Paths]"), S("WinDir=C:\\WINDOWS"), S("WinBootDir=C:\\WINDOWS"),
                   S("HostWinBootDrv=C"), S(""), S("[Options]"), S("BootGUI=1")}),
          setup, host::faHidden | host::faSysFile | host::faReadOnly);
    // Has the build date but goes through add, with disk 0. The date alone does not make a
    // distribution file: neither this one nor COMMAND.COM gets into a cabinet or into LAYOUT.INF.
    b.add(S("IO.SYS"), programContent(S("IO.SYS"), 222390), kBuildTime,
          host::faHidden | host::faSysFile | host::faReadOnly);
    b.add(S("COMMAND.COM"), programContent(S("COMMAND.COM"), 93890), kBuildTime);
    b.add(S("SCANDISK.LOG"), textContent(S("SCANDISK.LOG"), 1300), setup + 86400 * 10);
    b.add(S("My Documents/Budget 1999.xls"), binaryContent(S("My Documents/b"), 23552, "\xd0\xcf"),
          setup + 86400 * 250);
    b.add(S("My Documents/letter to mum.doc"),
          binaryContent(S("My Documents/l"), 19968, "\xd0\xcf"), setup + 86400 * 251);
    // Has to match copiesDos in SampleLayout, the folder that writeSettings enters as the place
    // for copies. It starts empty.
    b.folder(S("Copies"));
}

// The NT-family 64-bit layout: the registry's hives in System32\config,
// programs in both Program Files folders, their shared data in ProgramData
// and the user's settings below Users. No distribution.
void addNt64System(Builder& b) {
    // Everything here goes through add with disk 0, so there is nothing to pack into cabinets or
    // to list. Names are mostly in lower case, and the spelling "Windows" differs from the
    // "WINDOWS" of the other layout; SampleLayout sets windowsDos to match.
    const std::int64_t setup = kInstallTime;
    const QString w = S("Windows/");
    const QString sys = w + S("System32/");
    for (const char* name :
         {"kernel32.dll", "user32.dll", "gdi32.dll", "ntdll.dll", "shell32.dll", "advapi32.dll",
          "notepad.exe", "cmd.exe", "regedit.exe", "explorer.exe"}) {
        const QString path = sys + S(name);
        b.add(path, programContent(path, sizeBetween(path, 4000, 40000)), setup);
    }
    for (const char* name : {"kernel32.dll", "user32.dll", "ntdll.dll", "msvcrt.dll"}) {
        // Shares three names with System32, but the path is part of the seed, so the files differ
        // in content and usually in size. They are not twins.
        const QString path = w + S("SysWOW64/") + S(name);
        b.add(path, programContent(path, sizeBetween(path, 3000, 30000)), setup);
    }
    // The hives: small binary stand-ins with the head a hive file has.
    for (const char* name : {"SYSTEM", "SOFTWARE", "SAM", "SECURITY", "DEFAULT"}) {
        const QString path = sys + S("config/") + S(name);
        // The head ends in NUL bytes, which the array overload of binaryContent preserves. The
        // times fall within the ten days from day 200 on, well after the applications were
        // installed.
        b.add(path, binaryContent(path, sizeBetween(path, 8192, 24576), "regf\x01\0\0\0"),
              timeAfter(path, setup + 86400 * 200, 10));
    }
    // An empty file right beside the hives, hidden and system; the hives themselves have neither
    // attribute.
    b.add(sys + S("config/SYSTEM.LOG1"), {}, setup + 86400 * 200, host::faHidden | host::faSysFile);
    b.folder(sys + S("config/RegBack"));
    b.add(sys + S("drivers/etc/hosts"), iniText({S("127.0.0.1       localhost")}), setup);
    b.add(w + S("win.ini"), iniText({S("; for 16-bit app support"), S("[fonts]"), S("[files]")}),
          setup);
    b.add(
        w + S("inf/machine.inf"),
        textContent(w + S("inf/machine.inf"), 6000, "[Version]\r\nSignature=\"$Windows NT$\"\r\n"),
        setup);
    // The folder is hidden but not the file inside it; the same holds for AppData further down.
    b.folderAttr(w + S("inf"), host::faHidden);
    b.add(w + S("Fonts/arial.ttf"),
          binaryContent(w + S("Fonts/arial.ttf"), 30000, QByteArray("\x00\x01\x00\x00", 4)), setup);
    b.add(w + S("Fonts/desktop.ini"), iniText({S("[.ShellClassInfo]")}), setup,
          host::faHidden | host::faSysFile);
    b.add(w + S("Temp/setup.log"), textContent(w + S("Temp/setup.log"), 1200), setup);

    // The same days after setup as in addProgramFiles; the applications keep their age in both
    // layouts, though their files and sizes differ.
    const std::int64_t tetra = setup + 86400 * 30;
    const std::int64_t quill = setup + 86400 * 60;
    const std::int64_t games = setup + 86400 * 120;
    // 64-bit programs.
    const QString tp = S("Program Files/Tetra Paint/");
    b.add(tp + S("tpaint64.exe"), programContent(tp + S("tpaint64.exe"), 90000), tetra);
    b.add(tp + S("Read Me.txt"), textContent(tp + S("Read Me.txt"), 2100), tetra, host::faReadOnly);
    b.add(S("Program Files/Common Files/Tetra Shared/tshare64.dll"),
          programContent(S("Program Files/Common Files/Tetra Shared/tshare64.dll"), 21000), tetra);
    b.add(S("Program Files/desktop.ini"), iniText({S("[.ShellClassInfo]")}), setup,
          host::faHidden | host::faSysFile);
    // 32-bit programs.
    const QString qw = S("Program Files (x86)/Quill Writer/");
    b.add(qw + S("QUILL.EXE"), programContent(qw + S("QUILL.EXE"), 120000), quill);
    b.add(qw + S("Templates/Letter.qwt"), textContent(qw + S("Templates/Letter.qwt"), 3000), quill);
    b.folder(qw + S("User Templates"));
    const QString ast = S("Program Files (x86)/Starfield Games/Asteroids 3D/");
    b.add(ast + S("AST3D.EXE"), programContent(ast + S("AST3D.EXE"), 80000), games);
    b.add(ast + S("Levels/Level01.map"), binaryContent(ast + S("Levels/Level01.map"), 6000, "MAP"),
          games);
    // Shared data of the programs.
    b.add(S("ProgramData/Tetra Soft/license.dat"),
          binaryContent(S("ProgramData/Tetra Soft/license.dat"), 512, "LIC1"), tetra,
          host::faHidden);
    // The seed leaves out the game's folder. It is no more than a seed, and the file still lands
    // under the full path.
    b.add(S("ProgramData/Starfield Games/Asteroids 3D/hiscore.dat"),
          binaryContent(S("ProgramData/Starfield Games/hiscore.dat"), 640, "HS"),
          games + 86400 * 20);
    // The user's settings, saved games and documents.
    const QString user = S("Users/Sample/");
    b.add(user + S("NTUSER.DAT"), binaryContent(user + S("NTUSER.DAT"), 16384, "regf\x01\0\0\0"),
          setup + 86400 * 200, host::faHidden | host::faSysFile);
    b.add(user + S("AppData/Roaming/Orbit Mail/accounts.dat"),
          binaryContent(user + S("AppData/Roaming/Orbit Mail/accounts.dat"), 2400, "OMA1"),
          setup + 86400 * 95);
    b.add(user + S("AppData/Local/Tetra Paint/Recent Files.txt"),
          iniText({S("C:\\Users\\Sample\\Documents\\sunset.tpi")}), tetra + 86400 * 15);
    b.add(user + S("AppData/LocalLow/Starfield Games/save1.sav"),
          binaryContent(user + S("AppData/LocalLow/Starfield Games/save1.sav"), 4096, "SAV"),
          games + 86400 * 30);
    // Hides the folder that holds three of the user's files added above. Those keep their own
    // attributes, which are none.
    b.folderAttr(user + S("AppData"), host::faHidden);
    b.add(user + S("Documents/letter to mum.doc"),
          binaryContent(user + S("Documents/l"), 9984, "\xd0\xcf"), setup + 86400 * 251);
    b.add(S("Users/Public/Documents/desktop.ini"), iniText({S("[.ShellClassInfo]")}), setup,
          host::faHidden | host::faSysFile);
    b.add(S("Users/Default/NTUSER.DAT"),
          binaryContent(S("Users/Default/NTUSER.DAT"), 8192, "regf\x01\0\0\0"), setup,
          host::faHidden);

    // The drive's root: the system's own files and a folder of the user's
    // that no tree covers by default.
    b.add(S("bootmgr"), programContent(S("bootmgr"), 12000), kBuildTime,
          host::faHidden | host::faSysFile | host::faReadOnly);
    // Zeros, as for the swap file of the other layout, and without the read-only bit that bootmgr
    // has.
    b.add(S("pagefile.sys"), QByteArray(8192, '\0'), setup, host::faHidden | host::faSysFile);
    b.add(S("Games/Chess/chess.exe"), programContent(S("Games/Chess/chess.exe"), 15000), games);
    // Needed in this layout too, because copiesDos is the same for both kinds.
    b.folder(S("Copies"));
}

// LAYOUT.INF: every distribution file once, by its lower-case name, with its
// source disk and size.
QByteArray layoutFile(const std::vector<SampleFile>& files) {
    // The map sorts by name, which makes the list independent of the order of adding, and holds a
    // name once. COMCTL32.DLL is in SYSTEM and in SYSBCKUP, but as its twin has the same disk and
    // size, the second insert changes nothing.
    QMap<QString, QPair<int, qsizetype>> listed;
    for (const SampleFile& f : files) {
        if (f.disk == 0)
            continue;
        // Takes what follows the last slash: WINDOWS/SYSTEM/GDI.EXE becomes gdi.exe. For a path
        // without a slash lastIndexOf gives -1, so mid starts at 0 and the whole name is kept.
        const QString name = f.path.mid(f.path.lastIndexOf(QLatin1Char('/')) + 1).toLower();
        listed.insert(name, {f.disk, f.content.size()});
    }
    QStringList lines{S("; LAYOUT.INF -- where setup finds the files of the system"),
                      S("[version]"),
                      S("LayoutFile=layout.inf"),
                      S("signature=\"$CHICAGO$\""),
                      S("SetupClass=BASE"),
                      S(""),
                      S("[SourceDisksNames]"),
                      S("1=\"Windows 98 CD-ROM\",%1,0").arg(kCabinet1),
                      S("2=\"Windows 98 CD-ROM\",%1,0").arg(kCabinet2),
                      S(""),
                      S("[SourceDisksFiles]")};
    // Each line has the form name=disk,,size; a file edit.com of 5000 bytes on disk 1 would read
    // edit.com=1,,5000. The sizes are those of the unpacked contents.
    for (auto it = listed.cbegin(); it != listed.cend(); ++it)
        lines << S("%1=%2,,%3").arg(it.key()).arg(it.value().first).arg(it.value().second);
    lines << S("") << S("[Strings]") << S("Win98=\"Windows 98\"");
    return iniText(lines);
}

// Wine's .reg form.
struct RegKeyText {
    // Plain single backslashes between the keys; regFile does the escaping.
    QString path;
    // In Unix seconds. regFile writes it twice, once as it is and once converted.
    std::int64_t time = kRegistryTime;
    QList<QPair<QString, QString>> values; // name (empty: the default value) and text
};

QString regEscape(const QString& text) {
    // Backslashes are doubled first. In the other order, the backslash put before each quote would
    // itself be doubled and the quote would end the string early. C:\A "b" becomes C:\\A \"b\".
    QString out = text;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return out;
}

QByteArray regFile(const QString& relativeTo, const QList<RegKeyText>& keys,
                   const char* arch = "win32") {
    // `relativeTo` is written as given and not through regEscape, so the callers pass it with its
    // backslashes already doubled. The lines end with LF, not CR LF.
    QStringList lines{S("WINE REGISTRY Version 2"), S(";; All keys relative to ") + relativeTo,
                      S(""), S("#arch=") + S(arch), S("")};
    for (const RegKeyText& key : keys) {
        lines << S("[%1] %2").arg(regEscape(key.path)).arg(key.time);
        // Converts to units of 100 nanoseconds counted from 1601, which is 11644473600 seconds
        // before the Unix epoch. For 1700000000 the sum is 13344473600 and the result
        // 133444736000000000, written below in hexadecimal.
        const std::int64_t fileTime = (key.time + 11644473600LL) * 10000000LL;
        lines << S("#time=") + QString::number(fileTime, 16);
        // A value without a name is the key's default and is written as a bare @, while names are
        // quoted. All values are strings; there is no form here for numbers or binary data.
        for (const auto& [name, value] : key.values)
            lines << (name.isEmpty() ? S("@") : u'"' + regEscape(name) + u'"') + S("=\"") +
                         regEscape(value) + u'"';
        lines << S("");
    }
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

const QString kCurrentVersion = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion");

QByteArray systemRegistry() {
    // Paths in these values are meant for the sample's drive C: and have to be kept in step with
    // SampleLayout and with the files that the Builder functions add.
    const QString uninstall = kCurrentVersion + S("\\Uninstall");
    QList<RegKeyText> keys;
    keys << RegKeyText{kCurrentVersion,
                       kRegistryTime,
                       {{S("CommonFilesDir"), S("C:\\Program Files\\Common Files")},
                        {S("DevicePath"), S("C:\\WINDOWS\\INF")},
                        {S("MediaPath"), S("C:\\WINDOWS\\MEDIA")},
                        {S("ProductName"), S("Microsoft Windows 98")},
                        {S("ProgramFilesDir"), S("C:\\Program Files")},
                        {S("RegisteredOrganization"), S("")},
                        {S("RegisteredOwner"), S("Sample User")},
                        {S("SystemRoot"), S("C:\\WINDOWS")},
                        {S("Version"), S("Windows 98")},
                        {S("VersionNumber"), S("4.10.1998")}}};
    // The first value has an empty name and so becomes the key's default. The path is that of the
    // program which addProgramFiles puts there, and the time is its day of installation.
    keys << RegKeyText{kCurrentVersion + S("\\App Paths\\TPAINT.EXE"),
                       kInstallTime + 86400 * 30,
                       {{S(""), S("C:\\Program Files\\Tetra Paint\\TPAINT.EXE")},
                        {S("Path"), S("C:\\Program Files\\Tetra Paint")}}};
    // A key without values, written as a header and its time only. The application entries below
    // are its subkeys.
    keys << RegKeyText{uninstall, kRegistryTime, {}};
    struct Entry {
        const char* key;
        const char* name;
        const char* uninstaller;
        // Days after setup, equal to those in addProgramFiles.
        int day;
    };
    // The first entry has quotes in its command, which regFile escapes together with the
    // backslashes.
    const Entry entries[] = {
        {"Asteroids3D", "Asteroids 3D", "C:\\WINDOWS\\UNINST.EXE -f\"Asteroids 3D\"", 120},
        {"Orbit Mail", "Orbit Mail 4.0", "C:\\Program Files\\Orbit Mail\\UNINST.EXE", 90},
        {"QuillWriter97", "Quill Writer 97", "C:\\WINDOWS\\UNINST.EXE -fQuill", 60},
        {"TetraPaint", "Tetra Paint 2.1", "C:\\Program Files\\Tetra Paint\\UNINST.EXE", 30}};
    for (const Entry& e : entries)
        keys << RegKeyText{
            uninstall + u'\\' + S(e.key),
            kInstallTime + 86400LL * e.day,
            {{S("DisplayName"), S(e.name)}, {S("UninstallString"), S(e.uninstaller)}}};
    // Where a Wine prefix keeps the Windows folder too.
    keys << RegKeyText{S("Software\\Microsoft\\Windows NT\\CurrentVersion"),
                       kRegistryTime,
                       {{S("SystemRoot"), S("C:\\WINDOWS")}}};
    return regFile(S("\\\\Machine"), keys);
}

QByteArray userRegistry() {
    QList<RegKeyText> keys;
    keys << RegKeyText{S("Control Panel\\Desktop"),
                       kRegistryTime,
                       {{S("ScreenSaveActive"), S("1")},
                        {S("Wallpaper"), S("C:\\WINDOWS\\Web\\Wallpaper\\Forest Dawn.jpg")}}};
    // Each path names a folder that addWindows or addDriveRoot brings into being, in the same
    // spelling. Moving one there requires the same change here.
    keys << RegKeyText{S("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"),
                       kRegistryTime,
                       {{S("AppData"), S("C:\\WINDOWS\\Application Data")},
                        {S("Desktop"), S("C:\\WINDOWS\\Desktop")},
                        {S("Favorites"), S("C:\\WINDOWS\\Favorites")},
                        {S("Fonts"), S("C:\\WINDOWS\\FONTS")},
                        {S("Personal"), S("C:\\My Documents")},
                        {S("Programs"), S("C:\\WINDOWS\\Start Menu\\Programs")},
                        {S("Recent"), S("C:\\WINDOWS\\Recent")},
                        {S("SendTo"), S("C:\\WINDOWS\\SendTo")},
                        {S("Start Menu"), S("C:\\WINDOWS\\Start Menu")}}};
    // Dated day 45, like the list of recent pictures in the user's Application Data.
    keys << RegKeyText{S("Software\\Tetra Soft\\Tetra Paint\\2.1"),
                       kInstallTime + 86400 * 45,
                       {{S("LastFile"), S("C:\\My Documents\\sunset.tpi")}}};
    return regFile(S("\\\\User\\\\S-1-5-21-0-0-0-1000"), keys);
}

// The registry of the 64-bit system: where its folders are.
QByteArray systemRegistry64() {
    QList<RegKeyText> keys;
    // Differs from the other layout by the additional "(x86)" values for 32-bit programs and by
    // the spelling of the Windows folder.
    keys << RegKeyText{kCurrentVersion,
                       kRegistryTime,
                       {{S("CommonFilesDir"), S("C:\\Program Files\\Common Files")},
                        {S("CommonFilesDir (x86)"), S("C:\\Program Files (x86)\\Common Files")},
                        {S("DevicePath"), S("C:\\Windows\\inf")},
                        {S("ProgramFilesDir"), S("C:\\Program Files")},
                        {S("ProgramFilesDir (x86)"), S("C:\\Program Files (x86)")},
                        {S("SystemRoot"), S("C:\\Windows")}}};
    keys << RegKeyText{
        S("Software\\Microsoft\\Windows NT\\CurrentVersion"),
        kRegistryTime,
        {{S("ProductName"), S("Microsoft Windows 7")}, {S("SystemRoot"), S("C:\\Windows")}}};
    keys << RegKeyText{S("Software\\Tetra Soft\\Tetra Paint\\3.0"),
                       kInstallTime + 86400 * 30,
                       {{S("Path"), S("C:\\Program Files\\Tetra Paint")}}};
    // The architecture goes into the #arch line; the two registry functions for the 64-bit system
    // must agree on it, since both files belong to one prefix.
    return regFile(S("\\\\Machine"), keys, "win64");
}

QByteArray userRegistry64() {
    QList<RegKeyText> keys;
    // The three folders exist through the files that addNt64System puts into them; the two AppData
    // folders are separate here, where the older layout has one.
    keys << RegKeyText{S("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"),
                       kRegistryTime,
                       {{S("AppData"), S("C:\\Users\\Sample\\AppData\\Roaming")},
                        {S("Local AppData"), S("C:\\Users\\Sample\\AppData\\Local")},
                        {S("Personal"), S("C:\\Users\\Sample\\Documents")}}};
    return regFile(S("\\\\User\\\\S-1-5-21-0-0-0-1000"), keys, "win64");
}

bool writeFile(const QString& hostPath, const QByteArray& content, QString& error) {
    // The result is not looked at, because a folder that could not be made shows up as a failure
    // to open the file just below.
    QDir().mkpath(QFileInfo(hostPath).absolutePath());
    QFile f(hostPath);
    // A short write counts as a failure just like a failed open. `error` is set in that case alone
    // and left untouched on success, which MakeSampleSystem uses to tell two failures apart.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size()) {
        error = S("cannot write %1: %2").arg(hostPath, f.errorString());
        return false;
    }
    return true;
}

bool setTime(const QString& hostPath, std::int64_t time) {
    // Entry 0 is the access time and entry 1 the last-write time; both get the same whole second.
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(time);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    // Does not follow links, so dating dosdevices/c: changes the link and not the drive folder it
    // points to.
    return ::utimensat(AT_FDCWD, QFile::encodeName(hostPath).constData(), times,
                       AT_SYMLINK_NOFOLLOW) == 0;
}

// WINDOWS/INF becomes C:\WINDOWS\INF. The path must be relative to drive_c; a leading slash would
// give two backslashes after the colon.
QString dosOf(const QString& pathBelowC) {
    QString p = pathBelowC;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return S("C:\\") + p;
}

// Puts back the process-wide state the generator borrows.
class BorrowedState {
public:
    // Takes the snapshot of drive map, program folder and process values, so the object has to be
    // created before any of them is changed.
    BorrowedState()
        : prefix_(host::DriveMap::current().prefix()), programFolder_(host::ProgramFolder()),
          values_(std::make_unique<vdl::ProcessValues>(vdl::Values())) {}
    // Runs on every way out of MakeSampleSystem after the object was created, failures included.
    // The registry cache is dropped last, so that nothing read from the sample's prefix outlives
    // the switch back.
    ~BorrowedState() {
        host::DriveMap::current().load(prefix_);
        host::SetProgramFolder(programFolder_);
        vdl::Values() = *values_;
        host::RegFlushCache();
    }
    // A copy would put the old state back a second time, at a moment of its own.
    BorrowedState(const BorrowedState&) = delete;
    BorrowedState& operator=(const BorrowedState&) = delete;

private:
    QString prefix_;
    QString programFolder_;
    std::unique_ptr<vdl::ProcessValues> values_;
};

// The settings file and the profile, written by the program's own code so
// that they are exactly what it reads.
bool writeSettings(const SampleSystem& made, QString& error) {
    // Overwrites the process-wide program folder and values; the caller must hold a BorrowedState.
    // programDos must be filled in already, which SampleLayout does not do.
    host::SetProgramFolder(made.programDos);
    vdl::ProcessValues& values = vdl::Values();
    // Starts from fresh values, so that nothing from the running process gets into the sample's
    // settings. The folders are set before LoadSettings, which is given these values.
    values = vdl::ProcessValues{};
    values.WinDir = made.windowsDos;
    values.PFilesDir = made.pfilesDos;
    TWizardSettings s;
    LoadSettings(s, values); // no file yet: the first-run defaults
    AddToHistory(s.FolderCopyBox, made.copiesDos);
    values.CopiesFolder = made.copiesDos;
    if (!made.cabDos.isEmpty())
        AddToHistory(s.CabFolderBox, made.cabDos);
    s.Backup.ArchiverName = QStringLiteral("7Z");
    SelectArchiver(s, values);
    // The list is tested for being empty before its current entry is dereferenced. Checking the
    // type afterwards makes sure that the selection by name above really led to 7Z.
    if (values.Archivers.IsEmpty() || values.Archivers.CurrentEntry()->Type != u"7Z") {
        error = S("the archiver table has no 7Z entry");
        return false;
    }

    // The backup page as the profile keeps it: both trees whole, the
    // distribution, CRC-32 and the blacklist; each copy dated and based on the
    // profile's previous copy. The 64-bit system keeps the first start's
    // trees (the Program Files tree from the drive's root, with its usual
    // folders) and has no distribution.
    TBackupPage& page = s.Backup;
    const bool win98 = made.kind == SampleKind::Win98;
    page.PCopyNameBox.SetText(made.profile);
    page.CBPCreateProfile = false;
    page.CBPBaseCopy = false;
    // Without a distribution there are no cabinets to compare with, so the option follows the kind
    // of system.
    page.CBPUseCab = win98;
    page.CBPUseCRC32 = true;
    page.CBPUseBlackList = true;
    page.CBPAddDate = true;
    page.CBPUseDate = false;
    page.CBPWindows = true;
    page.CBPPFiles = true;
    // The default selection is cleared and replaced by one entry with an empty path, which selects
    // the tree from its root.
    page.TVFPWindows.Clear();
    page.TVFPWindows.SelFolders.push_back({QString(), 1});
    if (win98) {
        page.TVFPPFiles.Clear();
        page.TVFPPFiles.SelFolders.push_back({QString(), 1});
    }
    page.MPComment = QStringList{S("Express copy of the sample system")};
    page.CommentTyped = true;
    s.UseLastCopy = true;
    s.CurrentProfile = made.profile;
    s.BaseAction = TBaseAction::ExpressPack;
    AddToHistory(s.ProfilesBox, made.profile);
    AddToHistory(s.TaskProfilesBox, made.profile);
    if (!made.cabDos.isEmpty())
        AddToHistory(s.Restore.UCabBox, made.cabDos);
    AddToHistory(s.Restore.UWindowsBox, made.windowsDos);
    // Takes pfilesTree and not pfilesDos: they are equal for Windows 98, but on the 64-bit system
    // the tree starts at C:\.
    AddToHistory(s.Restore.UPFilesBox, made.pfilesTree);
    s.Restore.CBUWindows = true;
    s.Restore.CBUPFiles = true;

    QString message;
    // The profile is saved before the settings that name it as the current one, so a failure here
    // leaves no settings file pointing to a missing profile.
    if (!SaveProfile(s, made.profile, QString(), &message)) {
        error = message;
        return false;
    }
    if (!SaveSettings(s, values)) {
        error = S("cannot write ") + SettingsFileName();
        return false;
    }
    return true;
}

QByteArray markerText(const SampleSystem& made) {
    // The distribution's folder and cabinets are empty for this kind, so its text leaves them out.
    // Prefix and program folder are inserted by a single `arg` call: a percent sign with a digit
    // in the first path is then not taken for a placeholder.
    if (made.kind == SampleKind::Nt64)
        return iniText(
            {S("A sample system made by vdlsample: a 64-bit system of the NT family."), S(""),
             S("prefix/     the Wine prefix: dosdevices/c: -> ../drive_c, system.reg, "
               "user.reg"),
             S("            C:\\Windows (hives in System32\\config), C:\\Program Files,"),
             S("            C:\\Program Files (x86), C:\\ProgramData, C:\\Users, C:\\Games,"),
             S("            the folder of copies %1").arg(made.copiesDos),
             S("program/    vdl.ini and the profile \"%1\"").arg(made.profile), S(""),
             S("Run the program with WINEPREFIX=%1 and %2 as its folder.")
                 .arg(made.prefix, made.program)});
    return iniText({S("A sample system made by vdlsample."), S(""),
                    S("prefix/     the Wine prefix: dosdevices/c: -> ../drive_c, system.reg, "
                      "user.reg"),
                    S("            C:\\WINDOWS, C:\\Program Files, the distribution in %1 (%2),")
                        .arg(made.cabDos, made.cabinets.join(S(", "))),
                    S("            the folder of copies %1").arg(made.copiesDos),
                    S("program/    vdl.ini and the profile \"%1\"").arg(made.profile), S(""),
                    S("Run the program with WINEPREFIX=%1 and %2 as its folder.")
                        .arg(made.prefix, made.program)});
}

} // namespace

QString MarkerName() {
    return kMarker;
}

SampleSystem SampleLayout(const QString& folder, SampleKind kind) {
    SampleSystem made;
    made.kind = kind;
    // Makes the path absolute and tidies it without resolving links: demo/../out/ started from
    // /tmp gives /tmp/out. A root that is itself a link therefore stays visible to the check in
    // MakeSampleSystem.
    made.root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    made.prefix = made.root + S("/prefix");
    made.driveC = made.prefix + S("/drive_c");
    made.program = made.root + S("/program");
    made.windowsDos = S("C:\\WINDOWS");
    made.pfilesDos = S("C:\\Program Files");
    made.cabDos = S("C:\\WIN98");
    made.copiesDos = S("C:\\Copies");
    made.profile = kProfile;
    made.cabinets = QStringList{kCabinet1, kCabinet2};
    // The root of the tree shown for programs, as distinct from the folder where they are
    // installed; the two part ways just below.
    made.pfilesTree = made.pfilesDos;
    if (kind == SampleKind::Nt64) {
        made.windowsDos = S("C:\\Windows");
        made.pfilesTree = S("C:\\");
        // Being empty, these two switch off the distribution later on: no cabinet is packed and no
        // cabinet folder enters the histories.
        made.cabDos.clear();
        made.cabinets.clear();
    }
    return made;
}

MakeResult MakeSampleSystem(const QString& folder, bool replace, SampleSystem& made, QString& error,
                            SampleKind kind) {
    // Filled before any check, so the caller gets the paths even when the call is refused.
    // programDos is still missing and follows once the drive map knows the sample.
    made = SampleLayout(folder, kind);
    const bool win98 = kind == SampleKind::Win98;
    const QFileInfo rootInfo(made.root);
    // The link is asked about separately because exists() follows links and is false for one whose
    // target is gone.
    if (rootInfo.exists() || rootInfo.isSymLink()) {
        if (!rootInfo.isDir() || rootInfo.isSymLink()) {
            error = S("%1 exists and is not a folder").arg(made.root);
            return MakeResult::Refused;
        }
        QDir dir(made.root);
        // Hidden and system entries are included, so a folder with nothing but dot files does not
        // pass for empty.
        const QStringList entries =
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (!entries.isEmpty()) {
            // Either name at the top level is enough: the marker of a finished sample or the one
            // of a run that stopped half-way. Without one of them the folder is refused even if
            // `replace` is set.
            if (!entries.contains(kMarker) && !entries.contains(kUnfinished)) {
                error = S("%1 is not empty and holds no sample system: it is left alone")
                            .arg(made.root);
                return MakeResult::Refused;
            }
            if (!replace) {
                error = S("%1 holds a sample system already (--force replaces it)").arg(made.root);
                return MakeResult::Refused;
            }
            for (const QString& entry : entries) {
                const QString path = made.root + u'/' + entry;
                const QFileInfo info(path);
                // Real folders are removed with their contents, but a link to a folder is removed
                // as a file, so that what it points to stays.
                const bool removed = info.isDir() && !info.isSymLink()
                                         ? QDir(path).removeRecursively()
                                         : QFile::remove(path);
                if (!removed) {
                    error = S("cannot remove %1").arg(path);
                    return MakeResult::Failed;
                }
            }
        }
    }
    // Looked up early, before any file is written, and only for the kind that has cabinets.
    const QString gcab = win98 ? host::FindProgram(S("gcab")) : QString();
    if (win98 && gcab.isEmpty()) {
        error = S("gcab is not installed: it makes the distribution's cabinets");
        return MakeResult::Failed;
    }
    if (!QDir().mkpath(made.driveC) || !QDir().mkpath(made.prefix + S("/dosdevices")) ||
        !QDir().mkpath(made.program)) {
        error = S("cannot create the folders of %1").arg(made.root);
        return MakeResult::Failed;
    }
    // A run that fails half-way leaves a folder that --force may replace, and
    // no marker that would pass it for a finished sample.
    if (!writeFile(made.root + u'/' + kUnfinished, "unfinished\n", error))
        return MakeResult::Failed;
    // The target is relative to the dosdevices folder that holds the link, so the prefix can be
    // moved as a whole. An existing c: would make the call fail; the root has been emptied above.
    if (::symlink("../drive_c", QFile::encodeName(made.prefix + S("/dosdevices/c:")).constData()) !=
        0) {
        error = S("cannot link drive C: in %1").arg(made.prefix);
        return MakeResult::Failed;
    }

    BorrowedState borrowed;
    // Comes after the c: link exists and after the old state was saved. From here on the DOS paths
    // given to SetAttributes and DosPath refer to the sample.
    host::DriveMap::current().load(made.prefix);
    host::RegFlushCache();

    Builder b;
    if (win98) {
        addWindows(b);
        addProgramFiles(b);
        addDriveRoot(b);
        // The list is built before this entry is added, so LAYOUT.INF does not list itself. It
        // must follow all other additions, and with disk 0 it is left out of the cabinets.
        b.add(S("WINDOWS/INF/LAYOUT.INF"), layoutFile(b.files), kBuildTime);
    } else {
        addNt64System(b);
    }

    // Contents and times first: the cabinets take their files' times.
    QHash<QString, std::int64_t> times; // host path -> last-write time
    for (const SampleFile& f : b.files) {
        const QString path = made.driveC + u'/' + f.path;
        if (!writeFile(path, f.content, error))
            return MakeResult::Failed;
        // Set now for the sake of the cabinets, and again at the end together with everything
        // else.
        if (!setTime(path, f.time)) {
            error = S("cannot set the time of %1").arg(path);
            return MakeResult::Failed;
        }
        // Keyed by the host path in the very form the walk at the end reports; a path spelled
        // differently would fall back to the installation's time there.
        times.insert(path, f.time);
        // Counts the collected files alone; cabinets, registry, settings and marker are not
        // included, nor are their bytes.
        ++made.fileCount;
        made.byteCount += f.content.size();
    }
    for (const QString& path : b.folders)
        QDir().mkpath(made.driveC + u'/' + path);

    // One cabinet per source disk, each distribution file once, stored
    // without its folder, compressed with MSZIP.
    const QString cabHost = made.driveC + S("/WIN98");
    if (win98)
        QDir().mkpath(cabHost);
    // Disk numbers start at 1 and list positions at 0. For the 64-bit system the list is empty and
    // the loop does not run.
    for (int disk = 1; disk <= made.cabinets.size(); ++disk) {
        const QString cabinet = made.cabinets.at(disk - 1);
        // The members follow as paths relative to drive_c, which is why that becomes the work
        // folder below. The cabinet itself is given by its full path.
        QStringList arguments{S("-c"), S("-z"), S("-n"), cabHost + u'/' + cabinet};
        QSet<QString> names;
        for (const SampleFile& f : b.files) {
            const QString name = f.path.mid(f.path.lastIndexOf(u'/') + 1).toLower();
            // Folders are not stored, so two files of one name would collide. The first one added
            // wins: ATTRIB.EXE comes from COMMAND, and its twin in EBD is passed over.
            if (f.disk == disk && !names.contains(name)) {
                names.insert(name);
                arguments << f.path;
            }
        }
        host::ProcessOptions options;
        options.workFolder = made.driveC;
        const host::ProcessResult result = host::RunProcess(gcab, arguments, options);
        if (!result.started || result.exitCode != 0) {
            error =
                S("gcab failed on %1: %2").arg(cabinet, QString::fromUtf8(result.output).trimmed());
            return MakeResult::Failed;
        }
        // Not set on the file here, just noted for the walk at the end, which would otherwise give
        // the cabinet the installation's time.
        times.insert(cabHost + u'/' + cabinet, kBuildTime);
    }

    // Attributes last: read-only files are written no more.
    for (const SampleFile& f : b.files) {
        // Files without extra bits are skipped, so the archive bit is left as it is for them.
        if (f.attr != 0 && !host::SetAttributes(dosOf(f.path), f.attr)) {
            error = S("cannot set the attributes of %1").arg(dosOf(f.path));
            return MakeResult::Failed;
        }
    }
    // After the files, so that each folder named here exists by now.
    for (auto it = b.folderAttrs.cbegin(); it != b.folderAttrs.cend(); ++it) {
        if (!host::SetAttributes(dosOf(it.key()), it.value())) {
            error = S("cannot set the attributes of %1").arg(dosOf(it.key()));
            return MakeResult::Failed;
        }
    }

    if (!writeFile(made.prefix + S("/system.reg"), win98 ? systemRegistry() : systemRegistry64(),
                   error) ||
        !writeFile(made.prefix + S("/user.reg"), win98 ? userRegistry() : userRegistry64(), error))
        return MakeResult::Failed;
    // The files were written behind the cache's back; what was cached before must not answer the
    // queries that follow.
    host::RegFlushCache();

    // Needs the drive map loaded with the sample's prefix. The program folder lies beside the
    // prefix and not on drive C:, so its DOS name is asked for instead of being put together by
    // dosOf.
    made.programDos = host::DosPath(made.program);
    if (!made.programDos.endsWith(u'\\'))
        made.programDos += u'\\';
    if (!writeSettings(made, error))
        return MakeResult::Failed;
    // The marker is written before the other one is removed, so at each moment at least one of
    // them allows the folder to be replaced.
    if (!writeFile(made.root + u'/' + kMarker, markerText(made), error) ||
        !QFile::remove(made.root + u'/' + kUnfinished)) {
        // writeFile has filled in the message if it failed; an empty one means that the removal
        // did.
        if (error.isEmpty())
            error = S("cannot remove %1").arg(made.root + u'/' + kUnfinished);
        return MakeResult::Failed;
    }

    // Every other file and every folder gets the time of the installation.
    QDirIterator it(made.root,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // Links are dated but not entered, so drive C: is not walked a second time through
    // dosdevices/c:. Dating an entry does not alter the last-write time of its folder, hence the
    // order of the walk is of no importance. It has to follow all writing, because creating or
    // removing a file does alter it.
    while (it.hasNext()) {
        const QString path = it.next();
        setTime(path, times.value(path, kInstallTime));
    }
    // The iterator reports what is below the root but not the root itself.
    setTime(made.root, kInstallTime);
    return MakeResult::Made;
}

} // namespace sample
