// quarnel-publish: turns a game folder into an update server folder.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "PublishError.h"
#include "PublishOptions.h"
#include "Publisher.h"
#include "TerminalReporter.h"

int main(int argc, char** argv) {
    using namespace quarnel;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            std::fputs(publishUsage().c_str(), stdout);
            return 0;
        }
    }
    PublishOptions options;
    try {
        options = parsePublishOptions(args);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "quarnel-publish: %s\n\n%s", e.what(), publishUsage().c_str());
        return 2;
    }
    TerminalReporter reporter(stderr);
    try {
        PublishSummary s = publish(options, reporter);
        std::printf(
            "published %zu files (%s, %s compressed) to %s: %zu compressed, %zu reused, "
            "%zu removed, %u threads\n",
            s.files, humanBytes(s.sourceBytes).c_str(), humanBytes(s.compressedBytes).c_str(),
            options.serverDir.c_str(), s.compressed, s.reused, s.removed, s.threads);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarnel-publish: %s\n", e.what());
        return 1;
    }
}
