/*
 * Turns byte counts and rates into the short texts of a progress display. The rate and transfer
 * functions scale to decimal units and leave the digits to formatFixed, so the decimal mark stays
 * a full stop in any locale.
 */
#include "engine/ports/ProgressFormat.h"

#include <array>
#include <charconv>

namespace quarnel {

QString formatFixed(double value, int precision) {
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, precision);
    // to_chars writes no terminating zero, so the length comes from its end pointer.
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

QString formatRate(double r) {
    if (r < 1000) {
        return formatFixed(r, 0) + QStringLiteral(" B/s");
    }
    if (r < 1000000) {
        return formatFixed(r * 0.001, 0) + QStringLiteral(" KB/s");
    }
    return formatFixed(r * 1e-6, 1) + QStringLiteral(" MB/s");
}

QString formatTransfer(std::int64_t received, std::int64_t toFetch, const QString& of) {
    QString text;
    // Each amount picks its own unit, so the two may differ; exactly 1,000,000,000 still shows as
    // "1000 MB".
    if (received > 1000000000) {
        text = formatFixed(static_cast<double>(received) * 1e-9, 1) + QStringLiteral(" GB ") + of +
               u' ';
    } else {
        text = formatFixed(static_cast<double>(received) * 1e-6, 0) + QStringLiteral(" MB ") + of +
               u' ';
    }
    if (toFetch > 1000000000) {
        text += formatFixed(static_cast<double>(toFetch) * 1e-9, 1) + QStringLiteral(" GB");
    } else {
        text += formatFixed(static_cast<double>(toFetch) * 1e-6, 0) + QStringLiteral(" MB");
    }
    // Nothing to fetch (a launcher download without a size) shows 0%.
    const std::int64_t percent = toFetch > 0 ? received * 100 / toFetch : 0;
    text += QStringLiteral(" (%1%)").arg(static_cast<std::uint32_t>(percent));
    return text;
}

QString formatManifestTransfer(std::int64_t received, std::int64_t total, const QString& of) {
    return formatFixed(static_cast<double>(received) * 1e-6, 1) + QStringLiteral(" MB ") + of +
           u' ' + formatFixed(static_cast<double>(total) * 1e-6, 1) + QStringLiteral(" MB");
}

}  // namespace quarnel
