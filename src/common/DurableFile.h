#pragma once

#include <string>
#include <string_view>

namespace quarnel {

// Small state files the launcher keeps beside the game (data.dat, the install record): written so
// that a power cut leaves the old file or the whole new one, and so that a link or a special file
// planted at either name is replaced, never written through.

// Writes all of `bytes` to `fd` (retrying short writes and EINTR); false with errno.
bool writeAll(int fd, std::string_view bytes);

// Writes `bytes` to "<target>.part" (a link or file already there is removed first; the new one
// is created exclusively, without following links), syncs it to the disk, renames it over
// `target` and syncs the folder. False with errno set when any of that fails; the temporary file
// is then gone and the old file, if any, stays.
// With `base` (a folder `target` lies in), the folders between `base` and `target` are reached
// without following links: one planted there cannot lead the write elsewhere (ELOOP).
bool replaceFileDurably(const std::string& target, std::string_view bytes,
                        const std::string& base = std::string());

// Creates the empty file `target` if it is not there, without following a link at its name (nor,
// with `base`, in the folders below `base`), and without a sync: on a journalling file system
// its creation reaches the disk before any name made after it. False with errno.
bool createMarkFile(const std::string& target, const std::string& base = std::string());

// Reads at most `maxBytes` (and no more than its size when opened) of the regular file `path`
// into `out`, links followed, without ever
// blocking in open() (a FIFO or device there is not read). Returns 1 when read, 0 when nothing
// is there, -1 with errno when something is there but cannot be read or is not a regular file
// (EISDIR for a folder, EINVAL for a FIFO or device; ENXIO for a socket).
int readSmallFile(const std::string& path, std::string& out, std::size_t maxBytes);

// Syncs the whole file system that holds the open folder `folderFd` (syncfs): the data of every
// file written there so far reaches the disk before anything that trusts it is written. False
// with errno when the kernel reports a write-back error.
bool syncFileSystem(int folderFd);

}  // namespace quarnel
