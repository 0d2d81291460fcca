/*
 * Reads a rate in one pass: the suffix sets the unit and is cut off, the rest is checked by
 * character, then converted and range-checked.
 */
#include "engine/transfer/parseRate.h"

#include <cctype>
#include <cmath>
#include <string>

namespace quarnel {

std::optional<std::int64_t> parseRate(std::string_view text) {
    double unit = 1.0;
    if (!text.empty()) {
        const char last = static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
        if (last == 'K' || last == 'M') {
            unit = last == 'K' ? 1024.0 : 1024.0 * 1024.0;
            text.remove_suffix(1);
        }
    }
    // Digits, at most one decimal point, at least one digit: no sign, exponent or space.
    bool digit = false;
    bool point = false;
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            // A point needs a suffix: "1.5M" gives 1572864, while "1.5" is refused.
            digit = true;
        } else if (c == '.' && !point && unit != 1.0) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    // A lone "K" or "." has no digit, on which std::stod would throw; the length bound keeps the
    // number within a double's range.
    if (!digit || text.size() > 16) {
        return std::nullopt;
    }
    const double value = std::stod(std::string(text)) * unit;
    if (!std::isfinite(value) || value < static_cast<double>(minimumRateCap) ||
        value > 1024.0 * 1024.0 * 1024.0 * 1024.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

}  // namespace quarnel
