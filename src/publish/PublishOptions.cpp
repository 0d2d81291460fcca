/*
 * Turns the command line into one PublishOptions value or throws a UsageError that says what is
 * wrong. A first pass collects the options and the plain arguments in whatever order they come,
 * checking each value by itself. Only then are combinations judged, in a fixed order of modes:
 * making a key, verifying, listing or rolling back, and last an ordinary publish. Each mode
 * returns as soon as its own rules hold, so later checks can rely on the earlier modes being out.
 * A channel is applied at the very end, because it replaces the server folder and derives the
 * history folder from it.
 */
#include "publish/PublishOptions.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/ChannelName.h"

namespace quarnel {

namespace {

// Makes '/' the only separator in patterns and folder arguments. The paths of key, passphrase and
// notes files are taken as typed.
std::string slashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// A whole decimal number from `low` to `high`, or a usage error naming `option`.
unsigned long number(const std::string& v, unsigned long low, unsigned long high,
                     const char* option) {
    size_t used = 0;
    unsigned long n = 0;
    try {
        n = std::stoul(v, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // `used` must cover the whole text, so "3x" (1 of 2 characters) fails, and so does a failed
    // conversion, which sets it to 0. The first character must be a digit because std::stoul also
    // accepts leading spaces and a sign, and would turn "-1" into a huge number. The test for
    // empty text has to stand before v[0].
    if (used != v.size() || v.empty() || v[0] < '0' || v[0] > '9' || n < low || n > high) {
        throw UsageError(std::string(option) + " needs a number from " + std::to_string(low) +
                         " to " + std::to_string(high));
    }
    return n;
}

// A release label: 1 to 100 characters (bytes of UTF-8), none of them a control character.
std::string releaseLabel(const std::string& v) {
    const bool control = std::any_of(v.begin(), v.end(), [](char c) {
        // The cast matters for UTF-8: where char is signed, a byte such as 0xC3 is negative and
        // would otherwise count as a control character.
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    if (v.empty() || v.size() > 100 || control) {
        throw UsageError("--label needs 1 to 100 characters without control characters");
    }
    return v;
}

std::string channelName(const std::string& v) {
    // The name becomes a folder under the server folder, so it is checked before any path is built
    // from it.
    if (!isChannelName(v)) {
        throw UsageError(
            "--channel needs 1 to 32 small letters, digits, '-', '_' or '.', "
            "starting with a letter or a digit (and not main, the main list's name)");
    }
    return v;
}

// SERVER_DIR/channels/NAME as the server folder, the history beside SERVER_DIR's.
void intoChannel(PublishOptions& o) {
    // For "srv/game" and the channel "beta" this gives the server folder "srv/game/channels/beta"
    // and the history "srv/game.history/channels/beta". An explicit --history is kept as given,
    // without the channel added. Must run once per parse: a second call would take the channel
    // folder as the root and nest another channel in it.
    if (o.channel.empty()) {
        return;
    }
    // The root is saved before serverDir is replaced, as both the new folder and the history are
    // built from it.
    o.channelRoot = o.serverDir;
    o.serverDir = o.channelRoot / "channels" / o.channel;
    if (!o.history) {
        std::filesystem::path root = o.channelRoot;
        // A path ending in '/' has an empty file name. Without this step "server/" would give
        // "server/.history", a history inside the server folder.
        if (!root.has_filename()) {
            root = root.parent_path();  // "server/" names the same folder as "server"
        }
        o.history =
            root.parent_path() / (root.filename().string() + ".history") / "channels" / o.channel;
    }
}

// A mirror's base address: http:// or https://, a host, ending with '/', no spaces or control
// characters (each is a line of mirrors.txt).
std::string mirrorAddress(const std::string& url) {
    const bool scheme = url.starts_with("https://") || url.starts_with("http://");
    // One test covers spaces, tabs and line ends, since none of them is above ' '. The cast keeps
    // bytes of UTF-8 from counting as control characters.
    const bool plain = std::none_of(url.begin(), url.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == 0x7f;
    });
    const std::size_t host = url.find("//") + 2;
    if (!scheme || !plain || !url.ends_with('/') || url.size() > 2000 || url.size() <= host ||
        url[host] == '/') {
        throw UsageError("--mirror needs an http:// or https:// address ending with '/': " + url);
    }
    return url;
}

}  // namespace

// The ranges and defaults in this text are written out by hand. A limit changed in
// parsePublishOptions, such as 1 to 22 for the levels, has to be changed here as well.
std::string publishUsage() {
    return "usage: quarnel-publish GAME_DIR SERVER_DIR [--critical GLOB]... [--once GLOB]...\n"
           "                       [--self LAUNCHER] [--threads N]\n"
           "                       [--sign KEYFILE]... [--passphrase-file FILE] [--unsigned]\n"
           "                       [--label TEXT] [--notes FILE] [--channel NAME]\n"
           "                       [--mirror URL]... [--no-mirrors]\n"
           "                       [--dry-run] [--rehash]\n"
           "                       [--follow-links] [--packs]\n"
           "                       [--patch-history N] [--history DIR] [--patch-level L]\n"
           "                       [--zstd] [--zstd-level L] [--zstd-long W]\n"
           "       quarnel-publish --verify SERVER_DIR [--threads N]\n"
           "       quarnel-publish --list-versions SERVER_DIR [--channel NAME] [--history DIR]\n"
           "       quarnel-publish --rollback LABEL|NUMBER SERVER_DIR [--channel NAME]\n"
           "                       [--sign KEYFILE]...\n"
           "                       [--label TEXT] [--history DIR] [--patch-history N] [--packs]\n"
           "       quarnel-publish --keygen KEYFILE [--passphrase-file FILE | --no-passphrase]\n"
           "\n"
           "Turns GAME_DIR into the update server folder SERVER_DIR: files.xml, one .bz2 per file\n"
           "and download.php. Publishing again reuses the .bz2 of unchanged files and removes\n"
           "those of deleted ones.\n"
           "\n"
           "  --critical GLOB  clients always check these files by digest (repeatable)\n"
           "  --once GLOB      clients only create these files, never replace them (repeatable)\n"
           "  --self LAUNCHER  offer this launcher executable as the launcher update (it must "
           "carry\n"
           "                   settings written by skelder, and with --sign a signing key's\n"
           "                   public key)\n"
           "  --threads N      compress, or verify, on N threads (default: one per processor)\n"
           "  --sign KEYFILE   sign files.xml with this private key into files.xml.sig\n"
           "                   (repeatable: one signature per key while moving to a new key)\n"
           "  --keygen KEYFILE make a new signing key: write the private key to KEYFILE (mode\n"
           "                   0600, never over an existing file; keep it off the server) and\n"
           "                   print the public key for skelder --public-key\n"
           "  --passphrase-file FILE  the key's passphrase is the first line of FILE (else it\n"
           "                   is asked on the terminal)\n"
           "  --no-passphrase  with --keygen: leave the private key unencrypted\n"
           "  --unsigned       publish without --sign into a signed folder: removes\n"
           "                   files.xml.sig (launchers that carry its key then refuse updates)\n"
           "  --label TEXT     name this release (\"1.4.2\"): files.xml carries it, and launchers\n"
           "                   and quarnel-update show it\n"
           "  --notes FILE     release notes (plain text or Markdown: headings, lists, emphasis,\n"
           "                   links), shown by launchers over their picture\n"
           "  --channel NAME   publish the channel NAME (\"beta\") into "
           "SERVER_DIR/channels/NAME/,\n"
           "                   a server folder of its own for launchers that follow it\n"
           "  --mirror URL     a base address of a copy of this server folder (repeatable):\n"
           "                   written to mirrors.txt (signed with --sign), which launchers add\n"
           "                   to their own mirrors; without it the list in place stays\n"
           "  --no-mirrors     remove mirrors.txt\n"
           "  --dry-run        list what would be added, changed and removed; write nothing\n"
           "  --rehash         digest every file instead of trusting an unchanged size and time\n"
           "  --follow-links   publish what links to files outside GAME_DIR point to (such\n"
           "                   links are refused otherwise)\n"
           "  --packs          also write the small files' streams into pack files (packs/),\n"
           "                   so that launchers install at batch speed from any static host\n"
           "  --patch-history N  keep the last N earlier versions of every file and publish\n"
           "                   patches from each of them (patches.xml; default 3, 0: none)\n"
           "  --history DIR    where those versions and the releases are kept (default:\n"
           "                   SERVER_DIR.history beside SERVER_DIR; never inside it)\n"
           "  --patch-level L  libzstd level of the patches, 1 to 22 (default 19)\n"
           "  --zstd           also write a zstd stream of every file (PATH.zst beside\n"
           "                   PATH.bz2) for launchers that know it; others keep the .bz2\n"
           "  --zstd-level L   libzstd level of the .zst files, 1 to 22 (default 19)\n"
           "  --zstd-long W    long-distance matching over a window of 2^W bytes, 10 to 31\n"
           "                   (default: off, the level's window)\n"
           "  --list-versions  list the releases kept in the history (the last N + 1 with\n"
           "                   --patch-history N; with 0, the last 4, their lists only)\n"
           "  --rollback LABEL|NUMBER  publish a kept release again, with timestamps above\n"
           "                   every earlier one and patches from the versions players hold\n"
           "  --verify SERVER_DIR  check every .bz2 and .zst of SERVER_DIR against files.xml (and\n"
           "                   files.xml.sig when present) and list what is wrong\n"
           "\n"
           "GLOB: '*' and '?' stay within a name, '**' crosses folders; a pattern without '/'\n"
           "matches a file or folder name anywhere, one with '/' the path from GAME_DIR.\n"
           "A pattern that matches a folder marks every file in it.\n";
}

PublishOptions parsePublishOptions(CommandLine& line) {
    // Used for the options whose value must not be empty. --label is the exception and leaves that
    // test to releaseLabel.
    constexpr ValueRule kValue{.allowEmpty = false};
    PublishOptions o;
    std::vector<std::string> positional;
    while (line.next()) {
        if (auto glob = line.value("--critical", kValue)) {
            o.critical.push_back(slashes(*glob));
        } else if (auto glob = line.value("--once", kValue)) {
            o.once.push_back(slashes(*glob));
        } else if (auto self = line.value("--self", kValue)) {
            // Options that hold a single value refuse a second one, so that the last of two does
            // not silently win; the repeatable ones add to a list.
            if (o.self) {
                throw UsageError("--self may be given once");
            }
            o.self = std::filesystem::path(slashes(*self));
        } else if (auto v = line.value("--threads", kValue)) {
            size_t used = 0;
            unsigned long n = 0;
            try {
                n = std::stoul(*v, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            // A failed conversion leaves `n` at 0 and is refused like a typed 0. "-1" wraps to a
            // huge number, which the upper limit catches.
            if (used != v->size() || n == 0 || n > 1024) {
                throw UsageError("--threads needs a number from 1 to 1024");
            }
            o.threads = static_cast<unsigned>(n);
        } else if (auto key = line.value("--sign", kValue)) {
            o.sign.emplace_back(*key);
        } else if (auto key = line.value("--keygen", kValue)) {
            if (o.keygen) {
                throw UsageError("--keygen may be given once");
            }
            o.keygen = std::filesystem::path(*key);
        } else if (auto file = line.value("--passphrase-file", kValue)) {
            if (o.passphraseFile) {
                throw UsageError("--passphrase-file may be given once");
            }
            o.passphraseFile = std::filesystem::path(*file);
        } else if (line.flag("--no-passphrase")) {
            o.noPassphrase = true;
        } else if (line.flag("--unsigned")) {
            o.allowUnsigned = true;
        } else if (auto text = line.value("--label", ValueRule{.allowEmpty = true})) {
            // An empty label is let through to releaseLabel, which refuses it with its own
            // message. A stored label is therefore never empty, and a non-empty one shows that the
            // option was given before.
            if (!o.label.empty()) {
                throw UsageError("--label may be given once");
            }
            o.label = releaseLabel(*text);
        } else if (auto file = line.value("--notes", kValue)) {
            if (o.notes) {
                throw UsageError("--notes may be given once");
            }
            o.notes = std::filesystem::path(*file);
        } else if (auto name = line.value("--channel", kValue)) {
            // channelName lets no empty name through, so here too a non-empty value means the
            // option was already given.
            if (!o.channel.empty()) {
                throw UsageError("--channel may be given once");
            }
            o.channel = channelName(*name);
        } else if (auto url = line.value("--mirror", kValue)) {
            // Checked as it is read, so the error quotes the one address that is wrong.
            o.mirrors.push_back(mirrorAddress(*url));
        } else if (line.flag("--no-mirrors")) {
            o.noMirrors = true;
        } else if (line.flag("--dry-run")) {
            o.dryRun = true;
        } else if (line.flag("--rehash")) {
            o.rehash = true;
        } else if (line.flag("--follow-links")) {
            o.followLinks = true;
        } else if (line.flag("--packs")) {
            o.packs = true;
        } else if (auto v = line.value("--patch-history", kValue)) {
            o.patchHistory = static_cast<unsigned>(number(*v, 0, 100, "--patch-history"));
            // Remembers that the option was typed. The number alone could not tell an explicit
            // default from no option, and the modes that do no patching need to refuse it.
            o.patchOptionGiven = true;
        } else if (auto dir = line.value("--history", kValue)) {
            o.history = std::filesystem::path(slashes(*dir));
            o.patchOptionGiven = true;
        } else if (auto v = line.value("--patch-level", kValue)) {
            o.patchLevel = static_cast<int>(number(*v, 1, 22, "--patch-level"));
            o.patchOptionGiven = true;
        } else if (line.flag("--zstd")) {
            o.zstd = true;
        } else if (auto v = line.value("--zstd-level", kValue)) {
            o.zstdLevel = static_cast<int>(number(*v, 1, 22, "--zstd-level"));
            // Giving a level or a window turns zstd on by itself. It also lets the mode checks
            // below look at `zstd` alone to catch all three options.
            o.zstd = true;
        } else if (auto v = line.value("--zstd-long", kValue)) {
            o.zstdLong = static_cast<int>(number(*v, 10, 31, "--zstd-long"));
            o.zstd = true;
        } else if (line.flag("--list-versions")) {
            o.listVersions = true;
        } else if (auto which = line.value("--rollback", kValue)) {
            if (o.rollback) {
                throw UsageError("--rollback may be given once");
            }
            o.rollback = *which;
        } else if (auto dir = line.value("--verify", kValue)) {
            if (o.verify) {
                throw UsageError("--verify may be given once");
            }
            o.verify = std::filesystem::path(slashes(*dir));
        } else if (line.flag("--")) {
            // Everything after "--" is a plain argument, so a folder whose name begins with '-'
            // can still be given.
            const std::vector<std::string> rest = line.rest();
            positional.insert(positional.end(), rest.begin(), rest.end());
        } else {
            positional.push_back(line.positional());
        }
    }
    if (o.keygen) {
        // A new option must be added to this list and to the one for --verify, or these modes
        // would accept it and ignore it. --passphrase-file and --no-passphrase are absent because
        // they belong to making a key.
        if (!positional.empty() || !o.sign.empty() || !o.critical.empty() || !o.once.empty() ||
            o.self || o.threads || o.allowUnsigned || o.dryRun || o.rehash || o.followLinks ||
            o.verify || o.patchOptionGiven || !o.label.empty() || o.listVersions || o.rollback ||
            !o.channel.empty() || o.notes || o.zstd || !o.mirrors.empty() || o.noMirrors ||
            o.packs) {
            throw UsageError("--keygen KEYFILE makes a key and takes no other work");
        }
        if (o.noPassphrase && o.passphraseFile) {
            throw UsageError("give either --passphrase-file or --no-passphrase");
        }
        return o;
    }
    // Stands after the return of --keygen, the only mode that takes this flag, so the modes below
    // need not test for it.
    if (o.noPassphrase) {
        throw UsageError("--no-passphrase goes with --keygen");
    }
    if (o.verify) {
        // --threads is missing from this list on purpose, since verifying runs on threads too.
        // --passphrase-file is refused because no private key is opened here.
        if (!positional.empty() || !o.sign.empty() || !o.critical.empty() || !o.once.empty() ||
            o.self || o.passphraseFile || o.allowUnsigned || o.dryRun || o.rehash ||
            o.followLinks || o.patchOptionGiven || !o.label.empty() || o.listVersions ||
            o.rollback || !o.channel.empty() || o.notes || o.zstd || !o.mirrors.empty() ||
            o.noMirrors || o.packs) {
            throw UsageError("--verify SERVER_DIR checks a server folder and takes no other work");
        }
        return o;
    }
    if (o.listVersions || o.rollback) {
        const char* what = o.listVersions ? "--list-versions" : "--rollback";
        if (o.listVersions && o.rollback) {
            throw UsageError("give either --list-versions or --rollback");
        }
        // The count is tested first, so positional[0] exists when it is read. The game folder is
        // refused because the release comes from the history.
        if (positional.size() != 1 || positional[0].empty()) {
            throw UsageError(std::string(what) + " takes the server folder only (no GAME_DIR)");
        }
        // Both modes refuse what describes a game folder. Listing also refuses signing, label and
        // thread options, which a rollback may take because it publishes a release again.
        if (!o.critical.empty() || !o.once.empty() || o.self || o.dryRun || o.rehash ||
            o.followLinks ||
            (o.listVersions && (!o.sign.empty() || o.allowUnsigned || o.threads ||
                                !o.label.empty() || o.passphraseFile))) {
            throw UsageError(std::string(what) +
                             " takes the release's own files, flags and launcher");
        }
        if (o.allowUnsigned && !o.sign.empty()) {
            throw UsageError("give either --sign or --unsigned");
        }
        // gameDir stays empty in these modes; code that handles them must not rely on it.
        o.serverDir = slashes(positional[0]);
        intoChannel(o);
        return o;
    }
    // From here on it is an ordinary publish. Contradicting options are refused rather than
    // ranked, so the order in which they were typed never decides.
    if (o.allowUnsigned && !o.sign.empty()) {
        throw UsageError("give either --sign or --unsigned");
    }
    if (o.noMirrors && !o.mirrors.empty()) {
        throw UsageError("give either --mirror or --no-mirrors");
    }
    // A passphrase opens a private key; without --sign there is none to open, so the option would
    // have no effect.
    if (o.passphraseFile && o.sign.empty()) {
        throw UsageError("--passphrase-file goes with --sign or --keygen");
    }
    // Must precede the reads of positional[0] and positional[1] below.
    if (positional.size() != 2) {
        throw UsageError("GAME_DIR and SERVER_DIR are required");
    }
    // An empty argument, as an unset shell variable in quotes leaves behind, still counts towards
    // the two and is caught here.
    if (positional[0].empty() || positional[1].empty()) {
        throw UsageError("GAME_DIR and SERVER_DIR must not be empty");
    }
    o.gameDir = slashes(positional[0]);
    o.serverDir = slashes(positional[1]);
    // Comes after serverDir is set, since the channel's folders are built from it; without
    // --channel it changes nothing and the history stays unset unless given.
    intoChannel(o);
    return o;
}

}  // namespace quarnel
