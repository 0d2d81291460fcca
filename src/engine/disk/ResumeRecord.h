#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/Md5Digest.h"
#include "engine/disk/StreamCheckpoint.h"

namespace quarnel {

struct File;
class GameDirectory;

// What is kept of a large file whose transfer broke off, so that the next attempt asks only for
// the rest: a small text file beside the kept temporary file in the target's folder, named
// recordName(target's name). Lines of "key=value": the format's first line, then target, temp,
// url, etag, modified, md5, length, bit, written, crc, level (see docs/engine.md).
struct ResumeRecord {
    std::string target;    // the file's name in its folder
    std::string temp;      // the kept temporary file (a GameDirectory::tempName)
    std::string url;       // the address it came from
    std::string etag;      // the answer's validators; at least one is set
    std::string modified;  // Last-Modified, as sent
    Md5Digest hash{};      // the list entry's digest and length
    std::int64_t length = -1;
    StreamCheckpoint at;  // where the next block begins

    // ".quarnel-" + 16 hexadecimal digits (from the name alone) + ".resume".
    static std::string recordName(const std::string& target);
    static bool isRecordName(std::string_view name);

    // The record for the list entry `entry` (its name in the folder is `target`): the same
    // digest and length.
    bool matches(const File& entry) const;

    std::string text() const;
    // Nothing for a record that is damaged: an unknown format, a missing or malformed field, a
    // temp that is not a temporary name, no validator, a checkpoint before the first block.
    static std::optional<ResumeRecord> parse(const std::string& text);

    // Reads the record of `target` in the folder `folderFd`.
    static std::optional<ResumeRecord> read(int folderFd, const std::string& target);
    // Replaces the record atomically (written beside it, then renamed over it); false with errno.
    bool write(int folderFd) const;
    // Removes the record of `target` and the temporary file it names (when it names one).
    static void remove(int folderFd, const std::string& target);

    // The kept part of the list entry `entry` fetched from `url`: its record when that matches
    // the entry and the address and its temporary file is there. A record that does not is
    // removed with its file.
    static std::optional<ResumeRecord> forEntry(const GameDirectory& folder, const File& entry,
                                                const std::string& url);
    // Reads the record file `name` (a recordName) of the folder `folderFd`; nothing when it is
    // damaged or not the record of the target it names.
    static std::optional<ResumeRecord> readNamed(int folderFd, const std::string& name);
};

}  // namespace quarnel
