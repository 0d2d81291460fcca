#include "engine/EngineHarness.h"

#include <algorithm>
#include <thread>

#include "engine/job/TDownloaderThread.h"

namespace quarnel::test {

// A text's position is its id, so the order matters: "FILE IN USE!" sits at 13.
QStringList englishTestTexts() {
    return {
        QStringLiteral("TrajanPro|Trajan Pro"),
        QStringLiteral("Checking files"),
        QStringLiteral("Checking "),
        QStringLiteral("Could not update files"),
        QStringLiteral("Downloading "),
        QStringLiteral("Extracting "),
        QStringLiteral("You may start the game"),
        QStringLiteral("All files are up to date"),
        QStringLiteral("Downloading updates list"),
        QStringLiteral("Update Failed"),
        QStringLiteral("Loading..."),
        QStringLiteral("File Progress"),
        QStringLiteral("Total Progress"),
        QStringLiteral("FILE IN USE!\n\nYour game is running or file is being used by a different "
                       "application. Please close the game first and try again!"),
        QStringLiteral("Path is case-sensitive - try to correct it."),
    };
}

EngineHarness::EngineHarness() : texts(englishTestTexts()) {
    display.texts = &texts;
    context.handoff = &handoff;
    context.messages = &messages;
    context.process = &process;
    context.gameFolder = QString::fromStdString(game.path().string());
    context.launcherPath = QString::fromStdString((game.path() / "quarnel-launcher").string());
    context.connectTimeout = std::chrono::seconds(5);
    context.stallTimeout = std::chrono::seconds(5);
}

JobOutcome EngineHarness::run(const std::string& address, bool fullCheck) {
    DownloadSettings settings;
    settings.address = QString::fromStdString(address);
    settings.gameExe = gameExe;
    settings.mirrors = mirrors;
    settings.fullCheck = fullCheck;
    settings.display = &display;
    settings.texts = &texts;
    TDownloaderThread job(settings, &stamp, &taskbarSlot, context);
    if (!job.start()) {
        return JobOutcome::BadAddress;
    }
    job.wait();
    hashMismatches = job.hashMismatches();
    failureDetail = job.failureDetail();
    summary = job.summary();
    return job.outcome();
}

void EngineHarness::onJobThread(const std::function<void()>& fn) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // The flag is set before the wake, so the waiting thread finds its condition true when it
        // looks again.
        fn();
        done = true;
        handoff.wake();
    });
    handoff.waitFor([&] { return done.load(); });
    worker.join();
}

}  // namespace quarnel::test

#include <bit>
#include <optional>

#include "common/ManifestWriter.h"
#include "common/Md5.h"
#include "support/Bzip2.h"
#include "support/GameFolder.h"

namespace quarnel::test {

namespace {

// Writes the entry's .bz2 file (when it is served) and returns its manifest entry.
ManifestEntry serve(const std::filesystem::path& dir, const ServedFile& f) {
    std::string rel = f.path;
    // Only the file on disk gets forward slashes: a\b.dll is stored as a/b.dll.bz2, while its
    // manifest entry keeps the backslash.
    std::replace(rel.begin(), rel.end(), '\\', '/');
    const std::string stream = bzip2Compress(f.servedContent.empty() ? f.content : f.servedContent);
    if (f.served) {
        std::filesystem::create_directories((dir / (rel + ".bz2")).parent_path());
        writeFileBytes(dir / (rel + ".bz2"), stream);
    }
    ManifestEntry e;
    e.critical = f.critical;
    e.once = f.once;
    e.path = f.path;
    // The hash covers the listed content, so a different servedContent produces a file that fails
    // its check.
    e.hash = md5Of(f.content);
    // Size counts compressed bytes, length further down the unpacked ones. A size of 0 or more
    // overrides the real one.
    e.size = f.size >= 0 ? f.size : static_cast<std::int64_t>(stream.size());
    // Copies the double's bits instead of converting its value: 1.0 becomes 0x3FF0000000000000.
    e.timestamp = std::bit_cast<std::uint64_t>(f.stamp);
    if (!f.noLength) {
        e.length = static_cast<std::int64_t>(f.content.size());
    }
    return e;
}

}  // namespace

void writeServerFolderWithLarge(const std::filesystem::path& dir,
                                const std::map<std::string, std::string>& files,
                                const std::string& large) {
    std::vector<ServedFile> served;
    for (const auto& [path, content] : files) {
        ServedFile f;
        f.path = path;
        f.content = content;
        if (path == large) {
            f.size = 10 << 20;
        }
        served.push_back(f);
    }
    writeServerFolder(dir, served);
}

std::string writeServerFolder(const std::filesystem::path& dir,
                              const std::vector<ServedFile>& files, const ServedFile* self) {
    std::optional<ManifestEntry> selfEntry;
    if (self) {
        selfEntry = serve(dir, *self);
        selfEntry->libs = self->libs;
    }
    std::vector<ManifestEntry> entries;
    for (const ServedFile& f : files) {
        entries.push_back(serve(dir, f));
    }
    const std::string xml = writeManifest(entries, selfEntry);
    writeFileBytes(dir / "files.xml", xml);
    return xml;
}

Traffic trafficOf(const std::vector<HttpRequest>& requests) {
    Traffic t;
    for (const HttpRequest& r : requests) {
        // Any method other than POST lands among the gets.
        if (r.method == "POST") {
            t.batches.push_back(r.batchNames());
        } else {
            t.gets.push_back(r.target);
        }
    }
    return t;
}

}  // namespace quarnel::test
