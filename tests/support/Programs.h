#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/RunProgram.h"

namespace quarnel::test {

// The build's program folder (<build>/bin) and the source tree's root.
std::filesystem::path binDir();
std::filesystem::path sourceDir();
// <build>/bin/<name>
std::filesystem::path programPath(const std::string& name);

// Runs `quarnel-publish GAME_DIR SERVER_DIR extraArgs...` and returns its outcome; check
// `exitCode == 0` (the output explains a failure).
RunResult publishGame(const std::filesystem::path& gameDir, const std::filesystem::path& serverDir,
                      const std::vector<std::string>& extraArgs = {});

// Runs `quarnel-publish --verify SERVER_DIR`.
RunResult verifyServerFolder(const std::filesystem::path& serverDir);

}  // namespace quarnel::test
