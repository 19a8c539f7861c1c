// vdlcli: Vardel without windows, for scripts, cron and a first look.
//
//   vdlcli [--home DIR] COMMAND ...
//
// It runs the same jobs on the same files as the wizard.

#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/Forget.h"
#include "cli/Interrupt.h"
#include "cli/Json.h"
#include "cli/Setup.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Verify.h"
#include "engine/WineRegistry.h"
#include "engine/restore/Distribution.h"
#include "engine/restore/Plan.h"
#include "jobs/Copies.h"
#include "jobs/CopiesLock.h"
#include "jobs/JobRunner.h"
#include "jobs/Jobs.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Restart.h"
#include "platform/Text.h"
#include "platform/WinePrefix.h"
#include "settings/Routines.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QLockFile>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace {

using namespace cli;

// commandHelp cuts the help of one command out of this text, so its layout is part of the code: a
// form of a command starts with exactly two spaces and the command's name, its further lines with
// at least three spaces, and a line with fewer than two ends the part. The text is read as
// Latin-1, so it has to stay plain ASCII.
const char* const kUsageText =
    "usage: vdlcli [--home DIR] [--json | --quiet] COMMAND ...\n"
    "       vdlcli --help | --version | help COMMAND | COMMAND --help\n"
    "Options go anywhere on the line; \"--\" ends them (for a name that starts with \"-\").\n"
    "  --home DIR   the program folder whose vdl.ini, vdl.log and Profiles\\ are used;\n"
    "               default: the folder of the vdlcli executable\n"
    "  --json       list, show, verify, backup and restore write one JSON object on\n"
    "               standard output instead of text (see JSON OUTPUT below)\n"
    "  -q, --quiet  nothing on standard output; errors and problems still go to\n"
    "               standard error, and the exit status is the same\n"
    "  -h, --help   this help; COMMAND --help the help of one command\n"
    "  --version    the version\n"
    "  backup PROFILE        an express backup from that profile\n"
    "  restore COPY [--windows DIR | --no-windows] [--pfiles DIR | --no-pfiles]\n"
    "               [--cab DIR] [--quick] [--crc] [--delete] [--restart]\n"
    "               [--archiver-from-copy] [--dry-run] [--end-wine]\n"
    "                        restores a copy of the folder of copies; its archives\n"
    "                        are unpacked by the archiver table's entry of their\n"
    "                        type, or with --archiver-from-copy by the program and\n"
    "                        switches the copy names (run only copies you trust);\n"
    "                        --dry-run lists per tree what the restore would write,\n"
    "                        take from the distribution, defer to the next start\n"
    "                        and delete, and writes nothing; a copy of a Wine\n"
    "                        prefix brings its registry (WineRegistry in the\n"
    "                        Windows folder) back into the prefix, only while\n"
    "                        none of its programs runs: the restore is refused\n"
    "                        (status 3) unless --end-wine ends them first\n"
    "  list                  the copies as a tree of base copies, then what failed or\n"
    "                        killed runs left: archives no copy names, folders of\n"
    "                        runs in the temporary folder\n"
    "  show COPY             one copy's statistics, applications and comment\n"
    "  delete COPY           deletes a copy unless another copy is based on it\n"
    "  delete --orphans      deletes what list shows as left by failed runs\n"
    "  forget --keep N [--dry-run]\n"
    "                        deletes whole chains of copies, oldest first, keeping\n"
    "                        the N newest full copies with every copy based on them;\n"
    "                        a chain whose base copy is missing is kept; --dry-run\n"
    "                        lists what would go and deletes nothing\n"
    "  config                the settings: folder of copies, distribution folder,\n"
    "                        archiver, the served system's folders\n"
    "  config copies DIR | distribution DIR | distribution --none | archiver TYPE\n"
    "                        sets the folder of copies (made when missing), the\n"
    "                        distribution folder, or the current archiver\n"
    "  profile list | show NAME | remove NAME\n"
    "  profile add NAME [--windows DIR | --no-windows] [--pfiles DIR | --no-pfiles]\n"
    "               [--leave-out PATH]... [--archiver TYPE] [--distribution |\n"
    "               --no-distribution] [--crc | --no-crc] [--blacklist |\n"
    "               --no-blacklist] [--based-on-last [--full-every N]]\n"
    "                        makes a profile of an express backup: both trees whole\n"
    "                        unless told otherwise, each copy named NAME and the date;\n"
    "                        with --based-on-last each copy holds what changed since\n"
    "                        the last, and --full-every N starts a new full copy\n"
    "                        once the chain holds N copies\n"
    "  profile set NAME [the options of profile add] [--not-based-on-last]\n"
    "                        changes those options of a profile and keeps the rest\n"
    "                        (its marks, base copy, copy name); --full-every 0 ends\n"
    "                        the rule of full copies\n"
    "  verify COPY [--chain] [--cab DIR]\n"
    "                        checks a copy without restoring it: its descriptor and\n"
    "                        chain, its archives tested by 7-Zip, every archived file\n"
    "                        found with its recorded CRC-32, the distribution's files\n"
    "                        found in its cabinets; --chain checks the base copies'\n"
    "                        archives too. Status 0 all good, 4 problems found\n"
    "DIR takes a DOS path (C:\\WINDOWS) or a host path (/mnt/win98/WINDOWS).\n"
    "One run at a time works with a folder of copies: backup, restore and delete\n"
    "refuse (status 3) while another run holds it, and say which.\n"
    "Ctrl+C while a job runs stops it as Stop does in the windows (status 1); a\n"
    "second Ctrl+C ends vdlcli at once.\n"
    "Exit status: 0 done, 1 stopped on an error, 2 bad usage (an unknown command or\n"
    "option, an option without its value, a missing name), 3 refused, 4 done with\n"
    "problems (what was left out is listed on standard error).\n"
    "JSON OUTPUT: one object per run, also when the run stops (status 1, 3 or 4);\n"
    "none for bad usage (status 2). Every object has\n"
    "   command, status (the exit status), error (what went to standard error, or \"\")\n"
    "   list:    copies_folder, copies [{name, based_on, depth, created, files, size,\n"
    "            folders, archive_size, escaped}], in_progress, orphans [{path, size,\n"
    "            type, escaped}]\n"
    "   show:    name, based_on, created, archive_size, files, size, folders, windows\n"
    "            and pfiles {archive, archive_size, files, size, folders, escaped},\n"
    "            applications [], comment []\n"
    "   verify:  copy, chain, archiver, descriptors, archives, entries, checksums,\n"
    "            distribution_entries, unreachable_distribution [], problems []\n"
    "   backup:  profile, copy, copies_folder, result, problems [], notes []\n"
    "   restore: copy, result, dry_run, plan [], problems [], notes [],\n"
    "            restart_needed, restarted\n"
    "   a problem: {kind, path, text, escaped}, kind one of left_out,\n"
    "            changed_while_packed, archiver_warning, damaged_layout,\n"
    "            registry_not_copied, registry_not_installed, refused_name,\n"
    "            not_restored, attributes_not_restored, not_removed, damaged_copy,\n"
    "            damaged_chain, missing_copy, missing_archive, damaged_archive,\n"
    "            missing_distribution, damaged_distribution\n"
    "   result: done, done_with_problems or stopped; sizes in bytes; created in\n"
    "   ISO 8601; every object that holds a name has escaped.\n"
    "Names (name, based_on, copy, profile, copies_folder, path, archive) are exact:\n"
    "when one of an object's names is not valid UTF-8, \"escaped\" is true and all of\n"
    "that object's names are written with each such byte as %HH and each \"%\" as %25\n"
    "(percent-decoding gives the bytes). Other texts show such a byte as <HH>.\n";

