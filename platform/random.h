// The one seedable random generator. Integers in [a, b) exclude b; floats in [a, b] include both ends.
#pragma once

#include <cstdint>

namespace eng {

class Random {
public:
    explicit Random(uint64_t seed = 1) { setSeed(seed); }
    void setSeed(uint64_t seed);
    // [a, b); returns a when b <= a.
    int32_t rangeInt(int32_t a, int32_t b);
    // [a, b], both ends included.
    float rangeFloat(float a, float b);
    uint64_t next();

private:
    uint64_t s_[4];
};

}  // namespace eng
