/*
 * Works out what players will download after a publish and words it for the operator.
 * downloadFigures does the arithmetic on plain values; the functions around it feed it from the
 * server folder as it stands, from lists given as text, or from the state a dry run would leave.
 * These sources meet in downloadFiguresOfLists, so they are counted by the same code. Nothing is
 * written to disk.
 */
#include "publish/release/ReleaseSummary.h"

#include <fstream>
#include <map>
#include <pugixml.hpp>
#include <sstream>

#include "publish/PublishError.h"
#include "publish/TerminalReporter.h"

namespace quarnel {

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace

std::vector<DownloadFigure> downloadFigures(
    const std::vector<PlannedEntry>& list, const std::vector<PlannedPatch>& patches,
    const std::vector<std::pair<Release, std::vector<ReleaseEntry>>>& releases) {
    // Keyed by path and starting digest, because one file can have patches from several older
    // versions.
    std::map<std::pair<std::string, std::string>, std::uint64_t> patchSize;
    for (const PlannedPatch& p : patches) {
        patchSize[{p.path, p.from}] = p.size;
    }
    std::vector<DownloadFigure> out;
    DownloadFigure fresh{"a new player"};
    for (const PlannedEntry& e : list) {
        if (!e.self) {
            ++fresh.files;
            fresh.whole += e.size;
        }
    }
    // A new player holds no older version to patch from, so both totals are the same.
    fresh.patched = fresh.whole;
    out.push_back(fresh);
    // Say the list has A (100 bytes, changed), B (40, new) and C (unchanged), and a patch of 10
    // bytes starts from the held A: the figure is 2 files, 140 whole, 50 patched. A file that only
    // the old release had costs nothing.
    for (const auto& [release, entries] : releases) {
        std::map<std::string, std::string> held;
        for (const ReleaseEntry& e : entries) {
            held[e.path] = e.md5;
        }
        DownloadFigure at{"a player at release " + std::to_string(release.number) +
                          (release.label.empty() ? "" : " (" + release.label + ")")};
        for (const PlannedEntry& e : list) {
            const auto had = held.find(e.path);
            // For a once entry, having the path is enough, whatever the digest. An entry without a
            // digest counts as changed, even if the release's digest is empty too.
            if (had != held.end() && (e.once || (!e.md5.empty() && had->second == e.md5))) {
                continue;
            }
            ++at.files;
            at.whole += e.size;
            const auto patch =
                had == held.end() ? patchSize.end() : patchSize.find({e.path, had->second});
            at.patched += patch != patchSize.end() ? patch->second : e.size;
        }
        out.push_back(at);
    }
    return out;
}

namespace {

// The releases of `history` named in `releases` with their entries (those whose list reads);
// `newList` is the list of a release not recorded yet (a dry run's).
std::vector<std::pair<Release, std::vector<ReleaseEntry>>> withEntries(
    const ReleaseHistory& history, const std::vector<Release>& releases,
    const std::string* newList) {
    std::vector<std::pair<Release, std::vector<ReleaseEntry>>> out;
    // The highest number recorded on disk. With 5 recorded, a planned release 6 takes its list
    // from `newList` and the others are read from the history. If the plan adds no release,
    // `newList` goes unused.
    const unsigned recorded = history.releases().empty() ? 0 : history.releases().back().number;
    for (const Release& r : releases) {
        const auto bytes =
            newList && r.number > recorded ? std::optional<std::string>(*newList) : history.list(r);
        if (bytes) {
            try {
                out.emplace_back(r, releaseEntries(*bytes));
            } catch (const PublishError&) {
            }
        }
    }
    return out;
}

}  // namespace

std::vector<std::pair<Release, std::vector<ReleaseEntry>>> keptReleases(
    const fs::path& historyDir) {
    // Without this test an empty path would make ReleaseHistory look for releases.txt in the
    // working directory.
    if (historyDir.empty()) {
        return {};
    }
    ReleaseHistory history(historyDir);
    history.load();
    return withEntries(history, history.releases(), nullptr);
}

std::vector<DownloadFigure> downloadFiguresOfLists(
    const std::string& list, const std::string& patchList,
    const std::vector<std::pair<Release, std::vector<ReleaseEntry>>>& releases) {
    std::vector<PlannedEntry> entries;
    for (const ReleaseEntry& e : releaseEntries(list)) {
        entries.push_back(
            PlannedEntry{e.path, e.md5, static_cast<std::uint64_t>(e.size), e.self, e.once});
    }
    std::vector<PlannedPatch> patches;
    pugi::xml_document doc;
    // A patch list that does not parse is passed over and the figures fall back to whole sizes,
    // whereas an unreadable `list` has already thrown above.
    if (!patchList.empty() && doc.load_buffer(patchList.data(), patchList.size())) {
        for (const pugi::xml_node p : doc.document_element().children("patch")) {
            patches.push_back(PlannedPatch{p.attribute("path").value(), p.attribute("from").value(),
                                           p.attribute("size").as_ullong()});
        }
    }
    return downloadFigures(entries, patches, releases);
}

std::vector<DownloadFigure> downloadFiguresOf(const fs::path& serverDir,
                                              const fs::path& historyDir) {
    return downloadFiguresOfLists(readAll(serverDir / "files.xml"),
                                  readAll(serverDir / "patches.xml"), keptReleases(historyDir));
}

std::vector<DownloadFigure> plannedDownloadFigures(const std::string& list,
                                                   const std::string& patchList,
                                                   const fs::path& historyDir,
                                                   const std::string& label, unsigned restores,
                                                   unsigned keep) {
    ReleaseHistory history(historyDir);
    history.load();
    // The planned release is among those counted, so its own figure compares the list with itself,
    // and releases that `keep` would drop do not appear.
    return downloadFiguresOfLists(
        list, patchList,
        withEntries(history, history.afterRecord(list, label, restores, keep), &list));
}

std::string describeDownloads(const std::vector<DownloadFigure>& figures) {
    std::string out = "players will download:\n";
    for (const DownloadFigure& f : figures) {
        out += "  " + f.who + ": ";
        // Decided by files, not bytes, so that an entry of size 0 is still reported as a file.
        if (f.files == 0) {
            out += "nothing\n";
            continue;
        }
        out += humanBytes(f.patched);
        if (f.patched != f.whole) {
            out += " with patches, " + humanBytes(f.whole) + " without";
        }
        out += " (" + std::to_string(f.files) + (f.files == 1 ? " file" : " files") + ")\n";
    }
    return out;
}

}  // namespace quarnel
