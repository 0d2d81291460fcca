/*
 * Keeps two lists in memory and as text files, and names the stored contents by their digest.
 * Saving and comparing both go through the same text builders, so a list that was just written
 * compares equal to its file.
 */
#include "publish/patch/PatchHistory.h"

#include <fstream>

#include "publish/AtomicFile.h"

namespace quarnel {

namespace fs = std::filesystem;

namespace {

bool isDigest(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

PatchHistory::PatchHistory(fs::path dir) : dir_(std::move(dir)) {}

fs::path PatchHistory::objectPath(const std::string& md5) const {
    return dir_ / "objects" / md5;
}

void PatchHistory::load() {
    versions.clear();
    unpatched.clear();
    std::ifstream list(dir_ / "versions.txt", std::ios::binary);
    for (std::string line; std::getline(list, line);) {
        const std::string md5 = line.substr(0, 32);
        // The shortest valid line has 34 characters: 32 of digest, a space and one of path. The
        // path is the whole rest of the line, so it may contain spaces.
        if (line.size() < 34 || line[32] != ' ' || !isDigest(md5)) {
            versions.clear();  // a damaged list: start over
            break;
        }
        versions[line.substr(33)].push_back(md5);
    }
    std::ifstream pairs(dir_ / "unpatched.txt", std::ios::binary);
    for (std::string line; std::getline(pairs, line);) {
        // Two digests and a space make 65 characters. A bad line is only skipped here, since
        // losing a pair costs no more than another attempt at its patch.
        if (line.size() == 65 && line[32] == ' ' && isDigest(line.substr(0, 32)) &&
            isDigest(line.substr(33))) {
            unpatched.emplace(line.substr(0, 32), line.substr(33));
        }
    }
}

std::string PatchHistory::versionsText() const {
    std::string text;
    // The map iterates in path order, so equal lists give equal text whatever order they were
    // filled in.
    for (const auto& [path, kept] : versions) {
        for (const std::string& md5 : kept) {
            text.append(md5).append(1, ' ').append(path).append(1, '\n');
        }
    }
    return text;
}

std::string PatchHistory::unpatchedText() const {
    std::string text;
    for (const auto& [to, from] : unpatched) {
        text.append(to).append(1, ' ').append(from).append(1, '\n');
    }
    return text;
}

void PatchHistory::save() const {
    writeFileIfChanged(dir_ / "versions.txt", versionsText());
    writeFileIfChanged(dir_ / "unpatched.txt", unpatchedText());
}

bool PatchHistory::sameAsSaved() const {
    return fileHolds(dir_ / "versions.txt", versionsText()) &&
           fileHolds(dir_ / "unpatched.txt", unpatchedText());
}

}  // namespace quarnel
