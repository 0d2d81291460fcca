#pragma once

#include <curl/curl.h>
#include <cstdint>

namespace quarnel {

// The receive buffer and window of a connection under a bandwidth cap: what the server can send
// on it beyond what was read. An answer paused for the cap (or held behind the one before it)
// leaves its bytes in the socket, and the kernel takes up to the socket's whole receive buffer
// whatever window it was told to keep (measured on Linux 7.3: a socket that is not read fills its
// buffer with a 64 KiB window clamp), and grows an unbounded buffer to 32 MiB. So under a cap the
// buffer is fixed from the socket's creation, and that bounds every connection, new or reused.

// The window of a paused answer under a cap.
constexpr int pausedWindow = 64 * 1024;

// What a connection under `cap` (bytes a second) may hold unread: a twentieth of a second at the
// cap (so the two connections of a fetch hold at most a tenth of a second beyond it), at least
// 128 KiB (a few segments in flight on a fast link).
int capBufferLimit(std::int64_t cap);

// A CURLOPT_SOCKOPTFUNCTION for connections under a cap; CURLOPT_SOCKOPTDATA points at the
// buffer (an int, capBufferLimit), which must outlive the handle's transfers. Before the
// connection is made its receive buffer is fixed to that (the kernel then never grows it, so a
// connection that carried a fast answer starts the next one no fuller) and its window bounded to
// it (the window scale it offers still allows all of it).
int boundCappedSocket(void* buffer, curl_socket_t socket, curlsocktype purpose);

// Bounds the window of `handle`'s connection to `bytes`, or, with `bytes` 0, to a round trip at
// `cap` as the connection measures it (counted up to 50 ms, at least 192 KiB), within the buffer
// boundCappedSocket fixed. False while the handle has no connection.
bool clampWindow(CURL* handle, int bytes, std::int64_t cap = 0);

}  // namespace quarnel
