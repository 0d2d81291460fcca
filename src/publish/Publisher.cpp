#include "publish/Publisher.h"

#include <unistd.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "common/ManifestFormat.h"
#include "common/ManifestRootAttribute.h"
#include "common/ManifestWriter.h"
#include "common/Md5.h"
#include "common/PathOrder.h"
#include "common/UniqueFd.h"
#include "pool/WorkerPool.h"
#include "publish/AtomicFile.h"
#include "publish/CompressFile.h"
#include "publish/ContentCopies.h"
#include "publish/DownloadPhp.h"
#include "publish/ElfRunPath.h"
#include "publish/FileDigest.h"
#include "publish/GamePath.h"
#include "publish/GameScan.h"
#include "publish/GlobMatch.h"
#include "publish/GzipList.h"
#include "publish/LinkInPlace.h"
#include "publish/MirrorFile.h"
#include "publish/OfferedLauncher.h"
#include "publish/PackWriter.h"
#include "publish/PathInside.h"
#include "publish/PreviousRun.h"
#include "publish/PublishError.h"
#include "publish/PublishIndex.h"
#include "publish/PublishLock.h"
#include "publish/SignManifest.h"
#include "publish/Timestamp.h"
#include "publish/bzip2/ParallelBzip2.h"
#include "publish/patch/PatchPublisher.h"
#include "publish/patch/parallelFor.h"
#include "publish/release/ReleaseHistory.h"
#include "publish/rerun/UnchangedRun.h"
#include "publish/zstd/publishZstd.h"

namespace quarnel {

namespace fs = std::filesystem;

namespace {

// One file to publish: a game file or the launcher.
struct Item {
    ScannedFile file;
    bool self = false;
    bool critical = false;
    bool once = false;
    bool reuse = false;         // the .bz2 from an earlier run stays
    CompressedFile compressed;  // digest and sizes (from the index when reused)
    uint64_t timestamp = 0;
    std::string sortKey;              // case-folded path: the order of files.xml
    std::optional<Md5Digest> digest;  // a dry run's digest of a file it would compress
};

// The suffix is appended and does not replace the extension, so "maps/a.txt" and "maps/a.dat" stay
// apart as "maps/a.txt.bz2" and "maps/a.dat.bz2".
fs::path bz2Of(const fs::path& serverDir, const std::string& path) {
    return serverDir / fs::path(path + ".bz2");
}

// Returns the path with links and ".." resolved. publish() depends on that: its checks that one
// folder does not lie inside another compare paths, and would miss a folder reached through a
// symbolic link.
fs::path existingFolder(const fs::path& dir, const char* role, bool create) {
    std::error_code ec;
    if (create) {
        fs::create_directories(dir, ec);
        if (ec) {
            throw PublishError("cannot create the " + std::string(role) + " " + dir.string() +
                               ": " + ec.message());
        }
    }
    // With an error code given, a path that cannot be examined also yields false, so it is
    // reported here as not being a folder.
    if (!fs::is_directory(dir, ec)) {
        throw PublishError("the " + std::string(role) + " " + dir.string() + " is not a folder");
    }
    fs::path canonical = fs::canonical(dir, ec);
    if (ec) {
        throw PublishError("cannot resolve the " + std::string(role) + " " + dir.string() + ": " +
                           ec.message());
    }
    return canonical;
}

// Writes `bytes` to `file` (by a rename) unless it holds them already.
void writeIfChanged(const fs::path& file, std::string_view bytes) {
    writeFileIfChanged(file, bytes);
}

// Removes `file` and then each folder above it that this leaves empty, up to `root`.
void removeWithEmptyFolders(const fs::path& root, const fs::path& file) {
    std::error_code ec;
    // fs::remove returns false without an error when the file does not exist, so a file already
    // gone is accepted and only a real failure throws.
    if (!fs::remove(file, ec) && ec) {
        throw PublishError("cannot remove " + file.string() + ": " + ec.message());
    }
    // For root/a/b/c.bz2 this tries b, then a, and stops at the first folder that still holds
    // something. The root itself is never removed.
    for (fs::path dir = file.parent_path(); dir != root && isInside(dir, root);
         dir = dir.parent_path()) {
        if (!fs::is_empty(dir, ec) || ec) {
            break;
        }
        // A failure is ignored: the folder then stays, its parent is not empty, and the next round
        // ends the loop.
        fs::remove(dir, ec);
    }
}

// Passes notes on and keeps them: the notes about the game folder are given again by a
// republish that finds nothing changed.
class KeptNotes : public PublishReporter {
  public:
    // Holds a reference, so the reporter passed in must outlive this object.
    explicit KeptNotes(PublishReporter& to) : to_(to) {}
    void note(const std::string& text) override {
        kept_.push_back(text);
        to_.note(text);
    }
    void progress(size_t filesDone, size_t filesTotal, uint64_t bytesDone,
                  uint64_t bytesTotal) override {
        to_.progress(filesDone, filesTotal, bytesDone, bytesTotal);
    }
    void progressDone() override { to_.progressDone(); }
    // Returns the list by mutable reference so that publish() can move it into the run record.
    std::vector<std::string>& kept() { return kept_; }

