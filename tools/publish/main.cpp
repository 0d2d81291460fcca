// quarnel-publish: turns a game folder into an update server folder.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/CommandLine.h"
#include "publish/Passphrase.h"
#include "publish/PublishError.h"
#include "publish/PublishOptions.h"
#include "publish/Publisher.h"
#include "publish/TerminalReporter.h"
#include "publish/VerifyServer.h"
#include "publish/release/ReleaseSummary.h"
#include "publish/release/Rollback.h"
#include "signing/SigningKey.h"

namespace {

using namespace quarnel;

// The passphrase of --passphrase-file, read once.
std::optional<std::string> passphraseFromFile(const PublishOptions& options) {
    // An empty result means that no file was named. makeKey and loadSigningKeys take it as the cue
    // to ask on the terminal instead.
    if (!options.passphraseFile) {
        return std::nullopt;
    }
    return readPassphraseFile(*options.passphraseFile);
}

// The key file's folder, made (mode 0700: it holds private keys) when it does not exist yet, and
// an existing key file refused, before a passphrase is asked: the shell has already opened the
// file the public key goes to, and a run that fails after the questions leaves it empty.
void prepareKeyFolder(const std::filesystem::path& keyFile) {
    std::error_code ec;
    // symlink_status looks at the name itself and does not follow a link, so a symlink whose
    // target is missing also counts as an existing key file and is refused.
    if (std::filesystem::exists(std::filesystem::symlink_status(keyFile, ec))) {
        throw PublishError("cannot create the key file " + keyFile.string() +
                           ": it exists already; a key is never replaced");
    }
    const std::filesystem::path folder = keyFile.parent_path();
    // A bare file name such as "my.key" has an empty parent path: the key goes into the current
    // directory and there is no folder to make.
    if (folder.empty() || std::filesystem::is_directory(folder, ec)) {
        return;
    }
    std::vector<std::filesystem::path> made;
    // Collects the missing folders from the deepest up: for a/b/c where only a exists, made is
    // {a/b/c, a/b}. A relative path ends the walk with an empty parent. The root is its own
    // parent, so the break inside keeps the loop from running forever there.
    for (std::filesystem::path dir = folder; !dir.empty() && !std::filesystem::exists(dir, ec);
         dir = dir.parent_path()) {
        made.push_back(dir);
        if (dir == dir.parent_path()) {
            break;
        }
    }
    // Goes through the list backwards because mkdir makes one level at a time and needs the parent
    // first. The mode is given at creation, so a folder made here never exists with wider
    // permissions. EEXIST is let through, as the name may have appeared since the walk; whether it
    // is a folder is checked after the loop.
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            throw PublishError("cannot create the folder " + it->string() +
                               " for the key file: " + std::strerror(errno));
        }
    }
    // Catches a plain file that bears the folder's name: the walk sees it as existing, collects
    // nothing and makes nothing, so only this check stops the run.
    if (!std::filesystem::is_directory(folder, ec)) {
        throw PublishError("cannot create the folder " + folder.string() +
                           " for the key file: a part of that path is not a folder");
    }
    // Goes to stderr, as do the other remarks of --keygen, because stdout must carry nothing but
    // the public key that the caller redirects to a file.
    if (!made.empty()) {
        std::fprintf(stderr, "quarnel-publish: made the folder %s (mode 0700) for the key\n",
                     folder.c_str());
    }
}

