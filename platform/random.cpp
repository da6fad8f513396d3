#include "platform/random.h"

namespace eng {

// xoshiro256** seeded through splitmix64: small, fast and the same on every platform, so a seed
// gives the same battle everywhere (std distributions differ between standard libraries).
static uint64_t splitmix(uint64_t& x) {
    uint64_t z = (x += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

static uint64_t rotl(uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

void Random::setSeed(uint64_t seed) {
    for (auto& s : s_) s = splitmix(seed);
}

uint64_t Random::next() {
    uint64_t result = rotl(s_[1] * 5, 7) * 9;
    uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

int32_t Random::rangeInt(int32_t a, int32_t b) {
    if (b <= a) return a;
    uint64_t span = uint64_t(int64_t(b) - int64_t(a));
    return int32_t(int64_t(a) + int64_t(next() % span));
}

float Random::rangeFloat(float a, float b) {
    // 24 random bits over [0, 2^24 - 1] so that both ends can come out.
    float u = float(next() >> 40) / float((1u << 24) - 1);
    return a + (b - a) * u;
}

}  // namespace eng
