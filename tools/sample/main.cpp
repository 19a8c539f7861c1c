// vdlsample: makes the sample system that the program can be tried on.

#include "sample/SampleSystem.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

// Goes to stdout when help is asked for and to stderr after a usage error. The exit statuses it
// lists must stay in step with the return values in main.
const char* const kUsage =
    "Usage: vdlsample [--force] [--layout win98|nt64] DIR\n"
    "\n"
    "Makes in DIR a Windows 98-like system as a Wine prefix holds one, and a\n"
    "program folder set up to back it up:\n"
    "  DIR/prefix          the prefix: dosdevices (c: -> ../drive_c), system.reg,\n"
    "                      user.reg; on C: the Windows folder C:\\WINDOWS,\n"
    "                      C:\\Program Files, the distribution's cabinets in\n"
    "                      C:\\WIN98 and the folder of copies C:\\Copies\n"
    "  DIR/program         vdl.ini (7-Zip as archiver) and the profile \"Sample\"\n"
    "  DIR/vdlsample.txt   written last: DIR holds a finished sample\n"
    "The program serves the sample when WINEPREFIX is DIR/prefix and DIR/program\n"
    "is its folder (vdlcli --home DIR/program).\n"
    "\n"
    "With --layout nt64 the system is a 64-bit one of the NT family instead:\n"
    "C:\\Windows with the registry's hives in System32\\config, C:\\Program Files,\n"
    "C:\\Program Files (x86), C:\\ProgramData, C:\\Users and C:\\Games, no\n"
    "distribution; its profile covers the Program Files tree from C:\\ with its\n"
    "usual folders.\n"
    "\n"
    "Every run makes the same files, with the same contents and times.\n"
    "DIR must not exist or be empty. With --force, a DIR that vdlsample made\n"
    "before (finished or not) is deleted and made again; any other DIR is\n"
    "always refused.\n"
    "The Windows 98 layout needs gcab.\n"
    "\n"
    "Exit status: 0 made; 1 failed; 2 bad usage or DIR refused.\n";

// Writes the text as it stands, without adding a line break, so each caller ends its own lines.
// The temporary byte array lives until fputs returns, which keeps the pointer valid. As fputs
// reads no format, a percent sign in a path does no harm.
void print(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
}

} // namespace

int main(int argc, char** argv) {
    // Has to exist before QCoreApplication::arguments() is called, which reads the command line
    // through it.
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    bool force = false;
    // Set by --layout so that the next pass of the loop takes its argument as the layout's name.
    bool layoutNext = false;
    sample::SampleKind kind = sample::SampleKind::Win98;
    QString folder;
    for (const QString& argument : arguments) {
        // Tested before the options, so whatever follows --layout is its value: "--layout --help"
        // ends with an unknown layout and status 2, not with the help. If --layout is given twice,
        // the last one counts.
        if (layoutNext) {
            layoutNext = false;
            if (argument == u"win98") {
                kind = sample::SampleKind::Win98;
            } else if (argument == u"nt64") {
                kind = sample::SampleKind::Nt64;
            } else {
                std::fprintf(stderr, "vdlsample: unknown layout %s\n%s",
                             argument.toLocal8Bit().constData(), kUsage);
                return 2;
            }
            continue;
        }
        // Takes effect where it stands: arguments after it are not looked at, while a wrong one
        // before it has already ended the run with 2.
        if (argument == u"--help" || argument == u"-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument == u"--force") {
            force = true;
        } else if (argument == u"--layout") {
            // Only one folder is taken: with "a b", b is the unexpected argument. A folder whose
            // name starts with a dash has to be written as ./-name.
            layoutNext = true;
        } else if (argument.startsWith(u'-') || !folder.isEmpty()) {
            std::fprintf(stderr, "vdlsample: unexpected argument %s\n%s",
                         argument.toLocal8Bit().constData(), kUsage);
            return 2;
        } else {
            folder = argument;
        }
    }
    // layoutNext is still set when --layout came last, as in "out --layout"; without this test the
    // run would go on with the Windows 98 layout. An empty argument leaves the folder empty and
    // ends here too.
    if (folder.isEmpty() || layoutNext) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    sample::SampleSystem made;
    QString error;
    const sample::MakeResult result = sample::MakeSampleSystem(folder, force, made, error, kind);
    if (result != sample::MakeResult::Made) {
        std::fprintf(stderr, "vdlsample: %s\n", error.toLocal8Bit().constData());
        // A refused folder shares status 2 with bad usage; 1 is left for a run that failed while
        // making the sample.
        return result == sample::MakeResult::Refused ? 2 : 1;
    }
    print(QStringLiteral("Sample system made in %1\n").arg(made.root));
    print(QStringLiteral("  Wine prefix       %1\n").arg(made.prefix));
    print(QStringLiteral("  drive C:          %1\n").arg(made.driveC));
    print(QStringLiteral("  Windows folder    %1\n").arg(made.windowsDos));
    print(QStringLiteral("  Program Files     %1\n").arg(made.pfilesDos));
    if (made.pfilesTree != made.pfilesDos)
        print(QStringLiteral("  its tree from     %1\n").arg(made.pfilesTree));
    // Both values go into one arg() call, which replaces the markers in a single pass, so a "%2"
    // inside the first value is not mistaken for a marker. The lines below that insert several
    // strings rely on the same.
    if (!made.cabDos.isEmpty())
        print(QStringLiteral("  distribution      %1 (%2)\n")
                  .arg(made.cabDos, made.cabinets.join(QStringLiteral(", "))));
    print(QStringLiteral("  folder of copies  %1\n").arg(made.copiesDos));
    print(QStringLiteral("  program folder    %1 (vdl.ini, Profiles\\%2.ini)\n")
              .arg(made.program, made.profile));
    // Chained arg() calls will do here, since a number cannot bring in a marker of its own.
    print(QStringLiteral("  %1 files, %2 bytes on drive C:\n")
              .arg(made.fileCount)
              .arg(made.byteCount));
    print(QStringLiteral("An express backup of it:\n  WINEPREFIX=%1 vdlcli --home %2 backup %3\n")
              .arg(made.prefix, made.program, made.profile));
    return 0;
}
