// quarnel-update [--full-check] [--no-wait] [--limit-rate RATE] [--game-exe PATH]
//                [--public-key FILE] [--no-patches] [--channel NAME] [--mirror URL]...
//                SERVER_URL
//
// Brings the game folder (the working folder) up to date with the update server, like the
// launcher does, on a terminal. Exit code 0 when the folder is up to date, 1 on any failure,
// 2 on bad usage, 3 when Ctrl-C or SIGTERM stopped the update.
#include <signal.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "cli/EnglishTexts.h"
#include "cli/RunSummary.h"
#include "cli/TerminalDisplay.h"
#include "common/ChannelName.h"
#include "common/CommandLine.h"
#include "common/PrintedMessageBoxes.h"
#include "common/ProcessControl.h"
#include "common/ProgramVersion.h"
#include "common/StoredStamp.h"
#include "engine/job/TDownloaderThread.h"
#include "engine/manifest/File.h"
#include "engine/ports/LanguageTexts.h"
#include "engine/ports/QtHandoff.h"
#include "engine/record/ChannelChoice.h"
#include "engine/transfer/parseRate.h"
#include "signing/SigningError.h"
#include "signing/UpdateKeyFile.h"

namespace {

using namespace quarnel;

// ProgramUsage prints this text as it stands, on stdout for --help and on stderr below the reason
// for bad usage, so it ends with its own newline. Nothing ties it to parseOptions(): a new option
// has to be added in both places.
const char* const usage =
    "usage: quarnel-update [--full-check] [--no-wait] [--limit-rate RATE] [--game-exe PATH]\n"
    "                      [--public-key FILE] [--no-patches] [--channel NAME]\n"
    "                      [--mirror URL]... [--ca-file FILE] SERVER_URL\n"
    "Run in the game folder. SERVER_URL is the update server's base address, ending with \"/\".\n"
    "  --full-check     hash every file instead of trusting the stored timestamp\n"
    "  --no-wait        when another update of this game folder is running, exit 1 at once\n"
    "                   instead of waiting for it to end\n"
    "  --limit-rate RATE  receive game files at most this fast: bytes a second, or with K or M\n"
    "                   (500K, 4M); at least 2K\n"
    "  --no-patches     fetch every changed file whole, never a patch (patches.xml)\n"
    "  --channel NAME   follow the channel NAME (\"beta\", at SERVER_URL/channels/NAME/) in this\n"
    "                   game folder from now on; \"main\" goes back to the main list\n"
    "  --game-exe PATH  the game executable relative to the game folder; data.dat lives in its\n"
    "                   folder (a folder part is separated by '\\')\n"
    "  --public-key FILE  accept only update lists signed with this key (files.xml.sig): the\n"
    "                   line quarnel-publish --keygen printed, or a PEM Ed25519 public key\n"
    "  --mirror URL     another base address serving the same folder (ending with \"/\"), used\n"
    "                   when the one before it refuses connections, stalls or is busy; may be\n"
    "                   given again, the mirrors are tried in that order\n"
    "  --ca-file FILE   check HTTPS servers against the certificate authorities of FILE (PEM)\n"
    "                   instead of the system's (a private server or a test set-up)\n"
    "Exit status: 0 up to date, 1 failed, 2 bad usage, 3 interrupted (Ctrl-C or SIGTERM: the\n"
    "transfer is stopped, its partial file removed unless it can be resumed; run again to\n"
    "finish the update).\n";

// Kept apart from 1 so that a script can tell a stopped run from a failed one.
constexpr int interruptedExit = 3;

// Set by SIGINT and SIGTERM; the job sees it through its context and stops.
std::atomic<bool> interrupted{false};
// A signal can land while a thread is inside an atomic operation; an atomic built on a lock could
// then deadlock in the handler.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Only stores the flag, since a handler is limited to async-signal-safe work; main prints the
// message about the interruption once the job has ended.
void onInterrupt(int) {
    interrupted.store(true);
}

// The first Ctrl-C or SIGTERM stops the job cleanly; a second one (the handler is reset after
// the first) ends the process at once.
void stopOnSignals() {
    struct sigaction action {};
    action.sa_handler = &onInterrupt;
    sigemptyset(&action.sa_mask);
    // SA_RESTART is left out, so a blocking call that the signal interrupts may fail with EINTR
    // instead of going on.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The terminal updater never replaces itself; an ended fetch step is a failed run.
class ConsoleProcessControl : public ProcessControl {
  public:
    void terminateApplication() override {}
    // Records the code and returns, so main still prints the summary and chooses the exit code
    // from the job's outcome.
    void exitProcess(int code) override { requested = code; }
    int requested = -1;
};

struct Options {
    bool fullCheck = false;
    bool noWait = false;
    std::int64_t limitRate = 0;
    bool noPatches = false;
    QString gameExe;
    QString publicKeyFile;
    QString address;
    // No value at all means that --channel was not given, and main then leaves the stored choice
    // alone.
    std::optional<QString> channel;  // the player's new choice ("" for the main list)
    QStringList mirrors;
    QString caFile;
};

// Tries the known options before taking an argument as SERVER_URL, so options may stand on either
// side of the address. A repeated --limit-rate, --game-exe, --channel or --ca-file replaces the
// earlier value, --mirror adds to a list and a second --public-key is refused. The UsageError
// thrown here becomes exit code 2 in ProgramUsage::read().
Options parseOptions(CommandLine& line) {
    Options options;
    while (line.next()) {
        if (line.flag("--full-check")) {
            options.fullCheck = true;
        } else if (line.flag("--no-wait")) {
            options.noWait = true;
        } else if (auto rate = line.value("--limit-rate", {.joined = true, .allowEmpty = false})) {
            const std::optional<std::int64_t> bytes = parseRate(*rate);
            if (!bytes) {
                throw UsageError(
                    "--limit-rate must be a rate of at least 2K a second (bytes, or "
                    "a number with K or M: 500K, 4M), not '" +
                    *rate + "'");
            }
            options.limitRate = *bytes;
        } else if (line.flag("--no-patches")) {
            options.noPatches = true;
        } else if (auto gameExe = line.value("--game-exe", {.joined = true})) {
            // An empty value passes here, unlike for the other options that take one, and means
            // the same as leaving the option out.
            options.gameExe = QString::fromLocal8Bit(*gameExe);
        } else if (auto keyFile =
                       line.value("--public-key", {.joined = true, .allowEmpty = false})) {
            if (!options.publicKeyFile.isEmpty()) {
                throw UsageError("--public-key may be given once");
            }
            options.publicKeyFile = QString::fromLocal8Bit(*keyFile);
        } else if (auto name = line.value("--channel", {.joined = true, .allowEmpty = false})) {
            // "main" has to be let through by hand because isChannelName() refuses it.
            if (*name != "main" && !isChannelName(*name)) {
                throw UsageError(
                    "--channel needs a channel's name (small letters, digits, '-', "
                    "'_' and '.'), or main, not '" +
                    *name + "'");
            }
            options.channel = *name == "main" ? QString() : QString::fromStdString(*name);
        } else if (auto mirror = line.value("--mirror", {.joined = true, .allowEmpty = false})) {
            options.mirrors.append(QString::fromLocal8Bit(*mirror));
            if (!options.mirrors.back().endsWith(QLatin1Char('/'))) {
                throw UsageError(
                    "--mirror must end with \"/\" (the address of the server "
                    "folder): '" +
                    *mirror + "'");
            }
        } else if (auto caFile = line.value("--ca-file", {.joined = true, .allowEmpty = false})) {
            options.caFile = QString::fromLocal8Bit(*caFile);
        } else if (options.address.isEmpty()) {
            options.address = QString::fromLocal8Bit(line.positional());
        } else {
            // positional() runs while the message is built, so a mistyped option after the address
            // is reported as an unknown option, not as a second address.
            throw UsageError("one SERVER_URL only, not also '" + line.positional() + "'");
        }
    }
    // An empty argument ends up here too: it counts as a positional but leaves the address empty.
    if (options.address.isEmpty()) {
        throw UsageError("SERVER_URL is required");
    }
    if (!options.address.endsWith(QLatin1Char('/'))) {
        throw UsageError("SERVER_URL must end with \"/\" (the address of the server folder): '" +
                         options.address.toStdString() + "'");
    }
    return options;
}

}  // namespace

// Turns the options into an EngineContext and DownloadSettings, runs one job with them and derives
// the exit code from its outcome. The checks of usage, key file, channel choice and stored stamp
// come before the job exists, so each can end the run early. The job is given pointers to locals,
// so these must stay declared above it to be destroyed after it.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const ProgramUsage program("quarnel-update", usage, ProgramUsage::OnError::ShowUsage);
    Options options;
    if (const std::optional<int> exitCode =
            program.read(argc, argv, [&](CommandLine& line) { options = parseOptions(line); })) {
        return *exitCode;
    }

