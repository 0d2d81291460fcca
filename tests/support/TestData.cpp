/*
 * Generates repeatable bytes: equal arguments give equal data.
 */
#include "support/TestData.h"

namespace quarnel::test {

// Each byte is the low end of a new state. State 1 becomes 270369 (0x42021), so the first byte is
// 0x21. A state of 0 would stay 0.
std::string xorshiftNoise(std::size_t n, std::uint32_t state) {
    std::string s(n, '\0');
    for (char& c : s) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state);
    }
    return s;
}

std::string noise(std::size_t n, unsigned seed) {
    return xorshiftNoise(n, seed * 2654435761u + 1);
}

std::string wordText(std::size_t n, unsigned seed) {
    static const char* const words[] = {"castle ", "sword ", "dragon ", "potion ",
                                        "gold\n",  "tower ", "shield ", "42 "};
    std::string s;
    s.reserve(n + 16);
    std::uint32_t x = seed + 7;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        // Words are at most 7 bytes, so the text overshoots n by at most 6 before the resize cuts
        // it.
        s += words[(x >> 16) % 8];
    }
    s.resize(n);
    return s;
}

}  // namespace quarnel::test
