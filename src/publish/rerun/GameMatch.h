#pragma once

#include <filesystem>

#include "publish/rerun/RunRecord.h"

namespace quarnel {

// Whether the game folder holds exactly the files `record` lists, each with its recorded stamp
// (device, inode, size, modification and change time), in the folders it lists them in and the
// order those folders list them, and exactly its empty folders. Walks the folders on `threads`
// threads (folders shared out as they are found), one fstatat() per file by its name and no
// allocation per file; stops at the first difference. Anything the full scan would refuse or
// follow (a link to a folder, a broken link, a special file) is a difference: the full scan then
// reports it. Links to files compare by the file they point to, as they are published.
bool gameMatchesRecord(const std::filesystem::path& gameDir, const RunRecord& record,
                       unsigned threads);

}  // namespace quarnel
