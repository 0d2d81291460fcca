#pragma once

#include <cstdint>

// Layout of the resource bundle appended to an executable (see docs/resources.md). All numbers
// are little-endian; offsets count from the first byte of the bundle.
namespace quarnel::bundle {

// Header, 16 bytes: magic, version, 4 reserved zero bytes.
inline constexpr char kHeaderMagic[8] = {'Q', 'R', 'N', 'L', 'B', 'N', 'D', 'L'};
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::int64_t kHeaderSize = 16;

// Trailer, the last 40 bytes of the file: directory offset (u64), directory size (u32), CRC-32
// of the directory (u32), entry count (u32), version (u32), bundle size (u64, header through
// trailer), magic.
inline constexpr char kTrailerMagic[8] = {'Q', 'R', 'N', 'L', 'T', 'A', 'I', 'L'};
inline constexpr std::int64_t kTrailerSize = 40;

// Directory entry: kind (u8), reserved (u8, 0), name length in bytes (u16), id (u32), data
// offset (u64), data size (u64), CRC-32 of the data (u32), then the name in UTF-8.
inline constexpr std::int64_t kEntryFixedSize = 28;

}  // namespace quarnel::bundle