// The lines of the usage text about one command, each of its forms with
// what it does; empty for an unknown command.
QString commandHelp(const QString& command) {
    // The flag in tells whether the current line belongs. A line with a character in its third
    // column decides that by its first word, a line with a space there keeps the decision, and a
    // line not starting with two spaces ends it. For "profile" the forms list, add and set are all
    // picked with their indented lines, and "  verify COPY" switches the flag off. The space added
    // to the name keeps "list" from matching a longer word.
    QStringList picked;
    bool in = false;
    for (const QString& line : QString::fromLatin1(kUsageText).split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("  ")))
            in = false;
        else if (line.size() > 2 && line[2] != QLatin1Char(' '))
            in = line.mid(2) == command || line.mid(2).startsWith(command + QLatin1Char(' '));
        if (in)
            picked << line;
    }
    if (picked.isEmpty())
        return {};
    return QStringLiteral("usage: vdlcli [--home DIR] COMMAND ...\n") +
           picked.join(QLatin1Char('\n')) +
           QStringLiteral("\nOptions of every command: --home DIR, --json, --quiet; \"vdlcli "
                          "--help\" tells them and the keys of the JSON output.\n");
}

// Shows the job's progress: a bar on a terminal, a line per task otherwise.
class ProgressView {
public:
    ProgressView() : terminal_(::isatty(STDOUT_FILENO) != 0) {}

    // task_ holds the task shown last, and End stands for none. Off a terminal it keeps a caption
    // from being repeated with each new percentage; on one it tells when the bar has to move to a
    // new line.
    void report(TTask task, int percent) {
        const QString caption = TaskCaption(task);
        if (caption.isEmpty())
            return;
        if (!terminal_) {
            if (task != task_)
                out(caption + QLatin1Char('\n'));
            task_ = task;
            return;
        }
        if (task != task_ && task_ != TTask::End)
            out(QStringLiteral("\n"));
        task_ = task;
        // The bar is 30 cells wide and rounded down: 50 percent fills 15, 99 fills 29. The clamp
        // keeps filled and its remainder between 0 and 30, so the width stays the same for a
        // percentage out of range.
        const int filled = std::clamp(percent, 0, 100) * 30 / 100;
        // The carriage return goes back to the start of the line without leaving it, so each call
        // draws over the last. The number takes at least three columns, which keeps the caption in
        // place from 5 to 100 percent.
        out(QStringLiteral("\r[%1%2] %3% %4")
                .arg(QString(filled, QLatin1Char('#')), QString(30 - filled, QLatin1Char(' ')))
                .arg(percent, 3)
                .arg(caption));
    }

    // Closes the open bar line, so that text printed next starts on a line of its own. Setting End
    // makes a second call print nothing.
    void finish() {
        if (terminal_ && task_ != TTask::End)
            out(QStringLiteral("\n"));
        task_ = TTask::End;
    }

private:
    bool terminal_;
    TTask task_ = TTask::End;
};

// Runs the run step that `start` gives the runner on its worker thread and
// shows its progress until it ends.
const QString kInterruptReason =
    QStringLiteral("The job was stopped by an interrupt (Ctrl+C or a signal)");

// Blocks until the job has ended and runs an event loop meanwhile, which the timer below needs to
// fire. The signals are connected before the start, so that an early one is not missed.
void runJob(const std::function<int(TJobRunner&)>& start) {
    TJobRunner runner;
    ProgressView view;
    QEventLoop loop;
    QObject::connect(&runner, &TJobRunner::progress,
                     [&](int, TTask task, int percent) { view.report(task, percent); });
    QObject::connect(&runner, &TJobRunner::finished, &loop, &QEventLoop::quit);
    TInterruptStops interrupts;
    // The signal handler only sets a flag; the loop looks at it.
    QTimer watch;
    // Looks at the flag ten times a second. The timer is stopped first, so one interrupt writes
    // one log line and calls stop() once. The loop runs on after that until the runner reports
    // finished, which gives the job time to wind up.
    QObject::connect(&watch, &QTimer::timeout, [&runner, &watch] {
        if (!TInterruptStops::Flag())
            return;
        watch.stop();
        WriteLogLine(kInterruptReason);
        runner.stop();
    });
    watch.start(100);
    // A 0 from start skips the loop: with no step started, no finished signal would come to end
    // it.
    if (start(runner) != 0)
        loop.exec();
    view.finish();
}

// A job that finished but left something out: its summary on standard error.
int problems(const TBackUp& job) {
    // Both callers have run jobJson before this. Printing the lines as well would repeat them in
    // the object's error text, which main takes from errorsSaid().
    if (outputMode() == Output::Json)
        return kProblems; // the object lists them
    const QStringList lines = job.ProblemLines();
    err(QStringLiteral("vdlcli: done with %1 problem(s):\n").arg(lines.size()));
    for (const QString& line : lines)
        err(QStringLiteral("  ") + line + QLatin1Char('\n'));
    return kProblems;
}

// Stopped leaves the switch by break and shares the final return with a value that has no case, so
// an unforeseen result is reported as stopped and not as done.
QString resultName(TJobResult result) {
    switch (result) {
    case TJobResult::Done:
        return QStringLiteral("done");
    case TJobResult::DoneWithProblems:
        return QStringLiteral("done_with_problems");
    case TJobResult::Stopped:
        break;
    }
    return QStringLiteral("stopped");
}

// The end summary of a backup or restore in the JSON object.
void jobJson(const TBackUp& job, TJobResult result) {
    QJsonObject& report = JsonReport();
    report.insert(QStringLiteral("result"), resultName(result));
    report.insert(QStringLiteral("problems"), ProblemsJson(job.Problems));
    report.insert(QStringLiteral("notes"), TextLines(job.Notes));
}

// A date of a descriptor as ISO 8601 with the offset from UTC; empty when
// none is recorded.
QString isoDate(std::uint32_t dosTime) {
    // 0 is the mark of a missing date and must not be converted, or it would come out as a real
    // one.
    if (dosTime == 0)
        return {};
    const QDateTime t = QDateTime::fromSecsSinceEpoch(host::FromDosDateTime(dosTime));
    // Qt::ISODate writes no offset for a local time, so the time is first given the fixed offset
    // that holds on its own date. Noon at two hours east of UTC then ends in "T12:00:00+02:00".
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate);
}

