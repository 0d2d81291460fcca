#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "common/UniqueFd.h"
#include "engine/disk/OutputBound.h"
#include "engine/disk/PlacedFiles.h"
#include "engine/failure/Failure.h"
#include "engine/manifest/File.h"

namespace quarnel {

// A received entry's temporary file, ready to replace its target.
struct ReceivedFile {
    UniqueFd folderFd;  // the target's folder
    UniqueFd output;    // the temporary file, written to its end
    std::string tempName;
    std::string finalName;
    unsigned char head[4]{};  // the first bytes of the content
    std::size_t headLength = 0;
    OutputBound bound;          // how far the content may grow
    std::uint64_t written = 0;  // content bytes written so far
    // Once it replaced its target: its status then (none when that could not be read).
    std::optional<PlacedStatus> placed;
};

// Compares the finished digest with the entry's and, when it matches, gives the temporary file
// the target's permissions (or execute bits for a new program) and renames it over the target.
// Closes the descriptors in every case. Nothing when the target now holds the new content;
// HashMismatch when the digest differs (the temporary file is gone, the target kept: the step goes
// on); FileNotWritten or WriteFailed when closing, permissions or rename failed (the temporary
// file is gone). On success `file.placed` holds the new file's size and modification time.
std::optional<Failure> commitReceivedFile(const File& entry, bool digested, const Md5Digest& digest,
                                          ReceivedFile& file);

// Removes the temporary file of an entry that is not to be kept.
void discardReceivedFile(ReceivedFile& file);

// A failed write of the temporary file of the entry `path`: `written` of `wanted` bytes, the
// system error.
Failure writeFailure(const QString& path, std::size_t written, std::size_t wanted, int error);

}  // namespace quarnel
