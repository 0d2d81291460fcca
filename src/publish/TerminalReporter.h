#pragma once

#include <chrono>
#include <cstdio>

#include "publish/Publisher.h"

namespace quarnel {

// Reports to stderr: on a terminal a progress line that rewrites itself, otherwise one line
// when compression starts and notes as they come. The line counts the bytes of all files
// together and, after half a second, the rate since the first call of this round of progress
// (each progressDone() ends a round: the compression, then the patches).
class TerminalReporter : public PublishReporter {
  public:
    explicit TerminalReporter(std::FILE* out);
    void note(const std::string& text) override;
    void progress(size_t filesDone, size_t filesTotal, uint64_t bytesDone,
                  uint64_t bytesTotal) override;
    void progressDone() override;

  private:
    void clearLine();

    std::FILE* out_;
    bool terminal_;
    bool started_ = false;
    bool roundStarted_ = false;
    bool lineShown_ = false;
    std::chrono::steady_clock::time_point start_;
};

// "12.3 MB" (decimal units).
std::string humanBytes(uint64_t bytes);

}  // namespace quarnel
