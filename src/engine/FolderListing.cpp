/*
 * Answers whether a name exists in a folder from listings gathered beforehand. The adding methods
 * go through folder(), which creates a record on first use and remembers the last one; find()
 * reports Unknown for a folder with no record.
 */
#include "FolderListing.h"

#include <dirent.h>

namespace quarnel {

FolderListing::Folder& FolderListing::folder(const std::string& name) {
    if (!last_ || lastName_ != name) {
        last_ = &folders_[name];  // references into the map stay valid while it grows
        lastName_ = name;
    }
    return *last_;
}

void FolderListing::addFolder(const std::string& name) {
    folder(name);
}

void FolderListing::addMissingFolder(const std::string& name) {
    folder(name).missing = true;
}

void FolderListing::add(const std::string& name, const std::string& entry, unsigned char type) {
    folder(name).names.emplace(entry, type == DT_LNK || type == DT_UNKNOWN);
}

void FolderListing::forget(const std::string& name) {
    folders_.erase(name);
    // The remembered pointer may refer to the record just erased, so it is cleared to make the
    // next folder() call look the name up again.
    last_ = nullptr;
}

FolderListing::Presence FolderListing::find(const std::string& folder,
                                            const std::string& name) const {
    const auto f = folders_.find(folder);
    if (f == folders_.end()) {
        return Presence::Unknown;
    }
    if (f->second.missing) {
        return Presence::Absent;
    }
    const auto n = f->second.names.find(name);
    if (n == f->second.names.end()) {
        return Presence::Absent;
    }
    return n->second ? Presence::Unknown : Presence::Present;
}

}  // namespace quarnel
