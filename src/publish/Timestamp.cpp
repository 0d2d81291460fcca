#include "publish/Timestamp.h"

#include <cstring>

namespace quarnel {

namespace {
constexpr double kUnixEpochInDays = 25569.0;  // 1970-01-01 counted from 1899-12-30
}

double daysFromUnixSeconds(double seconds) {
    return kUnixEpochInDays + seconds / 86400.0;
}

double timestampDays(const timespec& mtime) {
    double days = daysFromUnixSeconds(static_cast<double>(mtime.tv_sec) +
                                      static_cast<double>(mtime.tv_nsec) / 1e9);
    // Times before 1899 would give negative doubles, whose bits read as negative integers; no
    // real file is that old.
    return days > 0.0 ? days : 0.0;
}

uint64_t doubleBits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double bitsDouble(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string utcNowText(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, format, &parts));
}

}  // namespace quarnel
