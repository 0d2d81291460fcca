#pragma once

#include <QString>
#include <cstdint>

namespace quarnel {

// Decimal units throughout (1 KB = 1000 bytes, 1 MB = 1,000,000, 1 GB = 1,000,000,000) and a full
// stop as decimal mark, whatever the locale.

// "%.0f B/s" below 1000, "%.0f KB/s" below 1,000,000, else "%.1f MB/s".
QString formatRate(double bytesPerSecond);

// The transfer line of file transfers, e.g. "523 MB of 1.3 GB (41%)".
QString formatTransfer(std::int64_t received, std::int64_t toFetch);

// The transfer line of the manifest transfer: "%.1lf MB of %.1f MB".
QString formatManifestTransfer(std::int64_t received, std::int64_t total);

// printf's "%.<precision>f" with the C locale.
QString formatFixed(double value, int precision);

}  // namespace quarnel
