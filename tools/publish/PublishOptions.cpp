/*
 * Turns the argument list of quarnel-publish into a PublishOptions and supplies its usage text.
 * The parser makes one pass from left to right: options store their values as they are met, other
 * words collect as positionals, and only after the loop are these checked and split into the game
 * and server folders. Paths and patterns go through the slash conversion before they are stored.
 * The first mistake throws, so a caller gets either a complete result or none.
 */
#include "PublishOptions.h"

#include <algorithm>
#include <stdexcept>

namespace quarnel {

namespace {

std::string slashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

}  // namespace

std::string publishUsage() {
    return "usage: quarnel-publish GAME_DIR SERVER_DIR [--critical GLOB]... [--once GLOB]...\n"
           "                       [--self LAUNCHER] [--threads N]\n"
           "\n"
           "Turns GAME_DIR into the update server folder SERVER_DIR: files.xml, one .bz2 per file\n"
           "and download.php. Publishing again reuses the .bz2 of unchanged files and removes\n"
           "those of deleted ones.\n"
           "\n"
           "  --critical GLOB  clients always check these files by digest (repeatable)\n"
           "  --once GLOB      clients only create these files, never replace them (repeatable)\n"
           "  --self LAUNCHER  offer this launcher executable as the launcher update\n"
           "  --threads N      compress on N threads (default: one per processor)\n"
           "\n"
           "GLOB: '*' and '?' stay within a name, '**' crosses folders; a pattern without '/'\n"
           "matches a file or folder name anywhere, one with '/' the path from GAME_DIR.\n"
           "A pattern that matches a folder marks every file in it.\n";
}

PublishOptions parsePublishOptions(const std::vector<std::string>& args) {
    PublishOptions o;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the option and moves i onto it, so the loop does not read it
        // again as an option or folder. The value may begin with '-': "--once --self" stores the
        // pattern "--self".
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                throw std::invalid_argument(a + " needs a value");
            }
            return args[++i];
        };
        if (a == "--critical") {
            o.critical.push_back(slashes(value()));
        } else if (a == "--once") {
            o.once.push_back(slashes(value()));
        } else if (a == "--self") {
            if (o.self) {
                throw std::invalid_argument("--self may be given once");
            }
            o.self = std::filesystem::path(slashes(value()));
        } else if (a == "--threads") {
            // stoul stops at the first character it cannot use, and used tells how far it came:
            // "8x" gives 1 of 2 characters and is refused. After an exception used is 0, which
            // cannot equal the size, as value() refuses empty text.
            std::string v = value();
            size_t used = 0;
            unsigned long n = 0;
            try {
                n = std::stoul(v, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used != v.size() || n == 0 || n > 1024) {
                throw std::invalid_argument("--threads needs a number from 1 to 1024");
            }
            o.threads = static_cast<unsigned>(n);
        } else if (a == "--") {
            // Everything after -- is a folder, even when it begins with '-'.
            positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1,
                              args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            throw std::invalid_argument("unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) {
        throw std::invalid_argument("GAME_DIR and SERVER_DIR are required");
    }
    if (positional[0].empty() || positional[1].empty()) {
        throw std::invalid_argument("GAME_DIR and SERVER_DIR must not be empty");
    }
    o.gameDir = slashes(positional[0]);
    o.serverDir = slashes(positional[1]);
    return o;
}

}  // namespace quarnel
