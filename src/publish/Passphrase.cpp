/*
 * Gets a passphrase from the controlling terminal or from the first line of a file. Opening
 * /dev/tty keeps the prompt working when standard input or output is redirected.
 */
#include "publish/Passphrase.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "publish/PublishError.h"

namespace quarnel {

std::optional<std::string> askPassphrase(const std::string& prompt) {
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    termios saved{};
    const bool terminal = ::tcgetattr(fd, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // With ECHO off, ECHONL still shows the line end, so later output starts on a fresh line.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    (void)!::write(fd, prompt.data(), prompt.size());
    std::string answer;
    bool ended = false;
    char c = 0;
    while (true) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of input or a read error leaves `ended` false, so a half-typed passphrase is
        // dropped, while a bare Enter returns an empty string.
        if (n <= 0) {
            break;
        }
        if (c == '\n') {
            ended = true;
            break;
        }
        answer.push_back(c);
    }
    if (terminal) {
        ::tcsetattr(fd, TCSAFLUSH, &saved);
    }
    ::close(fd);
    if (!ended) {
        return std::nullopt;
    }
    if (!answer.empty() && answer.back() == '\r') {
        answer.pop_back();
    }
    return answer;
}

std::string readPassphraseFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw PublishError(systemFailure("cannot read the passphrase file", file.string(), errno));
    }
    std::string line;
    std::getline(in, line);
    // getline removes only '\n', so a file with CRLF line ends leaves a '\r' that would otherwise
    // become part of the passphrase.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (line.empty()) {
        throw PublishError("the passphrase file " + file.string() + " holds no passphrase");
    }
    return line;
}

}  // namespace quarnel
