/*
 * Locates the built programs and the source tree through two macros that the build must define,
 * and runs quarnel-publish from there by way of runProgram.
 */
#include "support/Programs.h"

namespace quarnel::test {

std::filesystem::path binDir() {
    return QUARNEL_TEST_BIN_DIR;
}
std::filesystem::path sourceDir() {
    return QUARNEL_TEST_SOURCE_DIR;
}
std::filesystem::path programPath(const std::string& name) {
    return binDir() / name;
}

RunResult publishGame(const std::filesystem::path& gameDir, const std::filesystem::path& serverDir,
                      const std::vector<std::string>& extraArgs) {
    std::vector<std::string> argv = {programPath("quarnel-publish").string(), gameDir.string(),
                                     serverDir.string()};
    // Extra arguments go after both folders, so the publisher sees the two positional paths first.
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    return runProgram(argv);
}

RunResult verifyServerFolder(const std::filesystem::path& serverDir) {
    return runProgram({programPath("quarnel-publish").string(), "--verify", serverDir.string()});
}

}  // namespace quarnel::test
