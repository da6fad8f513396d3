// The quaternion shortcuts must give the very bits of the general formulas: a seeded battle replays
// only while every heading and pose rounds the same way.
#include "platform/math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

using namespace eng;

namespace {

uint32_t bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

void expectSameBits(Quat a, Quat b, const char* what, float input) {
    EXPECT_EQ(bits(a.w), bits(b.w)) << what << " " << input;
    EXPECT_EQ(bits(a.x), bits(b.x)) << what << " " << input;
    EXPECT_EQ(bits(a.y), bits(b.y)) << what << " " << input;
    EXPECT_EQ(bits(a.z), bits(b.z)) << what << " " << input;
}

}  // namespace

TEST(QuatShortcuts, AHeadingAloneGivesTheGeneralProductsBits) {
    const float inf = std::numeric_limits<float>::infinity();
    const float headings[] = {0.0f,
                              -0.0f,
                              1e-40f,
                              -1e-40f,
                              0.5f,
                              90.0f,
                              -90.0f,
                              180.0f,
                              -180.0f,
                              270.0f,
                              359.99f,
                              360.0f,
                              -360.0f,
                              720.5f,
                              1e7f,
                              -33.3f,
                              inf,
                              -inf,
                              std::numeric_limits<float>::quiet_NaN()};
    for (float y : headings) {
        const Quat full = Quat::axisAngle({0, 1, 0}, y) * Quat::axisAngle({1, 0, 0}, 0.0f) *
                          Quat::axisAngle({0, 0, 1}, 0.0f);
        if (std::isnan(y)) {
            const Quat q = Quat::euler(0, y, 0);
            EXPECT_TRUE(std::isnan(q.x) && std::isnan(full.x)) << "NaN spreads as in the product";
            continue;
        }
        expectSameBits(Quat::euler(0, y, 0), full, "heading", y);
        expectSameBits(Quat::yaw(y), full, "yaw", y);
    }
    // A pitch or roll of -0 takes the general way (its zeros carry signs into the product).
    const Quat negZero = Quat::axisAngle({0, 1, 0}, 30) * Quat::axisAngle({1, 0, 0}, -0.0f) *
                         Quat::axisAngle({0, 0, 1}, -0.0f);
    expectSameBits(Quat::euler(-0.0f, 30, -0.0f), negZero, "signed zeros", 30);
}
