// The option-reading helper on its own: the rules the programs' tables cannot reach without
// running a whole update or publish.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/CommandLine.h"

using quarnel::CommandLine;
using quarnel::UsageError;

namespace {

// A program with a flag -f, a value option --v that also takes "--v=VALUE", a value option --s
// that does not, and "--" before arguments taken as they are. Returns what it read, or the usage
// error's text.
std::vector<std::string> walk(std::vector<std::string> args) {
    CommandLine line(std::move(args));
    std::vector<std::string> read;
    try {
        while (line.next()) {
            if (line.flag("-f")) {
                read.push_back("flag");
            } else if (auto v = line.value("--v", {.joined = true})) {
                read.push_back("v=" + *v);
            } else if (auto s = line.value("--s")) {
                read.push_back("s=" + *s);
            } else if (line.flag("--")) {
                for (const std::string& rest : line.rest()) {
                    read.push_back("as given: " + rest);
                }
            } else {
                read.push_back("positional: " + line.positional());
            }
        }
    } catch (const UsageError& error) {
        read.push_back(std::string("error: ") + error.what());
    }
    return read;
}

}  // namespace

TEST(CommandLine, ReadsValuesPositionalsAndTheRestByTheProgramsRules) {
    using Read = std::vector<std::string>;
    const std::vector<std::pair<Read, Read>> cases = {
        {{"--v=a=b", "--v", "-f", "-f"}, {"v=a=b", "v=-f", "flag"}},
        {{"--v=", "-", ""}, {"v=", "positional: -", "positional: "}},
        {{"--vv=1"}, {"error: unknown option '--vv=1'"}},
        {{"--s=1"}, {"error: unknown option '--s=1'"}},
        {{"-f", "--s"}, {"flag", "error: --s needs a value"}},
        {{"x", "--", "--help", "-f"}, {"positional: x", "as given: --help", "as given: -f"}},
    };
    for (const auto& [args, expected] : cases) {
        EXPECT_EQ(walk(args), expected) << ::testing::PrintToString(args);
    }
}
