#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarnel::test {

// `n` bytes that bzip2 cannot compress: an xorshift sequence started from `state` (not 0).
std::string xorshiftNoise(std::size_t n, std::uint32_t state);

// The same from a small seed: different seeds give unrelated bytes.
std::string noise(std::size_t n, unsigned seed);

// `n` bytes of text-like data (a few words in a changing order) that bzip2 compresses well.
std::string wordText(std::size_t n, unsigned seed);

}  // namespace quarnel::test
