#include "publish/GameScan.h"

#include <cerrno>
#include <cstring>
#include <map>

#include "common/PathOrder.h"
#include "publish/GamePath.h"
#include "publish/PublishError.h"

namespace quarnel {

namespace fs = std::filesystem;

std::vector<ScannedFile> scanGame(const fs::path& gameDir, std::vector<std::string>* emptyFolders) {
    std::vector<ScannedFile> files;
    std::vector<std::string> problems;
    std::map<std::string, std::string> byKey;  // case-folded path -> path as found
    std::error_code ec;
    fs::recursive_directory_iterator it(gameDir, fs::directory_options::none, ec);
    if (ec) {
        throw PublishError("cannot read the game folder " + gameDir.string() + ": " + ec.message());
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        const fs::path& p = it->path();
        std::string rel = p.lexically_relative(gameDir).generic_string();
        struct stat info {};
        if (::stat(p.c_str(), &info) != 0) {
            problems.push_back(rel + ": " +
                               (it->is_symlink() ? "broken symbolic link" : std::strerror(errno)));
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            if (it->is_symlink()) {
                problems.push_back(
                    rel +
                    ": a symbolic link to a folder is not published; copy the folder instead");
            } else if (emptyFolders && fs::is_empty(p, ec) && !ec) {
                emptyFolders->push_back(rel);
            }
            ec.clear();
            continue;  // its files come as entries of their own
        }
        if (!S_ISREG(info.st_mode)) {
            problems.push_back(rel + ": not a regular file");
            continue;
        }
        if (auto why = gamePathProblem(rel)) {
            problems.push_back(rel + ": " + *why);
            continue;
        }
        auto [pos, fresh] = byKey.emplace(caseFoldedKey(rel), rel);
        if (!fresh) {
            problems.push_back(rel + ": differs from " + pos->second +
                               " only in case; clients would take them for one file");
            continue;
        }
        files.push_back({rel, p, info});
    }
    if (ec) {
        problems.push_back("cannot read the game folder " + gameDir.string() + ": " + ec.message());
    }
    if (!problems.empty()) {
        std::string text = "cannot publish " + gameDir.string() + ":";
        for (const auto& pr : problems) {
            text += "\n  " + pr;
        }
        throw PublishError(text);
    }
    return files;
}

}  // namespace quarnel