// --keygen: a new key file, and its public key on stdout.
int makeKey(const PublishOptions& options) {
    prepareKeyFolder(*options.keygen);
    std::optional<std::string> passphrase = passphraseFromFile(options);
    // A passphrase from the file is used as it is, and --no-passphrase leaves the optional empty
    // without a question. Only when neither was given is the user asked.
    if (!passphrase && !options.noPassphrase) {
        passphrase = askPassphrase("Passphrase for the new key " + options.keygen->string() + ": ");
        if (!passphrase) {
            throw PublishError(
                "no terminal to ask for the key's passphrase: give --passphrase-file FILE, or "
                "--no-passphrase for a key file that is protected by its permissions only");
        }
        // A mistyped passphrase would make the new key unusable, so it must be given twice. A
        // missing second answer counts as a difference. No key has been generated yet, so nothing
        // is left behind.
        const std::optional<std::string> again = askPassphrase("The same passphrase again: ");
        if (!again || *again != *passphrase) {
            throw PublishError("the two passphrases differ; no key was made");
        }
    }
    const SigningKey key = SigningKey::generate();
    // Saved before the public key is printed: if saving throws, stdout does not get the public key
    // of a private key that was never stored.
    key.save(*options.keygen, passphrase);
    std::printf("%s\n", key.publicKey().text().c_str());
    std::fprintf(stderr,
                 "quarnel-publish: wrote the private key %s (keep it off the server and back it "
                 "up); the line above is its public key: embed it with skelder LAUNCHER "
                 "--public-key FILE\n",
                 options.keygen->string().c_str());
    return 0;
}

// Loads the keys in the order of options.sign; without any, the result is empty. A passphrase from
// the file is offered for each key. Otherwise the callback asks for each one separately, naming
// its file, and only if SigningKey::load calls it.
std::vector<SigningKey> loadSigningKeys(const PublishOptions& options) {
    const std::optional<std::string> fromFile = passphraseFromFile(options);
    std::vector<SigningKey> keys;
    for (const auto& file : options.sign) {
        keys.push_back(SigningKey::load(file, [&]() -> std::optional<std::string> {
            if (fromFile) {
                return fromFile;
            }
            return askPassphrase("Passphrase for the key " + file.string() + ": ");
        }));
    }
    return keys;
}

// --verify: every problem on stdout, exit 1 when there is one.
int verify(const std::filesystem::path& serverDir, unsigned threads) {
    const VerifyReport report = verifyServer(serverDir, threads);
    for (const std::string& problem : report.problems) {
        std::printf("%s\n", problem.c_str());
    }
    // The count goes to stderr while the problems went to stdout, so a redirected list holds one
    // problem per line and nothing else.
    if (!report.problems.empty()) {
        std::fprintf(stderr, "quarnel-publish: %s: %zu problems in %zu entries\n",
                     serverDir.c_str(), report.problems.size(), report.entries);
        return 1;
    }
    std::printf("%s: %zu entries, every .bz2 matches files.xml\n", serverDir.c_str(),
                report.entries);
    return 0;
}

// --dry-run: one line per file that a publish would add, change or remove.
void printDryRun(const PublishOptions& options, const PublishSummary& s) {
    for (const std::string& path : s.added) {
        std::printf("add %s\n", path.c_str());
    }
    for (const std::string& path : s.changed) {
        std::printf("change %s\n", path.c_str());
    }
    for (const std::string& path : s.removedPaths) {
        std::printf("remove %s\n", path.c_str());
    }
    // Planned patches are listed but not counted in the closing line: 2 added files, 1 changed
    // file and 3 patches print six lines and then "2 to add, 1 to change, 0 to remove".
    for (const std::string& line : s.patchPlan) {
        std::printf("patch %s\n", line.c_str());
    }
    std::printf("dry run for %s: %zu to add, %zu to change, %zu to remove; nothing was written\n",
                options.serverDir.c_str(), s.added.size(), s.changed.size(), s.removedPaths.size());
}

}  // namespace

