#include "engine/job/quickCheck.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "engine/disk/FolderListing.h"
#include "engine/disk/GameDirectory.h"
#include "engine/disk/ResumeRecord.h"
#include "engine/disk/digestFile.h"
#include "engine/record/KeptPlanView.h"

namespace quarnel {

namespace {

// The folder part of a list path (before its last separator; "" for the game folder itself).
std::string_view folderOf(std::string_view path) {
    const std::size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

// `path` as it is used on disk: every '\' becomes '/'.
void diskPath(std::string_view path, std::string& out) {
    out.assign(path);
    std::replace(out.begin(), out.end(), '\\', '/');
}

// The folders the plan's entries are in, each once, in order.
std::vector<std::string> foldersOf(const KeptPlanView& plan) {
    std::vector<std::string> folders{std::string()};
    std::string_view previous;
    std::string name;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const std::string_view part = folderOf(plan.entry(i).path);
        if (part.empty() || part == previous) {
            continue;
        }
        previous = part;
        diskPath(part, name);
        folders.push_back(name);
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    return folders;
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

}  // namespace

bool quickCheck(const StepInput& in, const KeptPlanView& plan, double storedStamp,
                std::unordered_set<std::string>& matched) {
    FolderListing listing;
    in.folder.removeLeftovers(foldersOf(plan), &listing, in.context.pool.get(),
                              [&plan](const std::string& rel, const ResumeRecord& record) {
                                  return recordFits(plan, rel, record);
                              });

    std::string rel;
    std::string lastFolder;
    const FolderListing::Folder* folder = nullptr;
    bool folderKnown = false;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const KeptPlanView::Entry entry = plan.entry(i);
        if (!entry.critical && !entry.once && !(entry.timestampValue() <= storedStamp)) {
            return false;  // to be fetched, or looked up in the install record
        }
        diskPath(entry.path, rel);
        const std::size_t slash = rel.rfind('/');
        const std::string_view whole(rel);
        const std::string_view folderName =
            slash == std::string::npos ? std::string_view() : whole.substr(0, slash);
        const std::string_view name = slash == std::string::npos ? whole : whole.substr(slash + 1);
        if (!folderKnown || folderName != lastFolder) {
            folder = listing.folder(folderName);
            lastFolder.assign(folderName);
            folderKnown = true;
        }
        FolderListing::Presence presence =
            folder ? folder->find(name) : FolderListing::Presence::Unknown;
        if (presence == FolderListing::Presence::Unknown) {
            presence = in.folder.exists(rel) ? FolderListing::Presence::Present
                                             : FolderListing::Presence::Absent;
        }
        if (presence == FolderListing::Presence::Absent) {
            return false;
        }
        if (entry.critical && !entry.once) {
            const Outcome<Md5Digest> digest = digestFile(
                in.folder, rel,
                QString::fromUtf8(entry.path.data(), static_cast<qsizetype>(entry.path.size())));
            if (!digest || digest.value() != entry.hash) {
                return false;
            }
            matched.insert(rel);
        }
        if (in.context.stopRequested()) {
            return false;
        }
    }
    return true;
}

}  // namespace quarnel
