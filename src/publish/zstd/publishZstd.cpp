/*
 * Compares the sources with the index of the last run and splits them into .zst files that stay
 * and a work list to compress. Stale files are deleted first, then the work list is compressed in
 * parallel, and the index is written last. All results pass through `next`: kept and newly made
 * records meet there, and both the reported sizes and the new index come from it.
 */
#include "publish/zstd/publishZstd.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <system_error>

#include "publish/AtomicFile.h"
#include "publish/patch/parallelFor.h"
#include "publish/zstd/ZstdIndex.h"

namespace quarnel {

namespace fs = std::filesystem;

namespace {

fs::path zstOf(const fs::path& serverDir, const std::string& path) {
    return serverDir / fs::path(path + ".zst");
}

}  // namespace

ZstdOutcome publishZstd(const fs::path& serverDir, const std::vector<ZstdSource>& sources,
                        const std::optional<ZstdSettings>& settings, unsigned threads,
                        bool dryRun) {
    const fs::path indexFile = serverDir / kZstdIndexName;
    const ZstdIndex last = ZstdIndex::load(indexFile);
    ZstdOutcome outcome;
    ZstdIndex next;
    std::vector<const ZstdSource*> work;
    std::set<std::string> published;
    for (const ZstdSource& s : sources) {
        published.insert(s.path);
        if (!settings) {
            continue;
        }
        const auto rec = last.records.find(s.path);
        std::error_code ec;
        // The size test catches a .zst that was deleted or cut short since it was recorded.
        // file_size sets `ec` on failure, so `!ec` has to come after the call.
        if (rec != last.records.end() && rec->second.md5 == s.md5 &&
            rec->second.level == settings->level &&
            rec->second.longWindow == settings->longWindow &&
            fs::file_size(zstOf(serverDir, s.path), ec) == rec->second.size && !ec) {
            next.records[s.path] = rec->second;
            ++outcome.kept;
        } else {
            // Points into `sources`, which must stay unchanged until the compression is over.
            work.push_back(&s);
        }
    }
    // The .zst files no record will name from now on go (before any is made: a path of the new
    // list may need a folder where one of them stands).
    for (const auto& [path, record] : last.records) {
        // A path about to be recompressed keeps its old .zst until compressZstd replaces it.
        // Without settings `next` is empty, so every recorded file goes.
        if (next.records.count(path) || (settings && published.count(path))) {
            continue;
        }
        std::error_code ec;
        // remove returns false for a file already gone or one it cannot delete, so neither is
        // counted.
        if (!dryRun && fs::remove(zstOf(serverDir, path), ec)) {
            ++outcome.removed;
        }
    }
    if (!dryRun && settings && !work.empty()) {
        // A large file started last would keep one thread busy while the others idle.
        std::sort(work.begin(), work.end(),
                  [](const ZstdSource* a, const ZstdSource* b) { return a->length > b->length; });
        std::mutex lock;
        parallelFor(
            work.size(), threads,
            [&](std::size_t i) {
                const ZstdSource& s = *work[i];
                const fs::path target = zstOf(serverDir, s.path);
                std::error_code ec;
                fs::create_directories(target.parent_path(), ec);
                const uint64_t size = compressZstd(s.source, target, s.md5, *settings);
                // Taken only after the compression, so threads wait for each other just to store a
                // result in the shared map and counter.
                const std::lock_guard hold(lock);
                next.records[s.path] =
                    ZstdRecord{s.md5, settings->level, settings->longWindow, size};
                ++outcome.made;
            },
            [] {});
    }
    for (const auto& [path, record] : next.records) {
        outcome.sizes[path] = record.size;
        outcome.bytes += record.size;
    }
    // An exception before this point leaves the old index in place.
    if (!dryRun) {
        if (next.records.empty()) {
            std::error_code ec;
            fs::remove(indexFile, ec);
        } else {
            writeFileIfChanged(indexFile, next.serialize());
        }
    }
    return outcome;
}

}  // namespace quarnel
