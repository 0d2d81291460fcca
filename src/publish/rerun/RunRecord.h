#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "publish/rerun/FileStamp.h"

namespace quarnel {

// The files of one game folder as a run found them, in the order the folder listed them.
struct RecordedFolder {
    std::string path;                                  // relative, "" for the game folder
    std::vector<std::pair<uint32_t, uint32_t>> names;  // offset and length in RunRecord::names
    std::vector<FileStamp> stamps;                     // one per name
};

// A file or folder the run left in the server or history folder, or found absent there.
struct RecordedOutput {
    std::string path;  // absolute
    std::optional<FileStamp> stamp;
};

// What a finished publish run saw and left, kept so that the next run can tell from stat()
// alone that nothing changed (UnchangedRun). Binary, read in one pass; it is only ever read by
// the build that wrote it (the settings hold the program's own stamp), so numbers are kept in
// the machine's order. A checksum at the end refuses a damaged or cut record.
struct RunRecord {
    std::string settings;            // everything besides the files that decides the output
    std::vector<std::string> notes;  // what the run reported about the game folder
    uint64_t files = 0;              // the summary's figures
    uint64_t sourceBytes = 0;
    uint64_t compressedBytes = 0;
    uint64_t patches = 0;  // listed in patches.xml
    uint64_t patchBytes = 0;
    std::vector<std::string> emptyFolders;  // sorted
    std::string names;                      // every file's name, one after another
    std::vector<RecordedFolder> folders;    // the folders that hold files
    std::vector<RecordedOutput> outputs;

    std::string_view name(const RecordedFolder& folder, size_t i) const {
        return std::string_view(names).substr(folder.names[i].first, folder.names[i].second);
    }
    // Appends a file; files of one folder must come one after another.
    void addFile(std::string_view folder, std::string_view name, const FileStamp& stamp);

    std::string serialize() const;
    // Nothing when `bytes` is not a whole record of this format.
    static std::optional<RunRecord> parse(std::string_view bytes);
};

}  // namespace quarnel
