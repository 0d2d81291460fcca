/*
 * Collects entries from several threads under one mutex and hands them over by swapping in an
 * empty vector.
 */
#include "engine/disk/PlacedFiles.h"

#include <utility>

namespace quarnel {

void PlacedFiles::note(const QString& path, const PlacedStatus& status) {
    const std::lock_guard hold(lock_);
    entries_.push_back(Entry{path, status});
}

std::vector<PlacedFiles::Entry> PlacedFiles::take() {
    const std::lock_guard hold(lock_);
    return std::exchange(entries_, {});
}

}  // namespace quarnel
