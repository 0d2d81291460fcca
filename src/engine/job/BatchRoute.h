#pragma once

namespace quarnel {

// How the fetch asks for the entries it does not fetch one by one for their size: in
// download.php batches, until the host shows that it has no batch endpoint; from then on, for
// the rest of the job, by a plain GET of each entry's .bz2 file, which every host that serves
// the folder has. A static host (nginx without PHP, an object store, `python3 -m http.server`)
// installs the game that way instead of failing after its first refused batch.
class BatchRoute {
  public:
    // An answer of download.php that says the host runs no batch endpoint: 404 (no such file),
    // 405 (the script is served as a plain file, which takes no POST), 501 (a server that knows
    // no POST). Any other status (a 5xx of a busy or broken backend included) is not one.
    static bool refusal(long httpStatus);

    // Whether batches are still asked for.
    bool batches() const { return !refused_; }
    // download.php answered `httpStatus`: true when that is a refusal, and the entries come one
    // by one from now on; false (and nothing changes) otherwise.
    bool refusedWith(long httpStatus);

  private:
    bool refused_ = false;
};

}  // namespace quarnel
