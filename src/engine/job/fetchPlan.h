#pragma once

#include <QByteArray>
#include <QString>
#include <limits>

#include "engine/failure/Outcome.h"
#include "engine/job/StepInput.h"
#include "engine/manifest/File.h"
#include "engine/manifest/TextHelpers.h"

namespace quarnel {

class GameDirectory;

// The fetch step: first, when the list gives the entries' lengths, fails with SpaceShort before
// anything is fetched if the game folder's file system lacks the room; then creates the folders
// the entries need, fetches the large entries by a GET each
// and the rest in POST batches to download.php (the total bar counts `in.transfer.bytesToFetch`);
// where download.php answers that the host has none (BatchRoute), the rest by a GET each, for
// the rest of the job. Entries the list places in pack files come first by Range requests of
// their packs (fetchPackRuns), before any batch. Then shows the final status. Success when every
// entry was received (or there was nothing to fetch); otherwise the failure that ended the step
// (not yet shown). A digest mismatch while the transfer's `stopOnMismatch` is set ends the step
// early, with success: the receiver then stands at the first entry not in place, and a call with
// `resume` goes on from there (no space check, folders or patches again).
Outcome<void> fetchPlan(const StepInput& in, PlanList& plan, bool resume = false);

// Creates every folder that the entries' paths need (either separator), inside the game folder.
// When one cannot be made: FolderNotCreated with the folder and the system error; the fetch must
// not go on.
Outcome<void> createFolders(const GameDirectory& folder, const PlanList& plan);

// The address of a single GET: the base address, the path with '/' for every '\', escaped, with
// its folder separators kept as '/', and ".bz2" (or `suffix`: ".zst" for an entry fetched so).
std::string singleRequestAddress(const QString& address, const QString& path,
                                 const TooLongWarning& warn = {});
std::string singleRequestAddress(const QString& address, const QString& path,
                                 const TooLongWarning& warn, const char* suffix);

// The index one past the last entry of the batch that begins at `first`: entries are added until
// their summed size (low 32 bits of each) passes the batch limit, the batch holds `maxEntries`,
// or the list ends.
std::size_t batchEnd(const PlanList& plan, std::size_t first,
                     std::size_t maxEntries = std::numeric_limits<std::size_t>::max());

// The most entries of batch `ramp` of a fetch that opens with batches (no large file before
// them; -1 for any other batch): 1000, 2000, then no limit but the batch's size. download.php
// looks at every listed file before its first byte (about 15 microseconds each: 75 ms for 5000
// small files), and nothing is on the link meanwhile. A short first batch starts the flow
// sooner; the batch after it is sent with it (a short answer is near its end from the start,
// see RequestPipe), and the third while the second arrives, so their waits are hidden.
std::size_t rampedBatchEntries(int ramp);

// The name list of a batch: UTF-8 paths as the manifest spells them, each followed by ".bz2",
// joined by '*'.
QByteArray batchList(const PlanList& plan, std::size_t first, std::size_t end,
                     const TooLongWarning& warn = {});

// The path that a "Missing <name>.bz2" answer names; `expected` is the path of the entry at which
// the answer came.
QString missingName(const QString& serverText, const QString& expected);

}  // namespace quarnel
