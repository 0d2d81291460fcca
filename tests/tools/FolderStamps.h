#pragma once

// What the publisher's tests set and compare files by: modification times, and the stamps of
// every file of a folder ("nothing was written" means the same stamps).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include "publish/rerun/FileStamp.h"

namespace quarnel::test {

inline void setMtime(const std::filesystem::path& p, time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// Every file under `root` (relative path with '/') with its stamp.
inline std::map<std::string, FileStamp> stampsUnder(const std::filesystem::path& root) {
    std::map<std::string, FileStamp> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            out[entry.path().lexically_relative(root).generic_string()] =
                *stampOfPath(entry.path().c_str());
        }
    }
    return out;
}

}  // namespace quarnel::test
