#pragma once

#include <cstddef>

namespace quarnel {

// One way of receiving the answer to a request for entries of a plan list (sequentially, cut
// into batch entries, block by block); FileReceiver chooses one for each request and hands the
// answer over to the sequential receiver where another cannot go on.
class Receiver {
  public:
    virtual ~Receiver() = default;
    // The next bytes of the answer (the write callback's work): `n` to go on, 0 to stop the
    // transfer (the reason is in the shared ReceiveState).
    virtual std::size_t receive(const char* data, std::size_t n) = 0;
    // The answer ended: waits for what still runs on other threads and brings the shared
    // state's cursor back to the first entry not in place.
    virtual void settle() {}
    // Drops what is in progress (its temporary file and its decoder).
    virtual void abandon() = 0;
};

}  // namespace quarnel
