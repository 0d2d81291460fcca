#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/CommandLine.h"

namespace quarnel {

struct PublishOptions {
    std::filesystem::path gameDir;
    std::filesystem::path serverDir;
    std::vector<std::string> critical;  // patterns (see GlobMatch.h)
    std::vector<std::string> once;
    std::optional<std::filesystem::path> self;  // the launcher executable
    unsigned threads = 0;                       // 0: one per processor

    // Signed update lists: files.xml.sig is written with every key (private key files).
    std::vector<std::filesystem::path> sign;
    // Key making instead of publishing: the private key file to create.
    std::optional<std::filesystem::path> keygen;
    // Where the key's passphrase is kept (else it is asked on the terminal).
    std::optional<std::filesystem::path> passphraseFile;
    bool noPassphrase = false;  // --keygen writes the key unencrypted

    // Publishing without --sign into a folder that holds files.xml.sig: removes the signature.
    bool allowUnsigned = false;
    // The release's name for people ("1.4.2"): files.xml's root carries it as label="...".
    std::string label;
    // A channel ("beta"): published into SERVER_DIR/channels/NAME/ as a server folder of its own
    // (serverDir is that folder once the options are read, channelRoot the SERVER_DIR given), its
    // history in SERVER_DIR.history/channels/NAME unless --history says otherwise. Its list names
    // the channel (channel="..." on the root).
    std::string channel;
    std::filesystem::path channelRoot;
    // Release notes (plain text or a small Markdown subset, UTF-8, at most 64 KiB): published as
    // notes.txt beside files.xml, whose root names their digest and day.
    std::optional<std::filesystem::path> notes;
    // Mirrors: base addresses of copies of the server folder (http:// or https://, ending with
    // '/'), written as mirrors.txt beside files.xml (signed with --sign). Without any, the list
    // in place stays; `noMirrors` removes it.
    std::vector<std::string> mirrors;
    bool noMirrors = false;
    bool dryRun = false;  // report what would change and write nothing
    bool rehash = false;  // digest every file instead of trusting an unchanged size and time
    // Publish the content of links that lead out of the game folder (refused otherwise).
    bool followLinks = false;
    // Also write the small files' streams into pack files (PackWriter.h), named by the list.
    bool packs = false;
    // Patches: earlier versions of each file kept (0: none; the history then records the
    // releases only), where their content is kept (default: SERVER_DIR's name + ".history"
    // beside it; never inside it), libzstd's level.
    unsigned patchHistory = 3;
    std::optional<std::filesystem::path> history;
    int patchLevel = 19;
    bool patchOptionGiven = false;  // any of the three (refused with --verify and --keygen)
    // A zstd stream per file beside its .bz2 (PATH.zst), named by its size on the entry:
    // libzstd's level and, when not 0, the long-distance window's log2. --zstd-level and
    // --zstd-long imply --zstd.
    bool zstd = false;
    int zstdLevel = 19;
    int zstdLong = 0;
    // Checking a server folder instead of publishing.
    std::optional<std::filesystem::path> verify;
    // Releases: list the kept ones of SERVER_DIR, or publish one of them again (its number or
    // label) without a game folder.
    bool listVersions = false;
    std::optional<std::string> rollback;
    // Set by a rollback for the publish it runs: the release published again, and the exact paths
    // of its critical and once entries (instead of --critical and --once patterns).
    unsigned restores = 0;
    std::optional<std::set<std::string>> criticalPaths;
    std::optional<std::set<std::string>> oncePaths;
};

// The usage text printed for --help and after a usage error.
std::string publishUsage();

// Reads `quarnel-publish GAME_DIR SERVER_DIR [--critical GLOB]... [--once GLOB]...
// [--self LAUNCHER] [--threads N] [--sign KEYFILE]... [--passphrase-file FILE] [--unsigned]
// [--label TEXT] [--channel NAME] [--mirror URL]... [--no-mirrors] [--dry-run] [--rehash]
// [--follow-links] [--patch-history N] [--history DIR] [--patch-level L] [--zstd]
// [--zstd-level L] [--zstd-long W] [--packs]`,
// `quarnel-publish
// --verify SERVER_DIR` or `quarnel-publish --keygen KEYFILE [--passphrase-file FILE |
// --no-passphrase]`; arguments after
// "--" are folders. '\' in paths and patterns is taken as '/'. Throws UsageError with a one-line
// reason on bad usage.
PublishOptions parsePublishOptions(CommandLine& line);

}  // namespace quarnel
