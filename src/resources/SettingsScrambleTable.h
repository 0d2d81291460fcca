#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>

namespace quarnel {

// The 512-byte table the settings record is scrambled with: stored byte i = record byte i XOR
// SettingsScrambleTable[i mod 512]. Shared by the launcher and the settings writer.
extern const std::array<std::uint8_t, 512> SettingsScrambleTable;

// Applies the table in place; the same call scrambles and unscrambles.
void scrambleSettingsRecord(QByteArray& record);

}  // namespace quarnel
