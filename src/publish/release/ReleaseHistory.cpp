/*
 * Stores the published releases as a small text index, one XML copy per release and a pool of file
 * contents named by MD5. load fills releases_, which find, afterRecord and record work on, so it
 * comes first; a history that was not loaded looks empty and would number its next release 1.
 * afterRecord works out the next state without touching the disk, and record carries it out.
 * releaseEntries turns a stored list into entries, for contentDigests here and for callers
 * elsewhere.
 */
#include "publish/release/ReleaseHistory.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>

#include "common/ManifestFormat.h"
#include "common/ManifestRootAttribute.h"
#include "common/ManifestWriter.h"
#include "common/Md5.h"
#include "publish/AtomicFile.h"
#include "publish/FileDigest.h"
#include "publish/PublishError.h"
#include "publish/Timestamp.h"

namespace quarnel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHead = "quarnel-publish releases 1\n";

// Takes the text whole or not at all: "12" gives 12, while "", "-1", "1.4" and a value too large
// for unsigned give nothing.
std::optional<unsigned> number(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// n tabs give n + 1 fields, empty ones kept, so a line with an empty label still has five. The
// views point into the text behind `line` and last as long as it does.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    for (size_t at = 0;;) {
        const size_t tab = line.find('\t', at);
        out.push_back(line.substr(at, tab == std::string_view::npos ? tab : tab - at));
        if (tab == std::string_view::npos) {
            return out;
        }
        at = tab + 1;
    }
}

std::string md5HexOf(std::string_view bytes) {
    return hashHex(md5Of(bytes));
}

}  // namespace

ReleaseHistory::ReleaseHistory(fs::path dir) : dir_(std::move(dir)) {}

fs::path ReleaseHistory::listPath(unsigned n) const {
    return dir_ / "releases" / (std::to_string(n) + ".xml");
}

void ReleaseHistory::load(std::string* problem) {
    releases_.clear();
    std::ifstream in(dir_ / "releases.txt", std::ios::binary);
    // A missing file leaves `problem` as it was: having no history yet is not damage.
    if (!in) {
        return;
    }
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    const auto damaged = [&] {
        releases_.clear();
        if (problem) {
            *problem = (dir_ / "releases.txt").string() + " is damaged; its releases are forgotten";
        }
    };
    if (!text.starts_with(kHead)) {
        return damaged();
    }
    for (size_t at = kHead.size(); at < text.size();) {
        const size_t end = text.find('\n', at);
        // text() ends each line with a line feed, so a last line without one was cut short.
        if (end == std::string::npos) {
            return damaged();
        }
        const auto f = fields(std::string_view(text).substr(at, end - at));
        at = end + 1;
        const auto n = f.size() == 5 ? number(f[0]) : std::nullopt;
        const auto restores = f.size() == 5 ? number(f[3]) : std::nullopt;
        // Numbers must rise strictly: afterRecord takes the last as the highest, and record picks
        // the lists to remove by comparing numbers. One bad line drops the releases read before it
        // too.
        if (!n || !restores || f[2].size() != 32 ||
            (!releases_.empty() && *n <= releases_.back().number)) {
            return damaged();
        }
        releases_.push_back(
            Release{*n, std::string(f[1]), std::string(f[2]), std::string(f[4]), *restores});
    }
}

const Release* ReleaseHistory::find(const std::string& numberOrLabel) const {
    // A numeric argument that matches no number falls through to the labels, so a release labelled
    // "2027" can still be found. The pointer returned goes into releases_ and does not outlive the
    // next load or record.
    if (const auto n = number(numberOrLabel)) {
        for (const Release& r : releases_) {
            if (r.number == *n) {
                return &r;
            }
        }
    }
    for (auto it = releases_.rbegin(); it != releases_.rend(); ++it) {
        // Unlabelled releases are passed over, so that an empty argument matches nothing.
        if (!it->label.empty() && it->label == numberOrLabel) {
            return &*it;
        }
    }
    return nullptr;
}

