/*
 * Publishes a kept release again by rebuilding its game folder from the history's stored contents
 * and handing that folder to the ordinary publish. rollback loads the history, finds the release,
 * fills a scratch folder with its files and passes on a changed copy of the options. publish runs
 * after the last entry is in place, so a missing or refused entry ends the rollback before it.
 * listVersions describes the same history for the operator and marks releases whose content is
 * gone.
 */
#include "publish/release/Rollback.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/ManifestFormat.h"
#include "common/ManifestRootAttribute.h"
#include "publish/GamePath.h"
#include "publish/PublishError.h"
#include "publish/release/ReleaseHistory.h"

namespace quarnel {

namespace fs = std::filesystem;

namespace {

constexpr char kNotRecorded[] =
    "releases published before quarnel-publish recorded them are not kept and cannot be "
    "restored";

// A folder made for one rollback and removed with everything in it at the end.
class ScratchFolder {
  public:
    explicit ScratchFolder(const fs::path& pattern) {
        // mkdtemp replaces the six X's in the buffer itself, so it needs a writable string, and
        // the folder's real name is read from it afterwards.
        std::string name = pattern.string() + ".XXXXXX";
        if (::mkdtemp(name.data()) == nullptr) {
            throw PublishError("cannot create a folder beside " + pattern.parent_path().string() +
                               " for the rollback: " + std::strerror(errno));
        }
        path_ = name;
    }
    ~ScratchFolder() {
        // Errors are dropped here, as a destructor must not throw; what could not be removed stays
        // beside the history.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // A second owner would remove the folder while the first still uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// `target` with the content of `object`: a hard link, or a copy where the file system refuses.
void placeObject(const fs::path& object, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    // A hard link shares the object's data, so a write in place through `target` would change the
    // history too. A folder that could not be created shows up as a failure here. If `target`
    // exists, link and copy both fail, which stops a release that lists one path twice.
    fs::create_hard_link(object, target, ec);
    if (ec) {
        ec.clear();
        fs::copy_file(object, target, ec);
    }
    if (ec) {
        throw PublishError("cannot place " + object.string() + " at " + target.string() + ": " +
                           ec.message());
    }
}

// Whether the list of `release` and the content of every file it names are in the history.
bool contentKept(const ReleaseHistory& history, const Release& release) {
    const std::optional<std::string> list = history.list(release);
    if (!list) {
        return false;
    }
    try {
        for (const ReleaseEntry& e : releaseEntries(*list)) {
            std::error_code ec;
            // Presence is tested, not the hash, so listing the versions does not read the stored
            // contents.
            if (e.md5.size() != 32 || !fs::is_regular_file(history.objectPath(e.md5), ec)) {
                return false;
            }
        }
    } catch (const PublishError&) {
        return false;
    }
    return true;
}

}  // namespace

fs::path historyFolderOf(const PublishOptions& options) {
    if (options.history) {
        return fs::weakly_canonical(fs::absolute(*options.history));
    }
    // Made absolute and with links resolved, so that different spellings of one folder lead to the
    // same history: /srv/game gives /srv/game.history, beside the folder and not inside it.
    const fs::path server = fs::weakly_canonical(fs::absolute(options.serverDir));
    return server.parent_path() / (server.filename().string() + ".history");
}

std::string listVersions(const PublishOptions& options) {
    ReleaseHistory history(historyFolderOf(options));
    std::string problem;
    history.load(&problem);
    std::string out;
    // A damaged history is a warning here and the listing goes on without releases; rollback
    // refuses it.
    if (!problem.empty()) {
        out += "warning: " + problem + "\n";
    }
    for (const Release& r : history.releases()) {
        out += std::to_string(r.number) + "  " + r.date + "  " +
               (r.label.empty() ? std::string("(no label)") : r.label);
        if (r.restores) {
            out += "  (publishes release " + std::to_string(r.restores) + " again)";
        }
        // Comparing addresses works because r refers into the same vector.
        if (&r == &history.releases().back()) {
            out += "  (the newest)";
        }
        if (!contentKept(history, r)) {
            out += "  (its content is not kept: it cannot be published again)";
        }
        out += '\n';
    }
    if (history.releases().empty()) {
        out += "no releases are kept for " + options.serverDir.string() + "\n";
    }
    out += std::string(kNotRecorded) + "\n";
    return out;
}

PublishSummary rollback(const PublishOptions& options, PublishReporter& reporter,
                        const std::vector<SigningKey>& signingKeys) {
    const fs::path historyDir = historyFolderOf(options);
    ReleaseHistory history(historyDir);
    std::string problem;
    history.load(&problem);
    if (!problem.empty()) {
        throw PublishError(problem);
    }
    // The caller must have set options.rollback. The pointer goes into `history`, which must not
    // be loaded or recorded again while `release` is in use.
    const Release* release = history.find(*options.rollback);
    if (!release) {
        throw PublishError("no kept release is numbered or labelled \"" + *options.rollback +
                           "\" (see --list-versions; " + kNotRecorded + ")");
    }
    const std::optional<std::string> list = history.list(*release);
    if (!list) {
        throw PublishError("the list of release " + std::to_string(release->number) +
                           " is gone from " + (historyDir / "releases").string());
    }
    // Placed beside the history, where hard links to its objects normally work, and declared at
    // this level so that it lasts until publish has returned.
    const ScratchFolder scratch(historyDir.parent_path() /
                                (historyDir.filename().string() + ".rollback"));
    PublishOptions again = options;
    again.gameDir = scratch.path() / "game";
    again.rollback.reset();
    again.restores = release->number;
    // Present but empty is not the same as unset: the critical and once marks are to come from the
    // release's list, even when it has none, so the operator's own settings and launcher path are
    // cleared as well.
    again.criticalPaths.emplace();
    again.oncePaths.emplace();
    again.critical.clear();
    again.once.clear();
    again.self.reset();
    if (again.label.empty()) {
        again.label = release->label;
    }
    // Made before the loop, so that a release without game files still has a folder to publish.
    fs::create_directories(again.gameDir);
    for (const ReleaseEntry& e : releaseEntries(*list)) {
        // These paths are about to be joined to the scratch folder, so they are checked first. The
        // launcher's must be a bare name: "bin/run" is refused.
        const bool bad = e.self ? (e.path.empty() || e.path.find('/') != std::string::npos ||
                                   gamePathProblem(e.path).has_value())
                                : gamePathProblem(e.path).has_value();
        if (bad || e.md5.size() != 32) {
            throw PublishError("release " + std::to_string(release->number) +
                               " lists a path that cannot be published: " + e.path);
        }
        const fs::path object = history.objectPath(e.md5);
        std::error_code ec;
        if (!fs::is_regular_file(object, ec)) {
            throw PublishError("release " + std::to_string(release->number) +
                               " cannot be published again: the content of " + e.path + " (" +
                               e.md5 + ") is not kept in " + historyDir.string() +
                               " (a release published with --patch-history 0 keeps its list "
                               "only, and files over 1 GiB are not kept)");
        }
        if (e.self) {
            // Kept outside again.gameDir, so that the launcher does not stand among the game
            // files.
            again.self = scratch.path() / "launcher" / e.path;
            placeObject(object, *again.self);
            continue;
        }
        placeObject(object, again.gameDir / e.path);
        if (e.critical) {
            again.criticalPaths->insert(e.path);
        }
        if (e.once) {
            again.oncePaths->insert(e.path);
        }
    }
    // The release's notes, kept in the history with it, unless --notes gives others.
    const std::string notes = manifestRootAttribute(*list, manifest::notesAttribute);
    // Notes whose content is gone are left out, whereas a missing game file stops the rollback.
    if (!again.notes && !notes.empty() && fs::is_regular_file(history.objectPath(notes))) {
        again.notes = history.objectPath(notes);
    }
    reporter.note("note: publishing release " + std::to_string(release->number) + " of " +
                  release->date + (release->label.empty() ? "" : " (" + release->label + ")") +
                  " again");
    return publish(again, reporter, signingKeys);
}

}  // namespace quarnel