// A job that was stopped: the errors that stopped it, as the log has them.
int stopped(const TBackUp& job) {
    // ErrorText can hold several lines. One that starts with a space continues the line above and
    // is printed as it is; the others get the form of a log line from DatedLogLine. An empty text
    // still gets a message.
    const QStringList lines = job.ErrorText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        err(QStringLiteral("vdlcli: the job was stopped\n"));
    for (const QString& line : lines)
        err((line.startsWith(QLatin1Char(' ')) ? line : DatedLogLine(line)) + QLatin1Char('\n'));
    return kStopped;
}

// Another run holds the lock of the folder of copies: `refusal` names it.
int refused(const QString& refusal) {
    err(QStringLiteral("vdlcli: ") + refusal + QLatin1Char('\n'));
    return kRefused;
}

int refused(const TCopiesLock& lock) {
    return refused(lock.Refusal());
}

QString sizeText(std::int64_t bytes) {
    return FormatMegabytes(bytes);
}

// The lock every running vdl holds in the program folder.
QString lockFileName() {
    // The name has to match the one a running vdl locks, or deleteOrphans would no longer notice
    // it. cleanPath drops a closing slash before the join.
    const QString folder = host::HostPath(host::ProgramFolder()).value_or(QString());
    return QDir::cleanPath(folder) + QStringLiteral("/vdl.lock");
}

// Runs the profile through RunExpressBackup, with hooks in options, instead of runJob. The outcome
// is handled in a fixed order: an unknown profile and a refusal leave first, then the JSON keys
// are set, then a stopped job leaves, and only a finished copy is announced and may lead to a save
// of the settings.
int commandBackup(const QStringList& args, TWizardSettings& settings, vdl::ProcessValues& values) {
    if (args.size() != 1)
        return usage(QStringLiteral("backup takes one profile name"));
    const auto currentPath = [&values] {
        // Read once when the job is prepared and again after it, to see whether the path changed
        // in between. An empty string stands for no current entry.
        const TArchiverParameter* current = values.Archivers.CurrentEntry();
        return current ? current->Path : QString();
    };
    QString archiverBefore;
    // While it runs the backup holds the program folder's lock when it is
    // free, so that no cleanup takes its archives for those of a failed run;
    // the express backup takes the lock of its folder of copies, which
    // another run may not hold.
    QLockFile lock(lockFileName());
    // A stale time of 0 keeps Qt from taking a lock for abandoned because of its age; the default
    // is 30 seconds, and a backup may run far longer.
    lock.setStaleLockTime(0);
    // A failure is ignored: when a running vdl holds the lock, the backup goes on without it.
    // deleteOrphans covers that case by also looking for a run in the temporary folder.
    static_cast<void>(lock.tryLock(0));
    TBackUp job;
    ProgressView view;
    TExpressOptions options;
    // A backup asked for on the command line makes its folder of copies,
    // as the wizard's "Next >" does.
    options.MakeCopiesFolder = true;
    options.Progress = [&view](TTask task, int percent) { view.report(task, percent); };
    // Recorded when RunExpressBackup reports that it is prepared, not before the call: the call
    // may change values while it takes up the profile, and that must not count as an archiver the
    // user located.
    options.Prepared = [&] { archiverBefore = currentPath(); };
    // Has to be there before the job starts and until it returns. options.Stop points at the flag
    // for the job to look at, so no timer is needed as in runJob.
    TInterruptStops interrupts;
    options.Stop = &TInterruptStops::Flag();
    options.StopReason = kInterruptReason;
    const TExpressResult express = RunExpressBackup(job, settings, values, args[0], options);
    view.finish();
    if (express == TExpressResult::UnknownProfile)
        return usage(QStringLiteral("no profile named %1; make one with \"vdlcli profile add "
                                    "%1\", or list them with \"vdlcli profile list\"")
                         .arg(args[0]));
    if (express == TExpressResult::Refused)
        return refused(job.ErrorText);
    const TJobResult result = express == TExpressResult::Done ? TJobResult::Done
                              : express == TExpressResult::DoneWithProblems
                                  ? TJobResult::DoneWithProblems
                                  : TJobResult::Stopped;
    {
        // JsonNames only collects in add() and writes when it is destroyed, so the braces decide
        // when the names reach the object. One holder for the three names gives them a common
        // "escaped".
        QJsonObject& report = JsonReport();
        JsonNames names(report);
        names.add(QStringLiteral("profile"), args[0]);
        names.add(QStringLiteral("copy"), job.CopyName);
        names.add(QStringLiteral("copies_folder"), values.CopiesFolder);
    }
    jobJson(job, result);
    if (result == TJobResult::Stopped)
        return stopped(job);
    out(QStringLiteral("Copy %1 made in %2\n").arg(job.CopyName, values.CopiesFolder));
    for (const QString& note : std::as_const(job.Notes))
        out(note + QLatin1Char('\n'));
    // The archiver the user located is kept, as closing the wizard keeps it.
    if (!values.Archivers.IsEmpty() && currentPath() != archiverBefore &&
        !SaveSettings(settings, values)) {
        // The copy is made and announced at this point. The run still ends with kStopped, because
        // the changed archiver was not kept.
        err(QStringLiteral("vdlcli: the settings cannot be saved to %1; the file was left as it "
                           "was\n")
                .arg(SettingsFileName()));
        return kStopped;
    }
    return result == TJobResult::DoneWithProblems ? problems(job) : kDone;
}

