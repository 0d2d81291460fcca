#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quarnel {

// What one update job did, in figures, for a front end that reports them (quarnel-update's closing
// line). A step the job did not reach leaves its figures at 0.
struct JobSummary {
    std::size_t checked = 0;  // entries of the list checked against the folder (a whole check)
    std::size_t toFetch = 0;  // entries the check found missing or outdated
    std::size_t fetched = 0;  // entries received and put in place
    std::size_t failed = 0;   // entries that failed their digest, or whose download failed
    // received: the list as the server sent it (nothing for an unchanged list, fewer bytes when
    // compressed), then what the fetch step's answers brought (patches and their list, the files'
    // compressed data; of a resumed file only the rest that arrived)
    std::int64_t bytes = 0;
    std::size_t patched = 0;      // of those fetched, entries made by a patch
    std::int64_t patchSaved = 0;  // bytes of whole downloads the patches spared
    std::string label;            // the release's label the update list carries, or empty
    QString channel;              // the channel the job followed, or empty for the main list
};

}  // namespace quarnel
