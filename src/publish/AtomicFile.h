#pragma once

#include <filesystem>
#include <string_view>

#include "common/UniqueFd.h"

namespace quarnel {

// A file written under a temporary name in its target's folder and moved over the target only by
// commit(), so readers (a web server, a client) always see the old or the complete new file.
// Without commit() the temporary file is removed. The file gets the usual permissions of a new
// file (0666 less the umask), so a web server can read it, and a modification time in whole
// seconds strictly above the file it replaces (a second past it when needed), so that a web
// server's validators (nginx's ETag and Last-Modified) change whenever the file is replaced.
class AtomicFile {
  public:
    explicit AtomicFile(std::filesystem::path target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(std::string_view bytes);
    void write(const char* data, size_t len);
    // Bytes written so far.
    uint64_t size() const { return written_; }
    void commit();

  private:
    void keepValidatorsMoving();

    std::filesystem::path target_;
    std::filesystem::path temp_;
    UniqueFd fd_;
    uint64_t written_ = 0;
    bool committed_ = false;
};

// Writes bytes to path through an AtomicFile.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// True when `path` is a file holding exactly `bytes` (its size is compared before any byte is
// read). False when it is absent or unreadable.
bool fileHolds(const std::filesystem::path& path, std::string_view bytes);

// Writes bytes to path through an AtomicFile unless the file holds them already, so that a file
// whose content stays keeps its modification time (a web server's validators stay valid).
// Returns whether it wrote.
bool writeFileIfChanged(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quarnel
