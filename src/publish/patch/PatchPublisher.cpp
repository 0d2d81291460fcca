/*
 * Turns the versions of published files into binary patches and an XML list of them. The
 * constructor loads the history; prepare() first updates each file's version list, then pairs the
 * earlier versions with the current one, and reuses or makes a patch for each pair. The accepted
 * pairs collect in offers_, from which both the list and the clean-up in finish() are derived, so
 * finish() has to follow prepare() on the same object. plan() reads just the loaded history and
 * changes nothing.
 */
#include "publish/patch/PatchPublisher.h"

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string_view>
#include <unordered_set>

#include "common/ManifestWriter.h"
#include "publish/AtomicFile.h"
#include "publish/FileDigest.h"
#include "publish/PublishError.h"
#include "publish/Publisher.h"
#include "publish/patch/MappedFile.h"
#include "publish/patch/makePatch.h"
#include "publish/patch/parallelFor.h"

namespace quarnel {

namespace fs = std::filesystem;

PatchPublisher::PatchPublisher(PatchSettings settings)
    : settings_(std::move(settings)), history_(settings_.historyDir) {
    history_.load();
}

// The name holds the two digests and not the game path, so two paths with the same pair of
// contents share one patch file. It serves as the url and, under serverDir, as the place on disk.
std::string PatchPublisher::relativeName(const Offer& offer) const {
    return std::string(kPatchFolderName) + "/" + offer.to + "/" + offer.from + ".zst";
}

void PatchPublisher::keepVersion(const PatchSource& file, PublishReporter& reporter) {
    // This creates an empty list for a path seen for the first time; prepare() erases the entry
    // again if it stays empty.
    std::vector<std::string>& kept = history_.versions[file.path];
    if (!kept.empty() && kept.back() == file.md5) {
        return;
    }
    // The content goes into the history as it is now; a file that changed since it was digested
    // gets no version (and no patch) this time.
    const fs::path object = history_.objectPath(file.md5);
    std::error_code ec;
    const bool inHistory = fs::exists(object, ec);
    // Content above the patch limit is not copied, and the earlier versions are dropped too,
    // because no patch could lead from them to this one.
    if (!inHistory && file.length > patchSizeLimit) {
        kept.clear();
        return;
    }
    if (!inHistory && !settings_.dryRun) {  // a dry run reads the new version in the game folder
        fs::create_directories(object.parent_path(), ec);
        // The copy gets its final name only after its digest has been checked, so an interrupted
        // run leaves a .part file and no object whose content contradicts its name.
        const fs::path copy = object.string() + ".part";
        fs::copy_file(file.source, copy, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            throw PublishError("cannot copy " + file.source.string() +
                               " into the history: " + ec.message());
        }
        if (hashHex(digestOfFile(copy)) != file.md5) {
            fs::remove(copy, ec);
            reporter.note("warning: " + file.path +
                          " changed while it was published; it gets no patches this time");
            kept.clear();
            return;
        }
        fs::rename(copy, object, ec);
        if (ec) {
            throw PublishError("cannot keep " + object.string() + ": " + ec.message());
        }
    }
    // Content that comes back moves to the end and is not listed twice: with A, B, C kept,
    // publishing A again gives B, C, A, and patches then start from B and C.
    std::erase(kept, file.md5);
    kept.push_back(file.md5);
}

void PatchPublisher::prepare(const std::vector<PatchSource>& files, PublishReporter& reporter) {
    std::error_code ec;
    if (!settings_.dryRun) {
        fs::create_directories(settings_.historyDir / "objects", ec);
    }
    if (ec) {
        throw PublishError("cannot create the history folder " + settings_.historyDir.string() +
                           ": " + ec.message());
    }
    std::unordered_set<std::string_view> published;
    published.reserve(files.size());
    for (const PatchSource& file : files) {
        published.insert(file.path);
        keepVersion(file, reporter);
        std::vector<std::string>& kept = history_.versions[file.path];
        // One more than `history` because the current version is in the list as well: with history
        // 3, A B C D E loses A and keeps B, C, D as starting points for E.
        while (kept.size() > settings_.history + 1) {
            kept.erase(kept.begin());
        }
        if (kept.empty()) {
            history_.versions.erase(file.path);
        }
    }
    std::erase_if(history_.versions, [&](const auto& v) { return !published.count(v.first); });

    // The patches wanted: from each kept earlier version to the current one.
    struct Work {
        Offer offer;
        const PatchSource* file = nullptr;
    };
    std::vector<Work> work;
    for (const PatchSource& file : files) {
        const auto kept = history_.versions.find(file.path);
        if (kept == history_.versions.end() || file.length < patchMinimumLength ||
            file.length > patchSizeLimit || kept->second.back() != file.md5) {
            continue;
        }
        // Stops before the last entry, which is the current version; a file with a single version
        // yields no pair.
        for (std::size_t k = 0; k + 1 < kept->second.size(); ++k) {
            Offer offer{file.path, kept->second[k], file.md5, 0};
            if (history_.unpatched.count({offer.to, offer.from})) {
                continue;
            }
            const fs::path target = settings_.serverDir / relativeName(offer);
            if (fs::is_regular_file(target, ec)) {
                offer.size = fs::file_size(target, ec);
                // A patch already on disk must still be under half the .bz2 as it is now: against
                // 1000 bytes, 499 passes and 500 does not. One that fails, or whose size cannot be
                // read, is queued to be made again.
                if (!ec && offer.size * 2 < file.bz2Size) {
                    offers_.push_back(offer);
                    ++reused_;
                    continue;
                }
            }
            work.push_back(Work{offer, &file});
        }
    }
    // Largest files first, so that the threads end together.
    std::stable_sort(work.begin(), work.end(),
                     [](const Work& a, const Work& b) { return a.file->length > b.file->length; });
    std::uint64_t totalBytes = 0;
    for (const Work& w : work) {
        totalBytes += w.file->length;
    }
    std::atomic<std::size_t> done{0};
    std::atomic<std::uint64_t> bytesDone{0};
    // One char per pair, not vector<bool>: tasks on different threads write neighbouring elements,
    // and packed bits would make those writes a data race.
    std::vector<char> worth(work.size(), 0);
    parallelFor(
        work.size(), settings_.threads,
        [&](std::size_t i) {
            Work& w = work[i];
            const MappedFile from(history_.objectPath(w.offer.from));
            // A dry run has not copied the new version into the history, so it is mapped from the
            // game folder.
            const MappedFile to(settings_.dryRun ? w.file->source
                                                 : history_.objectPath(w.offer.to));
            const std::optional<std::string> patch =
                makePatch(from.bytes(), to.bytes(), settings_.level);
            if (patch && patch->size() * 2 < w.file->bz2Size) {
                if (!settings_.dryRun) {
                    const fs::path target = settings_.serverDir / relativeName(w.offer);
                    std::error_code made;
                    fs::create_directories(target.parent_path(), made);
                    writeFileAtomically(target, *patch);
                }
                w.offer.size = patch->size();
                worth[i] = 1;
            }
            // Counts the whole file whether or not its patch was worth keeping, so that the sum
            // reaches totalBytes.
            bytesDone += w.file->length;
            ++done;
        },
        [&] {
            if (!work.empty()) {
                reporter.progress(done.load(), work.size(), bytesDone.load(), totalBytes);
            }
        });
    if (!work.empty()) {
        reporter.progressDone();
    }
    // The tasks touch only their own element and the atomics; offers_ and the history are changed
    // here, after the loop, and so need no lock.
    for (std::size_t i = 0; i < work.size(); ++i) {
        if (worth[i]) {
            offers_.push_back(work[i].offer);
            ++made_;
        } else {
            history_.unpatched.emplace(work[i].offer.to, work[i].offer.from);
        }
    }
    // Reused and new patches arrive mixed; sorting makes the list's text independent of which were
    // made in this run.
    std::sort(offers_.begin(), offers_.end(), [](const Offer& a, const Offer& b) {
        return std::tie(a.path, a.from) < std::tie(b.path, b.from);
    });
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<patches>\n";
    for (const Offer& offer : offers_) {
        patchBytes_ += offer.size;
        xml << "  <patch path=\"" << xmlAttribute(offer.path) << "\" from=\"" << offer.from
            << "\" to=\"" << offer.to << "\" size=\"" << offer.size << "\" url=\""
            << relativeName(offer) << "\"/>\n";
    }
    xml << "</patches>\n";
    list_ = xml.str();
}

void PatchPublisher::finish(const std::function<std::unordered_set<std::string>()>& alsoKeep) {
    std::set<fs::path> listed;
    for (const Offer& offer : offers_) {
        listed.insert(settings_.serverDir / relativeName(offer));
    }
    std::error_code ec;
    const fs::path folder = settings_.serverDir / kPatchFolderName;
    // Paths are collected first and removed afterwards, since deleting entries during a directory
    // walk leaves it unspecified whether the iterator sees the change.
    std::vector<fs::path> stale;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_directory(ec) && !listed.count(it->path())) {
            stale.push_back(it->path());
        }
    }
    for (const fs::path& file : stale) {
        if (fs::remove(file, ec)) {
            ++removed_;
        }
        // The parent is the folder named after the target digest; it goes along with its last
        // patch.
        const fs::path parent = file.parent_path();
        if (fs::is_empty(parent, ec)) {
            fs::remove(parent, ec);
        }
    }
    // The history keeps the content of kept versions only; pairs whose target is gone are
    // forgotten.
    // A history that is as the last run saved it holds no object to remove (that run removed
    // them before saving): reading a folder of one object per published file is skipped then.
    if (history_.sameAsSaved()) {
        return;
    }
    std::unordered_set<std::string> kept =
        alsoKeep ? alsoKeep() : std::unordered_set<std::string>{};
    for (const auto& [path, versions] : history_.versions) {
        kept.insert(versions.begin(), versions.end());
    }
    std::vector<fs::path> unused;
    for (auto it = fs::directory_iterator(settings_.historyDir / "objects", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // A leftover .part copy goes too, as its name is not a kept digest.
        if (!kept.count(it->path().filename().string())) {
            unused.push_back(it->path());
        }
    }
    for (const fs::path& object : unused) {
        fs::remove(object, ec);
    }
    // Pairs are stored as (to, from), so this tests the target; a pair outlives its starting
    // version as long as the target is kept.
    std::erase_if(history_.unpatched, [&](const auto& pair) { return !kept.count(pair.first); });
    // Saved last: an interruption during the removals leaves the lists on disk different from
    // those in memory, so the next clean-up is not skipped on account of a save that came too
    // early.
    history_.save();
}