// Goes from checks to the job: the options, the copy's descriptor, the target folders, running
// Wine programs, the lock, and only then the worker. A refusal in one of these steps comes before
// the restore has started. After the job the JSON keys are set ahead of the first return, so a
// stopped restore has them as well.
int commandRestore(const QStringList& args, TWizardSettings& settings, vdl::ProcessValues& values) {
    if (args.isEmpty())
        return usage(QStringLiteral("restore takes a copy name"));
    TRestoreChoices choices;
    QString windows, pfiles, cab;
    bool restart = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the next argument as a folder and moves i past it, or gives false at the end of
        // the line, which each caller reports in its own words. i is captured by reference, so the
        // loop goes on behind the value.
        auto value = [&](QString& target) {
            if (i + 1 >= args.size())
                return false;
            target = dosArgument(args[++i]);
            return true;
        };
        if (a == QLatin1String("--windows")) {
            if (!value(windows))
                return usage(QStringLiteral("--windows takes a folder"));
        } else if (a == QLatin1String("--pfiles")) {
            if (!value(pfiles))
                return usage(QStringLiteral("--pfiles takes a folder"));
        } else if (a == QLatin1String("--cab")) {
            if (!value(cab))
                return usage(QStringLiteral("--cab takes a folder"));
        } else if (a == QLatin1String("--no-windows")) {
            choices.UseWindows = false;
        } else if (a == QLatin1String("--no-pfiles")) {
            choices.UsePFiles = false;
        } else if (a == QLatin1String("--quick")) {
            choices.NoUnPackFiles = true;
        } else if (a == QLatin1String("--crc")) {
            choices.ControlCRC32 = true;
        } else if (a == QLatin1String("--delete")) {
            choices.DelFiles = true;
        } else if (a == QLatin1String("--restart")) {
            restart = true;
        } else if (a == QLatin1String("--archiver-from-copy")) {
            choices.ArchiverFromCopy = true;
        } else if (a == QLatin1String("--dry-run")) {
            choices.DryRun = true;
        } else if (a == QLatin1String("--end-wine")) {
            choices.EndWine = true;
        } else {
            return usage(QStringLiteral("unknown option ") + a);
        }
    }
    // Checked after the loop, so "--windows DIR --no-windows" is refused in either order.
    if ((!windows.isEmpty() && !choices.UseWindows) || (!pfiles.isEmpty() && !choices.UsePFiles))
        return usage(QStringLiteral("a folder was given for a tree that is not restored"));
    if (restart && choices.DryRun)
        return usage(QStringLiteral("--restart and --dry-run exclude each other"));

    TCopyTable table;
    table.BuildCopyTable(values.CopiesFolder);
    const int index = table.FindCopyInfo(args[0]);
    if (index < 0)
        return usage(QStringLiteral("no copy named ") + args[0]);
    // The descriptor by its whole file name: in a copy name such as "v1.2"
    // the part after the dot is no extension.
    const QString copyName =
        table.Copies[static_cast<std::size_t>(index)].Name + QStringLiteral(".bcu");
    // The copy's own folders are the default targets.
    const std::shared_ptr<const TCopy> read = ReadRestoredCopy(values, copyName);
    // A second TBackUp beside the job's: this one only gives access to the folders and trees the
    // copy records, and the job starts from a fresh object. The descriptor is read once, and the
    // same read goes on to PrepareRestore.
    TBackUp copy;
    copy.Values = values;
    copy.TakeCopy(*read);
    // A folder the copy records on the drive of the host's whole file system
    // is no folder of a served system: the user names the target.
    const struct {
        bool restored;
        const QString& given;
        const QString& recorded;
        const char* option;
    } trees[] = {{copy.UseWindows && choices.UseWindows, windows, copy.WindowsFolder, "windows"},
                 {copy.UsePFiles && choices.UsePFiles, pfiles, copy.PFilesFolder, "pfiles"}};
    for (const auto& t : trees) {
        // A folder given by the user passes wherever it lies; only a recorded one that would serve
        // as the default is held back.
        if (t.restored && t.given.isEmpty() && OnHostWideDrive(t.recorded))
            return usage(QStringLiteral("the copy records the folder %1, on the drive of the "
                                        "host's whole file system; name the target with --%2 DIR "
                                        "(or leave the tree out with --no-%2)")
                             .arg(t.recorded, QLatin1String(t.option)));
    }
    choices.WindowsFolder = windows.isEmpty() ? copy.WindowsFolder : windows;
    choices.PFilesFolder = pfiles.isEmpty() ? copy.PFilesFolder : pfiles;
    // --cab comes first. Without it DefaultCabFolder chooses, given the folder the copy records
    // and the one of the settings, which is empty when its box has no entry.
    choices.CabFolder = !cab.isEmpty()
                            ? cab
                            : DefaultCabFolder(copy.CabFolder, settings.CabFolderBox.Count() > 0
                                                                   ? settings.CabFolderBox.Text()
                                                                   : QString());

    // The registry of a Wine prefix is installed only while none of the
    // prefix's programs runs: refused before anything is written unless
    // the user asks to end them.
    if (!choices.DryRun && !choices.EndWine && copy.UseWindows && choices.UseWindows) {
        // installs() is asked before the server, so a copy that brings no registry back is not
        // refused because of running programs.
        const TWineRegistryRestore registry = WineRegistryOfRestore(copy, choices.WindowsFolder);
        if (registry.installs() && host::WineServerRuns(registry.Prefix)) {
            err(QStringLiteral("vdlcli: %1 Nothing was restored. End them with --end-wine (or "
                               "WINEPREFIX=%2 wineserver -k) and restore again.\n")
                    .arg(WineProgramsRunText(registry.Prefix), registry.Prefix));
            return kRefused;
        }
    }
    const TRestoreRequest request = PrepareRestore(values, copyName, choices, read);
    // A dry run writes nothing, not even the lock: it only refuses while
    // another run holds it.
    TCopiesLock copiesLock(values.CopiesFolder);
    // The lock object stands outside the branches because it has to be held over the whole job,
    // until the function returns. In a dry run it is made, but TryLock is not called.
    if (choices.DryRun) {
        if (const QString holder = TCopiesLock::HeldBy(values.CopiesFolder); !holder.isEmpty()) {
            err(QStringLiteral("vdlcli: ") + holder + QLatin1Char('\n'));
            return kRefused;
        }
    } else if (!copiesLock.TryLock()) {
        return refused(copiesLock);
    }
    TBackUp job;
    // The job and the request are captured by reference, which works because runJob does not
    // return while the started job is still running.
    runJob([&](TJobRunner& runner) { return runner.startRestore(job, request); });
    bool restartNeeded = false;
    const TJobResult result = FinishRestore(job, restartNeeded);
    QJsonObject& report = JsonReport();
    {
        JsonNames names(report);
        // A job stopped early may have no copy name yet; the typed one then takes its place, as in
        // the messages below.
        names.add(QStringLiteral("copy"), job.CopyName.isEmpty() ? args[0] : job.CopyName);
    }
    jobJson(job, result);
    report.insert(QStringLiteral("dry_run"), choices.DryRun);
    report.insert(QStringLiteral("plan"), TextLines(job.Plan ? job.Plan->lines() : QStringList()));
    report.insert(QStringLiteral("restart_needed"), restartNeeded);
    // Entered as false first, so that the key is there on each way out after the job. A restart
    // that works replaces the value further down.
    report.insert(QStringLiteral("restarted"), false);
    if (result == TJobResult::Stopped)
        return stopped(job);
    // A plan marks a dry run, which ends in this branch: the restart below is for a restore that
    // has written its files.
    if (job.Plan) {
        out(QStringLiteral("Dry run of copy %1, nothing was written; a restore would change:\n")
                .arg(job.CopyName.isEmpty() ? args[0] : job.CopyName));
        out(job.Plan->lines().join(QLatin1Char('\n')) + QLatin1Char('\n'));
        for (const QString& note : std::as_const(job.Notes))
            out(note + QLatin1Char('\n'));
        return result == TJobResult::DoneWithProblems ? problems(job) : kDone;
    }
    out(QStringLiteral("Copy %1 restored\n").arg(job.CopyName.isEmpty() ? args[0] : job.CopyName));
    for (const QString& note : std::as_const(job.Notes))
        out(note + QLatin1Char('\n'));
    // Worked out before the restart, so that the problems are listed even when the restart fails
    // and its own status is returned.
    const int status = result == TJobResult::DoneWithProblems ? problems(job) : kDone;
    if (restartNeeded) {
        // WinDir is joined without a separator, so it has to end with a backslash: "C:\WINDOWS\"
        // gives "C:\WINDOWS\wininit.ini".
        const QString wininit = values.WinDir + QStringLiteral("wininit.ini");
        if (restart) {
            QString message;
            // On failure message holds the reason. The status is then kStopped even after a
            // restore without problems, since the restart that was asked for did not happen.
            if (host::RestartSystem(message)) {
                report.insert(QStringLiteral("restarted"), true);
                out(QStringLiteral(
                    "The system was restarted; the replacements were carried out.\n"));
            } else {
                err(message + QLatin1Char('\n'));
                return kStopped;
            }
        } else {
            out(QStringLiteral(
                    "A restart is needed: the replacements wait in %1 for the next start "
                    "(restart with --restart, or start a session of the system).\n")
                    .arg(wininit));
        }
    }
    return status;
}

