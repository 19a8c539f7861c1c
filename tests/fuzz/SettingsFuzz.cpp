// The settings file and profiles: what was loaded and saved loads again into
// the same state (load, save, load, save writes the same file twice), and
// saving one state twice writes the same bytes.
//
// Every save through the whole-file writer creates, syncs and renames a file;
// a state is saved that way only where the file is read back. Its second save
// is compared in memory: the bytes the writer puts in a file for the lines the
// state gives again.
//
// Input: the first byte chooses the file (even: vdl.ini, odd: a profile);
// the rest is its content.

#include "FuzzSupport.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "settings/Profiles.h"
#include "settings/Settings.h"

#include <QFile>

namespace {

// The state a run starts from: the first-run defaults.
struct Start {
    TWizardSettings settings;
    vdl::ProcessValues values;
    Start() {
        values.WinDir = QStringLiteral("M:\\WINDOWS");
        values.PFilesDir = QStringLiteral("M:\\Program Files");
        SetDefaults(settings, values);
    }
};

// What the text writer puts in a file for these lines: each line in the host
// code page, ended by CR LF.
QByteArray fileBytes(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += host::EncodeText(line) + "\r\n";
    return bytes;
}

void settingsRoundTrip(fuzz::Drive& drive, const QByteArray& content) {
    drive.write(QStringLiteral("prog/vdl.ini"), content);
    Start first;
    LoadSettings(first.settings, first.values, drive.dos(QStringLiteral("prog\\vdl.ini")));
    FUZZ_CHECK(
        SaveSettings(first.settings, first.values, drive.dos(QStringLiteral("prog\\one.ini"))),
        QStringLiteral("cannot save"));
    const QByteArray one = drive.read(QStringLiteral("prog/one.ini"));
    FUZZ_CHECK(one == fileBytes(SettingsLines(first.settings, first.values)),
               QStringLiteral("one state saved twice differs"));

    Start second;
    LoadSettings(second.settings, second.values, drive.dos(QStringLiteral("prog\\one.ini")));
    FUZZ_CHECK(
        SaveSettings(second.settings, second.values, drive.dos(QStringLiteral("prog\\three.ini"))),
        QStringLiteral("cannot save"));
    const QByteArray three = drive.read(QStringLiteral("prog/three.ini"));
    FUZZ_CHECK(one == three, QStringLiteral("saved, loaded and saved again differs at ") +
                                 fuzz::firstDifference(QString::fromUtf8(one).split(u'\n'),
                                                       QString::fromUtf8(three).split(u'\n')));
}

void profileRoundTrip(fuzz::Drive& drive, const QByteArray& content) {
    drive.write(QStringLiteral("prog/Profiles/p.ini"), content);
    Start first;
    FUZZ_CHECK(LoadProfile(first.settings, first.values, QStringLiteral("p")),
               QStringLiteral("profile not loaded"));
    const QStringList lines = ProfileLines(first.settings, QString());
    FUZZ_CHECK(SaveProfile(first.settings, QStringLiteral("q"), QString()),
               QStringLiteral("cannot save"));
    const QByteArray q = drive.read(QStringLiteral("prog/Profiles/q.ini"));
    FUZZ_CHECK(q == fileBytes(ProfileLines(first.settings, QString())),
               QStringLiteral("one profile saved twice differs"));

    Start second;
    FUZZ_CHECK(LoadProfile(second.settings, second.values, QStringLiteral("q")),
               QStringLiteral("saved profile not loaded"));
    const QStringList again = ProfileLines(second.settings, QString());
    FUZZ_CHECK(lines == again, QStringLiteral("saved, loaded and saved again differs at ") +
                                   fuzz::firstDifference(lines, again));
}

} // namespace

#ifdef VDL_FUZZING
// A run allocates thousands of small blocks (the settings' list models and
// texts). Under AddressSanitizer, recording the stack of every allocation,
// filling every new block and a quarantine of 256 MB took half of each run;
// the fuzzer goes without them. Bad accesses are still caught where they
// happen, and a finding is replayed by the test build, whose reports are whole.
extern "C" const char* __asan_default_options() {
    return "malloc_context_size=0:max_malloc_fill_size=0:quarantine_size_mb=8";
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 20000)
        return 0;
    fuzz::Drive& drive = fuzz::Drive::get();
    static const bool prepared = [&] {
        host::SetProgramFolder(drive.dos(QStringLiteral("prog\\")));
        // No archiver is found on the host: the defaults do not depend on it.
        qputenv("PATH", "/nonexistent");
        return true;
    }();
    (void)prepared;
    drive.reset();
    const QByteArray content(reinterpret_cast<const char*>(data + 1),
                             static_cast<qsizetype>(size - 1));
    if (data[0] & 1)
        profileRoundTrip(drive, content);
    else
        settingsRoundTrip(drive, content);
    return 0;
}
