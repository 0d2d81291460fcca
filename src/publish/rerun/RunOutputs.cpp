/*
 * Stamps what a publish run leaves behind and later tells whether any of it moved. collectOutputs
 * builds the list, absent files included; settledOutputs repeats it until no stamp could be shared
 * with a later change; outputsUnchanged takes each stamp again and compares. A folder's stamp
 * stands in for the names in it, since creating, renaming or removing an entry moves the folder's
 * times, so files deeper down get no stamp of their own.
 */
#include "publish/rerun/RunOutputs.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/ManifestFormat.h"
#include "publish/GamePath.h"
#include "publish/GzipList.h"
#include "publish/SignManifest.h"
#include "publish/patch/PatchPublisher.h"

namespace quarnel {

namespace fs = std::filesystem;

namespace {

void addStamp(std::vector<RecordedOutput>& out, const fs::path& path) {
    out.push_back(RecordedOutput{path.string(), stampOfPath(path.c_str())});
}

// Every folder below `root` (not following links), and with `files` the files right in it.
void addTree(std::vector<RecordedOutput>& out, const fs::path& root, bool files) {
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // is_directory() follows links, so the second test keeps linked folders out of the walk.
        // With `files` such a link is stamped like a file, by what it points to.
        if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
            addStamp(out, it->path());
            std::error_code walkError;
            for (fs::recursive_directory_iterator sub(it->path(), walkError), subEnd;
                 !walkError && sub != subEnd; sub.increment(walkError)) {
                if (sub->is_directory(typeError) && !sub->is_symlink(typeError)) {
                    addStamp(out, sub->path());
                }
            }
        } else if (files) {
            addStamp(out, it->path());
        }
    }
}

// Linux file systems commonly take change times from this coarse clock. A precise clock could
// already read past the time a write later in the same tick would still get, and a stamp would
// count as settled too early.
int64_t coarseNowNsec() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t changedNsec(const FileStamp& stamp) {
    return stamp.ctimeSec * 1000000000 + stamp.ctimeNsec;
}

}  // namespace

std::vector<RecordedOutput> collectOutputs(const fs::path& serverDir, const fs::path& historyDir,
                                           const std::vector<std::string>& topLevel) {
    std::vector<RecordedOutput> out;
    addStamp(out, serverDir);
    for (const char* name :
         {manifest::fileName, kCompressedListName, kSignatureFileName, kPatchListName,
          kPatchListSignatureName, "download.php", manifest::notesFileName}) {
        addStamp(out, serverDir / name);
    }
    addStamp(out, serverDir / std::string(kIndexFileName));
    addStamp(out, serverDir / kPatchFolderName);
    for (const auto& path : topLevel) {
        addStamp(out, serverDir / (path + ".bz2"));
    }
    addTree(out, serverDir, false);
    if (!historyDir.empty()) {
        addStamp(out, historyDir);
        addTree(out, historyDir, true);
    }
    return out;
}

std::optional<std::vector<RecordedOutput>> settledOutputs(
    const fs::path& serverDir, const fs::path& historyDir,
    const std::vector<std::string>& topLevel) {
    for (;;) {
        const int64_t taken = coarseNowNsec();
        std::vector<RecordedOutput> out = collectOutputs(serverDir, historyDir, topLevel);
        int64_t latest = 0;
        bool wholeSeconds = true;  // a file system that keeps times in whole seconds
        for (const auto& output : out) {
            if (output.stamp) {
                latest = std::max(latest, changedNsec(*output.stamp));
                wholeSeconds = wholeSeconds && output.stamp->ctimeNsec == 0;
            }
        }
        // The first time a later change could be given that differs from `latest`.
        const int64_t distinct = latest + (wholeSeconds ? 1'000'000'000 : 1);
        // With whole seconds, a latest change at 7 s and a clock at 7.3 s give 8 s here: a write
        // at 7.9 s would still be stamped 7, so the loop waits 0.7 s and collects everything
        // again.
        if (distinct <= taken) {
            return out;
        }
        // A whole-second file system needs a wait of at most one second; the rest is margin.
        if (distinct - taken > 1'100'000'000) {
            return std::nullopt;
        }
        // This run's own last write was a moment ago (a clock tick, or the second).
        while (coarseNowNsec() < distinct) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

bool outputsUnchanged(const std::vector<RecordedOutput>& outputs) {
    return std::all_of(outputs.begin(), outputs.end(), [](const RecordedOutput& output) {
        // A file that is gone now matches only a stamp recorded as absent.
        return stampOfPath(output.path.c_str()) == output.stamp;
    });
}

}  // namespace quarnel
