#pragma once
// Ctrl+C in a terminal, a hang-up or a kill while a job runs: the job is
// stopped as "Stop" stops it in the windows, so that the archiver and its
// children end (they run in a process group of their own, which the
// terminal's signal does not reach) and the unfinished archive is removed.
// A second signal ends vdlcli at once.

#include <atomic>

namespace cli {

class TInterruptStops {
public:
    // Catches SIGINT, SIGTERM and SIGHUP until destroyed; the handlers
    // before are put back then.
    TInterruptStops();
    ~TInterruptStops();
    TInterruptStops(const TInterruptStops&) = delete;
    TInterruptStops& operator=(const TInterruptStops&) = delete;

    // Set by a caught signal: a job's stop flag to pass or to poll.
    static const std::atomic<bool>& Flag();
};

} // namespace cli
