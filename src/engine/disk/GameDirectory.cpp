/*
 * Opens, examines and removes files under one root descriptor. Paths pass through openBeneath(),
 * which has the kernel confine them with openat2 and turns to openNoLinks() where that call is
 * refused; the folder descriptors it yields are the base for unlinkat and mkdirat on a single
 * name. removeLeftovers() shares folders among workers through a common counter, and
 * removeLeftoversIn() reads one folder, sorts its names into temporary files, resume records and
 * the rest, and decides on the first two after the reading.
 */
#include "engine/disk/GameDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include "common/DurableFile.h"
#include "engine/disk/FolderListing.h"
#include "engine/disk/ResumeRecord.h"
#include "pool/WorkerPool.h"

namespace quarnel {

namespace {

// Folders are read on several threads when there are at least this many of them (a thread
// costs more than reading a few folders), on at most this many.
constexpr std::size_t foldersPerWorker = 16;
constexpr unsigned maxListWorkers = 4;

// Shared by all GameDirectory objects of the process and atomic, because folders are opened from
// several threads at once.
std::atomic<bool> openat2Missing{false};  // set once when the kernel has no openat2

// Walks `rel` one part at a time without following any symbolic link; used where the kernel
// lacks openat2.
int openNoLinks(int root, const std::string& rel, int flags) {
    if (rel.empty()) {
        return ::openat(root, ".", flags | O_CLOEXEC);
    }
    UniqueFd cur(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = rel.find('/', start);
        const std::string part =
            rel.substr(start, slash == std::string::npos ? rel.npos : slash - start);
        // Empty parts are refused along with the dots, so "/a", "a//b" and "a/" fail here too.
        // EXDEV matches what openat2 reports for a path that leaves the folder.
        if (part.empty() || part == "." || part == "..") {
            errno = EXDEV;
            return -1;
        }
        if (slash == std::string::npos) {
            return ::openat(cur.get(), part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
        }
        UniqueFd next(
            ::openat(cur.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            return -1;
        }
        // The descriptor of the folder above is closed only now that the next one is open, so the
        // walk holds at most two besides the root.
        cur = std::move(next);
        start = slash + 1;
    }
}

}  // namespace

GameDirectory::GameDirectory(const QString& root) : rootPath_(root) {
    root_.reset(::open(root.toUtf8().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_) {
        openError_ = errno;
    }
}

int GameDirectory::openBeneath(const std::string& rel, int flags) const {
    const std::string path = rel.empty() ? std::string(".") : rel;
    if (!openat2Missing) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
        // The kernel refuses absolute paths, ".." above the root and links that lead out, all
        // while it resolves the path, so no rename can slip in between a check and the open.
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        for (;;) {
            const long fd = ::syscall(SYS_openat2, root_.get(), path.c_str(), &how, sizeof how);
            if (fd >= 0) {
                return static_cast<int>(fd);
            }
            if (errno == EAGAIN || errno == EINTR) {
                continue;  // a concurrent rename elsewhere; resolution is simply retried
            }
            // EPERM is treated like ENOSYS because a system call filter may answer that way. Other
            // errors, such as ENOENT, are real results and go to the caller with errno intact.
            if (errno != ENOSYS && errno != EPERM) {
                return -1;
            }
            openat2Missing = true;
            break;
        }
    }
    return openNoLinks(root_.get(), rel, flags);
}

UniqueFd GameDirectory::openFolder(const std::string& rel, bool create) const {
    UniqueFd fd(openBeneath(rel, O_RDONLY | O_DIRECTORY));
    // Only ENOENT can be cured by making folders; a file in the way or a path leading outside is
    // returned as a failure.
    if (fd || !create || errno != ENOENT) {
        return fd;
    }
    // Make the missing parts one after the other, each inside the part before it.
    UniqueFd cur(openBeneath("", O_RDONLY | O_DIRECTORY));
    std::string prefix;
    std::size_t start = 0;
    while (cur && start <= rel.size()) {
        const std::size_t slash = rel.find('/', start);
        const std::size_t end = slash == std::string::npos ? rel.size() : slash;
        const std::string part = rel.substr(start, end - start);
        prefix = rel.substr(0, end);
        // Each prefix is opened from the root again rather than from cur, so a link that stays
        // inside is still followed. For "a/b/c" the prefixes are "a", "a/b" and "a/b/c".
        UniqueFd next(openBeneath(prefix, O_RDONLY | O_DIRECTORY));
        if (!next && errno == ENOENT) {
            // EEXIST is no failure: another thread or process may have made the folder since the
            // open above, and the open below settles what is there.
            if (::mkdirat(cur.get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
                return UniqueFd();
            }
            next.reset(openBeneath(prefix, O_RDONLY | O_DIRECTORY));
        }
        if (!next) {
            return UniqueFd();
        }
        cur = std::move(next);
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return cur;
}

UniqueFd GameDirectory::openForReading(const std::string& rel) const {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The type is then checked on the open descriptor,
    // so it cannot change in between.
    UniqueFd fd(openBeneath(rel, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        return fd;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return UniqueFd();
    }
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return UniqueFd();
    }
    return fd;
}

bool GameDirectory::exists(const std::string& rel) const {
    // O_PATH only locates the entry: it needs no read permission on a file and does not wait on a
    // FIFO.
    const UniqueFd fd(openBeneath(rel, O_PATH));
    return fd.valid();
}

bool GameDirectory::status(const std::string& rel, struct stat& out) const {
    const UniqueFd fd(openBeneath(rel, O_PATH));
    return fd.valid() && ::fstat(fd.get(), &out) == 0;
}

bool GameDirectory::removeFile(const std::string& rel) const {
    const auto [parent, name] = splitPath(rel);
    // unlinkat works on the name inside the opened folder, so a link is removed itself and its
    // target stays.
    const UniqueFd folder = openFolder(parent, false);
    return folder.valid() && ::unlinkat(folder.get(), name.c_str(), 0) == 0;
}

void GameDirectory::removeEmptyFolders(const std::string& rel) const {
    for (std::string folder = rel; !folder.empty();) {
        const auto [parent, name] = splitPath(folder);
        const UniqueFd parentFd = openFolder(parent, false);
        // The kernel does the emptiness test as part of the removal, so a file added meanwhile is
        // not lost. From "a/b" the loop tries "a/b", then "a", and ends when the parent is "".
        if (!parentFd.valid() || ::unlinkat(parentFd.get(), name.c_str(), AT_REMOVEDIR) != 0) {
            return;  // not empty, or not ours to reach
        }
        folder = parent;
    }
}

bool GameDirectory::syncToDisk() const {
    return syncFileSystem(root_.get());
}

std::string GameDirectory::tempName(const std::string& name) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The process's id joins the name: two processes receiving the same file never share a
    // temporary file.
    const std::string keyed = name + '\n' + std::to_string(::getpid());
    EVP_Digest(keyed.data(), keyed.size(), digest, &length, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out = ".quarnel-";
    // Eight digest bytes make 16 digits, so a name is 9 + 16 + 5 = 30 characters long.
    // isTempName() tests this very shape and must change along with it.
    for (int i = 0; i < 8; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out + ".part";
}

bool GameDirectory::isTempName(std::string_view name) {
    constexpr std::string_view head = ".quarnel-";
    constexpr std::string_view tail = ".part";
    if (name.size() != head.size() + 16 + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    for (std::size_t i = head.size(); i < head.size() + 16; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

unsigned GameDirectory::listingThreads(std::size_t folders, const WorkerPool* pool) {
    // With 15 folders the answer is 1; with 16 and a budget of 8 it is 4. A budget of 0 still
    // gives 1, the calling thread.
    return folders < foldersPerWorker || !pool
               ? 1u
               : std::clamp<unsigned>(pool->budget(), 1u, maxListWorkers);
}

void GameDirectory::removeLeftovers(const std::vector<std::string>& rels, FolderListing* listing,
                                    WorkerPool* pool, const KeepRecord& keep) const {
    // Reading a folder is mostly the kernel's work, and folders are read side by side on every
    // core, each worker into a listing of its own.
    const unsigned threads = listingThreads(rels.size(), pool);
    std::atomic<std::size_t> next{0};
    std::vector<FolderListing> parts(threads);
    std::vector<std::exception_ptr> errors(threads);
    const auto work = [&](unsigned part) {
        try {
            // Taking the index and advancing it is one atomic step, so no two workers get the same
            // one, and a worker with large folders simply takes fewer.
            for (std::size_t i = next++; i < rels.size(); i = next++) {
                removeLeftoversIn(rels[i], listing ? &parts[part] : nullptr, keep);
            }
        } catch (...) {
            // The exception is kept for the calling thread. Moving the counter to the end makes
            // the other workers stop after the folder they are on.
            errors[part] = std::current_exception();
            next = rels.size();
        }
    };
    if (threads > 1) {
        TaskGroup workers(*pool);
        for (unsigned t = 1; t < threads; ++t) {
            workers.run([&work, t] { work(t); });
        }
        work(0);
        // The tasks refer to locals of this function, so they have to be finished before it goes
        // on or returns.
        workers.wait();
    } else {
        work(0);
    }
    for (const std::exception_ptr& error : errors) {
        if (error) {
            // Rethrown ahead of the merge, so after a failure the caller's listing has received
            // nothing from this run.
            std::rethrow_exception(error);
        }
    }
    if (listing) {
        for (FolderListing& part : parts) {
            listing->merge(std::move(part));
        }
        listing->complete();
    }
}

void GameDirectory::removeLeftoversIn(const std::string& rel, FolderListing* listing,
                                      const KeepRecord& keep) const {
    UniqueFd dir = openFolder(rel, false);
    if (!dir) {
        // A folder that does not exist holds no leftovers (nor anything else); one that cannot
        // be opened is left to the tests on disk.
        if (listing && errno == ENOENT) {
            listing->addMissingFolder(rel);
        }
        return;
    }
    // closedir() closes the descriptor it was given, while dir is still needed for the unlinkat
    // calls and for reading the records; hence the duplicate.
    const int listFd = ::dup(dir.get());
    if (listFd < 0) {
        return;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> names(::fdopendir(listFd), &::closedir);
    if (!names) {
        ::close(listFd);
        return;
    }
    if (listing) {
        // Entered even if no name follows, so that an empty folder answers Absent instead of
        // counting as unknown.
        listing->addFolder(rel);
    }
    // readdir() returns null both at the end and on an error, and only errno tells them apart. It
    // is cleared before each call because the work in the loop may set it.
    errno = 0;
    // Temporary files and records are decided on once the folder has been read: a record may
    // come after the file it names.
    std::vector<std::string> temps;
    std::vector<std::string> records;
    while (const dirent* entry = ::readdir(names.get())) {
        const std::string_view name(entry->d_name);
        if (isTempName(name)) {
            temps.emplace_back(name);
        } else if (ResumeRecord::isRecordName(name)) {
            records.emplace_back(name);
        } else if (name.size() > 4 && name.ends_with(".new") &&
                   ResumeRecord::isRecordName(name.substr(0, name.size() - 4))) {
            ::unlinkat(dir.get(), entry->d_name, 0);  // a record's write that did not end
        } else if (listing) {
            listing->add(rel, name, entry->d_type);
        }
        errno = 0;
    }
    if (errno != 0 && listing) {
        listing->forget(rel);  // read only in part: ask the disk
    }
    std::set<std::string> spared;
    for (const std::string& name : records) {
        const std::optional<ResumeRecord> record = ResumeRecord::readNamed(dir.get(), name);
        // A record stays only together with its temporary file: if that file is gone, there is
        // nothing to resume and the record is removed. Without a keep function no record is
        // spared.
        if (record && keep && keep(rel, *record) &&
            std::find(temps.begin(), temps.end(), record->temp) != temps.end()) {
            spared.insert(record->temp);
        } else {
            ::unlinkat(dir.get(), name.c_str(), 0);
        }
    }
    for (const std::string& name : temps) {
        if (!spared.count(name)) {
            ::unlinkat(dir.get(), name.c_str(), 0);
        }
    }
}

std::pair<std::string, std::string> GameDirectory::splitPath(const std::string& rel) {
    const std::size_t slash = rel.rfind('/');
    if (slash == std::string::npos) {
        return {std::string(), rel};
    }
    return {rel.substr(0, slash), rel.substr(slash + 1)};
}

}  // namespace quarnel
