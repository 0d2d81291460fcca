#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quarnel {

struct PublishOptions {
    std::filesystem::path gameDir;
    std::filesystem::path serverDir;
    std::vector<std::string> critical;  // patterns (see GlobMatch.h)
    std::vector<std::string> once;
    std::optional<std::filesystem::path> self;  // the launcher executable
    unsigned threads = 0;                       // 0: one per processor
};

// The usage text printed for --help and after a usage error.
std::string publishUsage();

// Parses `quarnel-publish GAME_DIR SERVER_DIR [--critical GLOB]... [--once GLOB]...
// [--self LAUNCHER] [--threads N]`. '\' in paths and patterns is taken as '/'. Throws
// std::invalid_argument with a one-line reason on bad usage.
PublishOptions parsePublishOptions(const std::vector<std::string>& args);

}  // namespace quarnel
