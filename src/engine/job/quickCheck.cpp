#include "engine/job/quickCheck.h"

#include <sys/stat.h>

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
#include "engine/disk/StatusByFolder.h"
#include "engine/disk/digestFile.h"
#include "engine/record/KeptPlanView.h"
#include "pool/WorkerPool.h"

namespace quarnel {

namespace {

// `path` as it is used on disk: every '\' becomes '/'.
void diskPath(std::string_view path, std::string& out) {
    out.assign(path);
    std::replace(out.begin(), out.end(), '\\', '/');
}

// The plan's runs of entries (KeptPlanView::runs) grouped by the folder they are in, so that
// each folder is read once and its entries looked up while what was read of it is at hand.
struct FolderGroups {
    std::vector<std::string> folders;            // on disk ('/' between folders); "" first
    std::vector<const KeptPlanView::Run*> runs;  // folder by folder
    std::vector<std::uint32_t> start;            // where each folder's runs begin, and end
};

FolderGroups groupByFolder(const KeptPlanView& plan) {
    FolderGroups groups;
    std::unordered_map<std::string, std::uint32_t> ids{{std::string(), 0}};
    groups.folders.emplace_back();
    std::vector<std::uint32_t> folderOfRun;
    folderOfRun.reserve(plan.runs().size());
    std::string name;
    for (const KeptPlanView::Run& run : plan.runs()) {
        diskPath(run.folder, name);
        const auto [at, added] =
            ids.try_emplace(name, static_cast<std::uint32_t>(groups.folders.size()));
        if (added) {
            groups.folders.push_back(name);
        }
        folderOfRun.push_back(at->second);
    }
    groups.start.assign(groups.folders.size() + 1, 0);
    for (const std::uint32_t f : folderOfRun) {
        ++groups.start[f + 1];
    }
    for (std::size_t f = 1; f < groups.start.size(); ++f) {
        groups.start[f] += groups.start[f - 1];
    }
    groups.runs.resize(plan.runs().size());
    std::vector<std::uint32_t> fill(groups.start.begin(), groups.start.end() - 1);
    for (std::size_t r = 0; r < plan.runs().size(); ++r) {
        groups.runs[fill[folderOfRun[r]]++] = &plan.runs()[r];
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
        // Folders are read side by side as the leftover scan reads them.
        const unsigned threads = GameDirectory::listingThreads(groups_.folders.size(), pool);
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
        StatusByFolder status(in_.folder);
        std::string path;
        for (std::uint32_t r = groups_.start[f]; r < groups_.start[f + 1]; ++r) {
            const KeptPlanView::Run& run = *groups_.runs[r];
            const std::size_t nameStart = run.folder.empty() ? 0 : run.folder.size() + 1;
            for (std::uint32_t i = run.begin; i < run.end; ++i) {
                if (!checkEntry(plan_.entry(i), nameStart, folder, status, path)) {
                    return false;
                }
            }
        }
        return true;
    }

    // Whether the entry `entry` (its name from `nameStart` on) of a folder read into `folder`
    // (nullptr: not read) is current. Only a regular file is. Lengths are not asked here (a
    // status call per file would double the start): the job comes here only when the last job
    // synced what it placed (no UnsyncedMark), and the whole check weighs them otherwise.
    bool checkEntry(const KeptPlanView::Entry& entry, std::size_t nameStart,
                    const FolderListing::Folder* folder, StatusByFolder& status,
                    std::string& path) {
        if (!entry.critical && !entry.once && !(entry.timestampValue() <= stored_)) {
            return false;  // to be fetched, or looked up in the install record
        }
        const std::string_view name = entry.path.substr(nameStart);
        FolderListing::Presence presence =
            folder ? folder->find(name) : FolderListing::Presence::Unknown;
        diskPath(entry.path, path);
        const bool readsDigest = entry.critical && !entry.once;
        struct stat st {};
        if (presence == FolderListing::Presence::Unknown) {
            if (!status.status(path, st) || !S_ISREG(st.st_mode)) {
                return false;
            }
            presence = FolderListing::Presence::Present;
        }
        if (presence == FolderListing::Presence::Absent) {
            return false;
        }
        return !readsDigest || sameDigest(entry, path);
    }

    bool sameDigest(const KeptPlanView::Entry& entry, const std::string& path) {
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