std::optional<std::string> ReleaseHistory::list(const Release& release) const {
    std::ifstream in(listPath(release.number), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::stringstream all;
    all << in.rdbuf();
    std::string bytes = all.str();
    // An altered or shortened copy is treated like a missing one.
    if (md5HexOf(bytes) != release.listMd5) {
        return std::nullopt;
    }
    return bytes;
}

std::string ReleaseHistory::text() const {
    std::string out(kHead);
    for (const Release& r : releases_) {
        out += std::to_string(r.number) + '\t' + r.date + '\t' + r.listMd5 + '\t' +
               std::to_string(r.restores) + '\t' + r.label + '\n';
    }
    return out;
}

std::vector<Release> ReleaseHistory::afterRecord(const std::string& list, const std::string& label,
                                                 unsigned restores, unsigned keep) const {
    std::vector<Release> out = releases_;
    const std::string digest = md5HexOf(list);
    // Only the newest release is compared. With 3, 4 and 5 kept, the list of 5 adds nothing and
    // leaves `label` and `restores` unused, while the list of 3 becomes release 6.
    if (out.empty() || out.back().listMd5 != digest) {
        const unsigned n = out.empty() ? 1 : out.back().number + 1;
        // A label holds no control character (the options refuse them), so no tab or line end.
        out.push_back(Release{n, utcNowText("%Y-%m-%d %H:%M:%S"), digest, label, restores});
    }
    // The oldest go first, and a `keep` of 0 counts as 1, so the result is never empty. With 4, 5
    // and 6 and a `keep` of 2, release 4 is dropped.
    while (out.size() > std::max(keep, 1u)) {
        out.erase(out.begin());
    }
    return out;
}

void ReleaseHistory::record(const std::string& list, const std::string& label, unsigned restores,
                            unsigned keep) {
    std::error_code ec;
    fs::create_directories(dir_ / "releases", ec);
    if (ec) {
        throw PublishError("cannot create the folder " + (dir_ / "releases").string() + ": " +
                           ec.message());
    }
    std::vector<Release> next = afterRecord(list, label, restores, keep);
    // The list is written before releases.txt, so that the index does not name a new release whose
    // list is not there yet.
    if (releases_.empty() || next.back().number != releases_.back().number) {
        writeFileIfChanged(listPath(next.back().number), list);
    }
    for (const Release& r : releases_) {
        if (r.number < next.front().number) {
            // A failed removal is ignored: the new index no longer names the leftover.
            fs::remove(listPath(r.number), ec);
        }
    }
    // text() writes out releases_, so the new state must be in place first.
    releases_ = std::move(next);
    writeFileIfChanged(dir_ / "releases.txt", text());
}

fs::path ReleaseHistory::objectPath(const std::string& md5) const {
    return dir_ / "objects" / md5;
}

bool ReleaseHistory::keepContent(const fs::path& source, const std::string& md5) const {
    const fs::path object = objectPath(md5);
    std::error_code ec;
    // An object's name is its digest, so one that exists is taken as it is, without hashing it
    // again.
    if (fs::exists(object, ec)) {
        return true;
    }
    fs::create_directories(object.parent_path(), ec);
    const fs::path copy = object.string() + ".part";
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        throw PublishError("cannot copy " + source.string() + " into the history: " + ec.message());
    }
    // The copy is hashed, not the source, which could change while it is read. The object gets its
    // final name after this test, so a partial or wrong copy is not taken for kept content.
    if (hashHex(digestOfFile(copy)) != md5) {
        fs::remove(copy, ec);
        return false;
    }
    fs::rename(copy, object, ec);
    if (ec) {
        throw PublishError("cannot keep " + object.string() + ": " + ec.message());
    }
    return true;
}

std::unordered_set<std::string> ReleaseHistory::contentDigests() const {
    std::unordered_set<std::string> out;
    // A release whose list is gone or does not read adds nothing and does not stop the others.
    for (const Release& r : releases_) {
        if (const auto bytes = list(r)) {
            try {
                for (const ReleaseEntry& e : releaseEntries(*bytes)) {
                    out.insert(e.md5);
                }
                if (std::string notes = manifestRootAttribute(*bytes, manifest::notesAttribute);
                    !notes.empty()) {
                    out.insert(std::move(notes));
                }
            } catch (const PublishError&) {
            }
        }
    }
    return out;
}

std::vector<ReleaseEntry> releaseEntries(const std::string& list) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(list.data(), list.size());
    if (!parsed) {
        throw PublishError(std::string("a kept release's list does not read: ") +
                           parsed.description());
    }
    std::vector<ReleaseEntry> out;
    bool first = true;
    for (const pugi::xml_node node : doc.document_element().children()) {
        ReleaseEntry e;
        // Only the first child can be the launcher's entry; a later element of that name counts as
        // an ordinary one.
        e.self = first && std::string_view(node.name()) == manifest::selfElement;
        e.critical = std::string_view(node.name()) == manifest::criticalElement;
        // The attribute's presence counts, not its value: empty() on a pugixml attribute means
        // that there is none.
        e.once = !node.attribute(manifest::onceAttribute).empty();
        e.path = node.attribute(manifest::pathAttribute).value();
        e.md5 = node.attribute(manifest::hashAttribute).value();
        e.size = node.attribute(manifest::sizeAttribute).as_llong();
        // Digests are compared as text and used as file names, so they need one spelling.
        std::transform(e.md5.begin(), e.md5.end(), e.md5.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        out.push_back(std::move(e));
        first = false;
    }
    return out;
}

}  // namespace quarnel
