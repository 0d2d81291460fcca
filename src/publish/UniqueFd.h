#pragma once

#include <unistd.h>

#include <memory>

namespace quarnel {

// An owned file descriptor, closed when it goes away.
struct FdCloser {
    using pointer = struct FdHandle {
        int fd = -1;
        FdHandle() = default;
        FdHandle(int f) : fd(f) {}  // NOLINT: implicit from int is the point
        FdHandle(std::nullptr_t) {}
        explicit operator bool() const { return fd >= 0; }
        bool operator==(const FdHandle& o) const { return fd == o.fd; }
    };
    void operator()(pointer h) const {
        if (h.fd >= 0) {
            ::close(h.fd);
        }
    }
};
using UniqueFd = std::unique_ptr<int, FdCloser>;

inline int fdOf(const UniqueFd& f) {
    return f.get().fd;
}

}  // namespace quarnel
