#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::test {

// One file of a test game folder: its relative path ('/' or '\' between folders) and content.
struct GameFile {
    std::string path;
    std::string content;
};

// Writes the files under dir, creating the folders they need. Throws on failure.
void writeGameFolder(const std::filesystem::path& dir, const std::vector<GameFile>& files);

std::string readFileBytes(const std::filesystem::path& file);
void writeFileBytes(const std::filesystem::path& file, std::string_view bytes);

// Every regular file under dir: relative path with '/' -> MD5 of its content (hex). Paths in
// `skip` (relative, '/') are left out, and so is the launcher's install record wherever it lies.
// Two folders are byte-identical when their maps are equal.
std::map<std::string, std::string> folderDigests(const std::filesystem::path& dir,
                                                 const std::vector<std::string>& skip = {});

}  // namespace quarnel::test
