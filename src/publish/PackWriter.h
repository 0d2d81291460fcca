#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/Md5Digest.h"

namespace quarnel {

// Pack files: the bzip2 streams of the small entries (those the launcher would fetch in batches,
// not over the single-fetch threshold) back to back, each pack about the size of a batch, so
// that any static host or CDN can serve a run of entries by one Range request. A pack is named
// by its content (packs/<first 32 hex digits of its SHA-256>.pack) and never changes; entries
// name their pack and where their stream begins by the list's `pack` and `offset` attributes,
// and each entry's own .bz2 stays beside it for launchers that know nothing of packs.
//
// At each publish an entry whose stream is as listed (same digest and size) keeps its pack
// place while that pack is in place; new and changed entries go into new packs, in the order
// the launcher fetches them (critical entries first, then those over 1 MiB, then the rest, in
// list order within each), so that a full install reads every pack from its start to its end.

// One entry that may go into a pack: its path, digest and the length of its .bz2 in the
// server folder.
struct PackCandidate {
    std::string path;
    Md5Digest hash{};
    uint64_t size = 0;
    bool critical = false;
};

// Where an entry's stream lies: a pack's path relative to the server folder ("" when the entry
// is in no pack) and the offset of its first byte.
struct PackPlace {
    std::string pack;
    int64_t offset = 0;
};

// An entry's pack place as the list in place names it, with the stream it is for.
struct ListedPackPlace {
    PackPlace place;
    std::string hash;  // as the list spells it
    uint64_t size = 0;
};

// The pack places the list `listFile` names, by entry path; empty when it is absent, unreadable
// or names none (entries with malformed places are left out).
std::map<std::string, ListedPackPlace> packPlacesOf(const std::filesystem::path& listFile);

struct PackOutcome {
    std::vector<PackPlace> places;  // one per candidate, in the order given
    size_t written = 0;             // pack files this run wrote
    size_t kept = 0;                // pack files of earlier runs still named
    uint64_t bytes = 0;             // the named pack files' bytes
};

// Gives every candidate (in list order) a pack place: its listed one (`listed`) while that pack
// file is in place and long enough and the stream is the same; else a place in a new pack,
// written into serverDir/packs from the entries' .bz2 files (each through a temporary name and a
// rename; one already there by its name is not written again). Candidates over the single-fetch
// threshold get none. Throws PublishError when a .bz2 cannot be read or is not as long as listed.
PackOutcome writePacks(const std::filesystem::path& serverDir,
                       const std::vector<PackCandidate>& candidates,
                       const std::map<std::string, ListedPackPlace>& listed);

// What is wrong with an entry's pack place as the list spells it (`pack`, `offset`), for the
// entry whose .bz2 file `bz2` is sound: the pack must be a file of serverDir/packs ending in
// ".pack" and hold the .bz2's bytes exactly at the offset. Nothing when it is right.
std::optional<std::string> packPlaceProblem(const std::filesystem::path& serverDir,
                                            const std::string& pack, const std::string& offset,
                                            const std::filesystem::path& bz2);

// Removes every file of serverDir/packs ending in ".pack" that `keep` does not name (paths
// relative to the server folder), and the folder once it is empty. Returns how many it removed.
size_t removePacksExcept(const std::filesystem::path& serverDir, const std::set<std::string>& keep);

}  // namespace quarnel
