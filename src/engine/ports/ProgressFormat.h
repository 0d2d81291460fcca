#pragma once

#include <QString>
#include <cstdint>

namespace quarnel {

// Decimal units throughout (1 KB = 1000 bytes, 1 MB = 1,000,000, 1 GB = 1,000,000,000) and a full
// stop as decimal mark, whatever the locale.

// "%.0f B/s" below 1000, "%.0f KB/s" below 1,000,000, else "%.1f MB/s".
QString formatRate(double bytesPerSecond);

// The transfer line of file transfers, e.g. "523 MB of 1.3 GB (41%)"; `of` is the word between
// the amounts in the player's language ("de": "523 MB de 1.3 GB (41%)").
QString formatTransfer(std::int64_t received, std::int64_t toFetch,
                       const QString& of = QStringLiteral("of"));

// The transfer line of the manifest transfer: "%.1lf MB of %.1f MB", `of` as above.
QString formatManifestTransfer(std::int64_t received, std::int64_t total,
                               const QString& of = QStringLiteral("of"));

// printf's "%.<precision>f" with the C locale.
QString formatFixed(double value, int precision);

}  // namespace quarnel
