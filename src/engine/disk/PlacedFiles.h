#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include <QString>

namespace quarnel {

// A received file's size and modification time as it replaced its target.
struct PlacedStatus {
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
};

// The files a job put in place, each with its status taken from the written file just before
// the rename (one status call on an open file, by the thread that wrote it), so that the install
// record need not ask the folder again for each. Noted from any thread; taken once the fetch is
// over. A file that replaced its target is not touched again by the job, so the status is the
// one the folder holds.
class PlacedFiles {
  public:
    struct Entry {
        QString path;  // the list entry's path
        PlacedStatus status;
    };

    void note(const QString& path, const PlacedStatus& status);
    // Everything noted since the last take, in the order noted.
    std::vector<Entry> take();

  private:
    std::mutex lock_;
    std::vector<Entry> entries_;
};

}  // namespace quarnel
