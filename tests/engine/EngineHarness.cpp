#include "engine/EngineHarness.h"

#include <algorithm>
#include <thread>

#include "engine/job/TDownloaderThread.h"

namespace quarnel::test {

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
    return job.outcome();
}

void EngineHarness::onJobThread(const std::function<void()>& fn) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        fn();
        done = true;
        handoff.wake();
    });
    handoff.waitFor([&] { return done.load(); });
    worker.join();
}

}  // namespace quarnel::test

#include <bit>
#include <cstdio>

#include "support/Bzip2.h"
#include "support/GameFolder.h"

namespace quarnel::test {

namespace {

std::string xmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string hex64(std::uint64_t v) {
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llX", static_cast<unsigned long long>(v));
    return buffer;
}

std::string element(const std::filesystem::path& dir, const ServedFile& f, bool isSelf) {
    std::string rel = f.path;
    std::replace(rel.begin(), rel.end(), '\\', '/');
    const std::string stream = bzip2Compress(f.servedContent.empty() ? f.content : f.servedContent);
    if (f.served) {
        std::filesystem::create_directories((dir / (rel + ".bz2")).parent_path());
        writeFileBytes(dir / (rel + ".bz2"), stream);
    }
    const long long size = f.size >= 0 ? f.size : static_cast<long long>(stream.size());
    std::string line = "  <" + (isSelf ? std::string("self") : f.element) + " path=\"" +
                       xmlEscape(f.path) + "\" size=\"" + std::to_string(size) + "\" hash=\"" +
                       md5Hex(f.content) + "\"";
    if (!isSelf) {
        line += " timestamp=\"" + hex64(std::bit_cast<std::uint64_t>(f.stamp)) + "\"";
    }
    if (f.once) {
        line += " once=\"once\"";
    }
    return line + "/>\n";
}

}  // namespace

std::string writeServerFolder(const std::filesystem::path& dir,
                              const std::vector<ServedFile>& files, const ServedFile* self) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n";
    if (self) {
        xml += element(dir, *self, true);
    }
    for (const ServedFile& f : files) {
        xml += element(dir, f, false);
    }
    xml += "</files>\n";
    writeFileBytes(dir / "files.xml", xml);
    return xml;
}

Traffic trafficOf(const std::vector<HttpRequest>& requests) {
    Traffic t;
    for (const HttpRequest& r : requests) {
        if (r.method == "POST") {
            t.batches.push_back(r.batchNames());
        } else {
            t.gets.push_back(r.target);
        }
    }
    return t;
}

}  // namespace quarnel::test
