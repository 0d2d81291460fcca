/*
 * Loads the index of the last run and compares the recorded size of each .bz2 with the file on
 * disk, without reading its content.
 */
#include "publish/PreviousRun.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "common/UniqueFd.h"
#include "publish/GamePath.h"

namespace quarnel {

PreviousRun loadPreviousRun(const std::filesystem::path& serverDir) {
    PreviousRun run;
    run.index = PublishIndex::load(serverDir / std::string(kIndexFileName), &run.problem);
    const UniqueFd folder(::open(serverDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string target;  // one buffer for every name
    for (const auto& [path, record] : run.index.records) {
        target.assign(path).append(".bz2");
        struct stat info {};
        if (!folder || ::fstatat(folder.get(), target.c_str(), &info, 0) != 0 ||
            !S_ISREG(info.st_mode) ||
            static_cast<uint64_t>(info.st_size) != record.compressedSize) {
            // The set keeps a view of the map's key. It survives a move of the run, because moving
            // a std::map hands over its nodes.
            run.bz2Gone.insert(path);
        }
    }
    return run;
}

}  // namespace quarnel
