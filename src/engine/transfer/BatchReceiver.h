#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "engine/transfer/ParallelEntries.h"
#include "engine/transfer/ReceiveState.h"
#include "engine/transfer/Receiver.h"

namespace quarnel {

class SequentialReceiver;

// Receives a batch answer in parallel: its bytes are cut into entries by their compressed `size`
// as they arrive, and each entry is decoded, digested and written on the worker pool
// (ParallelEntries) while files are replaced in entry order. When the answer does not begin an
// entry with bzip2 (a text answer), or an entry's bytes turn out not to be one whole stream (its
// size is wrong), the rest of the request from that entry on goes to the sequential receiver.
// Only when that is no longer possible (later entries were already cut) does settle() leave
// `sizesWrong`, and the caller asks again for the rest.
//
// An answer whose entries were all cut, none stopped so far, that is not the last of its plan,
// is settled without waiting for its entries: they are carried into the next request, so that
// the workers go on from one batch to the next instead of running dry at every answer's end.
// The next batch that goes on where they end takes them over (a stop among them then shows at
// its end, or as soon as its bytes come, as for its own entries); anything else settles them
// first (finishCarried).
class BatchReceiver final : public Receiver {
  public:
    BatchReceiver(ReceiveState& state, SequentialReceiver& sequential);
    ~BatchReceiver() override;
    BatchReceiver(const BatchReceiver&) = delete;
    BatchReceiver& operator=(const BatchReceiver&) = delete;

    // Whether the entries [first, end) of `plan` can be cut: every one has a size (at most a
    // batch's).
    static bool canCut(const PlanList& plan, std::size_t first, std::size_t end);
    // A request that is not cut: nothing held, sizesWrong() and workerFailed() false.
    void clear();
    // A new request for the state's range, cut into entries (the hooks must give a pool).
    void begin();

    std::size_t receive(const char* data, std::size_t n) override;
    void settle() override;
    void abandon() override;

    // After settle(): the entry at the state's cursor was not one whole stream of its listed
    // size and nothing from it on was written.
    bool sizesWrong() const { return sizesWrong_; }
    // After settle(): writing or replacing the entry at the cursor failed (its notice shown).
    bool workerFailed() const { return workerFailed_; }

    // Entries of an earlier answer are still being decoded, and end before `first`.
    bool carriesUpTo(std::size_t first) const { return carrying_ && carriedEnd_ == first; }
    // What stopped the carried entries: the first entry not in place, whether its size was
    // wrong (else `failure`, already shown, stopped it).
    struct CarriedStop {
        std::size_t at = 0;
        bool bySize = false;
        std::optional<Failure> failure;
    };
    // Waits for the carried entries, if any; what stopped them, if anything did (their bytes no
    // longer count as received). Digest mismatches go to the state's count.
    std::optional<CarriedStop> finishCarried();

  private:
    // Hands the rest of the request (from the stopped or current entry on) to the sequential
    // receiver; true when it took all of it.
    bool toSequential(const char* data, std::size_t n);
    bool resumableFromStop() const;

    ReceiveState& state_;
    SequentialReceiver& sequential_;
    std::vector<char> chunk_;  // the compressed bytes of the entry being cut
    std::unique_ptr<ParallelEntries> entries_;
    bool sizesWrong_ = false;
    bool workerFailed_ = false;
    bool carrying_ = false;       // entries of an earlier answer are in flight
    std::size_t carriedEnd_ = 0;  // the entry after the last of them
};

}  // namespace quarnel
