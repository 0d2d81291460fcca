// quarnel-update as a program: exit codes, its plain output and one-line messages.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/EngineHarness.h"
#include "support/TestSupport.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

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
    ASSERT_EQ(publishGame(source.path(), server.path()).exitCode, 0);
    PhpServer php(server.path());
    TempDir game("quarnel-game");

    RunResult r = update(game.path(), {php.baseUrl()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Downloading updates list\n")) << r.out;
    EXPECT_TRUE(has(r.out, "Checking files\n")) << r.out;
    EXPECT_TRUE(has(r.out, "You may start the game\n")) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(folderDigests(game.path(), {"data.dat"}), folderDigests(source.path()));
    EXPECT_TRUE(fs::exists(game / "data.dat"));

    r = update(game.path(), {php.baseUrl()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(has(r.out, "All files are up to date\n")) << r.out;

    writeFileBytes(game / "Data/x.bin", std::string(5000, 'y'));
    r = update(game.path(), {"--full-check", php.baseUrl()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Downloading Data/x.bin\n")) << r.out;
    EXPECT_EQ(folderDigests(game.path(), {"data.dat"}), folderDigests(source.path()));

    // --game-exe puts data.dat in the executable's folder.
    TempDir other("quarnel-game");
    fs::create_directories(other / "bin");
    r = update(other.path(), {"--game-exe", "bin\\game", php.baseUrl()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(other / "bin/data.dat"));
    EXPECT_FALSE(fs::exists(other / "data.dat"));
}

TEST(QuarnelUpdate, FailuresExitWithOneAndPrintOneLinePerMessage) {
    TempDir dir("quarnel-served");
    writeServerFolder(dir.path(),
                      {{.path = "good.txt", .content = "good"},
                       {.path = "bad.txt", .content = "expected", .servedContent = "other"}});
    FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
    TempDir game("quarnel-game");
    RunResult r = update(game.path(), {server.baseUrl()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.err, "bad.txt: Hashes mismatch!\n")) << r.err;
    EXPECT_EQ(readFileBytes(game / "good.txt"), "good");

    writeServerFolder(dir.path(), {{.path = "Data/Gone.txt", .content = "x", .served = false}});
    r = update(game.path(), {server.baseUrl()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.err,
                    "Unable to download...: Data/Gone.txt Path is case-sensitive - try to "
                    "correct it.\n"))
        << r.err;

    r = update(game.path(), {"http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.err, "Unable to download...:")) << r.err;
    EXPECT_TRUE(has(r.err, "files.xml")) << r.err;  // the reason names the address

    r = update(game.path(), {"http://127.0.0.1:9/no-slash"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.err, "Error: Address is not ending with \"/\"! (Did you use Skelder?)\n"))
        << r.err;
}

TEST(QuarnelUpdate, LeavesTheLauncherEntryAlone) {
    TempDir dir("quarnel-served");
    ServedFile self{.path = "quarnel-launcher", .content = "new launcher"};
    writeServerFolder(dir.path(), {{.path = "game.dat", .content = "game"}}, &self);
    FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
    TempDir game("quarnel-game");
    writeFileBytes(game / "quarnel-launcher", "old launcher");
    const RunResult r = update(game.path(), {server.baseUrl()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(has(r.out, "\"quarnel-launcher\"")) << r.out;
    EXPECT_EQ(readFileBytes(game / "quarnel-launcher"), "old launcher");
    EXPECT_EQ(readFileBytes(game / "game.dat"), "game");
    EXPECT_EQ(trafficOf(server.requests()).gets, (std::vector<std::string>{"/files.xml"}));
}

TEST(QuarnelUpdate, BadUsageExitsWithTwo) {
    TempDir game("quarnel-game");
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"--bogus", "http://x/"}, {"http://a/", "http://b/"}, {"--game-exe"}}) {
        const RunResult r = update(game.path(), args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(has(r.err, "usage: quarnel-update")) << r.err;
    }
    const RunResult help = update(game.path(), {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(has(help.out, "usage: quarnel-update"));
    EXPECT_TRUE(fs::is_empty(game.path()));
}
