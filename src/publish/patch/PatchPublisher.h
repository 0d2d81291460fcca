#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "publish/patch/PatchHistory.h"

namespace quarnel {

class PublishReporter;

// A game file as just published, for patches.
struct PatchSource {
    std::string path;              // game path, '/' between folders (as files.xml has it)
    std::filesystem::path source;  // the file in the game folder
    std::string md5;               // lower-case hex digest of the published content
    std::uint64_t length = 0;      // its length
    std::uint64_t bz2Size = 0;     // the length of its .bz2
};

struct PatchSettings {
    std::filesystem::path serverDir;
    std::filesystem::path historyDir;
    unsigned history = 3;  // earlier versions kept per file
    int level = 19;
    unsigned threads = 1;
    // prepare() makes the patches in memory and writes nothing: neither the history nor the
    // server folder (a dry run; the new versions are read from the game folder). finish() is
    // not called then.
    bool dryRun = false;
};

// Files smaller than this get no patch: their .bz2 is small enough.
inline constexpr std::uint64_t patchMinimumLength = 64 * 1024;

// The name of the patch list beside files.xml, and the folder of the patches.
inline constexpr const char* kPatchListName = "patches.xml";
inline constexpr const char* kPatchListSignatureName = "patches.xml.sig";
inline constexpr const char* kPatchFolderName = "patches";

// The patch part of a publish run. prepare() keeps the content of each file's new version in the
// history, drops versions beyond the last `history` earlier ones, and makes every missing patch
// from a kept earlier version to the current one of each file of at least patchMinimumLength
// (on `threads` threads, progress through the reporter), writing those smaller than half the
// file's .bz2 to SERVER_DIR/patches/TO/FROM.zst; list() is then the text of patches.xml.
// finish(), once files.xml names the new versions, removes the patches the list no longer names
// and the history's content of versions no longer kept, and saves the history.
class PatchPublisher {
  public:
    explicit PatchPublisher(PatchSettings settings);

    void prepare(const std::vector<PatchSource>& files, PublishReporter& reporter);
    const std::string& list() const { return list_; }
    // No patch is listed.
    bool empty() const { return offers_.empty(); }
    // `alsoKeep` gives the digests whose content stays in the history whatever the versions say
    // (the files of the releases kept for --rollback); it is asked only when the history is
    // cleaned up.
    void finish(const std::function<std::unordered_set<std::string>()>& alsoKeep = {});

    // What a dry run would do: "PATH from N earlier versions" for each file that would get
    // patches. Reads only.
    std::vector<std::string> plan(const std::vector<PatchSource>& changed) const;

    std::size_t made() const { return made_; }
    std::size_t reused() const { return reused_; }
    std::size_t removed() const { return removed_; }
    std::uint64_t patchBytes() const { return patchBytes_; }

  private:
    struct Offer {
        std::string path;
        std::string from;
        std::string to;
        std::uint64_t size = 0;
    };
    void keepVersion(const PatchSource& file, PublishReporter& reporter);
    std::string relativeName(const Offer& offer) const;

    PatchSettings settings_;
    PatchHistory history_;
    std::vector<Offer> offers_;
    std::string list_;
    std::size_t made_ = 0;
    std::size_t reused_ = 0;
    std::size_t removed_ = 0;
    std::uint64_t patchBytes_ = 0;
};

// Removes patches.xml and its signature.
void removePatchList(const std::filesystem::path& serverDir);
// Removes patches.xml, its signature and the patch folder (patches turned off).
void removePatches(const std::filesystem::path& serverDir);

}  // namespace quarnel