// Goes depth first: a copy is written before the copies based on it. The JSON array stays flat,
// and depth and based_on are there to rebuild the tree from it. A root has depth 0; a copy based
// on it has depth 1 and is indented by two spaces.
void printTree(TCopyTable& table, int index, int depth, QJsonArray& listed) {
    // The entry is read before its numbers are used. c refers into table.Copies and is not touched
    // again once the recursion below has begun to read other entries.
    table.ReadCopyInfo(index, true);
    const TCopyInfo& c = table.Copies[static_cast<std::size_t>(index)];
    // The counts and sizes are written as doubles, which hold whole numbers exactly up to 2^53, in
    // bytes about nine million gigabytes.
    QJsonObject copy{
        {QStringLiteral("depth"), depth},
        {QStringLiteral("created"), isoDate(c.FileDate)},
        {QStringLiteral("files"), double(c.WindowsFiles + c.PFilesFiles)},
        {QStringLiteral("size"), double(c.WindowsSize + c.PFilesSize)},
        {QStringLiteral("folders"), double(c.WindowsFolders + c.PFilesFolders)},
        {QStringLiteral("archive_size"), double(c.WindowsArchiveSize + c.PFilesArchiveSize)}};
    {
        // The names must be in the object before append() below, which stores it as it is at that
        // moment. Without the block they would arrive too late.
        JsonNames names(copy);
        names.add(QStringLiteral("name"), c.Name);
        names.add(QStringLiteral("based_on"), c.BaseCopyName);
    }
    listed.append(copy);
    out(QStringLiteral("%1%2  files %3 (%4)  folders %5  archives %6\n")
            .arg(QString(depth * 2, QLatin1Char(' ')), c.Name)
            .arg(c.WindowsFiles + c.PFilesFiles)
            .arg(sizeText(c.WindowsSize + c.PFilesSize))
            .arg(c.WindowsFolders + c.PFilesFolders)
            .arg(sizeText(c.WindowsArchiveSize + c.PFilesArchiveSize)));
    for (int child : table.Children(index))
        printTree(table, child, depth + 1, listed);
}

bool copiesFolderUnreadable(const vdl::ProcessValues& values);

// The extensions of the archiver table's archives.
QStringList archiveExtensions(const vdl::ProcessValues& values) {
    QStringList extensions;
    for (const TArchiverParameter& a : values.Archivers)
        extensions << a.Ext;
    return extensions;
}

std::vector<TOrphan> orphansOf(const vdl::ProcessValues& values) {
    // The restores' staging folders lie in the roots of the trees: the
    // Program Files tree may start at its drive's root.
    QStringList trees{values.WinDir, values.PFilesDir};
    // The root is added only when it differs from the folder itself, so that the same place is not
    // given twice.
    if (const QString root = ProgramFilesTreeRoot(values.PFilesDir); root != values.PFilesDir)
        trees << root;
    return FindOrphans(values.CopiesFolder, host::TempFolder(), archiveExtensions(values), trees);
}

// ListFile has two meanings, so Folder is asked first: a folder with it was left by a run, one
// without it by a restore's staging, while a file with it is a list file. A file with neither
// ListFile nor Unfinished is an archive. printOrphans words the same five cases for the reader,
// and the two have to stay in step.
QString orphanType(const TOrphan& o) {
    return o.Folder ? (o.ListFile ? QStringLiteral("run_folder") : QStringLiteral("staging_folder"))
           : o.ListFile   ? QStringLiteral("list_file")
           : o.Unfinished ? QStringLiteral("unfinished_file")
                          : QStringLiteral("archive");
}

// The key is set before the return for an empty list, so the object has "orphans" in both cases,
// while the heading is printed only when something follows it.
void printOrphans(const std::vector<TOrphan>& orphans) {
    QJsonArray listed;
    for (const TOrphan& o : orphans) {
        QJsonObject orphan{{QStringLiteral("size"), double(o.Size)},
                           {QStringLiteral("type"), orphanType(o)}};
        {
            JsonNames names(orphan);
            names.add(QStringLiteral("path"), o.Path);
        }
        listed.append(orphan);
    }
    JsonReport().insert(QStringLiteral("orphans"), listed);
    if (orphans.empty())
        return;
    out(QStringLiteral("Left by failed runs (vdlcli delete --orphans removes them):\n"));
    for (const TOrphan& o : orphans)
        out(QStringLiteral("  %1  %2 bytes%3\n")
                .arg(o.Path)
                .arg(o.Size)
                .arg(o.Folder       ? (o.ListFile ? QStringLiteral("  (folder of a run)")
                                                  : QStringLiteral("  (staging folder of a restore)"))
                     : o.ListFile   ? QStringLiteral("  (list file)")
                     : o.Unfinished ? QStringLiteral("  (unfinished file)")
                                    : QStringLiteral("  (archive)")));
}

// Works without taking the lock and only asks who holds it, so the copies can be listed during a
// backup.
int commandList(const QStringList& args, const vdl::ProcessValues& values) {
    if (!args.isEmpty())
        return usage(QStringLiteral("list takes no arguments"));
    TCopyTable table;
    table.BuildCopyTable(values.CopiesFolder);
    // An empty folder is no error. The command goes on, so the object gets its keys and leftovers
    // are still looked for.
    if (table.Copies.empty())
        out(QStringLiteral("No copies in %1\n").arg(values.CopiesFolder));
    QJsonArray listed;
    for (int root : table.Roots())
        printTree(table, root, 0, listed);
    QJsonObject& report = JsonReport();
    {
        JsonNames names(report);
        names.add(QStringLiteral("copies_folder"), values.CopiesFolder);
    }
    report.insert(QStringLiteral("copies"), listed);
    // What a run leaves while it works is no leftover of a failed run.
    const QString holder = TCopiesLock::HeldBy(values.CopiesFolder);
    report.insert(QStringLiteral("in_progress"), ReadableText(holder));
    // An empty list for the case that a run is in progress; otherwise printOrphans puts the real
    // one under the same key.
    report.insert(QStringLiteral("orphans"), QJsonArray());
    if (!holder.isEmpty())
        out(QStringLiteral("A run is in progress: what failed runs left is listed when it has "
                           "ended. ") +
            holder + QLatin1Char('\n'));
    else
        printOrphans(orphansOf(values));
    return kDone;
}

