#include "TestData.h"

namespace quarnel::test {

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

}  // namespace quarnel::test
