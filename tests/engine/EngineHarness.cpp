#include "EngineHarness.h"

#include <thread>

#include "TDownloaderThread.h"

namespace quarnel::test {

std::string RecordingMessages::dump() const {
    std::string out;
    for (const Box& box : boxes) {
        out += (box.caption + QStringLiteral(": ") + box.text).toStdString() + "\n";
    }
    return out;
}

bool RecordingProcess::startDetached(const QString& program, const QStringList& arguments,
                                     const QString& workingFolder) {
    if (onStart) {
        return onStart(program, arguments, workingFolder);
    }
    return false;
}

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
