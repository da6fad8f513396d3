// Bit-for-bit equality of plain float records (-0 and NaN included), as memcmp says. In wasm, in 4-byte
// words: there memcmp is not inlined, and a call to the C library's byte loop per compare cost the web
// build's battle frame about 5%.
#pragma once

#include <cstdint>
#include <cstring>

namespace eng {

template <class T>
inline bool sameBits(const T& a, const T& b) {
    static_assert(sizeof(T) % 4 == 0, "records of 4-byte fields");
#if defined(__wasm__)
    constexpr size_t n = sizeof(T) / 4;
    uint32_t x[n], y[n];
    std::memcpy(x, &a, sizeof x);
    std::memcpy(y, &b, sizeof y);
    uint32_t diff = 0;
    for (size_t i = 0; i < n; ++i) diff |= x[i] ^ y[i];
    return diff == 0;
#else
    return std::memcmp(&a, &b, sizeof(T)) == 0;  // compilers for the other targets inline it
#endif
}

}  // namespace eng
