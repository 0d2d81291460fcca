#pragma once

#include <curl/curl.h>
#include <chrono>
#include <functional>

namespace quarnel {

struct TransferSettings;

// When a request of game files is asked for again without the player's click: after a dropped
// or reset connection, or a stall (the no-data time-out or the trickle floor). An error status
// (libcurl fails at 400 and above) or bytes that were refused by the receiver are never a reason.
// Up to `maxRetries` retries follow one another, each after a pause twice as long as the one
// before (1 s, 2 s, 4 s); a request that made progress (an entry arrived whole) starts the count
// over. What is asked again (the whole file, or a batch from where it broke) is the caller's.
class RetryRule {
  public:
    static constexpr int maxRetries = 3;

    // A transfer that ended with `rc` broke off in a way a retry may mend.
    static bool retryable(CURLcode rc);
    // The pause before retry `retry` (1 for the first): 1 s, 2 s, 4 s, ...
    static std::chrono::milliseconds pauseBefore(int retry);

    // Told before a retry's pause: its length, the try to come (2 for the first retry) and the
    // tries in all (maxRetries + 1).
    using Notice = std::function<void(std::chrono::milliseconds pause, int attempt, int attempts)>;

    // The request failed in a retryable way: when retries are left, tells `notice` (if any),
    // pauses (the context's `retryPause`, else a wait that ends early at a stop) and returns
    // true; false when they are used up or a stop was requested (before or during the pause).
    bool again(const TransferSettings& context, const Notice& notice = {});
    // The request made progress: the next failure has every retry again.
    void progressed() { retries_ = 0; }
    // Retries made since the last progress.
    int retries() const { return retries_; }

  private:
    int retries_ = 0;
};

// The default pause: waits `pause`, ending early when the context's stop flag is set (looked at
// every 50 ms).
void waitUnlessStopped(const TransferSettings& context, std::chrono::milliseconds pause);

}  // namespace quarnel
