#pragma once

#include <QByteArray>

namespace quarnel {

// Compresses `text` into one bzip2 stream (block size 1 to 9). Fails only for lack of memory,
// which throws std::bad_alloc.
QByteArray bzCompress(const QByteArray& text, int blockSize, int verbosity, int workFactor);

}  // namespace quarnel
