/*
 * Checks the published patch list against files.xml, its signature and the files on disk, without
 * applying a patch. verifyPatches first maps the entries of files.xml by path, then tests the
 * patches one by one and gathers their files in a set; the walk over the patch folder at the end
 * reports what that set lacks. Findings go into the caller's vector and the work goes on, except
 * that an unreadable patch list ends it early, before the signature check and the walk.
 */
#include "publish/patch/verifyPatches.h"

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <pugixml.hpp>
#include <set>

#include "common/ManifestFormat.h"
#include "publish/SignManifest.h"
#include "publish/patch/PatchPublisher.h"
#include "signing/ManifestSignature.h"

namespace quarnel {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so the failure shows up in the tests of
// the content, not here.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Accepts names joined by single slashes, so that serverDir / url names something below serverDir:
// "patches/a.zst" passes, while "/a", "a//b", "a/" and "a/../b" fail on an empty or dotted part,
// and "a%2Fb" on its percent sign.
bool plainAddress(const std::string& url) {
    if (url.empty()) {
        return false;
    }
    std::size_t start = 0;
    // Runs one step past the last character so that the final part is tested too: for "a/.." it is
    // the step at i = 4 that sees "..".
    for (std::size_t i = 0; i <= url.size(); ++i) {
        if (i == url.size() || url[i] == '/') {
            const std::string part = url.substr(start, i - start);
            if (part.empty() || part == "." || part == "..") {
                return false;
            }
            start = i + 1;
        } else if (!std::isalnum(static_cast<unsigned char>(url[i])) &&
                   std::string("-._~").find(url[i]) == std::string::npos) {
            return false;
        }
    }
    return true;
}

void checkSignature(const fs::path& serverDir, const std::string& text,
                    std::vector<std::string>& problems) {
    const fs::path file = serverDir / kPatchListSignatureName;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as a signature that is there
    // and goes on to be parsed.
    if (!fs::exists(fs::symlink_status(file, ec))) {
        if (fs::exists(fs::symlink_status(serverDir / kSignatureFileName, ec))) {
            problems.push_back(std::string(kPatchListSignatureName) +
                               ": missing while files.xml is signed (launchers that carry the "
                               "key ignore the patches)");
        }
        return;
    }
    const std::string signatureText = readAll(file);
    std::string problem;
    const std::optional<ManifestSignature> signature =
        ManifestSignature::parse(signatureText, &problem);
    if (!signature) {
        problems.push_back(std::string(kPatchListSignatureName) + ": " + problem);
        return;
    }
    for (const ManifestSignature::Line& line : signature->lines) {
        // The text checked is the file as read, not the parsed document, and the key is the one
        // the line names: two lines give two checks.
        const SignatureCheck check = checkManifestSignature(text, signatureText, line.key);
        if (check != SignatureCheck::Valid) {
            problems.push_back(std::string(kPatchListSignatureName) + ": the signature of " +
                               line.key.text() + " does not match patches.xml (" + describe(check) +
                               ")");
        }
    }
}

}  // namespace

void verifyPatches(const fs::path& serverDir, const pugi::xml_document& list,
                   std::vector<std::string>& problems) {
    struct Listed {
        std::string hash;
        std::string length;
    };
    // If files.xml repeats a path, its last entry wins.
    std::map<std::string, Listed> entries;
    for (const pugi::xml_node node : list.document_element().children()) {
        entries[node.attribute(manifest::pathAttribute).value()] =
            Listed{node.attribute(manifest::hashAttribute).value(),
                   node.attribute(manifest::lengthAttribute).value()};
    }
    std::set<fs::path> named;
    const fs::path listFile = serverDir / kPatchListName;
    std::error_code ec;
    // Without patches.xml the walk below still runs, with an empty set, so files left in the patch
    // folder are reported.
    if (fs::exists(listFile, ec)) {
        const std::string text = readAll(listFile);
        pugi::xml_document doc;
        const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
        if (!parsed || std::string(doc.document_element().name()) != "patches") {
            problems.push_back(std::string(kPatchListName) + ": not a readable patch list");
            return;
        }
        for (const pugi::xml_node patch : doc.document_element().children("patch")) {
            const std::string path = patch.attribute("path").value();
            const std::string url = patch.attribute("url").value();
            const std::string to = patch.attribute("to").value();
            const auto fail = [&](const std::string& what) {
                problems.push_back(std::string(kPatchListName) + ": " + path + " from " +
                                   patch.attribute("from").value() + ": " + what);
            };
            const auto entry = entries.find(path);
            if (entry == entries.end()) {
                fail("files.xml has no such entry");
                continue;
            }
            // A wrong digest does not end the tests of this patch, as its size and frame can still
            // be judged; a missing entry does, as it leaves no hash or length to compare with.
            if (entry->second.hash != to) {
                fail("makes " + to + ", files.xml lists " + entry->second.hash);
            }
            if (!plainAddress(url)) {
                fail("the address " + url + " is not a plain address inside the folder");
                continue;
            }
            const fs::path file = serverDir / url;
            // Entered before the file is looked at. The walk below compares by path, so both sides
            // must start from the same serverDir.
            named.insert(file);
            if (!fs::is_regular_file(file, ec)) {
                fail(url + " is missing");
                continue;
            }
            const std::string bytes = readAll(file);
            // Compared as decimal text: a missing attribute, or 0100 for 100 bytes, is a mismatch.
            if (std::to_string(bytes.size()) != patch.attribute("size").value()) {
                fail(url + " has " + std::to_string(bytes.size()) + " bytes, the list gives " +
                     patch.attribute("size").value());
            }
            // Neither call decompresses anything. The second gives the length of the first frame,
            // so a frame of 90 bytes in a file of 100 is refused.
            const unsigned long long declared =
                ZSTD_getFrameContentSize(bytes.data(), bytes.size());
            const std::size_t frame = ZSTD_findFrameCompressedSize(bytes.data(), bytes.size());
            if (declared == ZSTD_CONTENTSIZE_ERROR || declared == ZSTD_CONTENTSIZE_UNKNOWN ||
                ZSTD_isError(frame) || frame != bytes.size()) {
                fail(url + " is not one whole zstd frame of known size");
            } else if (std::to_string(declared) != entry->second.length) {
                fail(url + " makes " + std::to_string(declared) + " bytes, files.xml lists " +
                     entry->second.length);
            }
        }
        checkSignature(serverDir, text, problems);
    }
    // A missing patch folder sets ec, so the loop does not start and nothing is reported.
    for (auto it = fs::recursive_directory_iterator(serverDir / kPatchFolderName, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_directory(ec) && !named.count(it->path())) {
            problems.push_back(fs::relative(it->path(), serverDir).string() +
                               ": not listed in patches.xml");
        }
    }
}

}  // namespace quarnel
