#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace quarnel {

// A manifest timestamp is the bit pattern of a double. The publisher derives it from a file's
// modification time as days since 1899-12-30 00:00 UTC, with the time of day as the fraction
// (the classic "date-time as a double" of Windows tools: 45000.5 is 2023-03-15 12:00 UTC). The
// launcher only ever compares timestamps with each other and with the newest one it applied.
double timestampDays(const timespec& mtime);
double daysFromUnixSeconds(double seconds);
uint64_t doubleBits(double value);
double bitsDouble(uint64_t bits);

// The clock now in UTC as strftime spells it with `format` ("%Y-%m-%d"), at most 63 characters.
std::string utcNowText(const char* format);

// One second in those units.
constexpr double kOneSecondInDays = 1.0 / 86400.0;

}  // namespace quarnel
