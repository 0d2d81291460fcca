#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace quarnel {

struct TransferLimits;

// What every transfer of a job is given: how it reaches the server, how long it may wait, the
// player's bandwidth cap, and the stop flag that ends it. The job's context (EngineContext) is
// one; the transfer functions take only this part of it.
struct TransferSettings {
    // Extra certificate authorities for HTTPS (a PEM file); empty = the system store only.
    // Verification of peer and host is always on.
    QString caFile;
    std::chrono::seconds connectTimeout{30};  // a transfer that cannot connect within this fails
    std::chrono::seconds stallTimeout{60};  // a transfer that receives nothing for this long fails
    // While another base address follows the one in use (MirrorList::hasNext), a transfer fails
    // as a stall after this much silence already (at most stallTimeout), so that a host that stops
    // answering is left for the next one within the stall time-out, with time to spare for what
    // is asked again there. The last address keeps stallTimeout and every retry.
    std::chrono::seconds mirrorStallTimeout{30};
    // A transfer that receives nothing for this long is told on the status line ("not
    // answering") until bytes come again; it goes on until the stall time-out.
    std::chrono::milliseconds silenceNotice{10000};
    // Sent as the User-Agent of every request ("quarnel-update/0.1.0", common/ProgramVersion.h);
    // empty: none.
    std::string userAgent;
    // Game-file transfers: the player's bandwidth cap in bytes a second, which the job's request
    // pipe holds for its answers together (0: none), and the floor under which a request's
    // average rate over the stall time-out counts as a stall (a trickle). Every --limit-rate a
    // player can set is above the floor (minimumRateCap in engine/transfer/parseRate.h).
    std::int64_t maxReceiveRate = 0;
    std::int64_t trickleFloor = 1024;
    // The pause before a game-file request is asked again (engine/transfer/RetryRule.h); empty:
    // a real wait that ends early when a stop is requested. Tests record the pauses instead.
    std::function<void(std::chrono::milliseconds)> retryPause;
    // Told the limits every game-file transfer is given (tests look at what libcurl is asked).
    std::function<void(const TransferLimits&)> limitsApplied;

    // Set by the front end (from any thread, or a signal handler) to stop the job: the transfer
    // under way is aborted within about a second, the check stops between files, the temporary
    // file of the entry in progress is removed and the job ends as JobOutcome::Interrupted, with
    // no box. Not owned; null: the job runs to its end.
    const std::atomic<bool>* stop = nullptr;

    bool stopRequested() const { return stop && stop->load(); }
};

}  // namespace quarnel
