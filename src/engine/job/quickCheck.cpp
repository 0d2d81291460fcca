#include "engine/job/quickCheck.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/disk/FolderListing.h"
#include "engine/disk/GameDirectory.h"
#include "engine/disk/ResumeRecord.h"
#include "engine/disk/digestFile.h"
#include "engine/pool/WorkerPool.h"
#include "engine/record/KeptPlanView.h"

namespace quarnel {

namespace {

// Where the folder part of a list path ends (its last separator); npos when it has none.
std::size_t lastSeparator(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        if (path[i - 1] == '/' || path[i - 1] == '\\') {
            return i - 1;
        }
    }
    return std::string_view::npos;
}

// `path` as it is used on disk: every '\' becomes '/'.
void diskPath(std::string_view path, std::string& out) {
    out.assign(path);
    std::replace(out.begin(), out.end(), '\\', '/');
}

// The plan's entries grouped by the folder they are in, so that each folder is read and its
// entries looked up in one go, while what was read of it is at hand. Entries come in path order,
// so a folder's entries mostly follow one another: they are kept as runs of entries.
struct FolderGroups {
    struct Run {
        std::uint32_t folder;
        std::uint32_t begin;
        std::uint32_t end;
    };
    std::vector<std::string> folders;  // on disk ('/' between folders); the game folder first
    std::vector<Run> runs;             // folder by folder
    std::vector<std::uint32_t> start;  // where each folder's runs begin in `runs`, and end
};

FolderGroups groupByFolder(const KeptPlanView& plan) {
    FolderGroups groups;
    std::unordered_map<std::string, std::uint32_t> ids{{std::string(), 0}};
    groups.folders.emplace_back();
    std::vector<FolderGroups::Run> runs;
    std::string_view previous;
    std::string name;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const std::string_view path = plan.entry(i).path;
        const std::size_t cut = lastSeparator(path);
        const std::string_view part =
            cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
        const auto index = static_cast<std::uint32_t>(i);
        if (i == 0 || part != previous) {
            diskPath(part, name);
            const auto [at, added] =
                ids.try_emplace(name, static_cast<std::uint32_t>(groups.folders.size()));
            if (added) {
                groups.folders.push_back(name);
            }
            runs.push_back({at->second, index, index});
            previous = part;
        }
        runs.back().end = index + 1;
    }
    groups.start.assign(groups.folders.size() + 1, 0);
    for (const FolderGroups::Run& run : runs) {
        ++groups.start[run.folder + 1];
    }
    for (std::size_t f = 1; f < groups.start.size(); ++f) {
        groups.start[f] += groups.start[f - 1];
    }
    groups.runs.resize(runs.size());
    std::vector<std::uint32_t> fill(groups.start.begin(), groups.start.end() - 1);
    for (const FolderGroups::Run& run : runs) {
        groups.runs[fill[run.folder]++] = run;
    }
    return groups;
}

// Whether the record of a large file's kept part fits the plan's entry for the file it names.
// Only asked when the scan finds a record, which most starts do not.
bool recordFits(const KeptPlanView& plan, const std::string& rel, const ResumeRecord& record) {
    const std::string target = rel.empty() ? record.target : rel + '/' + record.target;
    std::string path;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const std::string_view listed = plan.entry(i).path;
        if (listed.size() != target.size()) {
            continue;
        }
        diskPath(listed, path);
        if (path == target) {
            return record.matches(plan.file(i));
        }
    }
    return false;
}

// Folders read side by side, as the leftover scan reads them.
constexpr std::size_t foldersPerWorker = 16;
constexpr unsigned maxWorkers = 4;

class FolderChecks {
  public:
    FolderChecks(const StepInput& in, const KeptPlanView& plan, double storedStamp,
                 std::unordered_set<std::string>& matched)
        : in_(in),
          plan_(plan),
          stored_(storedStamp),
          matched_(matched),
          groups_(groupByFolder(plan)) {}

    bool run() {
        WorkerPool* pool = in_.context.pool.get();
        const unsigned threads = groups_.folders.size() < foldersPerWorker || !pool
                                     ? 1u
                                     : std::clamp<unsigned>(pool->budget(), 1u, maxWorkers);
        if (threads > 1) {
            TaskGroup workers(*pool);
            for (unsigned t = 1; t < threads; ++t) {
                workers.run([this] { work(); });
            }
            work();
            workers.wait();
        } else {
            work();
        }
        return !unknown_;
    }

  private:
    void work() {
        try {
            for (std::size_t f = next_++; f < groups_.folders.size() && !unknown_; f = next_++) {
                if (!checkFolder(f) || in_.context.stopRequested()) {
                    unknown_ = true;
                }
            }
        } catch (...) {
            unknown_ = true;  // the whole check meets it again and says what it is
        }
    }

    // Reads the folder `f` (removing what a killed run left there) and looks up its entries.
    bool checkFolder(std::size_t f) {
        const std::string& rel = groups_.folders[f];
        FolderListing listing;
        in_.folder.removeLeftoversIn(rel, &listing,
                                     [this](const std::string& folder, const ResumeRecord& record) {
                                         return recordFits(plan_, folder, record);
                                     });
        listing.complete();
        const FolderListing::Folder* folder = listing.folder(rel);
        std::string path;
        for (std::uint32_t r = groups_.start[f]; r < groups_.start[f + 1]; ++r) {
            const FolderGroups::Run& run = groups_.runs[r];
            for (std::uint32_t i = run.begin; i < run.end; ++i) {
                if (!checkEntry(plan_.entry(i), folder, path)) {
                    return false;
                }
            }
        }
        return true;
    }

    // Whether the entry `entry` of a folder read into `folder` (nullptr: not read) is current.
    bool checkEntry(const KeptPlanView::Entry& entry, const FolderListing::Folder* folder,
                    std::string& path) {
        if (!entry.critical && !entry.once && !(entry.timestampValue() <= stored_)) {
            return false;  // to be fetched, or looked up in the install record
        }
        const std::size_t cut = lastSeparator(entry.path);
        const std::string_view name =
            cut == std::string_view::npos ? entry.path : entry.path.substr(cut + 1);
        FolderListing::Presence presence =
            folder ? folder->find(name) : FolderListing::Presence::Unknown;
        if (presence == FolderListing::Presence::Unknown) {
            diskPath(entry.path, path);
            presence = in_.folder.exists(path) ? FolderListing::Presence::Present
                                               : FolderListing::Presence::Absent;
        }
        if (presence == FolderListing::Presence::Absent) {
            return false;
        }
        return !(entry.critical && !entry.once) || sameDigest(entry, path);
    }

    bool sameDigest(const KeptPlanView::Entry& entry, std::string& path) {
        diskPath(entry.path, path);
        const Outcome<Md5Digest> digest = digestFile(
            in_.folder, path,
            QString::fromUtf8(entry.path.data(), static_cast<qsizetype>(entry.path.size())));
        if (!digest || digest.value() != entry.hash) {
            return false;
        }
        const std::lock_guard lock(matchedLock_);
        matched_.insert(path);
        return true;
    }

    const StepInput& in_;
    const KeptPlanView& plan_;
    const double stored_;
    std::unordered_set<std::string>& matched_;
    std::mutex matchedLock_;
    const FolderGroups groups_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> unknown_{false};
};

}  // namespace

bool quickCheck(const StepInput& in, const KeptPlanView& plan, double storedStamp,
                std::unordered_set<std::string>& matched) {
    return FolderChecks(in, plan, storedStamp, matched).run();
}

}  // namespace quarnel
