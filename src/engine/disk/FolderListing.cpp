/*
 * Gathers the names read from folders and answers whether a folder holds a given name without
 * asking the disk. Names arrive through edit(), which remembers the folder in hand and builds the
 * hash table of the one before when another begins; complete() builds the last. find() only probes
 * a finished table, so complete() has to run between the last add() and the first lookup. Listings
 * filled separately are joined with merge().
 */
#include "engine/disk/FolderListing.h"

#include <dirent.h>

#include <bit>
#include <cstring>

namespace quarnel {

namespace {

std::uint32_t hashOf(std::string_view name) {
    // FNV-1a: names are short, and a lookup hashes one name.
    std::uint32_t h = 2166136261u;
    for (const char c : name) {
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return h;
}

}  // namespace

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
    // Map nodes change owner here, so other.last_ may now point into this map; both pointers are
    // cleared and the next edit() looks its folder up afresh.
    folders_.merge(other.folders_);
    last_ = nullptr;
    other.last_ = nullptr;
}

void FolderListing::complete() {
    if (last_) {
        last_->index();
    }
}

void FolderListing::addFolder(const std::string& name) {
    edit(name);
}

void FolderListing::addMissingFolder(const std::string& name) {
    edit(name).missing_ = true;
}

void FolderListing::add(const std::string& name, std::string_view entry, unsigned char type) {
    // Only a regular file counts as present unasked: anything else (a link, a folder, a FIFO)
    // is looked at on disk.
    edit(name).add(entry, type != DT_REG);
}

void FolderListing::forget(const std::string& name) {
    folders_.erase(name);
    last_ = nullptr;
}

void FolderListing::Folder::add(std::string_view name, bool onDisk) {
    names_.push_back(Name{static_cast<std::uint32_t>(text_.size()),
                          static_cast<std::uint32_t>(name.size()), hashOf(name), onDisk});
    text_.append(name);
    indexed_ = false;
}

void FolderListing::Folder::index() {
    if (indexed_) {
        return;
    }
    // A power of two lets the mask stand in for a division, and the spare slots end every probe: 3
    // names get 8 slots, 4 names ask for 10 and get 16.
    slots_.assign(std::bit_ceil(names_.size() * 2 + 2), 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < names_.size(); ++i) {
        std::size_t at = names_[i].hash & mask;
        while (slots_[at] != 0) {
            at = (at + 1) & mask;
        }
        slots_[at] = static_cast<std::uint32_t>(i + 1);
    }
    indexed_ = true;
}

const FolderListing::Folder* FolderListing::folder(std::string_view name) const {
    const auto f = folders_.find(name);
    return f == folders_.end() ? nullptr : &f->second;
}

FolderListing::Presence FolderListing::Folder::find(std::string_view name) const {
    // A folder read without a single name has no table, because indexed_ starts out true and
    // index() returns at once.
    if (missing_ || slots_.empty()) {
        return Presence::Absent;
    }
    const std::uint32_t hash = hashOf(name);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask; slots_[at] != 0; at = (at + 1) & mask) {
        const Name& n = names_[slots_[at] - 1];
        if (n.hash == hash && n.length == name.size() &&
            std::memcmp(text_.data() + n.offset, name.data(), name.size()) == 0) {
            return n.onDisk ? Presence::Unknown : Presence::Present;
        }
    }
    return Presence::Absent;
}

}  // namespace quarnel
