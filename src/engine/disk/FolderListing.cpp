#include "engine/disk/FolderListing.h"

#include <dirent.h>

#include <algorithm>

namespace quarnel {

FolderListing::Folder& FolderListing::edit(const std::string& name) {
    if (!last_ || lastName_ != name) {
        complete();
        last_ = &folders_[name];  // references into the map stay valid while it grows
        lastName_ = name;
    }
    return *last_;
}

void FolderListing::merge(FolderListing&& other) {
    complete();
    other.complete();
    folders_.merge(other.folders_);
    last_ = nullptr;
    other.last_ = nullptr;
}

void FolderListing::complete() {
    if (last_) {
        last_->sort();
    }
}

void FolderListing::addFolder(const std::string& name) {
    edit(name);
}

void FolderListing::addMissingFolder(const std::string& name) {
    edit(name).missing_ = true;
}

void FolderListing::add(const std::string& name, const std::string& entry, unsigned char type) {
    Folder& f = edit(name);
    f.names_.emplace_back(entry, type == DT_LNK || type == DT_UNKNOWN);
    f.sorted_ = false;
}

void FolderListing::forget(const std::string& name) {
    folders_.erase(name);
    last_ = nullptr;
}

void FolderListing::Folder::sort() {
    if (!sorted_) {
        std::sort(names_.begin(), names_.end());
        sorted_ = true;
    }
}

const FolderListing::Folder* FolderListing::folder(std::string_view name) const {
    const auto f = folders_.find(name);
    return f == folders_.end() ? nullptr : &f->second;
}

FolderListing::Presence FolderListing::Folder::find(std::string_view name) const {
    if (missing_) {
        return Presence::Absent;
    }
    const auto n = std::lower_bound(
        names_.begin(), names_.end(), name,
        [](const std::pair<std::string, bool>& a, std::string_view b) { return a.first < b; });
    if (n == names_.end() || n->first != name) {
        return Presence::Absent;
    }
    return n->second ? Presence::Unknown : Presence::Present;
}

}  // namespace quarnel
