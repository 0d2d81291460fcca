#pragma once

#include <QByteArray>

namespace quarnel {

// Length of the complete PNG stream (signature through the IEND chunk) that starts at `offset`
// of `data`; -1 when there is no PNG signature there, a chunk runs past the end of `data`, a
// chunk's CRC does not match, or no IEND chunk follows.
qsizetype pngStreamLength(const QByteArray& data, qsizetype offset = 0);

}  // namespace quarnel
