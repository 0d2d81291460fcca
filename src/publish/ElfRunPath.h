#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quarnel {

// The run path of a 64-bit little-endian ELF executable: its DT_RUNPATH, else its DT_RPATH, as
// written (e.g. "$ORIGIN/quarnel-libs/qt6.4.2"). Nothing for a file that cannot be read, is not
// such an ELF file or has neither entry. Reads only the headers and the dynamic section; every
// offset is checked against the file's size, so a damaged file gives nothing rather than garbage.
std::optional<std::string> elfRunPath(const std::filesystem::path& file);

// The first entry of `runPath` that lies beside the executable, as a relative folder with '/'
// between its parts: "$ORIGIN/a/b" or "${ORIGIN}/a/b" gives "a/b". Nothing when no entry does, or
// when the folder would leave the executable's folder ("..", an absolute part, an empty one).
std::optional<std::string> besideOrigin(const std::string& runPath);

// The library folder a launcher update names in its `self` entry: the launcher's run path beside
// it (besideOrigin), when published game files lie in that folder; otherwise empty (a launcher
// without carried libraries, or one published without them: nothing waits for them).
std::string launcherLibraryFolder(const std::filesystem::path& launcher,
                                  const std::vector<std::string>& publishedPaths);

}  // namespace quarnel
