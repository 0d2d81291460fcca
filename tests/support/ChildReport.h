#pragma once

#include <filesystem>
#include <string>

namespace quarnel::test {

// Failure reports of the child processes a test runs. Every runner notes each child it ran to its
// end (or killed): the command, how it ended and what it printed. When the test fails, the notes
// of that test are printed after its failures, so that a CI log alone says what the programs did;
// a test that passes prints nothing. Safe to call from any thread.
void noteChild(const std::string& command, const std::string& ended, const std::string& out,
               const std::string& err);

// What a child wrote into `file`; empty when the file is missing (never throws).
std::string outputOf(const std::filesystem::path& file);

// How a child ended, from waitpid()'s status: "exit code 3", "signal 9 (Killed)".
std::string describeWaitStatus(int status);

}  // namespace quarnel::test
