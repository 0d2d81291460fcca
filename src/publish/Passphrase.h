#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quarnel {

// Reads a passphrase from the terminal (/dev/tty) without echo, after printing `prompt` there.
// Nothing when the process has no terminal or the operator ends the input.
std::optional<std::string> askPassphrase(const std::string& prompt);

// The passphrase kept in a file: its first line, without the line end. Throws PublishError when
// the file cannot be read or the passphrase is empty.
std::string readPassphraseFile(const std::filesystem::path& file);

}  // namespace quarnel