  private:
    PublishReporter& to_;
    std::vector<std::string> kept_;
};

// Goes on after the first match on purpose: each pattern that matches must be marked, or one that
// is covered by an earlier pattern would be reported as matching no file. `used` needs one element
// per pattern and collects over many calls.
bool matchesAny(const std::vector<std::string>& patterns, const std::string& path,
                std::vector<bool>& used) {
    bool any = false;
    for (size_t i = 0; i < patterns.size(); ++i) {
        if (globMatch(patterns[i], path)) {
            used[i] = true;
            any = true;
        }
    }
    return any;
}

// Compresses the items that need it on a pool of `threads` workers: a file per task, the biggest
// first so the pool ends evenly; a large file's pieces are tasks of the same pool and go before
// the files still queued (ParallelBzip2). Reports progress from the calling thread. A dry run
// (`measureOnly`) counts each stream's length and writes nothing.
void compressAll(std::vector<Item*>& work, const fs::path& serverDir, unsigned threads,
                 PublishReporter& reporter, bool measureOnly) {
    std::sort(work.begin(), work.end(), [](const Item* a, const Item* b) {
        return a->file.info.st_size > b->file.info.st_size;
    });
    uint64_t totalBytes = 0;
    for (const Item* it : work) {
        totalBytes += static_cast<uint64_t>(it->file.info.st_size);
    }
    std::atomic<size_t> done{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable finished;
    bool over = false;
    std::string firstError;
    WorkerPool pool(threads);
    // Three pieces a thread in memory: one being compressed, one read ahead, one waiting for its
    // turn to be written.
    Bzip2Pieces pieces(pool, 3 * static_cast<size_t>(pool.budget()), &failed);
    std::thread feeder([&] {
        {
            TaskGroup group(pool);
            for (Item* item : work) {
                group.run([&, item] {
                    if (failed.load()) {
                        return;
                    }
                    try {
                        item->compressed =
                            measureOnly
                                ? measureCompression(item->file.source, item->file.info, &bytes,
                                                     &pieces)
                                : compressFile(item->file.source, bz2Of(serverDir, item->file.path),
                                               item->file.info, &bytes, &pieces);
                    } catch (const std::exception& e) {
                        std::lock_guard lock(mutex);
                        if (!failed.exchange(true)) {
                            firstError = e.what();
                        }
                    }
                    done.fetch_add(1);
                });
            }
            group.wait();
        }
        std::lock_guard lock(mutex);
        over = true;
        finished.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        while (!over) {
            lock.unlock();
            reporter.progress(done.load(), work.size(), bytes.load(), totalBytes);
            lock.lock();
            finished.wait_for(lock, std::chrono::milliseconds(200), [&] { return over; });
        }
    }
    feeder.join();
    reporter.progress(done.load(), work.size(), bytes.load(), totalBytes);
    reporter.progressDone();
    if (failed) {
        throw PublishError(firstError);
    }
}

// A channel's file whose content the main server folder holds already gets that .bz2 (a hard
// link, so it is stored once and a web server or CDN caches one copy): digested on every thread,
// linked through a temporary name and a rename. The rest is returned, to be compressed. A file
// system that refuses hard links gets copies compressed as usual. A dry run links nothing and
// counts the main folder's .bz2.
std::vector<Item*> shareWithMainFolder(const std::vector<Item*>& work, const fs::path& mainDir,
                                       const fs::path& serverDir, PublishSummary& summary,
                                       bool dryRun) {
    std::string problem;
    const PublishIndex main = PublishIndex::load(mainDir / std::string(kIndexFileName), &problem);
    std::unordered_map<std::string, const std::pair<const std::string, IndexRecord>*> byDigest;
    for (const auto& record : main.records) {
        if (!record.second.self) {
            byDigest.emplace(hashHex(record.second.md5), &record);
        }
    }
    if (byDigest.empty()) {
        return work;
    }
    std::vector<Md5Digest> digests(work.size());
    parallelFor(
        work.size(), summary.threads,
        [&](size_t i) {
            digests[i] = work[i]->digest ? *work[i]->digest : digestOfFile(work[i]->file.source);
        },
        [] {});
    std::vector<Item*> rest;
    for (size_t i = 0; i < work.size(); ++i) {
        Item& item = *work[i];
        const auto found = item.self ? byDigest.end() : byDigest.find(hashHex(digests[i]));
        std::error_code ec;
        const fs::path shared = bz2Of(mainDir, found == byDigest.end() ? "" : found->second->first);
        if (found == byDigest.end() ||
            fs::file_size(shared, ec) != found->second->second.compressedSize || ec) {
            rest.push_back(&item);
            continue;
        }
        if (!dryRun && !linkInPlace(shared, bz2Of(serverDir, item.file.path))) {
            rest.push_back(&item);
            continue;
        }
        item.compressed.md5 = digests[i];
        item.compressed.sourceSize = static_cast<uint64_t>(item.file.info.st_size);
        item.compressed.compressedSize = found->second->second.compressedSize;
        ++summary.shared;
    }
    return rest;
}

bool isUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8() ==
           QByteArray::fromStdString(text);
}

// A channel's folder is SERVER_DIR/channels/NAME/: the main game's files there would mix with a
// channel's, so each is refused while the other is published.
void refuseChannelClash(const PublishOptions& options, const fs::path& serverDir,
                        const std::vector<ScannedFile>& scanned) {
    std::error_code ec;
    if (options.channel.empty()) {
        for (const ScannedFile& file : scanned) {
            const size_t slash = file.path.find('/', sizeof "channels");
            if (!file.path.starts_with("channels/") || slash == std::string::npos) {
                continue;
            }
            const std::string channel = file.path.substr(9, slash - 9);
            if (fs::exists(serverDir / "channels" / channel / manifest::fileName, ec)) {
                throw PublishError("the game file " + file.path + " would lie in the folder of " +
                                   "the channel " + channel + " (" +
                                   (serverDir / "channels" / channel).string() +
                                   "); rename the game's folder channels");
            }
        }
        return;
    }
    std::string problem;
    const PublishIndex main =
        PublishIndex::load(options.channelRoot / std::string(kIndexFileName), &problem);
    const std::string prefix = "channels/" + options.channel + "/";
    for (const auto& [path, record] : main.records) {
        if (path.starts_with(prefix)) {
            throw PublishError("the main game publishes " + path + " into the folder of the " +
                               "channel " + options.channel + "; choose another channel name");
        }
    }
}

// The release notes of --notes: at most 64 KiB of UTF-8 text (a launcher shows them), read once.
std::string readNotes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw PublishError(systemFailure("cannot read the release notes", file.string(), errno));
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr size_t limit = 64 * 1024;
    if (text.size() > limit) {
        throw PublishError("the release notes " + file.string() + " are larger than 64 KiB");
    }
    if (text.find('\0') != std::string::npos || !isUtf8(text)) {
        throw PublishError("the release notes " + file.string() + " are not UTF-8 text");
    }
    return text;
}

// What the list in place carries on its root.
ManifestRoot rootInPlace(const fs::path& listFile) {
    std::ifstream in(listFile, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    ManifestRoot root;
    root.label = manifestRootAttribute(head, manifest::labelAttribute);
    root.notes = manifestRootAttribute(head, manifest::notesAttribute);
    root.released = manifestRootAttribute(head, manifest::releasedAttribute);
    return root;
}

// What files.xml's root carries. Without --label (--notes), the label (notes) of the list in
// place are kept as long as the list is otherwise the same (a republish of the same release); a
// list that changed carries none rather than those of an earlier release. Notes keep their day
// while their text is the same.
ManifestRoot listRoot(const PublishOptions& options, const std::vector<SigningKey>& signingKeys,
                      double newest, const std::vector<ManifestEntry>& entries,
                      const std::optional<ManifestEntry>& selfEntry, const fs::path& listFile,
                      const std::string& notesDigest, bool mirrors) {
    ManifestRoot root;
    if (mirrors) {
        root.mirrors = manifest::mirrorsFileName;
    }
    if (!signingKeys.empty()) {
        root.newest = doubleBits(newest);
    }
    root.channel = options.channel;
    root.label = options.label;
    if (ContentCopies::wanted(entries)) {
        root.objects = manifest::objectsFolder;
    }
    root.notes = notesDigest;
    const ManifestRoot old = rootInPlace(listFile);
    if (root.label.empty() || root.notes.empty()) {
        ManifestRoot kept = root;
        kept.label = root.label.empty() ? old.label : root.label;
        kept.notes = root.notes.empty() ? old.notes : root.notes;
        kept.released = kept.notes == old.notes ? old.released : utcNowText("%Y-%m-%d");
        if ((!kept.label.empty() || !kept.notes.empty()) &&
            fileHolds(listFile, writeManifest(entries, selfEntry, kept))) {
            return kept;
        }
    }
    if (!root.notes.empty()) {
        root.released = root.notes == old.notes && !old.released.empty() ? old.released
                                                                         : utcNowText("%Y-%m-%d");
    }
    return root;
}

// The releases the history keeps: the last --patch-history + 1, whose content it keeps too. With
// patches off it keeps the lists of as many as the default history does (their content only
// where earlier runs kept it), so that a publish without patches forgets no release at once.
unsigned releasesKept(const PublishOptions& options) {
    return (options.patchHistory > 0 ? options.patchHistory : PublishOptions().patchHistory) + 1;
}

}  // namespace

PublishSummary publish(const PublishOptions& options, PublishReporter& reporter,
                       const std::vector<SigningKey>& signingKeys) {
    PublishSummary summary;
    const fs::path gameDir = existingFolder(options.gameDir, "game folder", false);
    std::error_code absent;
    // Refused before anything is made: a refused run leaves no server folder behind.
    const fs::path plannedServer = fs::weakly_canonical(fs::absolute(options.serverDir), absent);
    if (isInside(plannedServer, gameDir) || isInside(gameDir, plannedServer)) {
        throw PublishError("the game folder " + gameDir.string() + " and the server folder " +
                           plannedServer.string() + " must not lie inside each other");
    }
    const bool existed = fs::exists(options.serverDir, absent);
    // A dry run into a folder that does not exist yet compares with an empty one.
    const bool serverExists = !options.dryRun || existed;
    const fs::path serverDir =
        serverExists ? existingFolder(options.serverDir, "server folder", !options.dryRun)
                     : plannedServer;
    // A server folder this run made goes again when the run is refused before it wrote into it.
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> madeFolder(
        serverExists && !existed ? &serverDir : nullptr, [](const fs::path* dir) {
            std::error_code ignored;
            fs::remove(*dir, ignored);  // only while it is empty
        });
    std::optional<PublishLock> lock;
    if (serverExists) {
        lock.emplace(serverDir);
    }
    if (isInside(serverDir, gameDir) || isInside(gameDir, serverDir)) {
        throw PublishError("the game folder " + gameDir.string() + " and the server folder " +
                           serverDir.string() + " must not lie inside each other");
    }
    // The history records every release; with patches off it keeps no file versions.
    const fs::path historyDir =
        options.history ? fs::weakly_canonical(fs::absolute(*options.history))
                        : serverDir.parent_path() / (serverDir.filename().string() + ".history");
    if (isInside(historyDir, serverDir) || isInside(historyDir, gameDir) ||
        isInside(serverDir, historyDir) || isInside(gameDir, historyDir)) {
        throw PublishError("the history folder " + historyDir.string() +
                           " must lie outside the server folder and the game folder (its "
                           "content is never served)");
    }
    if (signingKeys.size() != options.sign.size()) {
        throw PublishError("the signing keys given do not match the --sign key files");
    }
    if (!signingKeys.empty()) {
        checkSigningKeyPlaces(options.sign, gameDir, serverDir, reporter);
        signatureFor(std::string(), signingKeys);  // refuses a key given twice before any work
    }
    const fs::path signatureFile = serverDir / kSignatureFileName;
    std::error_code noSignature;
    if (signingKeys.empty() && !options.allowUnsigned &&
        fs::exists(fs::symlink_status(signatureFile, noSignature))) {
        throw PublishError("the server folder " + serverDir.string() + " is signed (" +
                           kSignatureFileName +
                           "): launchers that carry its key would refuse an unsigned list and "
                           "every update after it; publish with --sign KEYFILE, or give "
                           "--unsigned to remove the signature on purpose");
    }
    if (options.self) {
        checkOfferedLauncher(*options.self, signingKeys, reporter);
    }
    const std::string notes = options.notes ? readNotes(*options.notes) : std::string();
    const std::string notesDigest = options.notes ? hashHex(md5Of(notes)) : std::string();
    // One thread per processor the process may run on (taskset, a container's cpuset).
    summary.threads = options.threads ? options.threads : WorkerPool::processors();
    std::string settings;
    const bool keepRecord = !options.dryRun && recordFits(options, serverDir, gameDir, historyDir);
    if (keepRecord) {
        settings = runSettings(options, gameDir, serverDir, historyDir);
        if (!options.rehash) {
            if (auto unchanged =
                    republishUnchanged(serverDir, gameDir, settings, summary.threads, reporter)) {
                unchanged->threads = summary.threads;
                return *unchanged;
            }
        }
        forgetRun(serverDir);
    }

    // 1. What to publish.
    std::vector<Item> items;
    std::vector<std::string> emptyFolders;
    // The last run's index and its .bz2 files are read on a thread of their own meanwhile.
    std::future<PreviousRun> previousRun =
        std::async(std::launch::async, [&serverDir] { return loadPreviousRun(serverDir); });
    ScanRules rules;
    rules.followOutsideLinks = options.followLinks;
    std::vector<ScannedFile> scanned = scanGame(gameDir, &emptyFolders, rules);
    std::sort(emptyFolders.begin(), emptyFolders.end());
    RunRecord record;
    if (keepRecord) {
        for (const auto& file : scanned) {
            const size_t slash = file.path.rfind('/');
            const std::string_view path(file.path);
            record.addFile(slash == std::string::npos ? std::string_view() : path.substr(0, slash),
                           slash == std::string::npos ? path : path.substr(slash + 1),
                           stampOf(file.info));
        }
        record.emptyFolders = emptyFolders;
    }
    KeptNotes gameNotes(reporter);
    for (const auto& folder : emptyFolders) {
        gameNotes.note("note: the empty folder " + folder +
                       " is not published (files.xml lists files only); put a file in it if "
                       "the game needs it");
    }
    refusePublishedKeyCopies(options.sign, scanned);
    refuseChannelClash(options, serverDir, scanned);
    items.reserve(scanned.size() + 1);
    for (auto& f : scanned) {
        Item item;
        item.file = std::move(f);
        items.push_back(std::move(item));
    }
    if (options.self) {
        const fs::path& launcher = *options.self;
        Item self;
        self.self = true;
        self.file.source = launcher;
        self.file.path = launcher.filename().string();
        if (::stat(launcher.c_str(), &self.file.info) != 0) {
            throw PublishError(systemFailure("cannot read the launcher", launcher.string(), errno));
        }
        if (!S_ISREG(self.file.info.st_mode)) {
            throw PublishError("the launcher " + launcher.string() + " is not a file");
        }
        if (auto why = gamePathProblem(self.file.path)) {
            throw PublishError("cannot publish the launcher " + launcher.string() + ": " + *why);
        }
        auto clash = std::find_if(items.begin(), items.end(),
                                  [&](const Item& i) { return i.file.path == self.file.path; });
        if (clash != items.end()) {
            gameNotes.note("note: " + self.file.path +
                           " in the game folder is published as the launcher's own entry, not as "
                           "a game file");
            items.erase(clash);
        }
        // Another launcher in the game folder (the one a player started from before the
        // launcher was renamed) would reach every player as a game file beside the new one.
        for (const Item& item : items) {
            if (S_ISREG(item.file.info.st_mode) && (item.file.info.st_mode & 0111) != 0 &&
                carriesLauncherSettings(item.file.source)) {
                gameNotes.note("warning: " + item.file.path +
                               " in the game folder is a launcher too; it is published as a game "
                               "file, so players get it beside the launcher update " +
                               self.file.path + ": remove it from the game folder");
            }
        }
        items.push_back(std::move(self));
    }
    if (items.empty()) {
        gameNotes.note("warning: the game folder " + gameDir.string() + " holds no files");
    }
    for (const auto& item : items) {
        const std::string& p = item.file.path;
        if (!item.self && (p == "data.dat" || (p.size() > 9 && p.ends_with("/data.dat")))) {
            gameNotes.note("warning: " + p +
                           ": clients keep their update state in a data.dat beside the launcher "
                           "or in the game executable's folder; there the two would overwrite "
                           "each other");
        }
    }
    std::vector<bool> criticalUsed(options.critical.size()), onceUsed(options.once.size());
    for (auto& item : items) {
        if (item.self) {
            continue;
        }
        item.critical = options.criticalPaths
                            ? options.criticalPaths->count(item.file.path) > 0
                            : matchesAny(options.critical, item.file.path, criticalUsed);
        item.once = options.oncePaths ? options.oncePaths->count(item.file.path) > 0
                                      : matchesAny(options.once, item.file.path, onceUsed);
        if (item.critical && item.once) {
            gameNotes.note("note: " + item.file.path +
                           " is both critical and once; clients never replace it once it exists");
        }
    }
    for (size_t i = 0; i < criticalUsed.size(); ++i) {
        if (!criticalUsed[i]) {
            gameNotes.note("warning: --critical " + options.critical[i] + " matches no file");
        }
    }
    for (size_t i = 0; i < onceUsed.size(); ++i) {
        if (!onceUsed[i]) {
            gameNotes.note("warning: --once " + options.once[i] + " matches no file");
        }
    }

    // 2. What an earlier run left.
    const fs::path indexFile = serverDir / std::string(kIndexFileName);
    const PreviousRun last = previousRun.get();
    const PublishIndex& previous = last.index;
    if (!last.problem.empty()) {
        reporter.note("warning: " + last.problem);
    }
    std::vector<std::string> stale;
    {
        std::unordered_set<std::string_view> current;
        current.reserve(items.size());
        for (const auto& item : items) {
            current.insert(item.file.path);
        }
        for (const auto& [path, record] : previous.records) {
            if (!current.count(path)) {
                stale.push_back(path);
            }
        }
    }

    // A .bz2 of a deleted file can stand where a new one needs a folder, or a folder of old
    // .bz2 files where a new file goes: clear those first.
    std::set<std::string> newTargets, newFolders;
    for (size_t i = 0; i < items.size() && !stale.empty(); ++i) {
        std::string target = items[i].file.path + ".bz2";
        for (size_t k = target.find('/'); k != std::string::npos; k = target.find('/', k + 1)) {
            newFolders.insert(target.substr(0, k));
        }
        newTargets.insert(std::move(target));
    }
    std::vector<std::string> removeLater;
    for (const auto& path : stale) {
        std::string target = path + ".bz2";
        bool blocks = newFolders.count(target) > 0;
        for (size_t k = target.find('/'); !blocks && k != std::string::npos;
             k = target.find('/', k + 1)) {
            blocks = newTargets.count(target.substr(0, k)) > 0;
        }
        std::error_code ec;
        if (options.dryRun) {
            summary.removedPaths.push_back(path);
        } else if (blocks) {
            if (fs::is_regular_file(bz2Of(serverDir, path), ec)) {
                removeWithEmptyFolders(serverDir, bz2Of(serverDir, path));
                ++summary.removed;
            }
        } else {
            removeLater.push_back(path);
        }
    }

    // 3. Reuse or compress. A file whose size and time are as indexed is taken as unchanged
    // (stat only); any other file with an index record of the same size and a .bz2 in place is
    // digested (on every thread), and one whose content is as published keeps its .bz2 and its
    // timestamp whatever its time says: a rebuilt game that only touched its files changes
    // nothing on the server, so no ETag or cached copy is thrown away.
    std::vector<Item*> work;
    const auto toChange = [&](Item& item) {
        if (options.dryRun) {
            summary.changed.push_back(item.file.path);
        }
        work.push_back(&item);
    };
    std::vector<Item*> toDigest;
    std::vector<const IndexRecord*> digestRecord;
    const auto reuse = [](Item& item, const IndexRecord& rec) {
        item.reuse = true;
        item.compressed.md5 = rec.md5;
        item.compressed.sourceSize = rec.sourceSize;
        item.compressed.compressedSize = rec.compressedSize;
        item.timestamp = rec.timestamp;
    };
    for (auto& item : items) {
        auto rec = previous.records.find(item.file.path);
        if (rec == previous.records.end() || rec->second.self != item.self) {
            if (options.dryRun) {
                summary.added.push_back(item.file.path);
            }
            work.push_back(&item);
            continue;
        }
        const bool sameSize =
            rec->second.sourceSize == static_cast<uint64_t>(item.file.info.st_size);
        const bool bz2InPlace = !last.bz2Gone.count(rec->first);
        if (sameSize && bz2InPlace && !options.rehash &&
            rec->second.mtimeSec == item.file.info.st_mtim.tv_sec &&
            rec->second.mtimeNsec == item.file.info.st_mtim.tv_nsec) {
            reuse(item, rec->second);
            continue;
        }
        if (sameSize && bz2InPlace) {
            toDigest.push_back(&item);
            digestRecord.push_back(&rec->second);
        } else {
            toChange(item);
        }
    }
    std::vector<Md5Digest> digests(toDigest.size());
    parallelFor(
        toDigest.size(), summary.threads,
        [&](size_t i) { digests[i] = digestOfFile(toDigest[i]->file.source); }, [] {});
    for (size_t i = 0; i < toDigest.size(); ++i) {
        Item& item = *toDigest[i];
        const IndexRecord& rec = *digestRecord[i];
        const bool sameContent = digests[i] == rec.md5;
        item.digest = digests[i];
        const bool bz2InPlace = !last.bz2Gone.count(item.file.path);
        if (sameContent && bz2InPlace) {
            reuse(item, rec);
        } else {
            toChange(item);
        }
    }
    for (Item* item : work) {
        if (options.dryRun) {
            break;
        }
        const fs::path target = bz2Of(serverDir, item->file.path);
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            throw PublishError("cannot create the folder " + target.parent_path().string() + ": " +
                               ec.message());
        }
    }
    std::sort(summary.added.begin(), summary.added.end());
    std::sort(summary.changed.begin(), summary.changed.end());
    std::sort(summary.removedPaths.begin(), summary.removedPaths.end());
    std::vector<Item*> toCompress = work;
    if (!options.channel.empty() && !work.empty()) {
        toCompress =
            shareWithMainFolder(work, options.channelRoot, serverDir, summary, options.dryRun);
    }
    if (!toCompress.empty()) {
        const auto started = std::chrono::steady_clock::now();
        compressAll(toCompress, serverDir, summary.threads, reporter, options.dryRun);
        summary.bzip2Seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    if (options.dryRun && options.patchHistory > 0) {
        // "PATH from N earlier versions" for each file whose content changed.
        std::vector<PatchSource> changedContent;
        for (const Item* item : work) {
            const auto rec = previous.records.find(item->file.path);
            if (!item->self && rec != previous.records.end() &&
                rec->second.md5 != item->compressed.md5) {
                changedContent.push_back(PatchSource{item->file.path, item->file.source,
                                                     hashHex(item->compressed.md5),
                                                     item->compressed.sourceSize, 0});
            }
        }
        const PatchPublisher planner(PatchSettings{serverDir, historyDir, options.patchHistory,
                                                   options.patchLevel, summary.threads});
        summary.patchPlan = planner.plan(changedContent);
    }

    // 4. Timestamps.
    double newest = previous.newest;
    for (Item* item : work) {
        auto rec = previous.records.find(item->file.path);
        if (rec != previous.records.end() && rec->second.md5 == item->compressed.md5) {
            item->timestamp = rec->second.timestamp;  // same content: clients need nothing new
            continue;
        }
        double days = timestampDays(item->file.info.st_mtim);
        if (days <= previous.newest) {
            days = previous.newest + kOneSecondInDays;
        }
        item->timestamp = doubleBits(days);
    }
    for (const auto& item : items) {
        newest = std::max(newest, bitsDouble(item.timestamp));
    }

    // 5. The .zst files beside the .bz2 (before the list that names them), files.xml and
    // download.php.
    ZstdOutcome zstd;
    {
        std::vector<ZstdSource> sources;
        for (const auto& item : items) {
            if (!item.self) {
                sources.push_back(ZstdSource{item.file.path, item.file.source, item.compressed.md5,
                                             item.compressed.sourceSize});
            }
        }
        std::optional<ZstdSettings> settings;
        if (options.zstd) {
            settings = ZstdSettings{options.zstdLevel, options.zstdLong};
        }
        const auto started = std::chrono::steady_clock::now();
        zstd = publishZstd(serverDir, sources, settings, summary.threads, options.dryRun);
        summary.zstdSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        summary.zstdMade = zstd.made;
        summary.zstdKept = zstd.kept;
        summary.zstdRemoved = zstd.removed;
        summary.zstdBytes = zstd.bytes;
    }
    for (auto& item : items) {
        item.sortKey = caseFoldedKey(item.file.path);
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.sortKey != b.sortKey ? a.sortKey < b.sortKey : a.file.path < b.file.path;
    });
    std::vector<std::string> gamePaths;
    for (const auto& item : items) {
        if (!item.self) {
            gamePaths.push_back(item.file.path);
        }
    }
    std::vector<ManifestEntry> entries;
    std::optional<ManifestEntry> selfEntry;
    PublishIndex index;
    index.newest = newest;
    for (const auto& item : items) {
        ManifestEntry e;
        e.critical = item.critical;
        e.once = item.once;
        e.path = item.file.path;
        e.hash = item.compressed.md5;
        e.size = static_cast<int64_t>(item.compressed.compressedSize);
        e.timestamp = item.timestamp;
        e.length = static_cast<int64_t>(item.compressed.sourceSize);
        if (const auto zst = zstd.sizes.find(item.file.path); zst != zstd.sizes.end()) {
            e.zstdSize = static_cast<int64_t>(zst->second);
        }
        if (item.self) {
            e.libs = launcherLibraryFolder(*options.self, gamePaths);
            selfEntry = e;
        } else {
            entries.push_back(e);
        }
        index.records[item.file.path] = IndexRecord{item.self,
                                                    item.compressed.sourceSize,
                                                    item.file.info.st_mtim.tv_sec,
                                                    item.file.info.st_mtim.tv_nsec,
                                                    item.compressed.md5,
                                                    item.compressed.compressedSize,
                                                    item.timestamp};
        ++summary.files;
        summary.sourceBytes += item.compressed.sourceSize;
        summary.compressedBytes += item.compressed.compressedSize;
        (item.reuse ? summary.reused : summary.compressed) += 1;
    }
    summary.compressed -= summary.shared;
    // Pack files come before the list that names them; those of the list in place stay for its
    // clients until the publish after this one.
    const std::map<std::string, ListedPackPlace> listedPacks =
        options.dryRun ? std::map<std::string, ListedPackPlace>()
                       : packPlacesOf(serverDir / manifest::fileName);
    if (options.packs && !options.dryRun) {
        std::vector<PackCandidate> candidates;
        for (const ManifestEntry& e : entries) {
            candidates.push_back(
                PackCandidate{e.path, e.hash, static_cast<uint64_t>(e.size), e.critical});
        }
        const PackOutcome packed = writePacks(serverDir, candidates, listedPacks);
        for (size_t i = 0; i < entries.size(); ++i) {
            entries[i].pack = packed.places[i].pack;
            entries[i].packOffset = packed.places[i].offset;
        }
        summary.packsWritten = packed.written;
        summary.packsKept = packed.kept;
        summary.packBytes = packed.bytes;
    }
    // Patches and their list come before files.xml: a client that reads the new list finds
    // the patches to it; one that read the old list finds none that match it.
    std::optional<PatchPublisher> patches;
    if (options.patchHistory > 0) {
        std::vector<PatchSource> sources;
        for (const auto& item : items) {
            if (!item.self) {
                sources.push_back(
                    PatchSource{item.file.path, item.file.source, hashHex(item.compressed.md5),
                                item.compressed.sourceSize, item.compressed.compressedSize});
            }
        }
        const auto started = std::chrono::steady_clock::now();
        patches.emplace(PatchSettings{serverDir, historyDir, options.patchHistory,
                                      options.patchLevel, summary.threads, options.dryRun});
        patches->prepare(sources, reporter);
        if (!options.dryRun) {
            if (patches->empty()) {
                removePatchList(serverDir);  // nothing to offer: clients find no list, as before
            } else {
                writeIfChanged(serverDir / kPatchListName, patches->list());
                std::error_code ec;
                if (!signingKeys.empty()) {
                    writeIfChanged(serverDir / kPatchListSignatureName,
                                   signatureFor(patches->list(), signingKeys));
                } else if (fs::exists(
                               fs::symlink_status(serverDir / kPatchListSignatureName, ec))) {
                    fs::remove(serverDir / kPatchListSignatureName, ec);
                }
            }
        }
        summary.patchSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    } else if (!options.dryRun) {
        removePatches(serverDir);
    }
    const std::optional<std::string> mirrorList =
        MirrorFile::text(serverDir, options.mirrors, options.channel, options.noMirrors);
    const ManifestRoot root =
        listRoot(options, signingKeys, newest, entries, selfEntry, serverDir / manifest::fileName,
                 notesDigest, mirrorList.has_value());
    if (options.dryRun) {
        // What the publish will report, from the list and patch list it would write.
        summary.downloads = plannedDownloadFigures(
            writeManifest(entries, selfEntry, root), patches ? patches->list() : std::string(),
            historyDir, root.label, options.restores, releasesKept(options));
        return summary;
    }
    // The notes go before the list that names them, and away after one that names none.
    const fs::path notesFile = serverDir / manifest::notesFileName;
    if (options.notes) {
        writeIfChanged(notesFile, notes);
    }
    const std::string manifest = writeManifest(entries, selfEntry, root);
    // The copies and the mirror list the list names are there before it.
    ContentCopies::write(serverDir, entries);
    MirrorFile::write(serverDir, mirrorList, signingKeys);
    if (signingKeys.empty()) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(signatureFile, ec)) &&
            !fileHolds(serverDir / manifest::fileName, manifest)) {
            if (!fs::remove(signatureFile, ec) && ec) {
                throw PublishError("cannot remove the outdated " + signatureFile.string() + ": " +
                                   ec.message());
            }
            reporter.note("warning: removed " + std::string(kSignatureFileName) +
                          ": this files.xml is not signed (--sign), and launchers that carry a "
                          "public key refuse it");
        }
        writeCompressedList(serverDir, manifest);
        writeIfChanged(serverDir / manifest::fileName, manifest);
    } else {
        const std::string signature = signatureFor(manifest, signingKeys);
        // Launchers fetch the list and then its signature: one that comes between the two
        // renames refuses the list once and takes it on its next run. The compressed copy is
        // written just before files.xml, so both hold the new list before the signature does.
        // A list and keys as last published give the same bytes (Ed25519 signatures are
        // deterministic): nothing is written then, and every file keeps its time.
        writeCompressedList(serverDir, manifest);
        writeIfChanged(serverDir / manifest::fileName, manifest);
        writeIfChanged(signatureFile, signature);
    }
    writeIfChanged(serverDir / "download.php", downloadPhp());
    if (root.notes.empty()) {
        std::error_code ec;
        fs::remove(notesFile, ec);
    }

    // 6. Files that are gone, then the index.
    for (const auto& path : removeLater) {
        std::error_code ec;
        if (fs::is_regular_file(bz2Of(serverDir, path), ec)) {
            removeWithEmptyFolders(serverDir, bz2Of(serverDir, path));
            ++summary.removed;
        }
    }
    ContentCopies::removeUnnamed(serverDir, entries);
    {
        std::set<std::string> keptPacks;
        for (const ManifestEntry& e : entries) {
            keptPacks.insert(e.pack);
        }
        for (const auto& [path, listed] : listedPacks) {
            keptPacks.insert(listed.place.pack);
        }
        summary.packsRemoved = removePacksExcept(serverDir, keptPacks);
    }
    writeIfChanged(indexFile, index.serialize());
    ReleaseHistory releases(historyDir);
    {
        // The release is recorded once its list is in place. With patches on, the content of
        // the kept releases stays in the history (the launcher's own entry is kept there for
        // them too); with patches off only the list is recorded, and content kept by earlier
        // runs stays where it is.
        std::string problem;
        releases.load(&problem);
        if (!problem.empty()) {
            reporter.note("warning: " + problem);
        }
        if (selfEntry && patches) {
            const auto self =
                std::find_if(items.begin(), items.end(), [](const Item& i) { return i.self; });
            if (!releases.keepContent(self->file.source, hashHex(selfEntry->hash))) {
                reporter.note("warning: the launcher " + self->file.source.string() +
                              " changed while it was published; this release cannot be "
                              "published again with --rollback");
            }
        }
        if (!root.notes.empty()) {
            releases.keepContent(notesFile, root.notes);  // the release's notes go with it
        }
        releases.record(manifest, root.label, options.restores, releasesKept(options));
        summary.releases = releases.releases();
    }
    if (patches) {
        const auto started = std::chrono::steady_clock::now();
        patches->finish([&releases] { return releases.contentDigests(); });
        summary.patchSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        summary.patchesMade = patches->made();
        summary.patchesReused = patches->reused();
        summary.patchesRemoved = patches->removed();
        summary.patchBytes = patches->patchBytes();
    }
    record.settings = std::move(settings);
    record.notes = std::move(gameNotes.kept());
    record.files = summary.files;
    record.sourceBytes = summary.sourceBytes;
    record.compressedBytes = summary.compressedBytes;
    record.patches = summary.patchesMade + summary.patchesReused;
    record.patchBytes = summary.patchBytes;
    std::vector<std::string> topLevel;
    for (const auto& item : items) {
        if (item.file.path.find('/') == std::string::npos) {
            topLevel.push_back(item.file.path);
        }
    }
    if (keepRecord) {
        saveRun(serverDir, historyDir, topLevel, std::move(record));
    }
    return summary;
}

}  // namespace quarnel
