#pragma once

#include <sys/stat.h>
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/UniqueFd.h"

namespace quarnel {
class FolderListing;
class WorkerPool;
struct ResumeRecord;
}  // namespace quarnel

namespace quarnel {

// The game folder, reached only beneath itself. Every relative path ('/'-separated UTF-8) is
// resolved inside the folder: a symbolic link is followed only while it stays inside, so nothing
// outside is read, created, truncated or replaced. Failures return an invalid descriptor or false
// with errno set (EXDEV for a path that would leave the folder).
class GameDirectory {
  public:
    explicit GameDirectory(const QString& root);

    bool valid() const { return root_.valid(); }
    int openError() const { return openError_; }
    const QString& rootPath() const { return rootPath_; }

    // Opens the folder `rel` ("" is the game folder itself); with `create` every missing part is
    // made first.
    UniqueFd openFolder(const std::string& rel, bool create) const;
    // Opens an existing regular file for reading.
    UniqueFd openForReading(const std::string& rel) const;
    // Whether something exists at `rel` (links followed while they stay inside).
    bool exists(const std::string& rel) const;
    // The status of what is at `rel` (links followed while they stay inside); false with errno.
    bool status(const std::string& rel, struct stat& out) const;
    // Removes the file (or link) named `rel`; its folder is reached beneath the game folder only.
    // A folder is not removed. False with errno.
    bool removeFile(const std::string& rel) const;
    // Removes the folder `rel` if it is empty, then each folder above it that this leaves empty,
    // up to (not including) the game folder.
    void removeEmptyFolders(const std::string& rel) const;

    // Puts the data of every file written on the game folder's file system so far on the disk
    // (one syncfs): done before anything that trusts those files is written. False with errno
    // when the kernel reports a lost write.
    bool syncToDisk() const;

    // Whether the resume record `record` of the folder `rel` still fits the list (its file is
    // to be kept).
    using KeepRecord = std::function<bool(const std::string& rel, const ResumeRecord& record)>;

    // Removes the temporary files that an ended run left in the folders `rels` (see tempName),
    // and their resume records (ResumeRecord): only a temporary file named by a readable record
    // that `keep` accepts stays, with its record. With `listing`, what else the folders hold is
    // recorded there. Many folders are read side by side by tasks of `pool` (without one, on the
    // calling thread).
    void removeLeftovers(const std::vector<std::string>& rels, FolderListing* listing = nullptr,
                         WorkerPool* pool = nullptr, const KeepRecord& keep = {}) const;
    // The threads that read `folders` folders side by side on `pool` (1 without one).
    static unsigned listingThreads(std::size_t folders, const WorkerPool* pool);
    // The same for the one folder `rel`, on the calling thread.
    void removeLeftoversIn(const std::string& rel, FolderListing* listing,
                           const KeepRecord& keep) const;

    // The temporary name under which the file `name` of a folder is received before it replaces
    // the file: ".quarnel-" + 16 hexadecimal digits + ".part", the digits drawn from the name and
    // the process's id (each process has names of its own).
    static std::string tempName(const std::string& name);
    static bool isTempName(std::string_view name);

    // Splits "a/b/c" into "a/b" and "c" ("" and "c" for "c").
    static std::pair<std::string, std::string> splitPath(const std::string& rel);

  private:
    int openBeneath(const std::string& rel, int flags) const;

    UniqueFd root_;
    QString rootPath_;
    int openError_ = 0;
};

}  // namespace quarnel
