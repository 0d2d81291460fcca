// quarnel-update as a program: exit codes, its plain output and one-line messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/EngineHarness.h"
#include "support/TestSupport.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

// Runs the quarnel-update program against local servers and judges it from outside: exit code,
// both output streams, the files left in the game folder and the requests the server saw. update()
// starts the program with the game folder as its working directory, and each test first fills a
// served folder, then starts a server on it. Several tests run the program repeatedly in one
// folder, so later expectations rely on what earlier runs left there. Exit code 0 means success, 1
// a failed update and 2 bad usage.
RunResult update(const fs::path& game, std::vector<std::string> args) {
    args.insert(args.begin(), programPath("quarnel-update").string());
    RunOptions options;
    options.workDir = game;
    options.timeout = std::chrono::seconds(120);
    return runProgram(args, options);
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(QuarnelUpdate, UpdatesThePublishedGameAndReportsUpToDate) {
    TempDir source("quarnel-source");
    TempDir server("quarnel-server");
    writeGameFolder(source.path(), {{"Data/a b & ü.txt", "text\n"},
                                    {"Data/x.bin", std::string(5000, 'x')},
                                    {"run.sh", "#!/bin/sh\n"}});
    // Everything after this needs the published folder, so a failed publish ends the test here.
    ASSERT_EQ(publishGame(source.path(), server.path()).exitCode, 0);
    PhpServer php(server.path());
    TempDir game("quarnel-game");

    RunResult r = update(game.path(), {php.baseUrl()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Downloading updates list\n")) << r.out;
    EXPECT_TRUE(has(r.out, "Checking files\n")) << r.out;
    EXPECT_TRUE(has(r.out, "You may start the game\n")) << r.out;
    EXPECT_EQ(r.err, "");
    // data.dat is named because the update writes it into the game folder and the source has no
    // such file.
    EXPECT_EQ(folderDigests(game.path(), {"data.dat"}), folderDigests(source.path()));
    EXPECT_TRUE(fs::exists(game / "data.dat"));

    // Nothing has changed since the first run, so the same command must now find nothing to fetch.
    r = update(game.path(), {php.baseUrl()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(has(r.out, "All files are up to date\n")) << r.out;

    // The new content has the same 5000 bytes in length, so the size cannot give the change away;
    // the content has to be read, which is what the run with --full-check is for.
    writeFileBytes(game / "Data/x.bin", std::string(5000, 'y'));
    r = update(game.path(), {"--full-check", php.baseUrl()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Downloading Data/x.bin\n")) << r.out;
    EXPECT_EQ(folderDigests(game.path(), {"data.dat"}), folderDigests(source.path()));

    // --game-exe puts data.dat in the executable's folder.
    TempDir other("quarnel-game");
    // The folder exists before the run, but no executable is put in it. The option's backslash is
    // taken as a folder separator, so data.dat lands in bin.
    fs::create_directories(other / "bin");
    r = update(other.path(), {"--game-exe", "bin\\game", php.baseUrl()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(other / "bin/data.dat"));
    EXPECT_FALSE(fs::exists(other / "data.dat"));
}

// The release label the operator gave (--label) is printed; one that could drive the terminal
// (a control character in a list written by hand) is not.
TEST(QuarnelUpdate, PrintsTheReleaseLabel) {
    TempDir source("quarnel-source");
    TempDir server("quarnel-server");
    writeGameFolder(source.path(), {{"run.sh", "#!/bin/sh\n"}});
    ASSERT_EQ(
        publishGame(source.path(), server.path(), {"--label", "1.4.2 \"R&D\" <beta>"}).exitCode, 0);
    PhpServer php(server.path());
    TempDir game("quarnel-game");
    for (int run = 0; run < 2; ++run) {
        const RunResult r = update(game.path(), {php.baseUrl()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(has(r.out, "Release: 1.4.2 \"R&D\" <beta>\n")) << r.out;
    }
    std::string list = readFileBytes(server / "files.xml");
    list.replace(list.find("label=\""), 7, "label=\"&#27;]0;owned&#7;");
    writeFileBytes(server / "files.xml", list);
    fs::remove(server / "files.xml.gz");
    const RunResult r = update(game.path(), {php.baseUrl()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(has(r.out, "Release:")) << r.out;
}

// A player switches the folder to the beta channel and back. The channel's files are older than
// the main list's newest timestamp, so only a check of every file finds them (the other
// channel's timestamps say nothing about this folder, and this folder has no install record to
// weigh digests against); the choice stays beside data.dat for the
// runs after it. A list that names another channel than the one asked for is refused.
TEST(QuarnelUpdate, FollowsTheChannelThePlayerChoseAndChecksEveryFileWhenSwitching) {
    TempDir main("quarnel-source"), beta("quarnel-source"), server("quarnel-server");
    writeGameFolder(main.path(), {{"a.txt", "main a"}, {"same.txt", "shared"}});
    writeGameFolder(beta.path(), {{"a.txt", "beta a"}, {"same.txt", "shared"}, {"b.txt", "b"}});
    for (const auto& [folder, seconds] :
         {std::pair{beta.path(), 1700000000L}, std::pair{main.path(), 1750000000L}}) {
        for (const char* name : {"a.txt", "same.txt", "b.txt"}) {
            if (fs::exists(folder / name)) {
                const timespec times[2] = {{seconds, 0}, {seconds, 0}};
                ASSERT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), times, 0), 0);
            }
        }
    }
    ASSERT_EQ(publishGame(beta.path(), server.path(), {"--channel", "beta"}).exitCode, 0);
    ASSERT_EQ(publishGame(main.path(), server.path()).exitCode, 0);
    PhpServer php(server.path());
    TempDir game("quarnel-game");
    RunResult r = update(game.path(), {php.baseUrl()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(has(r.out, "Channel:")) << r.out;
    EXPECT_FALSE(fs::exists(game / "quarnel-channel"));  // a folder on the main list as before
    // Without its install record (an older launcher's folder), only the timestamps would speak.
    ASSERT_TRUE(fs::remove(game / "quarnel-install.rec"));

    r = update(game.path(), {"--channel", "beta", php.baseUrl()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Channel: beta\n")) << r.out;
    EXPECT_EQ(folderDigests(game.path(), {"data.dat", "quarnel-channel"}),
              folderDigests(beta.path()));
    r = update(game.path(), {php.baseUrl()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Channel: beta\n")) << r.out;
    EXPECT_TRUE(has(r.out, "All files are up to date\n")) << r.out;

    r = update(game.path(), {"--channel", "main", php.baseUrl()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFileBytes(game / "a.txt"), "main a");

    // Each list put where the other lies names the wrong channel and is refused; the channel's
    // list at its own address is what a launcher set up with that address follows.
    const std::string mainList = readFileBytes(server / "files.xml");
    const std::string betaList = readFileBytes(server / "channels/beta/files.xml");
    fs::remove(server / "files.xml.gz");
    fs::remove(server / "channels/beta/files.xml.gz");
    writeFileBytes(server / "files.xml", betaList);
    r = update(game.path(), {php.baseUrl()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.err, "This update list is the channel beta, not the main list")) << r.err;
    writeFileBytes(server / "channels/beta/files.xml", mainList);
    r = update(game.path(), {"--channel", "beta", php.baseUrl()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.err, "This update list is the main list, not the channel beta")) << r.err;
    EXPECT_EQ(readFileBytes(game / "a.txt"), "main a");

    EXPECT_EQ(update(game.path(), {"--channel", "../x", php.baseUrl()}).exitCode, 2);
}

TEST(QuarnelUpdate, FailuresExitWithOneAndPrintOneLinePerMessage) {
    TempDir dir("quarnel-served");
    // The list describes "expected" while the server hands out "other", so bad.txt arrives whole
    // but fails its hash check.
    writeServerFolder(dir.path(),
                      {{.path = "good.txt", .content = "good"},
                       {.path = "bad.txt", .content = "expected", .servedContent = "other"}});
    FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
    TempDir game("quarnel-game");
    RunResult r = update(game.path(), {server.baseUrl()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.err, "bad.txt: Hashes mismatch!\n")) << r.err;
    // One bad file does not undo the others: good.txt is in place although the run exits with 1.
    EXPECT_EQ(readFileBytes(game / "good.txt"), "good");

    // The served folder is rewritten while the server keeps running. Gone.txt is in the new list
    // but has no file behind it, which leads to the message about case.
    writeServerFolder(dir.path(), {{.path = "Data/Gone.txt", .content = "x", .served = false}});
    r = update(game.path(), {server.baseUrl()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.err,
                    "Unable to download...: Data/Gone.txt Path is case-sensitive - try to "
                    "correct it.\n"))
        << r.err;

    // No server was started on this port, so the run already fails on the list itself, before any
    // game file is known.
    r = update(game.path(), {"http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.err, "Unable to download...:")) << r.err;
    EXPECT_TRUE(has(r.err, "files.xml")) << r.err;  // the reason names the address
}

// A cap is taken in every written form and the update runs under it (what libcurl is asked is
// checked by the engine's tests).
TEST(QuarnelUpdate, UpdatesUnderABandwidthCap) {
    TempDir dir("quarnel-served");
    writeServerFolder(dir.path(), {{.path = "a.txt", .content = "alpha"}});
    FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
    // The three forms are a value with a suffix as its own argument, a value joined with "=", and
    // a plain number.
    for (const std::vector<std::string>& cap : {std::vector<std::string>{"--limit-rate", "4M"},
                                                {"--limit-rate=500k"},
                                                {"--limit-rate", "65536"}}) {
        // A new folder for each form means a.txt really has to be fetched under that cap, not
        // found from the round before.
        TempDir game("quarnel-game");
        std::vector<std::string> args = cap;
        args.push_back(server.baseUrl());
        const RunResult r = update(game.path(), args);
        EXPECT_EQ(r.exitCode, 0) << cap.back() << "\n" << r.err;
        EXPECT_EQ(readFileBytes(game / "a.txt"), "alpha");
    }
}

// Every request names the program and its version, the list, a large file's GET and the
// download.php batch alike.
TEST(QuarnelUpdate, NamesItselfInEveryRequest) {
    TempDir dir("quarnel-served");
    writeServerFolder(dir.path(), {{.path = "big.pak", .content = "large", .size = 10 << 20},
                                   {.path = "a.txt", .content = "alpha"},
                                   {.path = "b.txt", .content = "beta"}});
    FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
    TempDir game("quarnel-game");
    const RunResult version = update(game.path(), {"--version"});
    ASSERT_TRUE(version.out.starts_with("quarnel-update ")) << version.out;
    const std::string agent =
        "quarnel-update/" + version.out.substr(15, version.out.find('\n') - 15);

    const RunResult r = update(game.path(), {server.baseUrl()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<HttpRequest> requests = server.requests();
    const Traffic traffic = trafficOf(requests);
    EXPECT_EQ(traffic.gets, (std::vector<std::string>{"/files.xml", "/big.pak.bz2"}));
    EXPECT_EQ(traffic.batches.size(), 1u);
    for (const HttpRequest& request : requests) {
        EXPECT_EQ(request.header("User-Agent"), agent) << request.path();
    }
}

TEST(QuarnelUpdate, LeavesTheLauncherEntryAlone) {
    TempDir dir("quarnel-served");
    // The launcher is handed over apart from the ordinary files, as the list's own entry for it.
    // Its content differs from the copy in the game folder, so a replacement would show.
    ServedFile self{.path = "quarnel-launcher", .content = "new launcher"};
    writeServerFolder(dir.path(), {{.path = "game.dat", .content = "game"}}, &self);
    FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
    TempDir game("quarnel-game");
    writeFileBytes(game / "quarnel-launcher", "old launcher");
    const RunResult r = update(game.path(), {server.baseUrl()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The output still names the launcher, so the entry is reported though not applied.
    EXPECT_TRUE(has(r.out, "\"quarnel-launcher\"")) << r.out;
    EXPECT_EQ(readFileBytes(game / "quarnel-launcher"), "old launcher");
    EXPECT_EQ(readFileBytes(game / "game.dat"), "game");
    // The list is the one thing fetched by GET. game.dat arrived without a GET of its own, and no
    // GET was made for the launcher.
    EXPECT_EQ(trafficOf(server.requests()).gets, (std::vector<std::string>{"/files.xml"}));
}

TEST(QuarnelUpdate, BadUsageExitsWithTwo) {
    TempDir game("quarnel-game");
    // In order: no address, an unknown option, two addresses, an option without its value, then
    // caps that are not a number, too low, negative or empty. Each must print the usage text.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {},
             {"--bogus", "http://x/"},
             {"http://a/", "http://b/"},
             {"--game-exe"},
             {"--limit-rate", "fast", "http://x/"},
             {"--limit-rate", "1K", "http://x/"},  // under the trickle floor's margin
             {"--limit-rate", "-4M", "http://x/"},
             {"--limit-rate="}}) {
        const RunResult r = update(game.path(), args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(has(r.err, "usage: quarnel-update")) << r.err;
    }
    // An address without its trailing "/" is bad usage too, said in words before anything runs.
    const RunResult noSlash = update(game.path(), {"http://127.0.0.1:9/no-slash"});
    EXPECT_EQ(noSlash.exitCode, 2);
    EXPECT_TRUE(has(noSlash.err,
                    "quarnel-update: SERVER_URL must end with \"/\" (the address of "
                    "the server folder): 'http://127.0.0.1:9/no-slash'\n"))
        << noSlash.err;
    // Empty standard output shows that the run was refused before its first status line.
    EXPECT_EQ(noSlash.out, "");
    const RunResult help = update(game.path(), {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(has(help.out, "usage: quarnel-update"));
    // Checked last so that it covers every run above: neither the refused ones nor --help may
    // leave a file behind, data.dat included.
    EXPECT_TRUE(fs::is_empty(game.path()));
}

TEST(QuarnelUpdate, LogsEveryStatusLineAndClosesWithASummary) {
    // Many small files come in one answer, faster than the job hands statuses over: a log
    // still gets a line for each, in order.
    TempDir dir("quarnel-served");
    std::vector<ServedFile> files;
    for (int i = 0; i < 60; ++i) {
        // Starting at 100 gives every name three digits, so sorting by name and by number agree,
        // and z.txt comes after them all. The search for the status lines below relies on that
        // order.
        files.push_back({.path = "Data/f" + std::to_string(100 + i) + ".txt",
                         .content = "file " + std::to_string(i)});
    }
    files.push_back({.path = "Data/z.txt", .content = "expected", .servedContent = "other"});
    const auto listBytes = static_cast<std::int64_t>(writeServerFolder(dir.path(), files).size());
    // The summary counts bytes as transferred, so the compressed sizes are added up, not those of
    // the contents. z.txt.bz2 is part of the sum: it is received in full before its hash fails.
    std::int64_t allFiles = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        if (e.path().extension() == ".bz2") {
            allFiles += static_cast<std::int64_t>(fs::file_size(e.path()));
        }
    }
    const auto badFile = static_cast<std::int64_t>(fs::file_size(dir / "Data/z.txt.bz2"));
    FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
    TempDir game("quarnel-game");
    // The closing line without its time, which varies.
    const auto summary = [](const RunResult& r) {
        const std::size_t start = r.out.rfind("Summary: ");
        const std::size_t end = r.out.rfind(" bytes received, ");
        EXPECT_TRUE(r.out.ends_with(" s\n")) << r.out;
        // If either marker is missing, the whole output is returned, so the failed comparison
        // shows what was printed.
        return start == std::string::npos || end == std::string::npos
                   ? r.out
                   : r.out.substr(start, end - start);
    };

    RunResult r = update(game.path(), {server.baseUrl()});
    EXPECT_EQ(r.exitCode, 1);
    std::size_t at = 0;
    for (const ServedFile& file : files) {
        const std::size_t found = r.out.find("\nDownloading " + file.path + "\n", at);
        ASSERT_NE(found, std::string::npos) << file.path << " in\n" << r.out;
        // Moves on by one character, not by the whole match. The newline that ends one status line
        // also begins the next match, so skipping it would miss a line that follows directly.
        at = found + 1;
    }
    // 61 is the 60 small files plus z.txt, which is counted as failed and not as fetched.
    EXPECT_EQ(summary(r), "Summary: 61 files checked, 61 to fetch, 60 fetched, 1 failed, " +
                              std::to_string(listBytes + allFiles));

    r = update(game.path(), {server.baseUrl()});  // only the file that failed is fetched again
    // The 60 good files are checked again but not transferred, so the bytes are the list plus the
    // one bad file.
    EXPECT_EQ(summary(r), "Summary: 61 files checked, 1 to fetch, 0 fetched, 1 failed, " +
                              std::to_string(listBytes + badFile));

    r = update(game.path(), {"http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/"});
    EXPECT_EQ(r.exitCode, 1);
    // Without a list there is nothing to check, so all counts are zero although the folder holds
    // files from the runs before. The summary is printed all the same.
    EXPECT_EQ(summary(r), "Summary: 0 files checked, 0 to fetch, 0 fetched, 0 failed, 0");
}
