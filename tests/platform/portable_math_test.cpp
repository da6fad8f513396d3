// The engine's own sin, cos, tan, asin, atan2, pow and fmod against the C library's: within a few units
// in the last place over many inputs, at the awkward ones (signed zeros, subnormals, huge arguments,
// multiples of pi/2, the edges of asin, pow's special cases, fmod's signs, infinities and NaN) the same
// values as C99's Annex F gives, and the very bits pinned, so that another C library or machine that
// computes them differently fails here rather than in a replay.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/math.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr float kInfF = std::numeric_limits<float>::infinity();

uint64_t bitsOf(double x) {
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

uint32_t bitsOf(float x) {
    uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

double doubleOf(uint64_t u) {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

float floatOf(uint32_t u) {
    float x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// The values in order as integers, so that a difference counts the representable values between.
int64_t ordered(double x) {
    const int64_t i = int64_t(bitsOf(x));
    return i < 0 ? int64_t(0x8000000000000000u) - i : i;
}

int64_t ordered(float x) {
    const int32_t i = int32_t(bitsOf(x));
    return i < 0 ? int32_t(0x80000000u) - i : i;
}

// Units in the last place between two results; equal NaNs and equal infinities are 0 apart, a NaN
// and a number infinitely far.
template <typename T>
double ulps(T a, T b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : INFINITY;
    if (std::isinf(a) || std::isinf(b)) return a == b ? 0 : INFINITY;
    const int64_t d = ordered(a) - ordered(b);
    return double(d < 0 ? -d : d);
}

struct Random {  // a fixed sequence, so that a failure names the same input every run
    uint64_t state = 0x9e3779b97f4a7c15u;
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    double uniform(double lo, double hi) { return lo + (hi - lo) * double(next() >> 11) * 0x1p-53; }
    // Any finite double, every exponent alike.
    double anyDouble() {
        for (;;) {
            const double x = doubleOf(next());
            if (std::isfinite(x)) return x;
        }
    }
    float anyFloat() {
        for (;;) {
            const float x = floatOf(uint32_t(next() >> 32));
            if (std::isfinite(x)) return x;
        }
    }
};

// The worst distance from the library over the inputs, and where.
template <typename T, typename F, typename G>
std::pair<double, T> worst(const std::vector<T>& inputs, F ours, G theirs) {
    std::pair<double, T> w{0, T(0)};
    for (T x : inputs) {
        const double d = ulps(T(ours(x)), T(theirs(x)));
        if (d > w.first) w = {d, x};
    }
    return w;
}

// Arguments for the turning functions: a dense range, far out, next to multiples of pi/2 and any.
std::vector<double> angleInputs() {
    Random rnd;
    std::vector<double> v = {0.0,
                             -0.0,
                             5e-324,
                             -5e-324,
                             2.2250738585072014e-308,
                             1e-300,
                             1e-9,
                             0.78539816339744828,
                             0.78539816339744839,
                             1.5707963267948966,
                             3.1415926535897931,
                             4.7123889803846897,
                             6.2831853071795862,
                             524287.9,
                             524288.0,
                             1e6,
                             1e22,
                             1.7976931348623157e308,
                             -1e300,
                             0x1.921fb54442d18p+1023};
    for (int k = -2000; k <= 2000; ++k) {  // near k pi/2, either side
        const double x = k * 1.5707963267948966;
        v.push_back(x);
        v.push_back(std::nextafter(x, kInf));
        v.push_back(std::nextafter(x, -kInf));
    }
    for (int i = 0; i < 200000; ++i) v.push_back(rnd.uniform(-10, 10));
    for (int i = 0; i < 100000; ++i) v.push_back(rnd.uniform(-1e6, 1e6));
    for (int i = 0; i < 100000; ++i) v.push_back(rnd.anyDouble());
    return v;
}

std::vector<float> floatAngleInputs() {
    Random rnd;
    std::vector<float> v = {0.0f,       -0.0f,         1e-45f,         -1e-45f,   1.1754944e-38f, 1e-20f,
                            0.7853982f, 1.5707964f,    3.1415927f,     4.712389f, 6.2831855f,     1e6f,
                            1e20f,      3.4028235e38f, -3.4028235e38f, 823549.6f, 524288.0f};
    for (int k = -2000; k <= 2000; ++k) {
        const float x = float(k * 1.5707963267948966);
        v.push_back(x);
        v.push_back(std::nextafter(x, kInfF));
        v.push_back(std::nextafter(x, -kInfF));
    }
    for (int i = 0; i < 200000; ++i) v.push_back(float(rnd.uniform(-10, 10)));
    for (int i = 0; i < 200000; ++i) v.push_back(rnd.anyFloat());
    return v;
}

void report(const char* what, double ulpsMeasured, size_t inputs) {
    std::printf("  %-10s max %.0f ulp over %zu inputs\n", what, ulpsMeasured, inputs);
}

}  // namespace

TEST(PortableMath, TurningFunctionsStayWithinAnUlpOrTwoOfTheLibrary) {
    const std::vector<double> xs = angleInputs();
    const std::vector<float> fs = floatAngleInputs();
    struct Case {
        const char* name;
        std::function<double(double)> ours, theirs;
        double bound;
    };
    const Case doubles[] = {
        {"sin", [](double x) { return eng::sin(x); }, [](double x) { return std::sin(x); }, 1},
        {"cos", [](double x) { return eng::cos(x); }, [](double x) { return std::cos(x); }, 1},
        {"tan", [](double x) { return eng::tan(x); }, [](double x) { return std::tan(x); }, 2},
    };
    for (const Case& c : doubles) {
        const auto [d, at] = worst(xs, c.ours, c.theirs);
        report(c.name, d, xs.size());
        EXPECT_LE(d, c.bound) << c.name << "(" << std::hexfloat << at << ")";
    }
    struct FloatCase {
        const char* name;
        std::function<float(float)> ours, theirs;
    };
    const FloatCase floats[] = {
        {"sinf", [](float x) { return eng::sin(x); }, [](float x) { return std::sin(x); }},
        {"cosf", [](float x) { return eng::cos(x); }, [](float x) { return std::cos(x); }},
        {"tanf", [](float x) { return eng::tan(x); }, [](float x) { return std::tan(x); }},
    };
    for (const FloatCase& c : floats) {
        const auto [d, at] = worst(fs, c.ours, c.theirs);
        report(c.name, d, fs.size());
        EXPECT_LE(d, 1) << c.name << "(" << std::hexfloat << at << ")";
    }
    // Where the reduction by pi/2 is hardest, against the exact values rounded (worked out to
    // thousands of digits): the double nearest to a multiple of pi/2 (where glibc's cos is 8 units
    // off), the largest double, and either side of where the reduction changes method.
    const double exact[][4] = {
        {0x1.6ac5b262ca1ffp+849, 0x1.0000000000000p+0, -0x1.14ae72e6ba22fp-61, -0x1.d9ba9a7975636p+60},
        {0x1.0f0cf064dd592p+73, -0x1.b453ab76bf397p-1, 0x1.0be2cef01c8f4p-1, -0x1.a0f79c1b6b257p+0},
        {0x1.fffffffffffffp+1023, 0x1.452fc98b34e97p-8, -0x1.fffe62ecfab75p-1, -0x1.4530cfe729484p-8},
        {0x1.921fb54442d18p+1023, 0x1.85bd7e7a60dc2p-1, -0x1.4c08b34d42540p-1, -0x1.2c7de7630721fp+0},
        {0x1.921fb54442d18p+0, 0x1.0000000000000p+0, 0x1.1a62633145c07p-54, 0x1.d02967c31cdb5p+53},
        {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53, -0x1.0000000000000p+0, -0x1.1a62633145c07p-53},
        {0x1.2d97c7f3321d2p+1, 0x1.6a09e667f3bcdp-1, -0x1.6a09e667f3bccp-1, -0x1.0000000000001p+0},
        {0x1p+19, 0x1.57481ec90fde3p-3, 0x1.f8c1986ca67fap-1, 0x1.5c354a31a846ep-3},
        {0x1.8p+19, -0x1.ffe12b241c729p-3, -0x1.efbfe87ff2f2ap-1, 0x1.08544eb365290p-2},
        {0x1.5f1f8b1a2a9c7p+21, 0x1.513aaa3d600a7p-8, -0x1.fffe43c3bda09p-1, -0x1.513bced6ee22bp-8},
    };
    for (const auto& e : exact) {
        for (double sign : {1.0, -1.0}) {
            const double x = sign * e[0];
            EXPECT_LE(ulps(eng::sin(x), sign * e[1]), 1) << std::hexfloat << "sin(" << x << ")";
            EXPECT_LE(ulps(eng::cos(x), e[2]), 1) << std::hexfloat << "cos(" << x << ")";
            EXPECT_LE(ulps(eng::tan(x), sign * e[3]), 2) << std::hexfloat << "tan(" << x << ")";
        }
    }
    // Exactly as the library has them: odd functions keep a zero's sign, and no turn of infinity.
    for (double x : {0.0, -0.0, 5e-324, -5e-324}) {
        EXPECT_EQ(bitsOf(eng::sin(x)), bitsOf(std::sin(x))) << x;
        EXPECT_EQ(bitsOf(eng::tan(x)), bitsOf(std::tan(x))) << x;
        EXPECT_EQ(eng::cos(x), 1.0) << x;
    }
    EXPECT_EQ(bitsOf(eng::sin(-0.0f)), bitsOf(-0.0f));
    for (double x : {kInf, -kInf, kNan}) {
        EXPECT_TRUE(std::isnan(eng::sin(x)) && std::isnan(eng::cos(x)) && std::isnan(eng::tan(x))) << x;
        EXPECT_TRUE(std::isnan(eng::sin(float(x))) && std::isnan(eng::cos(float(x)))) << x;
    }
}

TEST(PortableMath, InverseFunctionsStayWithinAnUlpOrTwoOfTheLibrary) {
    Random rnd;
    std::vector<double> as = {0.0,
                              -0.0,
                              5e-324,
                              1e-300,
                              1e-9,
                              0.5,
                              -0.5,
                              0.49999999999999994,
                              0.975,
                              -0.975,
                              0.97499999999999998,
                              1.0,
                              -1.0,
                              0.99999999999999989,
                              -0.99999999999999989};
    for (int i = 0; i < 200000; ++i) as.push_back(rnd.uniform(-1, 1));
    for (int i = 0; i < 50000; ++i) as.push_back(1 - std::ldexp(rnd.uniform(0, 1), -int(rnd.next() % 52)));
    auto [da, atA] = worst(
        as, [](double x) { return eng::asin(x); }, [](double x) { return std::asin(x); });
    report("asin", da, as.size());
    EXPECT_LE(da, 1) << "asin(" << std::hexfloat << atA << ")";
    std::vector<float> asf;
    for (double a : as) asf.push_back(float(a));
    auto [daf, atAf] = worst(
        asf, [](float x) { return eng::asin(x); }, [](float x) { return std::asin(x); });
    report("asinf", daf, asf.size());
    EXPECT_LE(daf, 1) << "asinf(" << std::hexfloat << atAf << ")";
    for (double x : {1.0000000000000002, -1.5, kInf, kNan}) EXPECT_TRUE(std::isnan(eng::asin(x))) << x;
    EXPECT_EQ(bitsOf(eng::asin(-0.0)), bitsOf(-0.0));
    EXPECT_EQ(eng::asin(1.0), std::asin(1.0));

    // atan2 over pairs of any size and sign, and its corners bit for bit.
    std::vector<std::pair<double, double>> pairs;
    for (int i = 0; i < 200000; ++i) pairs.push_back({rnd.uniform(-10, 10), rnd.uniform(-10, 10)});
    for (int i = 0; i < 100000; ++i) pairs.push_back({rnd.anyDouble(), rnd.anyDouble()});
    double d2 = 0;
    std::pair<double, double> at2{};
    for (auto [y, x] : pairs) {
        const double d = ulps(eng::atan2(y, x), std::atan2(y, x));
        if (d > d2) d2 = d, at2 = {y, x};
    }
    report("atan2", d2, pairs.size());
    EXPECT_LE(d2, 2) << "atan2(" << std::hexfloat << at2.first << ", " << at2.second << ")";
    const double corners[] = {0.0, -0.0, 5e-324, -5e-324, 1.0, -1.0, 1e300, -1e300, kInf, -kInf};
    for (double y : corners)
        for (double x : corners)
            EXPECT_EQ(bitsOf(eng::atan2(y, x)), bitsOf(std::atan2(y, x)))
                << "atan2(" << y << ", " << x << ")";
    EXPECT_TRUE(std::isnan(eng::atan2(kNan, 1.0)) && std::isnan(eng::atan2(1.0, kNan)));

    // The game's own float atan2 (a faster polynomial) against the library's float one.
    double df = 0;
    for (int i = 0; i < 300000; ++i) {
        const float y = i % 3 ? float(rnd.uniform(-10, 10)) : rnd.anyFloat();
        const float x = i % 3 ? float(rnd.uniform(-10, 10)) : rnd.anyFloat();
        df = std::max(df, ulps(eng::atan2(y, x), std::atan2(y, x)));
    }
    report("atan2f", df, 300000);
    EXPECT_LE(df, 4);
}

// pow's special cases, each as C99's Annex F gives it: (x, y, result).
TEST(PortableMath, PowHasTheLibrarysSpecialCasesAndStaysWithinAFewUlps) {
    const double cases[][3] = {
        {kNan, 0.0, 1},
        {kNan, -0.0, 1},
        {1.0, kNan, 1},
        {-1.0, kInf, 1},
        {-1.0, -kInf, 1},
        {0.0, -3.0, kInf},
        {-0.0, -3.0, -kInf},
        {-0.0, -2.0, kInf},
        {-0.0, -0.5, kInf},
        {0.0, 3.0, 0.0},
        {-0.0, 3.0, -0.0},
        {-0.0, 2.0, 0.0},
        {-0.0, 0.5, 0.0},
        {-0.0, -kInf, kInf},
        {0.5, kInf, 0.0},
        {0.5, -kInf, kInf},
        {2.0, kInf, kInf},
        {2.0, -kInf, 0.0},
        {-kInf, -3.0, -0.0},
        {-kInf, -2.0, 0.0},
        {-kInf, 3.0, -kInf},
        {-kInf, 2.0, kInf},
        {-kInf, 0.5, kInf},
        {kInf, -1.0, 0.0},
        {kInf, 0.5, kInf},
        {-2.0, 3.0, -8.0},
        {-2.0, 2.0, 4.0},
        {2.0, 10.0, 1024.0},
        {2.0, -1074.0, 5e-324},
        {2.0, -1075.0, 0.0},
        {2.0, 1024.0, kInf},
        {-2.0, 1025.0, -kInf},
        {-2.0, -1075.0, -0.0},
        {10.0, 308.0, 1e308},
        {0.5, 1074.0, 5e-324},
        {4.0, 0.5, 2.0},
        {9.0, -0.5, 1.0 / 3},
        {-8.0, 1.0 / 3, kNan},
        {-1.0, 0.5, kNan},
        {1.0000000000000002, 1e300, kInf},
        {0.9999999999999999, 1e300, 0.0},
        {-0.9999999999999999, 1e300, 0.0},
        {1e-300, 1e-300, 1.0},
    };
    for (const auto& c : cases) {
        const double got = eng::pow(c[0], c[1]);
        if (std::isnan(c[2])) {
            EXPECT_TRUE(std::isnan(got)) << "pow(" << c[0] << ", " << c[1] << ")";
        } else if (std::isinf(c[2]) || c[2] == 0) {
            EXPECT_EQ(bitsOf(got), bitsOf(c[2])) << "pow(" << c[0] << ", " << c[1] << ") = " << got;
        } else {
            EXPECT_LE(ulps(got, c[2]), 1) << "pow(" << c[0] << ", " << c[1] << ") = " << got;
        }
    }
    // Against the library: ordinary sizes, x near 1 with large y, negative x with whole y, and results
    // into the subnormals and up to overflow.
    Random rnd;
    std::vector<std::pair<double, double>> xy;
    for (int i = 0; i < 200000; ++i) xy.push_back({rnd.uniform(0, 10), rnd.uniform(-60, 60)});
    for (int i = 0; i < 50000; ++i) xy.push_back({1 + rnd.uniform(-1e-6, 1e-6), rnd.uniform(-1e8, 1e8)});
    for (int i = 0; i < 50000; ++i) xy.push_back({-rnd.uniform(0, 4), double(int(rnd.next() % 601) - 300)});
    for (int i = 0; i < 50000; ++i) xy.push_back({rnd.uniform(0, 1e-5), rnd.uniform(60, 75)});
    for (int i = 0; i < 50000; ++i) xy.push_back({rnd.uniform(1, 1e4), rnd.uniform(70, 80)});
    for (int i = 0; i < 50000; ++i) xy.push_back({std::fabs(rnd.anyDouble()), rnd.uniform(-2, 2)});
    double dp = 0, dpf = 0;
    std::pair<double, double> atP{};
    for (auto [x, y] : xy) {
        const double d = ulps(eng::pow(x, y), std::pow(x, y));
        if (d > dp) dp = d, atP = {x, y};
        dpf = std::max(dpf, ulps(eng::pow(float(x), float(y)), std::pow(float(x), float(y))));
    }
    report("pow", dp, xy.size());
    report("powf", dpf, xy.size());
    EXPECT_LE(dp, 2) << "pow(" << std::hexfloat << atP.first << ", " << atP.second << ")";
    EXPECT_LE(dpf, 1);
}

// The remainder is exact, so it must be the library's to the bit: every sign, subnormals, far apart
// exponents, infinities and NaN.
TEST(PortableMath, FmodIsExact) {
    const double odd[] = {0.0,   -0.0, 5e-324, -5e-324, 2.2250738585072009e-308,
                          1.0,   -1.0, 360.0,  -360.0,  0.1,
                          3.0,   -7.5, 1e300,  -1e-300, kInf,
                          -kInf, kNan};
    for (double x : odd)
        for (double y : odd) {
            const double ours = eng::fmod(x, y), theirs = std::fmod(x, y);
            if (std::isnan(theirs))
                EXPECT_TRUE(std::isnan(ours)) << "fmod(" << x << ", " << y << ")";
            else
                EXPECT_EQ(bitsOf(ours), bitsOf(theirs)) << "fmod(" << x << ", " << y << ")";
        }
    Random rnd;
    for (int i = 0; i < 200000; ++i) {
        const double x = i % 2 ? rnd.anyDouble() : rnd.uniform(-1e4, 1e4);
        const double y = i % 4 < 2 ? rnd.anyDouble() : rnd.uniform(-50, 50);
        ASSERT_EQ(bitsOf(eng::fmod(x, y)), bitsOf(std::fmod(x, y))) << std::hexfloat << x << ", " << y;
        const float fx = rnd.anyFloat(), fy = i % 2 ? rnd.anyFloat() : float(rnd.uniform(-400, 400));
        ASSERT_EQ(bitsOf(eng::fmod(fx, fy)), bitsOf(std::fmod(fx, fy))) << std::hexfloat << fx << ", " << fy;
    }
}

// The very bits, pinned: a digest of each function's results over a fixed spread of inputs. Another
// compiler, C library or machine that rounds one of them differently moves a digest here; a change
// to the functions themselves moves it too, and moves the battles with it (see the golden hash).
TEST(PortableMath, GiveTheSameBitsEverywhere) {
    struct Digest {
        uint64_t h = 1469598103934665603u;  // FNV-1a
        void add(const void* p, size_t n) {
            for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211u;
        }
        // A NaN counts as one: its sign and payload are the machine's, not the function's.
        void operator()(double x) {
            if (std::isnan(x)) x = kNan;
            add(&x, sizeof x);
        }
        void operator()(float x) { (*this)(double(x)); }
    };
    Digest turns, floatTurns, inverses, powers, remainders;
    Random rnd;
    for (int i = 0; i < 20000; ++i) {
        const double x = i % 3 == 0   ? rnd.anyDouble()
                         : i % 3 == 1 ? rnd.uniform(-10, 10)
                                      : rnd.uniform(-1e6, 1e6);
        const double y = i % 2 ? rnd.anyDouble() : rnd.uniform(-10, 10);
        const float fx = float(i % 2 ? x : rnd.uniform(-1000, 1000)), fy = float(y);
        turns(eng::sin(x)), turns(eng::cos(x)), turns(eng::tan(x));
        float s, c;
        eng::sincos(fx, s, c);
        floatTurns(eng::sin(fx)), floatTurns(eng::cos(fx)), floatTurns(eng::tan(fx)), floatTurns(s),
            floatTurns(c);
        const double a = rnd.uniform(-1, 1);
        inverses(eng::asin(a)), inverses(eng::asin(float(a))), inverses(eng::atan2(y, x)),
            inverses(eng::atan2(fy, fx));
        const double px = rnd.uniform(0, 10), py = rnd.uniform(-60, 60);
        powers(eng::pow(px, py)), powers(eng::pow(float(px), float(py)));
        remainders(eng::fmod(x, y)), remainders(eng::fmod(fx, fy));
    }
    EXPECT_EQ(turns.h, 0x6fbbba46d296f322u) << std::hex << "sin, cos, tan: 0x" << turns.h;
    EXPECT_EQ(floatTurns.h, 0x72a84b2f0186c42du)
        << std::hex << "float sin, cos, tan, sincos: 0x" << floatTurns.h;
    EXPECT_EQ(inverses.h, 0xe0fce664f50f843fu) << std::hex << "asin, atan2: 0x" << inverses.h;
    EXPECT_EQ(powers.h, 0x972fc6dde561e95cu) << std::hex << "pow: 0x" << powers.h;
    EXPECT_EQ(remainders.h, 0xcc8f646f02f9bb85u) << std::hex << "fmod: 0x" << remainders.h;
}