int main(int argc, char** argv) {
    const ProgramUsage program("quarnel-publish", publishUsage(), ProgramUsage::OnError::ShowUsage);
    PublishOptions options;
    // A value from read means the run ends here with that exit code. Without one, the callback has
    // filled options and the work below can start.
    if (const std::optional<int> exitCode = program.read(
            argc, argv, [&](CommandLine& line) { options = parsePublishOptions(line); })) {
        return *exitCode;
    }
    // Progress is reported on stderr, which leaves stdout to the results.
    TerminalReporter reporter(stderr);
    try {
        // The order of these branches matters: making a key, verifying and listing versions all
        // return before the signing keys are loaded, so none of them asks for a signing
        // passphrase. If several of the options were set, the first branch would win.
        if (options.keygen) {
            return makeKey(options);
        }
        if (options.verify) {
            return verify(*options.verify, options.threads);
        }
        if (options.listVersions) {
            std::printf("%s", listVersions(options).c_str());
            return 0;
        }
        // Loaded before publishing or rolling back begins, so a key that fails to load ends the
        // run before either has touched the server folder. A dry run loads the keys as well.
        const std::vector<SigningKey> keys = loadSigningKeys(options);
        // Both calls return the same kind of summary, so the dry run and the report below serve a
        // rollback as well as a publish.
        PublishSummary s =
            options.rollback ? rollback(options, reporter, keys) : publish(options, reporter, keys);
        const std::filesystem::path historyDir = historyFolderOf(options);
        // The download figures of a dry run come from the summary, as the new release is not on
        // disk. A real run takes them from the server and history folders further down.
        if (options.dryRun) {
            printDryRun(options, s);
            std::printf("%s", describeDownloads(s.downloads).c_str());
            return 0;
        }
        std::printf(
            "published %zu files (%s, %s compressed) to %s: %zu compressed, %zu reused, "
            "%zu removed, %u threads\n",
            s.files, humanBytes(s.sourceBytes).c_str(), humanBytes(s.compressedBytes).c_str(),
            options.serverDir.c_str(), s.compressed, s.reused, s.removed, s.threads);
        if (!options.channel.empty()) {
            std::printf("channel %s: %zu .bz2 shared with %s (stored once)\n",
                        options.channel.c_str(), s.shared, options.channelRoot.c_str());
        }
        // The sum decides whether packs concern this run at all. A run that wrote none but kept 3,
        // or only removed old ones, still prints the line; one with three zeros stays silent.
        // Patches and zstd follow the same rule.
        if (s.packsWritten + s.packsKept + s.packsRemoved > 0) {
            std::printf("packs: %zu written, %zu kept, %zu removed (%s named by files.xml)\n",
                        s.packsWritten, s.packsKept, s.packsRemoved,
                        humanBytes(s.packBytes).c_str());
        }
        if (s.patchesMade + s.patchesReused + s.patchesRemoved > 0) {
            std::printf("patches: %zu made, %zu kept, %zu removed (%s listed in patches.xml)\n",
                        s.patchesMade, s.patchesReused, s.patchesRemoved,
                        humanBytes(s.patchBytes).c_str());
        }
        // Depends on the counts and not on options.zstd, so .zst files removed in a run without
        // that option are still reported. The time spent on zstd, below, is printed only when the
        // option is set.
        if (s.zstdMade + s.zstdKept + s.zstdRemoved > 0) {
            std::printf("zstd: %zu made, %zu kept, %zu removed (%s of .zst listed)\n", s.zstdMade,
                        s.zstdKept, s.zstdRemoved, humanBytes(s.zstdBytes).c_str());
        }
        std::printf("%s",
                    describeDownloads(downloadFiguresOf(options.serverDir, historyDir)).c_str());
        // What the release cost, one figure per kind of work.
        std::printf("time spent: bzip2 %.1f s, patches %.1f s", s.bzip2Seconds, s.patchSeconds);
        if (options.zstd) {
            std::printf(", zstd %.1f s", s.zstdSeconds);
        }
        std::printf("\n");
        return 0;
    } catch (const std::exception& e) {
        // Whatever was thrown after the command line was read ends here as one line on stderr and
        // exit code 1, the same code that verify returns when it finds problems.
        std::fprintf(stderr, "quarnel-publish: %s\n", e.what());
        return 1;
    }
}
