// quarnel-publish: turns a game folder into an update server folder.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "common/CommandLine.h"
#include "engine/signing/SigningKey.h"
#include "publish/Passphrase.h"
#include "publish/PublishError.h"
#include "publish/PublishOptions.h"
#include "publish/Publisher.h"
#include "publish/TerminalReporter.h"

namespace {

using namespace quarnel;

// The passphrase of --passphrase-file, read once.
std::optional<std::string> passphraseFromFile(const PublishOptions& options) {
    if (!options.passphraseFile) {
        return std::nullopt;
    }
    return readPassphraseFile(*options.passphraseFile);
}

// --keygen: a new key file, and its public key on stdout.
int makeKey(const PublishOptions& options) {
    std::optional<std::string> passphrase = passphraseFromFile(options);
    if (!passphrase && !options.noPassphrase) {
        passphrase = askPassphrase("Passphrase for the new key " + options.keygen->string() + ": ");
        if (!passphrase) {
            throw PublishError(
                "no terminal to ask for the key's passphrase: give --passphrase-file FILE, or "
                "--no-passphrase for a key file that is protected by its permissions only");
        }
        const std::optional<std::string> again = askPassphrase("The same passphrase again: ");
        if (!again || *again != *passphrase) {
            throw PublishError("the two passphrases differ; no key was made");
        }
    }
    const SigningKey key = SigningKey::generate();
    key.save(*options.keygen, passphrase);
    std::printf("%s\n", key.publicKey().text().c_str());
    std::fprintf(stderr,
                 "quarnel-publish: wrote the private key %s (keep it off the server and back it "
                 "up); the line above is its public key: embed it with skelder LAUNCHER "
                 "--public-key FILE\n",
                 options.keygen->string().c_str());
    return 0;
}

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

}  // namespace

int main(int argc, char** argv) {
    const ProgramUsage program("quarnel-publish", publishUsage(), ProgramUsage::OnError::ShowUsage);
    PublishOptions options;
    if (const std::optional<int> exitCode = program.read(
            argc, argv, [&](CommandLine& line) { options = parsePublishOptions(line); })) {
        return *exitCode;
    }
    TerminalReporter reporter(stderr);
    try {
        if (options.keygen) {
            return makeKey(options);
        }
        const std::vector<SigningKey> keys = loadSigningKeys(options);
        PublishSummary s = publish(options, reporter, keys);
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