    // The display keeps a reference to these texts, so they must be declared before it.
    LanguageTexts texts(englishTexts());
    // With output going to a pipe or a file isatty() is not 1, and the display prints plain lines
    // instead of redrawing one.
    TerminalDisplay display(stdout, ::isatty(STDOUT_FILENO) == 1, texts);
    // Every message box becomes one line "CAPTION: TEXT" on stderr, after the progress line.
    PrintedMessageBoxes messages(stderr, [&display] { display.finishLine(); });
    ConsoleProcessControl process;
    QtHandoff handoff;

    EngineContext context;
    context.handoff = &handoff;
    context.messages = &messages;
    context.process = &process;
    context.replaceSelf = false;
    context.userAgent = userAgentOf("quarnel-update");
    // For benchmarks: QUARNEL_SEND_AHEAD=0 makes each request wait for the answer before it.
    if (const char* ahead = std::getenv("QUARNEL_SEND_AHEAD"); ahead && std::string(ahead) == "0") {
        context.sendAhead = false;
    }
    context.waitForFolder = !options.noWait;
    context.maxReceiveRate = options.limitRate;
    context.caFile = options.caFile;
    context.usePatches = !options.noPatches;
    // An empty path means that the patch list as a whole was dropped, not one file's patch. The
    // two-argument arg() fills both places in one pass, so a path that itself contains "%2" is
    // printed unchanged.
    context.patchNotice = [&display](const QString& path, const QString& reason) {
        display.printLine(stdout, path.isEmpty()
                                      ? QStringLiteral("Patch list not used (%1); fetching whole "
                                                       "files")
                                            .arg(reason)
                                      : QStringLiteral("Patch for \"%1\" not used (%2); fetching "
                                                       "the whole file")
                                            .arg(path, reason));
    };
    context.mirrorListNotice = [&display](const QString& reason) {
        display.printLine(stdout, QStringLiteral("Mirror list: %1").arg(reason));
    };
    context.stop = &interrupted;
    context.selfEntryNotice = [&display](const File& self) {
        display.printLine(stdout, QStringLiteral("Launcher entry \"%1\" belongs to the launcher; "
                                                 "left alone")
                                      .arg(self.path));
    };
    // Comes before the channel choice is saved, so an unusable key file ends the run with the old
    // choice still in place.
    if (!options.publicKeyFile.isEmpty()) {
        try {
            const UpdateKey key =
                readUpdateKeyFile(QFile::encodeName(options.publicKeyFile).toStdString());
            context.updateKey = QByteArray::fromStdString(key.text());
        } catch (const SigningError& error) {
            std::fprintf(stderr, "quarnel-update: %s\n", error.what());
            return 2;
        }
    }

