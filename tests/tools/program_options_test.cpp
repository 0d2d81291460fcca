// The four operator programs' command lines: --help, --version and bad usage answered alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

using namespace quarnel::test;

namespace {

// One row of what sets the programs apart. The name is used to find the program and is also what
// it must print before its version and its errors.
struct Program {
    std::string name;
    std::string usageStart;  // how its usage text begins
    bool usageOnError;       // bad usage repeats the usage; else it points to --help
};

// Only the beginning of each usage text is held here, so the lines after it can change without
// touching this table.
const std::vector<Program> kPrograms = {
    {"quarnel-update",
     "usage: quarnel-update [--full-check] [--no-wait] [--limit-rate RATE] [--game-exe PATH]",
     true},
    {"quarnel-publish", "usage: quarnel-publish GAME_DIR SERVER_DIR [--critical GLOB]", true},
    {"skelder", "Usage:\n  skelder LAUNCHER --server URL --game-exe PATH", false},
    {"pngpack", "Usage:\n  pngpack build OUT ID=FILE.png...", false},
};

// Throws for a name that is not in the table, so a mistyped case ends the test. The reference
// stays valid because the table is static.
const Program& program(const std::string& name) {
    for (const Program& p : kPrograms) {
        if (p.name == name) {
            return p;
        }
    }
    throw std::invalid_argument("no program " + name);
}

// Runs the program in an empty folder, which must stay empty.
RunResult run(const std::string& name, std::vector<std::string> args) {
    TempDir work("quarnel-options");
    // The path of the program goes in front, as argv[0]. args is a copy, so the caller's list
    // stays as it was for the failure message.
    args.insert(args.begin(), programPath(name).string());
    RunOptions options;
    options.workDir = work.path();
    RunResult result = runProgram(args, options);
    // The program runs with this folder as its working directory, so a file created under a
    // relative name, such as the "out" of a pngpack case, would be found here. Runs that only
    // fetch the help text are checked as well.
    EXPECT_TRUE(std::filesystem::is_empty(work.path())) << name;
    return result;
}

// The quotes keep an empty argument visible, as ''.
std::string join(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) {
        text += " '" + arg + "'";
    }
    return text;
}

}  // namespace

// Asks each program for both spellings of help and for its version; the answer goes to stdout and,
// for the long spellings, stderr is checked to be empty.
TEST(ProgramOptions, HelpAndVersionAnswerOnStdoutWithExitCodeZero) {
    for (const Program& p : kPrograms) {
        const RunResult help = run(p.name, {"--help"});
        EXPECT_EQ(help.exitCode, 0) << p.name;
        // rfind from position 0 can match only at the start, so this tests a prefix without
        // searching the whole text.
        EXPECT_EQ(help.out.rfind(p.usageStart, 0), 0u) << p.name << "\n" << help.out;
        EXPECT_EQ(help.err, "") << p.name;

        const RunResult shortHelp = run(p.name, {"-h"});
        EXPECT_EQ(shortHelp.exitCode, 0) << p.name;
        EXPECT_EQ(shortHelp.out, help.out) << p.name;

        const RunResult version = run(p.name, {"--version"});
        EXPECT_EQ(version.exitCode, 0) << p.name;
        // The literals are joined by the compiler, which needs QUARNEL_VERSION to be a string
        // literal.
        EXPECT_EQ(version.out, p.name + " " QUARNEL_VERSION "\n");
        EXPECT_EQ(version.err, "") << p.name;
    }
}

