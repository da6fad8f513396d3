// The quaternion shortcuts must give the very bits of the general formulas: a seeded battle replays
// only while every heading and pose rounds the same way.
#include "platform/math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace eng;

namespace {

uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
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

TEST(Atan2, MatchesTheCLibraryWithinAFloatStepAndInEveryCorner) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Corners: signed zeros, infinities and equal sides land exactly where std::atan2 puts them.
    const float corners[][2] = {{0.0f, 0.0f}, {-0.0f, 0.0f}, {0.0f, -0.0f}, {-0.0f, -0.0f},  {1, 0},
                                {-1, 0},      {0, -1},       {-0.0f, -1},   {inf, inf},      {-inf, inf},
                                {inf, -inf},  {-inf, -inf},  {inf, 1},      {1, inf},        {1, -inf},
                                {-1, -inf},   {3, 3},        {-3, 3},       {1e-45f, 1e38f}, {1e38f, 1e-45f}};
    for (auto [y, x] : corners) {
        const float ours = eng::atan2(y, x), theirs = std::atan2(y, x);
        EXPECT_NEAR(ours, theirs, 2e-7f) << "atan2(" << y << ", " << x << ")";
        EXPECT_EQ(std::signbit(ours), std::signbit(theirs)) << "atan2(" << y << ", " << x << ")";
    }
    EXPECT_TRUE(std::isnan(eng::atan2(nan, 1)) && std::isnan(eng::atan2(1, nan)));
    // A full turn of directions at several lengths, and headings of the sea-plane kind.
    float worst = 0;
    for (int i = 0; i < 100000; ++i) {
        const double a = 2 * M_PI * i / 100000.0;
        for (float len : {1e-30f, 1.0f, 37.5f, 1e30f}) {
            const float y = float(std::sin(a)) * len, x = float(std::cos(a)) * len;
            worst = std::max(worst, std::fabs(eng::atan2(y, x) - float(std::atan2(double(y), double(x)))));
        }
    }
    EXPECT_LT(worst, 3e-7f);  // near pi a float step is 2.4e-7
    EXPECT_EQ(headingOf(0, 1), 0.0f);
    EXPECT_NEAR(headingOf(1, 0), 90.0f, 1e-5f);
    EXPECT_NEAR(headingOf(-1, -1), -135.0f, 1e-5f);
}

TEST(YawToward, TurnsLikeTheHeadingsYawAllRoundAndBehind) {
    // All round, and close to straight behind on either side, where the plain half-angle pair cancels.
    for (int i = 0; i < 3600; ++i) {
        const double a = 2 * M_PI * i / 3600.0;
        for (float len : {1e-3f, 1.0f, 250.0f}) {
            const float x = float(std::sin(a)) * len, z = float(std::cos(a)) * len;
            const Quat q = Quat::yawToward(x, z), ref = Quat::yaw(headingOf(x, z));
            EXPECT_NEAR(q.w, ref.w, 1e-6f) << x << ", " << z;
            EXPECT_NEAR(q.y, ref.y, 1e-6f) << x << ", " << z;
            EXPECT_EQ(q.x, 0.0f);
            EXPECT_EQ(q.z, 0.0f);
        }
    }
    for (float x : {1e-6f, -1e-6f, 0.0f}) {
        const Quat q = Quat::yawToward(x, -1);
        EXPECT_NEAR(std::fabs(q.y), 1.0f, 1e-6f) << x;
        EXPECT_NEAR(q.forward().z, -1.0f, 1e-5f) << x;
    }
    const Quat none = Quat::yawToward(0, 0);
    EXPECT_EQ(none.w, 1.0f);
    EXPECT_EQ(none.y, 0.0f);
}

// The shortcut remainder must be the library's to the bit: signed zeros at whole turns, the edges of
// one and two turns, subnormals, values far out, infinities and NaN.
TEST(Fmod360, GivesTheLibrarysBits) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> values = {0.0f,    1e-45f,     1e-39f, 0.5f,       180.0f, 359.99997f,
                                 360.0f,  360.00003f, 400.0f, 719.99994f, 720.0f, 720.00006f,
                                 1079.5f, 1e7f,       3e38f,  inf};
    for (float x = -1500.0f; x <= 1500.0f; x += 0.37f) values.push_back(x);
    const size_t n = values.size();
    for (size_t k = 0; k < n; ++k) values.push_back(-values[k]);
    for (float x : values) EXPECT_EQ(bits(fmod360(x)), bits(std::fmod(x, 360.0f))) << x;
    EXPECT_TRUE(std::isnan(fmod360(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(fmod360(-inf)));
}

// Rotation and normalisation may run in lanes; they must give the written-out scalar arithmetic's bits,
// awkward values included.
TEST(QuatLanes, RotateAndNormalizeGiveTheScalarArithmeticsBits) {
    const float odd[] = {0.0f, -0.0f, 1e-40f, -3e-39f, 1.0f, -1.0f, 0.3f, -7.25f, 1e19f, -3e18f, 123456.7f};
    uint32_t state = 7;
    auto pick = [&] {
        state = state * 1664525u + 1013904223u;
        if (state % 3 == 0) return odd[(state >> 8) % std::size(odd)];
        return float(int32_t(state >> 9) % 100000) * 1e-3f;
    };
    auto same = [](Vec3 a, Vec3 b) {
        return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.z) == bits(b.z);
    };
    for (int k = 0; k < 2000; ++k) {
        const Quat q{pick(), pick(), pick(), pick()};
        const Vec3 v{pick(), pick(), pick()};
        const Vec3 u{q.x, q.y, q.z};
        const Vec3 t = Vec3::cross(u, v) * 2.0f;
        EXPECT_TRUE(same(q.rotate(v), v + t * q.w + Vec3::cross(u, t))) << "case " << k;
        const float l = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
        const Quat n = l < 1e-12f ? Quat{} : Quat{q.w / l, q.x / l, q.y / l, q.z / l};
        const Quat m = q.normalized();
        EXPECT_TRUE(bits(m.w) == bits(n.w) && bits(m.x) == bits(n.x) && bits(m.y) == bits(n.y) &&
                    bits(m.z) == bits(n.z))
            << "case " << k;
    }
}