    if (options.channel) {
        // Nothing above sets context.gameFolder, so EngineContext's own default applies here and
        // for the stamp below.
        const QString choiceFile = ChannelChoice::pathFor(context.gameFolder, options.gameExe);
        // The stored choice is read first and only its chosen channel replaced, so whatever else
        // read() filled in is kept for the write.
        ChannelChoice choice = ChannelChoice::read(choiceFile);
        choice.chosen = *options.channel;
        if (!choice.write(choiceFile)) {
            std::fprintf(stderr, "quarnel-update: cannot keep the channel in %s: %s\n",
                         QFile::encodeName(choiceFile).constData(), std::strerror(errno));
            return 1;
        }
    }

    double stamp = 0.0;
    try {
        stamp = readStoredStamp(context.gameFolder, options.gameExe);
    } catch (const std::exception& error) {
        // A stamp that cannot be read counts as a failed run (1), not as bad usage (2).
        std::fprintf(stderr, "quarnel-update: %s\n", error.what());
        return 1;
    }

    DownloadSettings settings;
    settings.address = options.address;
    settings.mirrors = options.mirrors;
    settings.gameExe = options.gameExe;
    settings.fullCheck = options.fullCheck;
    settings.display = &display;
    settings.texts = &texts;

    // The job takes the address of a Taskbar pointer; a terminal run has no taskbar, so that
    // pointer holds null.
    Taskbar* noTaskbar = nullptr;
    TDownloaderThread job(settings, &stamp, &noTaskbar, context);
    // Installed before the job starts, so that a signal during any part of its run sets the flag
    // instead of killing the process halfway.
    stopOnSignals();
    // A steady clock keeps changes of the system time out of the duration, which covers the whole
    // of start() and wait().
    const auto started = std::chrono::steady_clock::now();
    if (!job.start()) {
        return 1;  // the address was refused and its message printed
    }
    job.wait();
    // The error messages below go straight to stderr, not through the display, so the progress
    // line has to be ended here.
    display.finishLine();
    if (!job.summary().channel.isEmpty()) {
        display.printLine(stdout, QStringLiteral("Channel: ") + job.summary().channel);
    }
    if (!job.summary().label.empty()) {
        display.printLine(
            stdout, QStringLiteral("Release: ") + QString::fromStdString(job.summary().label));
    }
    // Printed before the outcome is looked at, so failed and interrupted runs get their summary
    // too; only a refused start() has none.
    display.printLine(stdout,
                      runSummary(job.summary(), std::chrono::steady_clock::now() - started));

    const JobOutcome outcome = job.outcome();
    if (outcome == JobOutcome::Interrupted) {
        std::fprintf(stderr,
                     "quarnel-update: interrupted; files already fetched are in place, the rest "
                     "as they were. Run quarnel-update again to finish the update.\n");
        return interruptedExit;
    }
    // Updated alone is not enough: with 2 mismatches this test fails, the reason below becomes "2
    // file(s) did not match their digest and were left as they were", and the exit code is 1.
    if (outcome == JobOutcome::Updated && job.hashMismatches() == 0) {
        return 0;
    }
    QString reason = job.failureDetail();
    if (outcome == JobOutcome::Updated) {
        reason = QStringLiteral("%1 file(s) did not match their digest and were left as they were")
                     .arg(job.hashMismatches());
    }
    if (!reason.isEmpty()) {
        std::fprintf(stderr, "quarnel-update: %s\n", reason.toUtf8().constData());
    }
    return 1;
}
