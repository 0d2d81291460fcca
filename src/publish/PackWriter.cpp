/*
 * Joins the .bz2 streams of small entries into pack files, and reads, checks and clears away the
 * places that lists name in them. A publish first takes the places of the list in place, then
 * keeps those still valid and groups the remaining entries into new packs. Places travel as
 * indexes into the candidate vector, so the outcome lines up with the input whatever order the
 * packs were filled in. Since a pack's name comes from its bytes, a file already there under that
 * name is reused. Pack names and offsets read from a list pass the same two format tests before
 * they reach the file system or a number conversion.
 */
#include "publish/PackWriter.h"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <pugixml.hpp>

#include "common/FetchSizes.h"
#include "common/ManifestFormat.h"
#include "common/ManifestWriter.h"
#include "publish/AtomicFile.h"
#include "publish/PublishError.h"

namespace quarnel {

namespace fs = std::filesystem;

namespace {

// Lets unique_ptr free the digest context on every way out of packNameOf, the throw included.
struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The pack's path for its bytes: packs/<first 32 hex digits of their SHA-256>.pack.
std::string packNameOf(const std::string& bytes) {
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        throw PublishError("cannot compute the SHA-256 of a pack file");
    }
    static const char* digits = "0123456789abcdef";
    std::string hex;
    // Sixteen bytes at two digits each give the 32 digits of the name; a byte 0xA7 becomes 'a'
    // (high half) and then '7' (low half).
    for (unsigned i = 0; i < 16 && i < length; ++i) {
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 15]);
    }
    return std::string(manifest::packFolder) + "/" + hex + manifest::packSuffix;
}

std::string readWhole(const fs::path& file, uint64_t expected) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(expected, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(expected));
    // The read catches a file that is too short, the peek one that is too long. Either would shift
    // the offsets of all streams that follow in the pack.
    if (!in || static_cast<uint64_t>(in.gcount()) != expected || in.peek() != EOF) {
        throw PublishError("cannot put " + file.string() + " into a pack: it is not the " +
                           std::to_string(expected) + " bytes the list names");
    }
    return bytes;
}

// Accepts a plain file name directly inside the pack folder. A second '/', a '\' or a leading '.'
// is refused, so "packs/../x.pack" cannot lead out of the folder; the length test demands at least
// one character before the five of the suffix.
bool isPackName(const std::string& name) {
    const std::string folder = std::string(manifest::packFolder) + "/";
    return name.starts_with(folder) && name.ends_with(manifest::packSuffix) &&
           name.find('/', folder.size()) == std::string::npos &&
           name.find('\\') == std::string::npos && name.size() > folder.size() + 5 &&
           name[folder.size()] != '.';
}

// Eighteen digits stay below 10^18, which fits a signed 64-bit number, so std::stoll on an
// accepted text cannot throw.
bool isDecimal(const std::string& text) {
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Writes the streams of `group` (indexes into `candidates`) as one pack; sets their places.
void writeOnePack(const fs::path& serverDir, const std::vector<PackCandidate>& candidates,
                  const std::vector<size_t>& group, PackOutcome& outcome,
                  std::set<std::string>& named) {
    std::string bytes;
    std::vector<int64_t> offsets;
    for (const size_t i : group) {
        // The offset is the length before the stream is appended: streams of 300, 500 and 200
        // bytes begin at 0, 300 and 800.
        offsets.push_back(static_cast<int64_t>(bytes.size()));
        bytes += readWhole(serverDir / fs::path(candidates[i].path + ".bz2"), candidates[i].size);
    }
    const std::string name = packNameOf(bytes);
    const fs::path file = serverDir / name;
    std::error_code ec;
    // A missing file gives an error here and is written. For one that exists, an equal size is
    // taken as enough, because the name already stands for the content.
    if (fs::file_size(file, ec) != bytes.size() || ec) {
        fs::create_directories(file.parent_path(), ec);
        if (ec) {
            throw PublishError("cannot create the folder " + file.parent_path().string() + ": " +
                               ec.message());
        }
        writeFileAtomically(file, bytes);
        ++outcome.written;
    }
    for (size_t k = 0; k < group.size(); ++k) {
        outcome.places[group[k]] = PackPlace{name, offsets[k]};
    }
    // Two groups with identical bytes share one name and one file, so the size is added only the
    // first time the name appears.
    if (named.insert(name).second) {
        outcome.bytes += bytes.size();
    }
}

}  // namespace

std::map<std::string, ListedPackPlace> packPlacesOf(const fs::path& listFile) {
    std::map<std::string, ListedPackPlace> places;
    pugi::xml_document doc;
    if (!doc.load_file(listFile.c_str())) {
        // An empty map is no failure to the caller: without listed places, writePacks simply
        // treats the entries as new.
        return places;
    }
    for (pugi::xml_node node = doc.document_element().first_child(); node;
         node = node.next_sibling()) {
        const std::string pack = node.attribute(manifest::packAttribute).value();
        const std::string offset = node.attribute(manifest::offsetAttribute).value();
        const std::string hash = node.attribute(manifest::hashAttribute).value();
        if (!isPackName(pack) || !isDecimal(offset)) {
            continue;
        }
        ListedPackPlace listed;
        listed.place = PackPlace{pack, std::stoll(offset)};
        listed.hash = hash;
        listed.size = node.attribute(manifest::sizeAttribute).as_ullong(0);
        // When a path appears twice in the list, emplace keeps the first place and drops the later
        // one.
        places.emplace(node.attribute(manifest::pathAttribute).value(), std::move(listed));
    }
    return places;
}