// Removes what failed runs left, never while a run may still write there:
// a running vdl holds the lock of the program folder, a running backup has
// its list files in the temporary folder. The lock is held meanwhile.
int deleteOrphans(const vdl::ProcessValues& values) {
    // An archive counts as left over when no copy names it, and that cannot be judged where the
    // copies cannot be read. So an unreadable folder ends the cleanup before anything else.
    if (copiesFolderUnreadable(values)) {
        err(QStringLiteral("vdlcli: the folder of copies cannot be read: %1\n")
                .arg(values.CopiesFolder));
        return kStopped;
    }
    TCopiesLock copiesLock(values.CopiesFolder);
    if (!copiesLock.TryLock())
        return refused(copiesLock);
    QLockFile lock(lockFileName());
    lock.setStaleLockTime(0);
    // Only LockFailedError means that another process holds the lock. Other errors, such as a
    // program folder without write permission, do not stop the cleanup; the look into the
    // temporary folder still follows.
    if (!lock.tryLock(0) && lock.error() == QLockFile::LockFailedError) {
        err(QStringLiteral("vdlcli: Vardel is running; nothing was deleted\n"));
        return kRefused;
    }
    // Needed besides the lock, because commandBackup goes on when it does not get the lock of the
    // program folder.
    if (RunHoldsTemporaryFolder(host::TempFolder())) {
        err(QStringLiteral("vdlcli: a backup is running; nothing was deleted\n"));
        return kRefused;
    }
    // Looked for only now, with the folder of copies locked: a list made earlier could name the
    // archive of a run that has finished since.
    const std::vector<TOrphan> orphans = orphansOf(values);
    int status = kDone;
    for (const TOrphan& o : orphans) {
        // A folder goes by the removal that does not follow links, so that a link in it does not
        // lead to files elsewhere. A failure is reported and the loop goes on; one is enough for
        // the status kStopped.
        if (o.Folder ? host::RemoveTreeNoFollow(o.Path) : host::DeleteFile(o.Path)) {
            out(QStringLiteral("Deleted %1\n").arg(o.Path));
        } else {
            err(QStringLiteral("vdlcli: %1 cannot be deleted\n").arg(o.Path));
            status = kStopped;
        }
    }
    if (orphans.empty())
        out(QStringLiteral("Nothing left by failed runs\n"));
    return status;
}

// For readers: the locale decides the form, while isoDate gives programs a fixed one.
QString dateText(std::uint32_t dosTime) {
    const QDateTime t = QDateTime::fromSecsSinceEpoch(host::FromDosDateTime(dosTime));
    return QLocale().toString(t, QLocale::ShortFormat);
}

// One tree of a copy in the JSON object of show.
QJsonObject treeJson(const QString& archive, std::int64_t archiveSize, std::int64_t files,
                     std::int64_t size, std::int64_t folders) {
    // Each tree is an object with an "escaped" of its own, so a name that is not valid UTF-8 in
    // one tree leaves the other's as it is. The block makes the name arrive before the object is
    // returned.
    QJsonObject tree{{QStringLiteral("archive_size"), double(archiveSize)},
                     {QStringLiteral("files"), double(files)},
                     {QStringLiteral("size"), double(size)},
                     {QStringLiteral("folders"), double(folders)}};
    {
        JsonNames names(tree);
        names.add(QStringLiteral("archive"), archive);
    }
    return tree;
}

void showJson(const TCopyInfo& c) {
    QJsonObject& report = JsonReport();
    {
        JsonNames names(report);
        names.add(QStringLiteral("name"), c.Name);
        names.add(QStringLiteral("based_on"), c.BaseCopyName);
    }
    report.insert(QStringLiteral("created"), isoDate(c.FileDate));
    report.insert(QStringLiteral("archive_size"),
                  double(c.WindowsArchiveSize + c.PFilesArchiveSize));
    report.insert(QStringLiteral("files"), double(c.WindowsFiles + c.PFilesFiles));
    report.insert(QStringLiteral("size"), double(c.WindowsSize + c.PFilesSize));
    report.insert(QStringLiteral("folders"), double(c.WindowsFolders + c.PFilesFolders));
    report.insert(QStringLiteral("windows"),
                  treeJson(c.ArchiveNameWindows, c.WindowsArchiveSize, c.WindowsFiles,
                           c.WindowsSize, c.WindowsFolders));
    report.insert(QStringLiteral("pfiles"), treeJson(c.ArchiveNamePFiles, c.PFilesArchiveSize,
                                                     c.PFilesFiles, c.PFilesSize, c.PFilesFolders));
    // c is const, so a copy of the list is sorted, without regard to case, as commandShow sorts it
    // for the text.
    QStringList applications = c.Applications;
    applications.sort(Qt::CaseInsensitive);
    report.insert(QStringLiteral("applications"), TextLines(applications));
    report.insert(QStringLiteral("comment"), TextLines(c.Comment));
}

int commandShow(const QStringList& args, const vdl::ProcessValues& values) {
    if (args.size() != 1)
        return usage(QStringLiteral("show takes one copy name"));
    TCopyTable table;
    table.BuildCopyTable(values.CopiesFolder);
    const int index = table.FindCopyInfo(args[0]);
    if (index < 0)
        return usage(QStringLiteral("no copy named ") + args[0]);
    // Has to come before the statistics are used, here as in printTree; showJson and the text
    // below both draw on this entry.
    table.ReadCopyInfo(index, true);
    const TCopyInfo& c = table.Copies[static_cast<std::size_t>(index)];
    showJson(c);
    QString text;
    text += QStringLiteral("Copy - %1\n").arg(c.Name);
    text += QStringLiteral("Created: %1\n").arg(dateText(c.FileDate));
    if (!c.BaseCopyName.isEmpty())
        text += QStringLiteral("Based on: %1\n").arg(c.BaseCopyName);
    text += QStringLiteral("Archives size: %1\n")
                .arg(sizeText(c.WindowsArchiveSize + c.PFilesArchiveSize));
    text += QStringLiteral("Files: %1 (%2)\n")
                .arg(c.WindowsFiles + c.PFilesFiles)
                .arg(sizeText(c.WindowsSize + c.PFilesSize));
    text += QStringLiteral("Folders: %1\n").arg(c.WindowsFolders + c.PFilesFolders);
    text += QStringLiteral("Windows folder: archive %1 (%2), files %3 (%4), folders %5\n")
                .arg(c.ArchiveNameWindows, sizeText(c.WindowsArchiveSize))
                .arg(c.WindowsFiles)
                .arg(sizeText(c.WindowsSize))
                .arg(c.WindowsFolders);
    text += QStringLiteral("Program Files folder: archive %1 (%2), files %3 (%4), folders %5\n")
                .arg(c.ArchiveNamePFiles, sizeText(c.PFilesArchiveSize))
                .arg(c.PFilesFiles)
                .arg(sizeText(c.PFilesSize))
                .arg(c.PFilesFolders);
    QStringList applications = c.Applications;
    applications.sort(Qt::CaseInsensitive);
    text += QStringLiteral("Applications:\n");
    for (const QString& a : applications)
        text += QStringLiteral("  ") + a + QLatin1Char('\n');
    text += QStringLiteral("Comment:\n");
    for (const QString& line : c.Comment)
        text += QStringLiteral("  ") + line + QLatin1Char('\n');
    out(text);
    return kDone;
}

