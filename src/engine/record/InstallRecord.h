#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/Md5Digest.h"

namespace quarnel {

// What the launcher knows of one file it installed.
struct RecordedFile {
    bool critical = false;
    bool once = false;
    std::uint64_t timestamp = 0;   // the entry's timestamp bits
    std::int64_t size = -1;        // on disk, when the record was written
    std::int64_t mtimeNs = 0;      // modification time in nanoseconds since the epoch
    std::optional<Md5Digest> md5;  // the content's digest, when the launcher computed or checked it

    bool operator==(const RecordedFile&) const = default;
};

// The install record: every file of the update list that was present after the last successful
// job, by its path on disk ('/' between folders, UTF-8, compared byte for byte), and a key of the
// list it was written for. It lives beside data.dat. Only paths it lists are ever removed, so a
// file the player made is never touched; and a digest it holds is trusted only while the file
// keeps the recorded size and modification time.
//
// On disk: a first line "quarnel-install-record 1 KEY", then one line per file: flags ("-", or
// "c" and/or "o"), timestamp (16 hexadecimal digits), size, modification time (ns), digest (32
// hexadecimal digits or "-"), path ('%', tab, line feed and carriage return as %25 %09 %0A
// %0D), separated by tabs.
class InstallRecord {
  public:
    std::unordered_map<std::string, RecordedFile> files;
    std::string listKey;  // the key of the update list the record was written for

    // The record in `file`; an empty record when there is none, when something other than a
    // regular file is there (never opened blocking), or when it is damaged in any way (a line
    // that does not read, a path that is not a safe relative path).
    static InstallRecord read(const QString& file);
    // Only the key of the record in `file` (its first line), or "".
    static std::string readKey(const QString& file);
    // Writes the record through a temporary file in the same folder, synced to the disk, and a
    // rename (replaceFileDurably: a link or special file at either name is replaced, never
    // written through); false (errno set) when that fails, the old record then stays. The job
    // writes it only once the files it names are on the disk (syncFileSystem), so a power cut
    // never leaves a record that vouches for a file whose data was lost.
    // With `base` (the game folder), the folders between it and `file` are reached without
    // following links.
    [[nodiscard]] bool write(const QString& file, const QString& base = QString()) const;

    // A key of the list's bytes, cheap to compute for a long list.
    static std::string keyOf(std::string_view listBytes);
    // The path of the record for the data.dat folder of `gameExe` in `gameFolder`.
    static QString pathFor(const QString& gameFolder, const QString& gameExe);
};

}  // namespace quarnel
