/*
 * Compares a folder tree with a run record, sharing the folders among threads. Each thread takes a
 * folder from the common list, reads it without holding the lock, then hands back its subfolders
 * and its verdict under the lock. Recorded folders that have vanished are never met on the way;
 * they show at the end, when the number of matched files falls short of the number recorded. The
 * result is therefore asked for only after all threads have finished.
 */
#include "publish/rerun/GameMatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/UniqueFd.h"

namespace quarnel {

namespace {

struct DirClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirClose>;

// The shared state of one walk: folders still to read and what was found so far.
class Walk {
  public:
    // The map's keys and values point into `record`, which must outlive the walk and stay
    // unchanged during it.
    Walk(int root, const RunRecord& record) : root_(root), record_(record) {
        for (const auto& folder : record.folders) {
            byPath_.emplace(folder.path, &folder);
        }
        // The empty path is the game folder itself. Without this first entry the threads would
        // find nothing pending and nobody busy, and end at once.
        pending_.emplace_back();
    }

    // Takes folders until none is left (and none is being read) or a difference is found.
    void work() {
        std::vector<std::string> found;
        for (;;) {
            std::string folder;
            {
                std::unique_lock lock(mutex_);
                // An empty list alone does not mean the end: while another thread is reading a
                // folder, it may still add subfolders.
                ready_.wait(lock, [&] { return !pending_.empty() || busy_ == 0 || differs_; });
                if (differs_ || pending_.empty()) {
                    ready_.notify_all();
                    return;
                }
                folder = std::move(pending_.back());
                pending_.pop_back();
                // Raised under the same lock that took the folder, so no thread can see an empty
                // list and nobody busy while this folder is still unread.
                ++busy_;
            }
            found.clear();
            bool empty = false;
            const bool same = visit(folder, found, empty);
            {
                std::lock_guard lock(mutex_);
                // Lowering the count and adding the subfolders form one step under the lock;
                // otherwise a waiting thread could take the gap between them for the end.
                --busy_;
                differs_ = differs_ || !same;
                for (auto& sub : found) {
                    pending_.push_back(std::move(sub));
                }
                if (empty) {
                    empty_.push_back(std::move(folder));
                }
            }
            ready_.notify_all();
        }
    }

    // Call once every work() has returned. If the record has 3 files in one folder and 2 in
    // another that is now gone, the folders read all match, but 3 is not 5.
    bool matches() {
        std::lock_guard lock(mutex_);
        if (differs_) {
            return false;
        }
        uint64_t listed = 0;
        for (const auto& folder : record_.folders) {
            listed += folder.names.size();
        }
        // Threads come upon empty folders in no fixed order, while the record keeps them sorted.
        std::sort(empty_.begin(), empty_.end());
        return matched_.load() == listed && empty_ == record_.emptyFolders;
    }

  private:
    // Reads one folder: its files against the record, its subfolders into `found`.
    bool visit(const std::string& folder, std::vector<std::string>& found, bool& empty) {
        // The path is taken from the root's descriptor. O_NOFOLLOW refuses a folder that has
        // become a link since its parent was read.
        UniqueFd fd(::openat(root_, folder.empty() ? "." : folder.c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd) {
            return false;
        }
        DirHandle dir(::fdopendir(fd.get()));
        if (!dir) {
            return false;
        }
        // The directory stream now owns the descriptor and closes it. Released only after
        // fdopendir() succeeded, so a failure still leaves it to UniqueFd.
        fd.release();
        const int dirFd = ::dirfd(dir.get());
        const auto listed = byPath_.find(folder);
        const RecordedFolder* expected = listed == byPath_.end() ? nullptr : listed->second;
        // A folder unknown to the record is no difference yet: it may hold only subfolders, or be
        // empty. It then expects no files, and the first one found fails.
        const size_t count = expected ? expected->names.size() : 0;
        size_t next = 0;
        bool any = false;
        for (;;) {
            // readdir() returns null both at the end and on an error; only errno tells them apart
            // afterwards.
            errno = 0;
            const dirent* entry = ::readdir(dir.get());
            if (!entry) {
                break;
            }
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
                continue;
            }
            any = true;
            struct stat info {};
            unsigned char type = entry->d_type;
            // Some file systems do not give the type, so it is looked up. What is neither folder
            // nor regular file is treated as a link, and the S_ISREG test below then refuses
            // special files.
            if (type != DT_DIR && type != DT_REG && type != DT_LNK) {
                if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                    return false;
                }
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR) {
                found.push_back(folder.empty() ? std::string(name) : folder + "/" + name);
                continue;
            }
            if (::fstatat(dirFd, name, &info, type == DT_LNK ? 0 : AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(info.st_mode)) {
                return false;  // a link to a folder, a broken link, a special file
            }
            // The bound comes first because the name and the stamp are both indexed by `next`.
            // With a, b recorded and a, c, b found, c is compared with b and the walk ends.
            if (next == count || record_.name(*expected, next) != name ||
                !(expected->stamps[next] == stampOf(info))) {
                return false;
            }
            ++next;
        }
        if (errno != 0 || next != count) {
            return false;
        }
        matched_.fetch_add(count);
        // Subfolders count as content too. The game folder itself is never listed as empty.
        empty = !any && !folder.empty();
        return true;
    }

    const int root_;
    const RunRecord& record_;
    std::unordered_map<std::string_view, const RecordedFolder*> byPath_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::string> pending_;  // relative paths of folders still to read
    size_t busy_ = 0;                   // folders being read
    bool differs_ = false;
    std::vector<std::string> empty_;
    std::atomic<uint64_t> matched_{0};
};

}  // namespace

bool gameMatchesRecord(const std::filesystem::path& gameDir, const RunRecord& record,
                       unsigned threads) {
    const UniqueFd root(::open(gameDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) {
        return false;
    }
    Walk walk(root.get(), record);
    std::vector<std::jthread> helpers;
    // The calling thread works as well, so 4 threads means 3 helpers, and 0 or 1 means none.
    for (unsigned i = 1; i < std::max(1u, threads); ++i) {
        helpers.emplace_back([&walk] { walk.work(); });
    }
    walk.work();
    helpers.clear();  // joins
    return walk.matches();
}

}  // namespace quarnel
