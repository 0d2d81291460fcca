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
            fresh.exact = fresh.exact && e.exact;
        }
    }
    fresh.patched = fresh.whole;
    out.push_back(fresh);
    for (const auto& [release, entries] : releases) {
        std::map<std::string, std::string> held;
        for (const ReleaseEntry& e : entries) {
            held[e.path] = e.md5;
        }
        DownloadFigure at{"a player at release " + std::to_string(release.number) +
                          (release.label.empty() ? "" : " (" + release.label + ")")};
        for (const PlannedEntry& e : list) {
            const auto had = held.find(e.path);
            if (had != held.end() && (e.once || (!e.md5.empty() && had->second == e.md5))) {
                continue;
            }
            ++at.files;
            at.whole += e.size;
            at.exact = at.exact && e.exact;
            const auto patch =
                had == held.end() ? patchSize.end() : patchSize.find({e.path, had->second});
            at.patched += patch != patchSize.end() ? patch->second : e.size;
        }
        out.push_back(at);
    }
    return out;
}

std::vector<std::pair<Release, std::vector<ReleaseEntry>>> keptReleases(
    const fs::path& historyDir) {
    std::vector<std::pair<Release, std::vector<ReleaseEntry>>> out;
    if (historyDir.empty()) {
        return out;
    }
    ReleaseHistory history(historyDir);
    history.load();
    for (const Release& r : history.releases()) {
        if (const auto bytes = history.list(r)) {
            try {
                out.emplace_back(r, releaseEntries(*bytes));
            } catch (const PublishError&) {
            }
        }
    }
    return out;
}

std::vector<DownloadFigure> downloadFiguresOf(const fs::path& serverDir,
                                              const fs::path& historyDir) {
    std::vector<PlannedEntry> list;
    for (const ReleaseEntry& e : releaseEntries(readAll(serverDir / "files.xml"))) {
        list.push_back(
            PlannedEntry{e.path, e.md5, static_cast<std::uint64_t>(e.size), e.self, true, e.once});
    }
    std::vector<PlannedPatch> patches;
    const std::string patchList = readAll(serverDir / "patches.xml");
    pugi::xml_document doc;
    if (!patchList.empty() && doc.load_buffer(patchList.data(), patchList.size())) {
        for (const pugi::xml_node p : doc.document_element().children("patch")) {
            patches.push_back(PlannedPatch{p.attribute("path").value(), p.attribute("from").value(),
                                           p.attribute("size").as_ullong()});
        }
    }
    return downloadFigures(list, patches, keptReleases(historyDir));
}

std::string describeDownloads(const std::vector<DownloadFigure>& figures) {
    std::string out = "players will download:\n";
    for (const DownloadFigure& f : figures) {
        out += "  " + f.who + ": ";
        if (f.files == 0) {
            out += "nothing\n";
            continue;
        }
        const std::string bound = f.exact ? "" : "at most ";
        out += bound + humanBytes(f.patched);
        if (f.patched != f.whole) {
            out += " with patches, " + bound + humanBytes(f.whole) + " without";
        }
        out += " (" + std::to_string(f.files) + (f.files == 1 ? " file" : " files") + ")\n";
    }
    return out;
}

}  // namespace quarnel