PackOutcome writePacks(const fs::path& serverDir, const std::vector<PackCandidate>& candidates,
                       const std::map<std::string, ListedPackPlace>& listed) {
    PackOutcome outcome;
    // Every candidate starts with an empty place, which means "in no pack"; those skipped below
    // keep it.
    outcome.places.resize(candidates.size());
    std::set<std::string> named;
    std::map<std::string, bool> packInPlace;  // by name: whether it is long enough so far
    std::vector<size_t> fresh;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const PackCandidate& c = candidates[i];
        if (c.size == 0 || static_cast<int64_t>(c.size) > singleFetchThreshold) {
            continue;
        }
        const auto found = listed.find(c.path);
        // The digest is compared as text in the form hashHex gives, so a list that spells it
        // otherwise gets a new place for that entry.
        if (found != listed.end() && found->second.hash == hashHex(c.hash) &&
            found->second.size == c.size) {
            const PackPlace& place = found->second.place;
            std::error_code ec;
            const uintmax_t length = fs::file_size(serverDir / place.pack, ec);
            // The pack must reach the stream's last byte: offset 1000 with size 200 needs at least
            // 1200 bytes. Only the length is looked at here; packPlaceProblem compares the bytes.
            if (!ec && length >= static_cast<uintmax_t>(place.offset) + c.size) {
                outcome.places[i] = place;
                // Several entries can share a pack, so its count and its bytes are added once, at
                // the first entry that keeps it.
                if (named.insert(place.pack).second) {
                    ++outcome.kept;
                    outcome.bytes += length;
                }
                continue;
            }
        }
        fresh.push_back(i);
    }
    // The launcher's order: critical first, then the entries over 1 MiB, list order within each.
    std::stable_sort(fresh.begin(), fresh.end(), [&](size_t a, size_t b) {
        const PackCandidate& x = candidates[a];
        const PackCandidate& y = candidates[b];
        const bool slowX = static_cast<int64_t>(x.size) > slowBatchEntry;
        const bool slowY = static_cast<int64_t>(y.size) > slowBatchEntry;
        return slowX != slowY ? slowX : x.critical && !y.critical;
    });
    std::vector<size_t> group;
    int64_t sum = 0;
    for (const size_t i : fresh) {
        group.push_back(i);
        sum += static_cast<int64_t>(candidates[i].size);
        // The group is closed after the entry that crosses the limit, so a pack may exceed
        // batchLimit by up to one entry. With a limit of 100, sizes 60, 50 and 30 give packs of
        // 110 and 30.
        if (sum > batchLimit) {
            writeOnePack(serverDir, candidates, group, outcome, named);
            group.clear();
            sum = 0;
        }
    }
    // Writes the last group, which never crossed the limit.
    if (!group.empty()) {
        writeOnePack(serverDir, candidates, group, outcome, named);
    }
    return outcome;
}

std::optional<std::string> packPlaceProblem(const fs::path& serverDir, const std::string& pack,
                                            const std::string& offset, const fs::path& bz2) {
    if (!isPackName(pack)) {
        return "its pack " + pack + " is not a file of " + manifest::packFolder + "/ ending in " +
               manifest::packSuffix;
    }
    if (!isDecimal(offset)) {
        return "its pack offset " + offset + " is not a number";
    }
    std::ifstream stream(bz2, std::ios::binary);
    const std::string own((std::istreambuf_iterator<char>(stream)),
                          std::istreambuf_iterator<char>());
    std::ifstream in(serverDir / pack, std::ios::binary);
    if (!in) {
        return "its pack " + pack + " is missing";
    }
    std::string slice(own.size(), '\0');
    in.seekg(static_cast<std::streamoff>(std::stoll(offset)));
    in.read(slice.data(), static_cast<std::streamsize>(slice.size()));
    // A pack that ends before the slice is full fails the stream, so a short pack is reported the
    // same way as one with other bytes.
    if (!in || slice != own) {
        return "its pack " + pack + " does not hold its .bz2 file at offset " + offset;
    }
    return std::nullopt;
}

size_t removePacksExcept(const fs::path& serverDir, const std::set<std::string>& keep) {
    const fs::path folder = serverDir / manifest::packFolder;
    std::error_code ec;
    // symlink_status does not follow links, so a pack folder that is a symbolic link is left alone
    // together with the files behind it.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) {
        return 0;
    }
    size_t removed = 0;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        const std::string name =
            std::string(manifest::packFolder) + "/" + item.path().filename().string();
        if (!name.ends_with(manifest::packSuffix) || keep.count(name) > 0) {
            continue;
        }
        std::error_code gone;
        if (fs::remove(item.path(), gone)) {
            ++removed;
        }
    }
    // Removing a folder that still holds files fails; the error goes into `ec` and is ignored.
    fs::remove(folder, ec);  // only while it is empty
    return removed;
}

}  // namespace quarnel
