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

// Every .bz2 under the server folder `dir` but that of the game path `except` (and its
// content-named copy) replaced by a sound stream of other content: a client that fetches one finds
// a digest mismatch, so a game that installs whole came from the .zst files.
void spoilBzip2(const std::filesystem::path& dir, const std::string& except = {});

}  // namespace quarnel::test
