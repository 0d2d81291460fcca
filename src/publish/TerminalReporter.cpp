/*
 * Turns a run's notes and progress calls into text on one stream. On a terminal each progress call
 * redraws a single line, and lineShown_ remembers that it must be erased before a note is printed;
 * on other streams progress prints one announcement at most. progressDone() has to end each round,
 * because it makes the next progress call restart the clock behind the rate.
 */
#include "publish/TerminalReporter.h"

#include <unistd.h>

#include <string>

namespace quarnel {

std::string humanBytes(uint64_t bytes) {
    char buf[32];
    // Each unit starts at its power of 1000: 999 gives "999 B", 1000 gives "1.0 kB".
    if (bytes < 1000) {
        std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
    } else if (bytes < 1000 * 1000) {
        std::snprintf(buf, sizeof buf, "%.1f kB", static_cast<double>(bytes) / 1e3);
    } else if (bytes < 1000ull * 1000 * 1000) {
        std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1e6);
    } else {
        std::snprintf(buf, sizeof buf, "%.2f GB", static_cast<double>(bytes) / 1e9);
    }
    return buf;
}

TerminalReporter::TerminalReporter(std::FILE* out)
    : out_(out), terminal_(::isatty(::fileno(out)) == 1) {}

void TerminalReporter::clearLine() {
    // lineShown_ is set only on a terminal, so redirected output gets no control codes. Callers do
    // the flushing.
    if (lineShown_) {
        std::fputs("\r\033[K", out_);
        lineShown_ = false;
    }
}

void TerminalReporter::note(const std::string& text) {
    clearLine();
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
}

void TerminalReporter::progress(size_t filesDone, size_t filesTotal, uint64_t bytesDone,
                                uint64_t bytesTotal) {
    if (!roundStarted_) {
        roundStarted_ = true;
        start_ = std::chrono::steady_clock::now();
    }
    // Unlike roundStarted_ this is never reset, so a later round prints no second announcement.
    if (!started_) {
        started_ = true;
        if (!terminal_) {
            std::fprintf(out_, "compressing %zu files (%s)\n", filesTotal,
                         humanBytes(bytesTotal).c_str());
            std::fflush(out_);
        }
    }
    if (!terminal_) {
        return;
    }
    // With no bytes to count the files decide; with neither, the bar is full.
    double fraction = bytesTotal ? static_cast<double>(bytesDone) / static_cast<double>(bytesTotal)
                                 : (filesTotal ? static_cast<double>(filesDone) / filesTotal : 1.0);
    const int width = 30;
    // Rounds to the nearest cell: 0.42 gives 12.6 + 0.5, so 13 marks, and the resize pads them to
    // 30 with dots.
    int filled = static_cast<int>(fraction * width + 0.5);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(width, '.');
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // No rate in the first half second, when the elapsed time is too short to divide by.
    std::string rate = seconds > 0.5 ? humanBytes(static_cast<uint64_t>(bytesDone / seconds)) + "/s"
                                     : std::string("");
    std::fprintf(out_, "\r\033[Kcompressing [%s] %3d%%  %zu/%zu files  %s / %s  %s", bar.c_str(),
                 static_cast<int>(fraction * 100), filesDone, filesTotal,
                 humanBytes(bytesDone).c_str(), humanBytes(bytesTotal).c_str(), rate.c_str());
    std::fflush(out_);
    lineShown_ = true;
}

void TerminalReporter::progressDone() {
    roundStarted_ = false;
    clearLine();
    std::fflush(out_);
}

}  // namespace quarnel