// Compares the whole of stderr, so each reason must match to the letter, down to "unknown" in one
// program and "Unknown" in another.
TEST(ProgramOptions, BadUsageNamesWhatIsWrongAndExitsWithTwo) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string reason;
    };
    // A loopback address, so that a program which got past its options would still ask nothing
    // outside this machine.
    const std::string url = "http://127.0.0.1:9/";
    // An empty value counts as none, whether it is joined with "=" or given as the next argument,
    // and an option that may be given once is counted over both spellings. The reason is the text
    // between the program's name and the tail built below.
    const std::vector<Case> cases = {
        {"quarnel-update", {"--fulcheck", url}, "unknown option '--fulcheck'"},
        {"quarnel-update", {url, "--game-exe"}, "--game-exe needs a value"},
        {"quarnel-update", {"--public-key=", url}, "--public-key needs a value"},
        {"quarnel-update", {"--public-key", "", url}, "--public-key needs a value"},
        {"quarnel-update",
         {"--public-key=a", "--public-key", "b", url},
         "--public-key may be given once"},
        {"quarnel-update",
         {url, "http://127.0.0.1:10/"},
         "one SERVER_URL only, not also 'http://127.0.0.1:10/'"},
        {"quarnel-update", {}, "SERVER_URL is required"},
        {"quarnel-update",
         {"--limit-rate", "1K", url},
         "--limit-rate must be a rate of at least 2K a second (bytes, or a number with K or M: "
         "500K, 4M), not '1K'"},
        {"quarnel-update", {"--limit-rate=", url}, "--limit-rate needs a value"},
        // A value is never an option, whatever it looks like.
        {"quarnel-update", {"--game-exe", "--help"}, "SERVER_URL is required"},
        {"quarnel-publish", {"game", "server", "--critcal", "*.dll"}, "unknown option '--critcal'"},
        {"quarnel-publish", {"game", "server", "--critical"}, "--critical needs a value"},
        {"quarnel-publish", {"game", "server", "--critical", ""}, "--critical needs a value"},
        // --critical takes its value only as the next argument, as before.
        {"quarnel-publish",
         {"game", "server", "--critical=*.dll"},
         "unknown option '--critical=*.dll'"},
        {"quarnel-publish",
         {"game", "server", "--threads", "0"},
         "--threads needs a number from 1 to 1024"},
        {"skelder", {"launcher", "--frobnicate"}, "Unknown option '--frobnicate'"},
        {"skelder", {"launcher", "--server"}, "--server needs a value"},
        {"skelder", {"launcher", "-o"}, "-o needs a value"},
        {"skelder", {"launcher", "--add", "font", "--id"}, "--id needs a value"},
        {"pngpack", {"--bogus"}, "unknown option '--bogus'"},
        {"pngpack", {}, "name a command: build, list or extract"},
        {"pngpack", {"pack"}, "Unknown command pack"},
        {"pngpack", {"list"}, "list needs PACK"},
        // A command's arguments are never options: "-1=..." is a picture, "-h" is not help.
        {"pngpack", {"build", "out", "-h"}, "\"-h\" is not ID=FILE.png"},
    };
    for (const Case& c : cases) {
        const Program& p = program(c.program);
        const RunResult result = run(p.name, c.args);
        // Programs that repeat their usage print a blank line and the same text as --help, taken
        // here from a second run. The others give, for example, "skelder: -o needs a value" and
        // then the line that points to --help.
        const std::string tail = p.usageOnError
                                     ? "\n\n" + run(p.name, {"--help"}).out
                                     : "\nRun \"" + p.name + " --help\" for the usage.\n";
        EXPECT_EQ(result.exitCode, 2) << p.name << join(c.args);
        EXPECT_EQ(result.err, p.name + ": " + c.reason + tail) << p.name << join(c.args);
        // An error must leave stdout empty, so that a script reading it does not take the usage
        // for a result.
        EXPECT_EQ(result.out, "") << p.name << join(c.args);
    }
}

// Puts the options behind others and behind positional arguments. The quarnel-update case has no
// SERVER_URL and still exits with 0: help is answered before required arguments are missed.
TEST(ProgramOptions, HelpAndVersionCountWhereverAnOptionMayStand) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        bool version;
    };
    const std::vector<Case> cases = {
        {"quarnel-update", {"--full-check", "--help"}, false},
        {"quarnel-publish", {"game", "server", "--critical", "*.dll", "--version"}, true},
        {"skelder", {"launcher", "--server", "http://h/", "-h"}, false},
    };
    for (const Case& c : cases) {
        const RunResult result = run(c.program, c.args);
        EXPECT_EQ(result.exitCode, 0) << c.program << join(c.args) << "\n" << result.err;
        // For help the expected text comes from a plain --help run of the same program, so the
        // arguments in front must not change the answer.
        EXPECT_EQ(result.out,
                  c.version ? c.program + " " QUARNEL_VERSION "\n" : run(c.program, {"--help"}).out)
            << c.program << join(c.args);
    }
}
