#pragma once

#include <filesystem>
#include <string>

namespace quarnel::test {

// Writes `program` to `file` as a launcher the operator's tools accept: its bytes followed by a
// resource bundle holding a settings record (server `server`, game executable "game.sh", no
// shortcut) and, when `publicKey` is not empty, that public key text. Used where a test offers a
// launcher for publishing or writes into one with skelder.
void writeLauncherFile(const std::filesystem::path& file, const std::string& program,
                       const std::string& server = "http://127.0.0.1/game/",
                       const std::string& publicKey = {});

// Adds the same settings record to an existing file (a real program, say), in place.
void addLauncherSettings(const std::filesystem::path& file,
                         const std::string& server = "http://127.0.0.1/game/");

}  // namespace quarnel::test
