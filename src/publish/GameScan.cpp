/*
 * Walks the game folder with a stack of relative paths instead of recursion, and puts each entry
 * through a chain of checks. What passes becomes a ScannedFile; what fails adds a line to the
 * problem list and the walk goes on, so one run reports them together. Only a folder that cannot
 * be read stops the walk early. The result is all or nothing: a single problem makes the scan
 * throw instead of returning files.
 */
#include "publish/GameScan.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_map>

#include "common/PathOrder.h"
#include "common/UniqueFd.h"
#include "publish/GamePath.h"
#include "publish/PathInside.h"
#include "publish/PublishError.h"

namespace quarnel {

namespace fs = std::filesystem;

namespace {

struct DirClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirClose>;

// Opens the folder `rel` (relative to `root`, "" for the root itself) for reading its entries.
DirHandle openFolder(int root, const std::string& rel) {
    // For the root, "." gives a descriptor of its own, so closing this folder leaves `root` usable
    // for the folders still to come. O_NOFOLLOW refuses a folder that was replaced by a symbolic
    // link since it was listed.
    UniqueFd fd(::openat(root, rel.empty() ? "." : rel.c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) {
        return nullptr;
    }
    // On success the stream owns the descriptor and closedir closes it, so UniqueFd has to let go
    // or it would be closed twice. On failure UniqueFd still owns it and closes it.
    DIR* dir = ::fdopendir(fd.get());
    if (dir) {
        fd.release();
    }
    return DirHandle(dir);
}

std::string utcText(std::time_t seconds) {
    std::tm parts{};
    char text[32] = "?";
    if (::gmtime_r(&seconds, &parts)) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    }
    return text;
}

}  // namespace

// Every entry is looked up relative to its folder's descriptor (one name, not the whole path),
// and each folder is opened once: republishing a large unchanged game costs little more than
// reading its folders.
std::vector<ScannedFile> scanGame(const fs::path& gameDir, std::vector<std::string>* emptyFolders,
                                  const ScanRules& rules) {
    std::vector<ScannedFile> files;
    std::vector<std::string> problems;
    std::unordered_map<std::string, std::string> byKey;  // case-folded path -> path as found
    const std::string base = gameDir.string();
    const std::string sourcePrefix = base.ends_with('/') ? base : base + "/";
    UniqueFd root(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) {
        throw PublishError("cannot read the game folder " + base + ": " + std::strerror(errno));
    }
    // The empty string stands for the game folder itself and starts the walk. Later folders are
    // taken from the back, so the newest found is read first.
    std::vector<std::string> folders{std::string()};  // relative paths still to read
    bool unreadable = false;
    std::string readError;
    while (!folders.empty() && !unreadable) {
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        DirHandle dir = openFolder(root.get(), folder);
        if (!dir) {
            unreadable = true;
            readError = std::strerror(errno);
            break;
        }
        const int dirFd = ::dirfd(dir.get());
        const std::string prefix = folder.empty() ? std::string() : folder + "/";
        bool any = false;
        for (;;) {
            // readdir returns null both at the end and on an error, and only errno tells them
            // apart. It is cleared before every call because the checks below may have set it; the
            // test after the loop relies on this.
            errno = 0;
            const dirent* entry = ::readdir(dir.get());
            if (!entry) {
                break;
            }
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
                continue;
            }
            // Set before any check, so a folder holding only subfolders or refused entries does
            // not count as empty.
            any = true;
            std::string rel = prefix + name;
            bool link = entry->d_type == DT_LNK;
            struct stat info {};
            // Some file systems do not report the type in the listing; only then is an extra
            // lookup spent to learn whether the entry is a link.
            if (entry->d_type == DT_UNKNOWN &&
                ::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
                link = S_ISLNK(info.st_mode);
            }
            // This lookup follows links, so from here `info` describes the file pointed to, while
            // `link` still remembers how it was reached.
            if (::fstatat(dirFd, name, &info, 0) != 0) {
                problems.push_back(rel + ": " +
                                   (link ? "broken symbolic link" : std::strerror(errno)));
                continue;
            }
            if (S_ISDIR(info.st_mode)) {
                if (link) {
                    problems.push_back(
                        rel +
                        ": a symbolic link to a folder is not published; copy the folder instead");
                } else {
                    folders.push_back(std::move(rel));  // its files come as entries of their own
                }
                continue;
            }
            if (!S_ISREG(info.st_mode)) {
                problems.push_back(rel + ": not a regular file");
                continue;
            }
            if (auto why = gamePathProblem(rel)) {
                problems.push_back(rel + ": " + *why);
                continue;
            }
            if (link && !rules.followOutsideLinks) {
                // canonical resolves a whole chain of links, so the place tested is where the
                // content really lies. A target that cannot be resolved is refused as well.
                std::error_code ec;
                const fs::path target = fs::canonical(sourcePrefix + rel, ec);
                if (ec || !isInside(target, gameDir)) {
                    problems.push_back(rel + ": a link to " +
                                       (ec ? ec.message() : target.string()) +
                                       ", outside the game folder; copy the file in, or give "
                                       "--follow-links to publish what links point to");
                    continue;
                }
            }
            // 86400 seconds are one day. With `now` at 1000000, a time of 1086400 still passes and
            // 1086401 is refused.
            if (info.st_mtim.tv_sec > rules.now + 86400) {
                problems.push_back(rel + ": modified " + utcText(info.st_mtim.tv_sec) +
                                   ", more than a day ahead of this machine's clock; clients "
                                   "would trust that date over every later change (touch the "
                                   "file, or set the clock right)");
                continue;
            }
            // emplace leaves an existing key alone, so `pos` then points to the path found first,
            // which the message names. Files refused above never reach this and claim no key.
            auto [pos, fresh] = byKey.emplace(caseFoldedKey(rel), rel);
            if (!fresh) {
                problems.push_back(rel + ": differs from " + pos->second +
                                   " only in case; clients would take them for one file");
                continue;
            }
            // Built before the next line moves `rel` away.
            fs::path source(sourcePrefix + rel);
            files.push_back({std::move(rel), std::move(source), info});
        }
        if (errno != 0) {
            unreadable = true;
            readError = std::strerror(errno);
        } else if (!any && !folder.empty() && emptyFolders) {
            emptyFolders->push_back(folder);
        }
    }
    // Added to the problems found so far rather than thrown alone, so those are still reported.
    if (unreadable) {
        problems.push_back("cannot read the game folder " + base + ": " + readError);
    }
    // `emptyFolders` may already hold paths when this throws.
    if (!problems.empty()) {
        std::string text = "cannot publish " + base + ":";
        for (const auto& pr : problems) {
            text += "\n  " + pr;
        }
        throw PublishError(text);
    }
    return files;
}

}  // namespace quarnel
