/*
 * Turns the first SIGINT, SIGTERM or SIGHUP into a flag that a job can poll; flag and saved
 * handlers are shared by the process, so TInterruptStops objects must not overlap.
 */
#include "cli/Interrupt.h"

#include <csignal>

namespace cli {

namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction before[sizeof kSignals / sizeof kSignals[0]];

extern "C" void onInterrupt(int) {
    interrupted.store(true);
}

} // namespace

TInterruptStops::TInterruptStops() {
    // Cleared before the handlers go in, so that a signal arriving in between is not lost.
    interrupted.store(false);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // The handler is taken once: a second signal has its default effect.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &before[i]);
}

TInterruptStops::~TInterruptStops() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &before[i], nullptr);
}

const std::atomic<bool>& TInterruptStops::Flag() {
    return interrupted;
}

} // namespace cli
