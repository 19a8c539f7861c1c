#pragma once
// External programs: locating, starting with an argument vector, waiting.
//
// There is no shell. A program's switches are split as a Windows command line
// splits them; paths are passed as single arguments, so blanks cannot split
// them.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <utility>
#include <vector>

namespace host {

// Locates a program: an existing path (DOS or host); else the program's
// folder, the current folder and PATH; on this host the name without its
// ".exe" or ".com" ending is found too, without regard to case. Answers the
// host path, or an empty text when nothing is found.
QString FindProgram(const QString& name);

// Splits a Windows command line: blanks separate arguments, double quotes
// group (and are removed), a doubled double quote inside quotes stands for one.
QStringList SplitCommandLine(const QString& commandLine);

struct ProcessResult {
    bool started = false;  // false: the program could not be started
    int exitCode = 0;      // the program's exit code (128 + signal when killed)
    int errorCode = 0;     // errno of a failed start
    bool timedOut = false; // stopped when its time limit ran out
    bool stopped = false;  // ended because the stop flag was set
    QByteArray output;     // what it printed (stdout and stderr), its tail when long

    // The last `count` non-empty lines of the output. A backspace takes back
    // the character before it, as on a terminal: a program that redraws its
    // progress in place leaves only the text that stayed.
    QStringList lastLines(int count) const;
};

struct ProcessOptions {
    QString workFolder;                                   // DOS or host folder; empty: current
    std::vector<std::pair<QString, QString>> environment; // variables set or replaced
    qsizetype outputLimit = 256 * 1024;                   // bytes of output kept (the tail)
    bool discardOutput = false; // standard output and error go to /dev/null
    int timeLimitMs = 0;        // above 0: the program is stopped when it runs longer
    // What the program creates is readable by its owner only (it runs with
    // the file mode mask 077), whatever this process's mask is.
    bool ownerOnlyFiles = false;
    // Set by another thread, it ends the program and everything it started
    // (its process group): first asked to end, then killed. The program runs
    // in a process group of its own when this is given.
    const std::atomic<bool>* stop = nullptr;
    // Called on the waiting thread with each piece of output as it comes.
    std::function<void(const QByteArray& piece)> onOutput;
};

// Starts `program` (a host path) with `arguments` and waits for its end,
// without a time limit unless the options set one. Standard input is empty.
// The program is killed when this process ends, however it ends; programs
// it starts itself in the background are left to it, unless the run is
// stopped through the options' stop flag.
ProcessResult RunProcess(const QString& program, const QStringList& arguments,
                         const ProcessOptions& options = {});

// A tag that tells this run of the program from every other process, also
// from a later one given the same process id: "<pid>-<start time>".
QString ProcessTag();
// True while the process a tag names is running.
bool ProcessTagRuns(const QString& tag);
// True while a process of that id runs (any process: a later one given the
// same id counts too).
bool ProcessIdRuns(qint64 pid);

// The last percentage a program printed in `output` as " 42%" (7-Zip's
// progress with -bsp1), -1 when it printed none.
int LastPercentage(const QByteArray& output);

} // namespace host
