#include "publish/PublishOptions.h"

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
           "                       [--sign KEYFILE]... [--passphrase-file FILE]\n"
           "       quarnel-publish --keygen KEYFILE [--passphrase-file FILE | --no-passphrase]\n"
           "\n"
           "Turns GAME_DIR into the update server folder SERVER_DIR: files.xml, one .bz2 per file\n"
           "and download.php. Publishing again reuses the .bz2 of unchanged files and removes\n"
           "those of deleted ones.\n"
           "\n"
           "  --critical GLOB  clients always check these files by digest (repeatable)\n"
           "  --once GLOB      clients only create these files, never replace them (repeatable)\n"
           "  --self LAUNCHER  offer this launcher executable as the launcher update\n"
           "  --threads N      compress on N threads (default: one per processor)\n"
           "  --sign KEYFILE   sign files.xml with this private key into files.xml.sig\n"
           "                   (repeatable: one signature per key while moving to a new key)\n"
           "  --keygen KEYFILE make a new signing key: write the private key to KEYFILE (mode\n"
           "                   0600, never over an existing file; keep it off the server) and\n"
           "                   print the public key for skelder --public-key\n"
           "  --passphrase-file FILE  the key's passphrase is the first line of FILE (else it\n"
           "                   is asked on the terminal)\n"
           "  --no-passphrase  with --keygen: leave the private key unencrypted\n"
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
        } else if (a == "--sign") {
            o.sign.emplace_back(value());
        } else if (a == "--keygen") {
            if (o.keygen) {
                throw std::invalid_argument("--keygen may be given once");
            }
            o.keygen = std::filesystem::path(value());
        } else if (a == "--passphrase-file") {
            if (o.passphraseFile) {
                throw std::invalid_argument("--passphrase-file may be given once");
            }
            o.passphraseFile = std::filesystem::path(value());
        } else if (a == "--no-passphrase") {
            o.noPassphrase = true;
        } else if (a == "--") {
            positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1,
                              args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            throw std::invalid_argument("unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (o.keygen) {
        if (!positional.empty() || !o.sign.empty() || !o.critical.empty() || !o.once.empty() ||
            o.self || o.threads) {
            throw std::invalid_argument("--keygen KEYFILE makes a key and takes no other work");
        }
        if (o.noPassphrase && o.passphraseFile) {
            throw std::invalid_argument("give either --passphrase-file or --no-passphrase");
        }
        return o;
    }
    if (o.noPassphrase) {
        throw std::invalid_argument("--no-passphrase goes with --keygen");
    }
    if (o.passphraseFile && o.sign.empty()) {
        throw std::invalid_argument("--passphrase-file goes with --sign or --keygen");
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
