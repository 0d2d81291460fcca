#pragma once

#include <cstddef>
#include <string>

#include "engine/manifest/File.h"
#include "engine/ports/ShowMessage.h"
#include "common/UniqueFd.h"

namespace quarnel {

// A received entry's temporary file, ready to replace its target.
struct ReceivedFile {
    UniqueFd folderFd;  // the target's folder
    UniqueFd output;    // the temporary file, written to its end
    std::string tempName;
    std::string finalName;
    unsigned char head[4]{};  // the first bytes of the content
    std::size_t headLength = 0;
};

enum class CommitResult {
    Replaced,  // digest matched, the target now holds the new content
    Mismatch,  // "Hashes mismatch!" was shown; the temporary file is gone, the target kept
    Failed,    // closing, permissions or rename failed (shown); the temporary file is gone
};

// Compares the finished digest with the entry's and, when it matches, gives the temporary file
// the target's permissions (or execute bits for a new program) and renames it over the target.
// Closes the descriptors in every case.
CommitResult commitReceivedFile(const File& entry, bool digested, const Md5Digest& digest,
                                ReceivedFile& file, const ShowMessage& show);

// Removes the temporary file of an entry that is not to be kept.
void discardReceivedFile(ReceivedFile& file);

// The message of a failed write of the temporary file.
void showWriteFailure(const ShowMessage& show, std::size_t written, std::size_t wanted, int error);

}  // namespace quarnel