// Turns the outcomes of DeleteCopy into the exit status: 2 for an unknown name, 3 for a copy that
// others are based on, 4 for one deleted in part and 0 for one deleted.
int commandDelete(const QStringList& args, const vdl::ProcessValues& values) {
    if (args.size() == 1 && args[0] == QLatin1String("--orphans"))
        return deleteOrphans(values);
    if (args.size() != 1)
        return usage(QStringLiteral("delete takes one copy name"));
    // Taken before the table is read. Otherwise a backup could add a copy based on this one after
    // the table was built, and DeleteCopy would not know of it.
    TCopiesLock copiesLock(values.CopiesFolder);
    if (!copiesLock.TryLock())
        return refused(copiesLock);
    TCopyTable table;
    table.BuildCopyTable(values.CopiesFolder);
    QStringList leftAlone;
    bool complete = true;
    switch (table.DeleteCopy(args[0], &leftAlone)) {
    case TCopyTable::TDeleteResult::NotFound:
        return usage(QStringLiteral("no copy named ") + args[0]);
    case TCopyTable::TDeleteResult::BaseForOthers:
        err(QStringLiteral("vdlcli: Cannot remove the copy, since it is base for others. "
                           "Remove at first copies on her based, and then it.\n"));
        return kRefused;
    case TCopyTable::TDeleteResult::NotAllDeleted:
        complete = false;
        break;
    case TCopyTable::TDeleteResult::Deleted:
        break;
    }
    // These lines are printed after a complete deletion too, if there are any, and the status then
    // stays kDone.
    for (const QString& line : std::as_const(leftAlone))
        err(QStringLiteral("vdlcli: ") + line + QLatin1Char('\n'));
    if (!complete) {
        err(QStringLiteral("vdlcli: Copy %1 not deleted completely\n").arg(args[0]));
        return kProblems;
    }
    out(QStringLiteral("Copy %1 deleted\n").arg(args[0]));
    return kDone;
}

// The folder of copies cannot be listed: nothing can be checked or cleaned
// up there.
bool copiesFolderUnreadable(const vdl::ProcessValues& values) {
    // A path that maps to no host path counts as unreadable. One that maps but does not exist does
    // not count: it is a folder without copies.
    const std::optional<QString> folder = host::HostPath(values.CopiesFolder);
    if (!folder)
        return true;
    const QFileInfo info(*folder);
    // Listing a folder needs the read permission and reaching the files in it the execute
    // permission, so a folder with the first alone is unreadable here too. A plain file in its
    // place fails isDir().
    return info.exists() && (!info.isDir() || !info.isReadable() || !info.isExecutable());
}

// Checks a copy without taking the lock of the folder of copies. The copy's name and "chain" enter
// the JSON object before the check, the counts and problems right after it and ahead of the test
// of Ran(), so a check that could not run has these keys as well.
int commandVerify(const QStringList& args, const vdl::ProcessValues& values) {
    if (args.isEmpty())
        return usage(QStringLiteral("verify takes a copy name"));
    TVerifyRequest request;
    request.Values = values;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--chain")) {
            request.Chain = true;
        } else if (args[i] == QLatin1String("--cab") && i + 1 < args.size()) {
            // Reached only when a value follows. A --cab at the end of the line falls to the next
            // branch, which asks for the folder.
            request.CabFolder = dosArgument(args[++i]);
        } else if (args[i] == QLatin1String("--cab")) {
            return usage(QStringLiteral("--cab takes a folder"));
        } else {
            return usage(QStringLiteral("unknown option ") + args[i]);
        }
    }
    // Comes before the table is built: otherwise the user could be told that the copy's name is
    // unknown, when it is the folder that cannot be read.
    if (copiesFolderUnreadable(values)) {
        err(QStringLiteral("vdlcli: the folder of copies cannot be read: %1\n")
                .arg(values.CopiesFolder));
        return kStopped;
    }
    TCopyTable table;
    table.BuildCopyTable(values.CopiesFolder);
    const int index = table.FindCopyInfo(args[0]);
    if (index < 0)
        return usage(QStringLiteral("no copy named ") + args[0]);
    request.Copy = table.Copies[static_cast<std::size_t>(index)].Name;
    QJsonObject& json = JsonReport();
    {
        JsonNames names(json);
        names.add(QStringLiteral("copy"), request.Copy);
    }
    json.insert(QStringLiteral("chain"), request.Chain);
    ProgressView view;
    TInterruptStops interrupts;
    // Called directly and not by runJob. No event loop runs here, so VerifyCopy is handed the
    // interrupt flag itself, and interrupts is made before the call and outlives it.
    const TVerifyReport report = VerifyCopy(
        request, [&](TTask task, int percent) { view.report(task, percent); },
        &TInterruptStops::Flag());
    view.finish();
    json.insert(QStringLiteral("archiver"), ReadableText(report.Archiver));
    json.insert(QStringLiteral("descriptors"), report.Descriptors);
    json.insert(QStringLiteral("archives"), report.Archives);
    json.insert(QStringLiteral("entries"), double(report.Entries));
    json.insert(QStringLiteral("checksums"), double(report.Checksums));
    json.insert(QStringLiteral("distribution_entries"), double(report.DistributionEntries));
    json.insert(QStringLiteral("unreachable_distribution"),
                TextLines(report.UnreachableDistribution));
    json.insert(QStringLiteral("problems"), ProblemsJson(report.Problems));
    const QStringList lines = report.SummaryLines();
    // A check that could not be carried out is status 1. Problems found by a check that ran are
    // status 4, given at the end.
    if (!report.Ran()) {
        err(QStringLiteral("vdlcli: ") + lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        return kStopped;
    }
    out(QStringLiteral("Copy %1 checked\n").arg(request.Copy) + lines.join(QLatin1Char('\n')) +
        QLatin1Char('\n'));
    // Quiet, the problems go where a backup's go: to standard error.
    if (outputMode() == Output::Quiet && !report.Problems.empty()) {
        err(QStringLiteral("vdlcli: %1 problem(s) found in copy %2:\n")
                .arg(report.Problems.size())
                .arg(request.Copy));
        for (const TJobProblem& p : report.Problems)
            err(QStringLiteral("  ") + p.Text + QStringLiteral(": ") + PrintableName(p.Path) +
                QLatin1Char('\n'));
    }
    return report.Problems.empty() ? kDone : kProblems;
}

