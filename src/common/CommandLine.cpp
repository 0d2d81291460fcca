/*
 * Steps through the arguments with one index, which next(), value() and rest() move on while the
 * other methods only look at the argument just behind it. ProgramUsage::read() hands such a line
 * to the program's parse function and turns a StandardRequest or UsageError thrown there into
 * printed text and an exit code; other exceptions pass through.
 */
#include "common/CommandLine.h"

#include <cstdio>
#include <utility>

#include "common/ProgramVersion.h"

namespace quarnel {

CommandLine::CommandLine(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

bool CommandLine::next() {
    if (next_ >= arguments_.size()) {
        return false;
    }
    const std::string& argument = arguments_[next_++];
    if (argument == "--help" || argument == "-h") {
        throw StandardRequest{StandardRequest::Kind::Help};
    }
    if (argument == "--version") {
        throw StandardRequest{StandardRequest::Kind::Version};
    }
    return true;
}

// Before the first next() the index wraps round and at() throws std::out_of_range. Once value()
// has used up the next argument, this returns that value, not the option.
const std::string& CommandLine::current() const {
    return arguments_.at(next_ - 1);
}

bool CommandLine::flag(std::string_view option) const {
    return current() == option;
}

std::optional<std::string> CommandLine::value(std::string_view option, ValueRule rule) {
    const std::string& argument = current();
    std::optional<std::string> found;
    if (argument == option) {
        if (next_ < arguments_.size()) {
            found = arguments_[next_++];
        }
    } else if (rule.joined && argument.size() > option.size() && argument.starts_with(option) &&
               argument[option.size()] == '=') {
        // "--mirror=a=b" gives "a=b", since only the first '=' is cut off; "--mirrors" fails the
        // '=' test and is left for another branch.
        found = argument.substr(option.size() + 1);
    } else {
        return std::nullopt;
    }
    if (!found || (found->empty() && !rule.allowEmpty)) {
        throw UsageError(std::string(option) + " needs a value");
    }
    return found;
}

bool CommandLine::isOption() const {
    const std::string& argument = current();
    return argument.size() > 1 && argument[0] == '-';
}

const std::string& CommandLine::positional() const {
    if (isOption()) {
        throw UsageError("unknown option '" + current() + "'");
    }
    return current();
}

// Moves the index to the end, so the next call of next() returns false.
std::vector<std::string> CommandLine::rest() {
    std::vector<std::string> rest(arguments_.begin() + static_cast<std::ptrdiff_t>(next_),
                                  arguments_.end());
    next_ = arguments_.size();
    return rest;
}

ProgramUsage::ProgramUsage(std::string name, std::string usage, OnError onError)
    : name_(std::move(name)), usage_(std::move(usage)), onError_(onError) {}

std::optional<int> ProgramUsage::read(int argc, char** argv,
                                      const std::function<void(CommandLine&)>& parse) const {
    // argc can be 0, and argv + 1 would then lie past argv + argc.
    CommandLine line(argc > 1 ? std::vector<std::string>(argv + 1, argv + argc)
                              : std::vector<std::string>());
    try {
        parse(line);
        return std::nullopt;
    } catch (const StandardRequest& request) {
        if (request.kind == StandardRequest::Kind::Help) {
            std::fputs(usage_.c_str(), stdout);
        } else {
            std::printf("%s %s\n", name_.c_str(), programVersion());
        }
        return 0;
    } catch (const UsageError& error) {
        return refuse(error.what());
    }
}

int ProgramUsage::refuse(const std::string& reason) const {
    if (onError_ == OnError::ShowUsage) {
        std::fprintf(stderr, "%s: %s\n\n%s", name_.c_str(), reason.c_str(), usage_.c_str());
    } else {
        std::fprintf(stderr, "%s: %s\nRun \"%s --help\" for the usage.\n", name_.c_str(),
                     reason.c_str(), name_.c_str());
    }
    return 2;
}

}  // namespace quarnel
