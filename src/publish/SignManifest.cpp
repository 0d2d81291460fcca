/*
 * Keeps private keys out of what is published and builds the signature text for a manifest. One
 * check judges a key file by where it lies, the other by its bytes against the scanned game files,
 * so a copy under another name is found too. Both stop by throwing PublishError. The signature
 * covers the exact manifest bytes passed in, so they must be final by then.
 */
#include "publish/SignManifest.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "publish/PathInside.h"
#include "publish/PublishError.h"
#include "publish/Publisher.h"
#include "signing/ManifestSignature.h"

namespace quarnel {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

void refusePublishedKeyCopies(const std::vector<fs::path>& keyFiles,
                              const std::vector<ScannedFile>& files) {
    for (const fs::path& key : keyFiles) {
        const std::string secret = readAll(key);
        // Without this skip an empty key file would match every empty game file.
        if (secret.empty()) {
            continue;
        }
        for (const ScannedFile& file : files) {
            // The size from the scan is compared first, so only files as long as the key are read.
            if (static_cast<std::size_t>(file.info.st_size) == secret.size() &&
                readAll(file.source) == secret) {
                throw PublishError("the game file " + file.path + " is a copy of the private key " +
                                   key.string() + " and would be published; remove it");
            }
        }
    }
}

void checkSigningKeyPlaces(const std::vector<fs::path>& keyFiles, const fs::path& gameDir,
                           const fs::path& serverDir, PublishReporter& reporter) {
    for (const fs::path& key : keyFiles) {
        std::error_code ec;
        // Links and ".." are resolved first, so a link that leads into either folder is judged by
        // its target.
        const fs::path where = fs::weakly_canonical(fs::absolute(key, ec), ec);
        if (ec) {
            throw PublishError("cannot resolve the key file " + key.string() + ": " + ec.message());
        }
        if (isInside(where, serverDir)) {
            throw PublishError("the private key " + key.string() +
                               " lies in the server folder; keep it where the web server cannot "
                               "serve it");
        }
        if (isInside(where, gameDir)) {
            throw PublishError("the private key " + key.string() +
                               " lies in the game folder and would be published; keep it outside");
        }
        struct stat info {};
        // Mode 0640 leaves 040 after the mask and warns; 0600 leaves 0.
        if (::stat(where.c_str(), &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            reporter.note("warning: the private key " + key.string() +
                          " may be read by others than its owner (chmod 600 it)");
        }
    }
}

std::string signatureFor(const std::string& manifest, const std::vector<SigningKey>& keys) {
    ManifestSignature signature;
    for (const SigningKey& key : keys) {
        const UpdateKey name = key.publicKey();
        // Looks among the lines added so far, so a repeated key stops before it signs again.
        if (signature.lineOf(name)) {
            throw PublishError("the same key is given twice to --sign (" + name.text() + ")");
        }
        signature.lines.push_back({name, key.sign(manifest)});
    }
    return signature.serialize();
}

}  // namespace quarnel