// Reads the program folder's settings and runs the command.
int runCommand(const CommandLine& line) {
    // The order matters: the program folder is set before StartProgram, which fills the settings
    // and values from it, and a command runs only when no problem came up in loading them.
    const QString& command = line.Command;
    const QStringList& args = line.Args;
    if (!line.Home.isEmpty()) {
        const QString dos = dosArgument(line.Home);
        if (!host::FolderExists(dos)) {
            const std::optional<QString> hostHome = host::HostPath(dos);
            if (!hostHome || !QFileInfo(*hostHome).isReadable())
                return usage(QStringLiteral("the program folder cannot be read: ") + line.Home);
        }
        host::SetProgramFolder(dos);
    }
    // Tested for the default folder as well as for one given by --home. A path that names a
    // readable plain file gets as far as this and is refused by isDir().
    const std::optional<QString> hostHome = host::HostPath(host::ProgramFolder());
    if (!hostHome || !QFileInfo(*hostHome).isDir() || !QFileInfo(*hostHome).isReadable())
        return usage(QStringLiteral("the program folder cannot be read: ") + host::ProgramFolder());

    TWizardSettings settings;
    vdl::ProcessValues& values = vdl::Values();
    StartProgram(settings, values);
    // Stops before the command: config or profile add would otherwise save settings that had not
    // been read properly.
    if (!settings.LoadProblem.isEmpty()) {
        err(QStringLiteral("vdlcli: ") + settings.LoadProblem + QLatin1Char('\n'));
        return kStopped;
    }

    if (command == QLatin1String("backup"))
        return commandBackup(args, settings, values);
    if (command == QLatin1String("restore"))
        return commandRestore(args, settings, values);
    if (command == QLatin1String("list"))
        return commandList(args, values);
    if (command == QLatin1String("show"))
        return commandShow(args, values);
    if (command == QLatin1String("verify"))
        return commandVerify(args, values);
    if (command == QLatin1String("config"))
        return CommandConfig(args, settings, values);
    if (command == QLatin1String("profile"))
        return CommandProfile(args, settings, values);
    if (command == QLatin1String("forget"))
        return CommandForget(args, values);
    // No test is needed for delete: main lets only the names of its list through, and the others
    // have returned by now. A new command needs a place in that list and a branch above this line,
    // or it would be run as delete.
    return commandDelete(args, values);
}

} // namespace

// Goes from parsing to version and help, then to the checks of the command and of --json, and only
// then to runCommand, so none of the earlier exits loads the settings. The QCoreApplication is
// made first because the event loop in runJob needs it. The value returned is the exit status.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    static const QStringList commands{
        QStringLiteral("backup"), QStringLiteral("restore"), QStringLiteral("list"),
        QStringLiteral("show"),   QStringLiteral("delete"),  QStringLiteral("verify"),
        QStringLiteral("config"), QStringLiteral("profile"), QStringLiteral("forget")};
    CommandLine line;
    QString error;
    // The arguments as their bytes are: a copy or file name that is not
    // valid UTF-8 keeps them, as the names read from the disk do.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << host::DecodeText(argv[i], static_cast<qsizetype>(std::strlen(argv[i])));
    // A failed parse may have found the command already. If that is unknown, it is named in place
    // of the parser's message, which would say little about a command that does not exist. "help"
    // is excepted because it is not in the list.
    if (!ParseCommandLine(arguments, line, error)) {
        if (!line.Command.isEmpty() && line.Command != QLatin1String("help") &&
            !commands.contains(line.Command))
            return usage(QStringLiteral("unknown command ") + line.Command);
        return usage(error);
    }
    // Answered first, so --version wins over --help and over a command on the same line.
    if (line.Version) {
        out(QStringLiteral("vdlcli (Vardel) " VDL_VERSION "\n"));
        return kDone;
    }
    // Help, of all or of one command, before anything is read or created.
    if (line.Command == QLatin1String("help") || (line.Help && !line.Command.isEmpty())) {
        // value(0) gives an empty string when "help" stands alone, which leads to the whole text.
        // For "list --help" the topic is the command itself.
        const QString topic =
            line.Command == QLatin1String("help") ? line.Args.value(0) : line.Command;
        if (topic.isEmpty()) {
            out(QString::fromLatin1(kUsageText));
            return kDone;
        }
        const QString help = commandHelp(topic);
        // commandHelp knows a command by the usage text and not by the list above, so a command
        // has to be in both.
        if (help.isEmpty())
            return usage(QStringLiteral("unknown command ") + topic);
        out(help);
        return kDone;
    }
    if (line.Help) {
        out(QString::fromLatin1(kUsageText));
        return kDone;
    }
    if (line.Command.isEmpty())
        return usage(QStringLiteral("a command is needed\n") +
                     QString::fromLatin1(kUsageText).trimmed());
    // The same refusal as after a failed parse, now for a line that parsed. runCommand relies on
    // it for its last return.
    if (!commands.contains(line.Command))
        return usage(QStringLiteral("unknown command ") + line.Command);
    static const QStringList withJson{QStringLiteral("backup"), QStringLiteral("restore"),
                                      QStringLiteral("list"), QStringLiteral("show"),
                                      QStringLiteral("verify")};
    if (line.Json && !withJson.contains(line.Command))
        return usage(QStringLiteral("%1 writes no JSON; --json is for list, show, verify, backup "
                                    "and restore")
                         .arg(line.Command));
    // Set before runCommand, because code below it, such as problems() and commandVerify, asks for
    // the mode. --json wins when --quiet is given too.
    outputMode() = line.Json ? Output::Json : line.Quiet ? Output::Quiet : Output::Text;
    const int status = runCommand(line);
    // After bad usage no object is written, and keys that a command has put in by then are
    // dropped.
    if (line.Json && status != kUsage) {
        QJsonObject& report = JsonReport();
        report.insert(QStringLiteral("command"), line.Command);
        report.insert(QStringLiteral("status"), status);
        // The leading "vdlcli: " is 8 characters long and is cut off: "vdlcli: the job was
        // stopped" becomes "the job was stopped". Only the start of the text is treated so; later
        // lines keep theirs. A run without errors leaves an empty string.
        QString said = errorsSaid().trimmed();
        if (said.startsWith(QLatin1String("vdlcli: ")))
            said = said.mid(8);
        report.insert(QStringLiteral("error"), ReadableText(said));
        WriteJson(report);
    }
    return status;
}
