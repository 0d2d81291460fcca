#include "FolderListing.h"

#include <dirent.h>

namespace quarnel {

void FolderListing::addFolder(const std::string& folder) {
    folders_[folder];
}

void FolderListing::addMissingFolder(const std::string& folder) {
    folders_[folder].missing = true;
}

void FolderListing::add(const std::string& folder, const std::string& name, unsigned char type) {
    folders_[folder].names.emplace(name, type == DT_LNK || type == DT_UNKNOWN);
}

void FolderListing::forget(const std::string& folder) {
    folders_.erase(folder);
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
