/*
 * Decides what the mirror list should hold and then brings the folder in line with it. text()
 * gives the wanted content, and write() takes that result: no value means that the list and its
 * signature go, while an empty string is still a list to write.
 */
#include "publish/MirrorFile.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "common/ManifestFormat.h"
#include "publish/AtomicFile.h"
#include "publish/PublishError.h"
#include "publish/SignManifest.h"

namespace quarnel {

namespace fs = std::filesystem;

namespace {

fs::path signatureOf(const fs::path& serverDir) {
    return serverDir / (std::string(manifest::mirrorsFileName) + ".sig");
}

// remove also returns false for a file that is not there; only a set error code is a failure.
void removeIfThere(const fs::path& file) {
    std::error_code ec;
    if (!fs::remove(file, ec) && ec) {
        throw PublishError("cannot remove " + file.string() + ": " + ec.message());
    }
}

}  // namespace

std::optional<std::string> MirrorFile::text(const fs::path& serverDir,
                                            const std::vector<std::string>& mirrors,
                                            const std::string& channel, bool remove) {
    if (remove) {
        return std::nullopt;
    }
    if (!mirrors.empty()) {
        std::string text;
        for (const std::string& mirror : mirrors) {
            // Nothing is put between the two parts, so a mirror has to end in '/': "M/" with
            // channel "beta" gives "M/channels/beta/".
            text += mirror + (channel.empty() ? "" : "channels/" + channel + "/") + "\n";
        }
        return text;
    }
    // Without new mirrors the present text is returned, so write() can sign it with the current
    // keys.
    const fs::path file = serverDir / manifest::mirrorsFileName;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        throw PublishError("cannot read " + file.string());
    }
    return kept;
}

void MirrorFile::write(const fs::path& serverDir, const std::optional<std::string>& text,
                       const std::vector<SigningKey>& keys) {
    const fs::path file = serverDir / manifest::mirrorsFileName;
    if (!text) {
        // The signature goes first, so a failure in between leaves no signature without its list.
        removeIfThere(signatureOf(serverDir));
        removeIfThere(file);
        return;
    }
    writeFileIfChanged(file, *text);
    if (keys.empty()) {
        // A signature from an earlier run need not match the text now in place.
        removeIfThere(signatureOf(serverDir));
    } else {
        writeFileIfChanged(signatureOf(serverDir), signatureFor(*text, keys));
    }
}

}  // namespace quarnel
