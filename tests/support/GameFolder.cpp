/*
 * Builds test folders from content held in memory and reduces a folder to a map of digests that
 * can be compared with another. Reading and writing go through readFileBytes and writeFileBytes,
 * which throw when a file cannot be opened, so a bad path does not pass for empty content.
 */
#include "support/GameFolder.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/Bzip2.h"

namespace quarnel::test {

namespace fs = std::filesystem;

void writeGameFolder(const fs::path& dir, const std::vector<GameFile>& files) {
    for (const auto& f : files) {
        std::string rel = f.path;
        std::replace(rel.begin(), rel.end(), '\\', '/');
        fs::path target = dir / fs::u8path(rel);
        fs::create_directories(target.parent_path());
        writeFileBytes(target, f.content);
    }
}

std::string readFileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFileBytes(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only then is still caught by the check
    // below.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

std::map<std::string, std::string> folderDigests(const fs::path& dir,
                                                 const std::vector<std::string>& skip) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) {
            continue;
        }
        std::string rel = e.path().lexically_relative(dir).generic_string();
        // Entries of skip must match the whole relative path, whereas the three fixed names match
        // in any subfolder.
        if (std::find(skip.begin(), skip.end(), rel) != skip.end() ||
            e.path().filename() == "quarnel-install.rec" ||
            e.path().filename() == "quarnel-list.kept" ||
            e.path().filename() == "quarnel-plan.kept") {
            continue;
        }
        out[rel] = md5Hex(readFileBytes(e.path()));
    }
    return out;
}

void spoilBzip2(const std::filesystem::path& dir, const std::string& except) {
    // The kept file's content-named copy (objects/MD5.bz2) holds the same bytes and stays too.
    const std::filesystem::path kept = dir / (except + ".bz2");
    // Stays empty when there is nothing to keep, and the loop below then selects every .bz2 file
    // without comparing bytes.
    const std::string keptBytes =
        !except.empty() && std::filesystem::exists(kept) ? readFileBytes(kept) : std::string();
    // Collected first, because it is unspecified whether an iterator in progress sees files
    // removed or created under it.
    std::vector<std::filesystem::path> spoiled;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (e.path().extension() == ".bz2" && e.path() != kept &&
            (keptBytes.empty() || readFileBytes(e.path()) != keptBytes)) {
            spoiled.push_back(e.path());
        }
    }
    for (const std::filesystem::path& file : spoiled) {
        // Written anew, not in place: a hard link to it elsewhere keeps its bytes.
        std::filesystem::remove(file);
        // The relative path is part of the content, so the spoiled files differ from one another.
        writeFileBytes(
            file, bzip2Compress("not the content of " + file.lexically_relative(dir).string()));
    }
}

}  // namespace quarnel::test
