/*
 * Limits what a capped connection can hold unread, in two stages: boundCappedSocket fixes the
 * buffer while libcurl is setting up the socket, and clampWindow later adjusts the TCP window of
 * the live connection. Sizes computed here are the cap times a duration, raised to a floor.
 */
#include "engine/transfer/CapWindow.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

namespace quarnel {

namespace {

constexpr double openWindow = 192 * 1024;
constexpr double longestRoundTrip = 0.05;
constexpr double smallestBuffer = 128 * 1024;

curl_socket_t socketOf(CURL* handle) {
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(handle, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK) {
        return CURL_SOCKET_BAD;
    }
    return socket;
}

// At a cap of 10,000,000 bytes a second, a 30 ms round trip gives 300,000 bytes; 10 ms gives
// 100,000, raised to 196,608.
int windowFor(double roundTrip, std::int64_t cap) {
    return static_cast<int>(std::max(
        std::min(roundTrip, longestRoundTrip) * static_cast<double>(std::max<std::int64_t>(0, cap)),
        openWindow));
}

}  // namespace

// A cap of 1,000,000 gives 50,000, raised to 131,072; a negative cap counts as 0.
int capBufferLimit(std::int64_t cap) {
    return static_cast<int>(std::max(
        longestRoundTrip * static_cast<double>(std::max<std::int64_t>(0, cap)), smallestBuffer));
}

int boundCappedSocket(void* buffer, curl_socket_t socket, curlsocktype purpose) {
    if (purpose == CURLSOCKTYPE_IPCXN && buffer) {
        const int bytes = *static_cast<const int*>(buffer);
        // The kernel keeps twice what it is asked for (half of it for its own bookkeeping of the
        // segments, which on loopback's large segments it hardly needs).
        const int asked = bytes / 2;
        ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked);
        ::setsockopt(socket, IPPROTO_TCP, TCP_WINDOW_CLAMP, &bytes, sizeof bytes);
    }
    return CURL_SOCKOPT_OK;
}

bool clampWindow(CURL* handle, int bytes, std::int64_t cap) {
    const curl_socket_t socket = socketOf(handle);
    if (socket == CURL_SOCKET_BAD) {
        return false;
    }
    if (bytes == 0) {
        tcp_info info{};
        socklen_t length = sizeof info;
        // The kernel reports microseconds; if the query fails, the longest round trip is assumed,
        // giving the cap's widest window.
        const double rtt = ::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) == 0
                               ? static_cast<double>(info.tcpi_rtt) * 1e-6
                               : longestRoundTrip;
        bytes = windowFor(rtt, cap);
    }
    ::setsockopt(socket, IPPROTO_TCP, TCP_WINDOW_CLAMP, &bytes, sizeof bytes);
    return true;
}

}  // namespace quarnel
