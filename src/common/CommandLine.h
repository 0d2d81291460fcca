#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// Bad usage. what() is one line that names the option or argument at fault.
class UsageError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// --help (or -h) or --version where an option may stand; thrown by CommandLine::next() and
// answered by ProgramUsage::read().
struct StandardRequest {
    enum class Kind { Help, Version };
    Kind kind;
};

// How an option takes its value: always as the next argument ("--opt VALUE"), with `joined` also
// after '=' in the same argument ("--opt=VALUE"). Without `allowEmpty` an empty value counts as a
// missing one.
struct ValueRule {
    bool joined = false;
    bool allowEmpty = true;
};

// Walks a program's arguments (without the program's name) one at a time for the program's own
// parse loop, which asks what the current argument is:
//
//     while (line.next()) {
//         if (line.flag("--full-check")) {
//             ...
//         } else if (auto path = line.value("--game-exe")) {
//             ...
//         } else {
//             positionals.push_back(line.positional());  // refuses an unknown option
//         }
//     }
//
// An argument taken as a value or by rest() is never an option, whatever it looks like.
class CommandLine {
  public:
    explicit CommandLine(std::vector<std::string> arguments);

    // Moves to the next argument; false when none is left. Throws StandardRequest when that
    // argument is --help, -h or --version.
    bool next();
    // The current argument (after next() returned true).
    const std::string& current() const;
    // How many arguments there are in all.
    size_t size() const { return arguments_.size(); }

    // Whether the current argument is `option`.
    bool flag(std::string_view option) const;
    // When the current argument is `option`: its value, taken from the next argument (which is
    // used up) or, with rule.joined, from "option=VALUE". std::nullopt when the current argument
    // is something else. Throws UsageError "OPTION needs a value" when the value is missing.
    std::optional<std::string> value(std::string_view option, ValueRule rule = {});
    // Whether the current argument looks like an option: '-' and at least one more character
    // ("-" alone and "" are positionals).
    bool isOption() const;
    // The current argument as a positional. Throws UsageError "unknown option 'ARG'" when it
    // looks like an option.
    const std::string& positional() const;
    // Every argument after the current one, used up, as given: what follows "--", or a
    // subcommand's own arguments.
    std::vector<std::string> rest();

  private:
    std::vector<std::string> arguments_;
    size_t next_ = 0;  // the argument next() moves to; the current one is just before it
};

// A program's name and usage text, and the answers every program gives the same way: --help
// prints the usage on stdout and --version "NAME VERSION" (the project's version), both exit 0;
// bad usage prints "NAME: REASON" on stderr followed by the usage (OnError::ShowUsage, after an
// empty line) or by a pointer to --help (OnError::PointToHelp), and exits 2.
class ProgramUsage {
  public:
    enum class OnError { ShowUsage, PointToHelp };
    ProgramUsage(std::string name, std::string usage, OnError onError);

    // Reads argv[1..] with `parse`, which throws UsageError for bad usage. Returns the exit code
    // when the program ends here (0 after --help or --version, 2 after bad usage), std::nullopt
    // when `parse` returned and the program goes on.
    std::optional<int> read(int argc, char** argv,
                            const std::function<void(CommandLine&)>& parse) const;
    // Reports bad usage found after read() (in a subcommand's arguments); returns 2.
    int refuse(const std::string& reason) const;

  private:
    std::string name_;
    std::string usage_;
    OnError onError_;
};

}  // namespace quarnel
