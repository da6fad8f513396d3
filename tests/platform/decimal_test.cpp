// The log's numbers must read the same on every platform: our formatter gives printf's text, and the
// pinned table says what that text is, so that a C library whose printf prints differently (the web
// build's, say) fails here too, not only in a replay's log.
#include "platform/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

std::string printed(const char* format, int digits, double v) {
    char buf[1600];
    std::snprintf(buf, sizeof buf, format, digits, v);
    return buf;
}

double doubleOf(uint64_t u) {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

}  // namespace

TEST(Decimal, PrintsWhatPrintfPrintsAtTheAwkwardValues) {
    const double inf = std::numeric_limits<double>::infinity();
    // (value, digits, "%.*f", "%.*g")
    struct Case {
        double v;
        int digits;
        const char *fixed, *general;
    };
    const Case cases[] = {
        {0.0, 1, "0.0", "0"},
        {-0.0, 1, "-0.0", "-0"},
        {0.25, 1, "0.2", "0.2"},  // an exact tie goes to the even digit
        {0.35, 1, "0.3", "0.3"},  // 0.35 is a little below its decimal
        {0.75, 1, "0.8", "0.8"},
        {2.5, 0, "2", "2"},
        {3.5, 0, "4", "4"},
        {-0.04, 1, "-0.0", "-0.04"},
        {9.96, 1, "10.0", "1e+01"},
        {99.95, 1, "100.0", "1e+02"},
        {0.82f, 6, "0.820000", "0.82"},
        {0.82f, 2, "0.82", "0.82"},
        {1.0, 6, "1.000000", "1"},
        {100000.0, 6, "100000.000000", "100000"},
        {1000000.0, 6, "1000000.000000", "1e+06"},
        {123456789.0, 6, "123456789.000000", "1.23457e+08"},
        {0.0001, 6, "0.000100", "0.0001"},
        {0.00001, 6, "0.000010", "1e-05"},
        {1.5e-300, 3, "0.000", "1.5e-300"},
        {5e-324, 2, "0.00", "4.9e-324"},
        {1e20f, 1, "100000002004087734272.0", "1e+20"},
        {1.7976931348623157e308, 0,
         "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878"
         "1"
         "715404589535143824642343213268894641827684675467035375169860499105765512820762454900903893289440758"
         "6"
         "850845513394230458323690322294816580855933212334827479782620414472316873817718091929988125040402618"
         "4"
         "124858368",
         "2e+308"},
        {inf, 1, "inf", "inf"},
        {-inf, 1, "-inf", "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), 1, "nan", "nan"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eng::fixedDecimal(c.v, c.digits), c.fixed) << c.v;
        EXPECT_EQ(eng::generalDecimal(c.v, c.digits), c.general) << c.v;
        EXPECT_EQ(printed("%.*f", c.digits, c.v), c.fixed) << "this C library's printf, " << c.v;
        EXPECT_EQ(printed("%.*g", c.digits, c.v), c.general) << "this C library's printf, " << c.v;
    }
    EXPECT_EQ(eng::fixedDecimal(5e-324, 330).substr(320), "000004940656");
}

TEST(Decimal, PrintsWhatPrintfPrintsOverManyValues) {
    uint64_t state = 88172645463325252u;
    for (int i = 0; i < 40000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Any bit pattern, a float's value, and short decimals (where ties and carries live).
        double v = doubleOf(state);
        if (i % 3 == 1) v = double(float(v));
        if (i % 3 == 2) v = double(int64_t(state % 2000001) - 1000000) / 1000.0;
        if (!std::isfinite(v)) continue;
        const int digits = int(state >> 60) % 10;
        ASSERT_EQ(eng::fixedDecimal(v, digits), printed("%.*f", digits, v)) << std::hexfloat << v;
        ASSERT_EQ(eng::generalDecimal(v, digits), printed("%.*g", digits, v)) << std::hexfloat << v;
    }
}
