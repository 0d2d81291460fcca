#pragma once

#include <curl/curl.h>
#include <QSet>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/manifest/File.h"
#include "engine/transfer/ResponseHeaders.h"

namespace quarnel {

struct JobTransfer;

// Whether the fetch asks pack files for the entries the list places in one, for the whole job:
// until a host answers a Range request with something other than the range (200 and the whole
// body, as `python3 -m http.server` does, where the range was not the whole pack, or a range
// that begins elsewhere), after which no range is asked for again; and not of a pack that is
// missing or shorter than the list says (404, 410, 416), whose entries are then fetched from their
// own files.
class PackRoute {
  public:
    bool uses(const File& entry) const {
        return !ignored_ && !entry.pack.isEmpty() && !broken_.contains(entry.pack);
    }
    bool rangesIgnored() const { return ignored_; }
    void ignoreRanges() { ignored_ = true; }
    void markBroken(const QString& pack) { broken_.insert(pack); }
    // A status that says the pack cannot serve the range asked for.
    static bool packGone(long httpStatus) {
        return httpStatus == 404 || httpStatus == 410 || httpStatus == 416;
    }

  private:
    bool ignored_ = false;
    QSet<QString> broken_;
};

// Whether `route` fetches any entry of [first, end of plan) from a pack.
bool anyFromPacks(const PlanList& plan, std::size_t first, const PackRoute& route);

// Gaps between entries of one pack that a run still asks for, so that a few skipped entries do
// not cost a request each: less than a round trip's worth at a fast rate (about 100 Mbit/s at
// 10 ms).
inline constexpr std::int64_t packMergeGap = 128 * 1024;

// Moves the entries of [first, end of plan) that `route` fetches from packs in front of the
// others: grouped by pack, the packs in the order they first appear, each pack's entries by
// their offset; the others keep their order behind them. Returns one past the last pack entry.
std::size_t orderByPack(PlanList& plan, std::size_t first, const PackRoute& route);

// One Range request of a pack: the entries [first, end), bytes firstByte..lastByte of the pack,
// and the bytes of it between entries that the answer carries and the receiver must not see
// (`skips`: each at its position in the answer, with its length).
struct PackRun {
    std::size_t end = 0;
    std::int64_t firstByte = 0;
    std::int64_t lastByte = 0;
    struct Skip {
        std::int64_t at;
        std::int64_t length;
    };
    std::vector<Skip> skips;
};

// The run beginning at plan[first] (an entry with a pack): the entries after it, before `limit`,
// of the same pack whose streams begin at or after the end of the one before and less than
// packMergeGap after it, while the run's bytes stay within a batch (batchLimit; its first entry
// always belongs to it).
PackRun packRunAt(const PlanList& plan, std::size_t first, std::size_t limit);

// The answer to one run's Range request, as its write callback (onPackData) sees it.
struct PackAnswer {
    JobTransfer* transfer = nullptr;
    const PackRun* run = nullptr;
    CURL* handle = nullptr;   // the request's (its Content-Length is read)
    ResponseHeaders headers;  // collected for the handle the request goes by
    std::int64_t position = 0;
    std::size_t nextSkip = 0;
    bool checked = false;
    // The answer was not the range asked for (200 and the whole body, or another range): the
    // transfer was stopped before any of it reached the receiver.
    bool notTheRange = false;
};

// libcurl write callback of a run's answer; `answer` is the PackAnswer. Checks, at the first
// bytes, that the answer is 206 for the run's first byte, or 200 with exactly the run's bytes (a
// run from the pack's first byte to its last, from a host that ignores ranges); then hands the
// receiver the entries' bytes (onFileData), leaving out the skips.
std::size_t onPackData(char* data, std::size_t size, std::size_t count, void* answer);

}  // namespace quarnel