std::vector<std::string> PatchPublisher::plan(const std::vector<PatchSource>& changed) const {
    std::vector<std::string> lines;
    for (const PatchSource& file : changed) {
        const auto kept = history_.versions.find(file.path);
        if (kept == history_.versions.end() || file.length < patchMinimumLength ||
            file.length > patchSizeLimit) {
            continue;
        }
        // The current version is not counted if it is already last. With history 3, A B C D gives
        // 3 both when D is current and when a new E is coming. Pairs in `unpatched` are not
        // subtracted, so fewer patches may result.
        const std::size_t earlier = std::min<std::size_t>(
            kept->second.size() - (kept->second.back() == file.md5 ? 1 : 0), settings_.history);
        if (earlier > 0) {
            lines.push_back(file.path + " from " + std::to_string(earlier) + " earlier version" +
                            (earlier == 1 ? "" : "s"));
        }
    }
    return lines;
}

void removePatchList(const fs::path& serverDir) {
    std::error_code ec;
    fs::remove(serverDir / kPatchListName, ec);
    fs::remove(serverDir / kPatchListSignatureName, ec);
}

void removePatches(const fs::path& serverDir) {
    // The list goes before the folder, so that stopping in between leaves unlisted patches and not
    // a list that names missing ones.
    removePatchList(serverDir);
    std::error_code ec;
    fs::remove_all(serverDir / kPatchFolderName, ec);
}

}  // namespace quarnel
