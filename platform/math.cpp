#include "platform/math.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace eng {

Quat Quat::axisAngle(Vec3 axis, float degrees) {
    // A unit axis (the Euler turns' axes) normalises to itself, and a zero angle has sine 0 (of the
    // angle's sign) and cosine 1 exactly: the two shortcuts skip work without changing a bit. Most
    // Euler rotations are headings, whose pitch and roll turns are zero.
    Vec3 n = axis.lengthSq() == 1.0f ? axis : axis.normalized();
    float h = degrees * kDeg2Rad * 0.5f;
    float s = h, c = 1.0f;
    if (h != 0) sincos(h, s, c);
    return {c, n.x * s, n.y * s, n.z * s};
}

Quat Quat::euler(float xDeg, float yDeg, float zDeg) {
    // A heading alone (pitch and roll +0) is most calls. Worked through, the full product then gives
    // the yaw turn's cosine and sine with +0 elsewhere, and +0 for a sine of -0: the same bits, without
    // two turns and two products.
    if (xDeg == 0 && zDeg == 0 && !std::signbit(xDeg) && !std::signbit(zDeg) && std::isfinite(yDeg)) {
        const Quat q = axisAngle({0, 1, 0}, yDeg);
        return {q.w, 0.0f, q.y == 0 ? 0.0f : q.y, 0.0f};
    }
    return axisAngle({0, 1, 0}, yDeg) * axisAngle({1, 0, 0}, xDeg) * axisAngle({0, 0, 1}, zDeg);
}

Quat Quat::yawToward(float x, float z) {
    const float len = std::sqrt(x * x + z * z);
    if (!(len > 0)) return {};
    // cos and sin of half the heading are proportional to (len + z, x); behind (z < 0) that pair
    // cancels, and the same turn is (x, len - z) scaled by the sign of x.
    float c = len + z, s = x;
    if (z < 0) {
        c = std::fabs(x);
        s = std::copysign(len - z, x);
    }
    const float n = std::sqrt(c * c + s * s);
    return {c / n, 0, s / n, 0};
}

namespace {

// sin of the pitch, from the normalised q (inverse of R = Ry * Rx * Rz).
float sinPitch(const Quat& q) {
    return clampf(2.0f * (q.w * q.x - q.y * q.z), -1.0f, 1.0f);
}

bool gimbalLocked(float sinX) {
    return std::fabs(sinX) > 0.99999f;
}

float yawRadians(const Quat& q, float sinX) {
    // Gimbal lock: put all of the yaw into y.
    if (gimbalLocked(sinX))
        return atan2(-2.0f * (q.x * q.z - q.w * q.y), 1.0f - 2.0f * (q.y * q.y + q.z * q.z));
    return atan2(2.0f * (q.x * q.z + q.w * q.y), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
}

}  // namespace

Vec3 Quat::eulerAngles() const {
    Quat q = normalized();
    float sinX = sinPitch(q);
    float ex = asin(sinX);
    float ey = yawRadians(q, sinX);
    float ez = gimbalLocked(sinX)
                   ? 0.0f
                   : atan2(2.0f * (q.x * q.y + q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z));
    return {wrap360(ex * kRad2Deg), wrap360(ey * kRad2Deg), wrap360(ez * kRad2Deg)};
}

float Quat::eulerY() const {
    Quat q = normalized();
    return wrap360(yawRadians(q, sinPitch(q)) * kRad2Deg);
}

double Quat::yawCosine() const {
    // In doubles, from the turn as it is: yawRadians' two sides are these over the squared length,
    // which only scales the direction.
    const double qw = w, qx = x, qy = y, qz = z;
    const double n = qw * qw + qx * qx + qy * qy + qz * qz;
    if (!(n > 1e-20 && n < 1e30)) return std::nan("");
    if (std::fabs(2 * (qw * qx - qy * qz)) > 0.9 * n) return std::nan("");
    const double side = 2 * (qx * qz + qw * qy), ahead = n - 2 * (qx * qx + qy * qy);
    return ahead / std::sqrt(ahead * ahead + side * side);
}

float atan2(float y, float x) {
    if (std::isnan(x) || std::isnan(y)) return x + y;
    const float ax = std::fabs(x), ay = std::fabs(y);
    float hi = std::max(ax, ay), lo = std::min(ax, ay);
    if (hi > 1e37f) {  // so that lo + hi below stays finite (a power of two changes no ratio)
        hi *= 0.25f;
        lo *= 0.25f;
    }
    // atan(lo / hi) in [0, pi/4]. Above tan(pi/8) it is pi/4 + atan((lo - hi) / (lo + hi)), so the
    // polynomial only covers |t| <= tan(pi/8) and one division serves both. Equal sides (two
    // infinities among them) are exactly pi/4; two zeros give 0 here and take their signs below.
    bool upper;
    float t;
    if (lo == hi) {
        upper = hi != 0;
        t = 0;
    } else {
        upper = lo > 0.41421356f * hi;
        t = (upper ? lo - hi : lo) / (upper ? lo + hi : hi);
    }
    // atan(t) = t P(t^2), a least-squares fit of degree 9, in Estrin's order (a shorter chain of
    // dependent operations than Horner's): within 1.1e-7 of atan in float.
    const float s = t * t, s2 = s * s;
    const float p =
        (0.99999988f - 0.33332205f * s) + s2 * ((0.19961990f - 0.13754982f * s) + s2 * 0.07734966f);
    float r = p * t;
    if (upper) r = 0.25f * kPi + r;
    if (ay > ax) r = 0.5f * kPi - r;
    if (std::signbit(x)) r = kPi - r;
    return std::copysign(r, y);
}

float fmod360(float a) {
    // The remainder is exact, so these are its bits: inside a turn a value is its own remainder, and
    // within two turns it loses exactly one (Sterbenz), keeping its sign as fmod does (-360 gives -0).
    // Headings are wrapped many times a frame and nearly always land here.
    const float m = std::fabs(a);
    if (m < 360.0f) return a;
    if (m < 720.0f) return std::copysign(m - 360.0f, a);
    return fmod(a, 360.0f);
}

float wrap360(float a) {
    float r = fmod360(a);
    if (r < 0) r += 360.0f;
    if (r >= 360.0f) r -= 360.0f;
    // Rounding noise around a full turn reads as 0.
    if (r > 359.9995f) r = 0;
    return r;
}

float deltaAngle(float a, float b) {
    float d = fmod360(b - a);
    if (d > 180.0f) d -= 360.0f;
    if (d <= -180.0f) d += 360.0f;
    return d;
}

float turnToward(float a, float b, float f) {
    return a + deltaAngle(a, b) * clampf(f, 0.0f, 1.0f);
}

// --- The C library's functions, portably ---------------------------------------------------------
//
// The polynomial and rational coefficients of the sine, cosine, arctangent, arcsine and exponential
// kernels are fdlibm's (Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved. Developed at
// SunSoft, a Sun Microsystems, Inc. business. Permission to use, copy, modify, and distribute this
// software is freely granted, provided that this notice is preserved.). The range reduction, the
// logarithm and the power are ours.

namespace {

uint64_t bitsOf(double x) {
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

double fromBits(uint64_t u) {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

double fabsd(double x) {
    return fromBits(bitsOf(x) & ~(uint64_t(1) << 63));
}

double copysignd(double m, double s) {
    return fromBits((bitsOf(m) & ~(uint64_t(1) << 63)) | (bitsOf(s) & (uint64_t(1) << 63)));
}

bool isNan(double x) {
    return (bitsOf(x) & ~(uint64_t(1) << 63)) > 0x7ff0000000000000u;
}

bool isInf(double x) {
    return (bitsOf(x) & ~(uint64_t(1) << 63)) == 0x7ff0000000000000u;
}

// 2^n for n in [-1022, 1023].
double twoTo(int n) {
    return fromBits(uint64_t(n + 1023) << 52);
}

// x * 2^n, for x in about [0.5, 2] and n up to 2046: where the result is subnormal it rounds once.
double scaled(double x, int n) {
    if (n > 1023) return (x * twoTo(1023)) * twoTo(n - 1023);
    if (n >= -1022) return x * twoTo(n);
    if (n < -1121) return x * 0.0;
    return (x * twoTo(n + 100)) * twoTo(-100);  // the first product stays normal, so is exact
}

// x rounded to the nearest integer, ties to even, for |x| < 2^51.
double nearestInteger(double x) {
    constexpr double kShift = 0x1.8p52;
    return (x + kShift) - kShift;
}

// Error-free sums and products (Knuth's and Dekker's): a + b = s + e and a * b = p + e exactly.
struct DD {
    double h, l;
};

DD twoSum(double a, double b) {
    const double s = a + b, bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

DD fastTwoSum(double a, double b) {  // |a| >= |b| or a == 0
    const double s = a + b;
    return {s, b - (s - a)};
}

DD split(double a) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    const double h = c - (c - a);
    return {h, a - h};
}

DD twoProd(double a, double b) {
    const double p = a * b;
    const DD x = split(a), y = split(b);
    return {p, ((x.h * y.h - p) + x.h * y.l + x.l * y.h) + x.l * y.l};
}

DD mulDD(DD a, DD b) {
    const DD p = twoProd(a.h, b.h);
    return fastTwoSum(p.h, p.l + (a.h * b.l + a.l * b.h));
}

DD addDD(DD a, DD b) {
    const DD s = twoSum(a.h, b.h);
    return fastTwoSum(s.h, s.l + (a.l + b.l));
}

// 2/pi, 32 bits a word, after two words of zeros for the bits above its first.
constexpr uint32_t kTwoOverPi[] = {
    0,          0,          0xa2f9836e, 0x4e441529, 0xfc2757d1, 0xf534ddc0, 0xdb629599, 0x3c439041,
    0xfe5163ab, 0xdebbc561, 0xb7246e3a, 0x424dd2e0, 0x06492eea, 0x09d1921c, 0xfe1deb1c, 0xb129a73e,
    0xe88235f5, 0x2ebb4484, 0xe99c7026, 0xb45f7e41, 0x3991d639, 0x835339f4, 0x9c845f8b, 0xbdf9283b,
    0x1ff897ff, 0xde05980f, 0xef2f118b, 0x5a0a6d1f, 0x6d367ecf, 0x27cb09b7, 0x4f463f66, 0x9e5fea2d,
    0x7527bac7, 0xebe5f17b, 0x3d0739f7, 0x8a5292ea, 0x6bfb5fb1, 0x1f8d5d08, 0x56033046, 0xfc7b6bab,
    0xf0cfbc20, 0x9af4361d, 0xa9e39161, 0x5ee61b08, 0x6599855f, 0x14a06840};

// 32 bits of 2/pi from its bit `first` (the first after the point is 1; those before it are zeros).
uint32_t twoOverPiBits(int first) {
    const int q = first - 1 + 64;
    const uint64_t pair = (uint64_t(kTwoOverPi[q >> 5]) << 32) | kTwoOverPi[(q >> 5) + 1];
    return uint32_t((pair << (q & 31)) >> 32);
}

constexpr double kPio2 = 0x1.921fb54442d18p+0, kPio2Lo = 0x1.1a62633145c07p-54;
constexpr double kPi_ = 0x1.921fb54442d18p+1, kPiLo = 0x1.1a62633145c07p-53;

// x - k pi/2 as a pair, with |it| <= about pi/4, and k's last two bits.
int reduceHalfPi(double x, DD& r) {
    const double ax = fabsd(x);
    if (ax <= 0x1.921fb54442d18p-1) {
        r = {x, 0};
        return 0;
    }
    if (ax < 0x1p19) {
        // pi/2 in three parts of 33 bits and a fourth: k has at most 19 bits, so each of the first
        // three products is exact and x - k P1 loses nothing (the two are within a factor of two).
        constexpr double P1 = 0x1.921fb544p+0, P2 = 0x1.0b4611a6p-34, P3 = 0x1.3198a2ep-69,
                         P4 = 0x1.b839a252049c1p-104;
        const double k = nearestInteger(x * 0x1.45f306dc9c883p-1);
        const double t = x - k * P1;
        const DD a = twoSum(t, -(k * P2));
        const DD b = twoSum(a.h, -(k * P3));
        r = twoSum(b.h, (a.l + b.l) - k * P4);
        return int(int64_t(k) & 3);
    }
    // Far out (Payne and Hanek): x = M 2^e with M a 53-bit integer. The bits of 2/pi worth more than
    // 2^(e - 2) only add multiples of four to x 2/pi, so 192 bits from there give its last two whole
    // bits and 190 after the point, exact to 2^-137, far finer than x ever comes to a multiple of pi/2.
    const uint64_t u = bitsOf(ax);
    const int e = int(u >> 52) - 1075;
    const uint64_t m = (u & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    uint32_t w[6];  // most significant first
    for (int i = 0; i < 6; ++i) w[i] = twoOverPiBits(e - 1 + 32 * i);
    // M times the window, modulo 2^192, in 32-bit limbs, least significant first.
    const uint64_t mLo = m & 0xffffffffu, mHi = m >> 32;
    uint32_t p[6] = {};
    uint64_t carry = 0;
    for (int j = 0; j < 6; ++j) {
        const uint64_t a = mLo * w[5 - j];
        uint64_t sum = carry + (a & 0xffffffffu);
        uint64_t next = a >> 32;
        if (j > 0) {
            const uint64_t b = mHi * w[6 - j];
            sum += b & 0xffffffffu;
            next += b >> 32;
        }
        p[j] = uint32_t(sum);
        carry = next + (sum >> 32);
    }
    int k = int(p[5] >> 30);
    p[5] &= 0x3fffffffu;
    bool negative = false;
    if (p[5] & 0x20000000u) {  // a fraction of a half or more: to the next k, from below
        k = (k + 1) & 3;
        negative = true;
        uint64_t borrow = 0;
        for (int j = 0; j < 6; ++j) {  // 2^190 - fraction
            const uint64_t d = (j == 5 ? (uint64_t(1) << 30) : 0) - uint64_t(p[j]) - borrow;
            p[j] = uint32_t(d);
            borrow = (d >> 32) & 1;
        }
    }
    // The fraction (of a quarter turn) as a pair, then times pi/2.
    DD f{0, 0};
    for (int j = 5; j >= 0; --j) {
        const double term = double(p[j]) * twoTo(32 * j - 190);
        const DD s = twoSum(f.h, term);
        f = {s.h, f.l + s.l};
    }
    f = fastTwoSum(f.h, f.l);
    r = mulDD(f, {kPio2, kPio2Lo});
    if (negative) r = {-r.h, -r.l};
    if (x < 0) {
        r = {-r.h, -r.l};
        k = (4 - k) & 3;
    }
    return k;
}

// sin and cos of x + y on [-pi/4, pi/4], y the tail of x.
double sinKernel(double x, double y) {
    constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                     S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                     S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
    const double z = x * x, v = z * x;
    const double r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
    return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

double cosKernel(double x, double y) {
    constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                     C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                     C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
    const double z = x * x, w2 = z * z;
    const double r = z * (C1 + z * (C2 + z * C3)) + w2 * w2 * (C4 + z * (C5 + z * C6));
    const double hz = 0.5 * z, w = 1.0 - hz;
    return w + (((1.0 - w) - hz) + (z * r - x * y));
}

// atan(x) for finite x (fdlibm's breakpoints and series).
double atanKernel(double x) {
    constexpr double atanHi[] = {4.63647609000806093515e-01, 7.85398163397448278999e-01,
                                 9.82793723247329054082e-01, 1.57079632679489655800e+00};
    constexpr double atanLo[] = {2.26987774529616870924e-17, 3.06161699786838301793e-17,
                                 1.39033110312309984516e-17, 6.12323399573676603587e-17};
    constexpr double aT[] = {
        3.33333333333329318027e-01,  -1.99999999998764832476e-01, 1.42857142725034663711e-01,
        -1.11111104054623557880e-01, 9.09088713343650656196e-02,  -7.69187620504482999495e-02,
        6.66107313738753120669e-02,  -5.83357013379057348645e-02, 4.97687799461593236017e-02,
        -3.65315727442169155270e-02, 1.62858201153657823623e-02};
    const double ax = fabsd(x);
    if (ax >= 0x1p66) return copysignd(atanHi[3] + atanLo[3], x);
    int id;
    double t;
    if (ax < 0.4375) {
        if (ax < 0x1p-27) return x;
        id = -1;
        t = ax;
    } else if (ax < 1.1875) {
        if (ax < 0.6875) {
            id = 0;
            t = (2.0 * ax - 1.0) / (2.0 + ax);
        } else {
            id = 1;
            t = (ax - 1.0) / (ax + 1.0);
        }
    } else if (ax < 2.4375) {
        id = 2;
        t = (ax - 1.5) / (1.0 + 1.5 * ax);
    } else {
        id = 3;
        t = -1.0 / ax;
    }
    const double z = t * t, w = z * z;
    const double s1 = z * (aT[0] + w * (aT[2] + w * (aT[4] + w * (aT[6] + w * (aT[8] + w * aT[10])))));
    const double s2 = w * (aT[1] + w * (aT[3] + w * (aT[5] + w * (aT[7] + w * aT[9]))));
    if (id < 0) return copysignd(t - t * (s1 + s2), x);
    return copysignd(atanHi[id] - ((t * (s1 + s2) - atanLo[id]) - t), x);
}

// asin's rational kernel: asin(x) = x + x R(x^2) on [0, 0.5].
double asinRational(double t) {
    constexpr double pS0 = 1.66666666666666657415e-01, pS1 = -3.25565818622400915405e-01,
                     pS2 = 2.01212532134862925881e-01, pS3 = -4.00555345006794114027e-02,
                     pS4 = 7.91534994289814532176e-04, pS5 = 3.47933107596021167570e-05,
                     qS1 = -2.40339491173441421878e+00, qS2 = 2.02094576023350569471e+00,
                     qS3 = -6.88283971605453293030e-01, qS4 = 7.70381505559019352791e-02;
    const double p = t * (pS0 + t * (pS1 + t * (pS2 + t * (pS3 + t * (pS4 + t * pS5)))));
    const double q = 1.0 + t * (qS1 + t * (qS2 + t * (qS3 + t * qS4)));
    return p / q;
}

// ln 2 with a head of 42 bits, so that k ln2 is exact in the head for |k| < 2^11.
constexpr double kLn2Hi = 0x1.62e42fefa38p-1, kLn2Lo = 0x1.ef35793c7673p-45;

// ln x as a pair, for finite x > 0, to about 2^-68 of itself.
DD logPair(double x) {
    int k = 0;
    uint64_t u = bitsOf(x);
    if (u < (uint64_t(1) << 52)) {  // subnormal
        x *= 0x1p54;
        k = -54;
        u = bitsOf(x);
    }
    k += int(u >> 52) - 1023;
    double m = fromBits((u & ((uint64_t(1) << 52) - 1)) | (uint64_t(1023) << 52));  // [1, 2)
    if (m > 0x1.6a09e667f3bcdp+0) {  // above sqrt(2): into [sqrt(1/2), 1)
        m *= 0.5;
        ++k;
    }
    // ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172; m - 1 is exact.
    const double f = m - 1.0;
    const DD g = twoSum(m, 1.0);
    const double sh = f / g.h;
    const DD q = twoProd(sh, g.h);
    const double sl = (((f - q.h) - q.l) - sh * g.l) / g.h;
    const DD s{sh, sl};
    // 2s + 2s^3/3 in pairs, the rest (under 2^-12 of the whole) in doubles.
    const DD s2 = mulDD(s, s);
    const DD s3 = mulDD(s2, s);
    constexpr DD kTwoThirds{0x1.5555555555555p-1, 0x1.5555555555555p-55};
    const double z = s2.h;
    const double tail =
        s3.h * z *
        (2.0 / 5 +
         z * (2.0 / 7 +
              z * (2.0 / 9 +
                   z * (2.0 / 11 +
                        z * (2.0 / 13 +
                             z * (2.0 / 15 +
                                  z * (2.0 / 17 + z * (2.0 / 19 + z * (2.0 / 21 + z * (2.0 / 23))))))))));
    DD lnm = addDD({2 * s.h, 2 * s.l}, mulDD(kTwoThirds, s3));
    lnm = fastTwoSum(lnm.h, lnm.l + tail);
    const DD kln2 = fastTwoSum(double(k) * kLn2Hi, double(k) * kLn2Lo);
    return k == 0 ? lnm : addDD(kln2, lnm);
}

// e^(z.h + z.l), for |z.h| up to about 746, rounding once into the subnormals.
double expPair(DD z) {
    if (z.h > 709.8) return HUGE_VAL;
    if (z.h < -745.2) return 0.0;
    const double n = nearestInteger(z.h * 0x1.71547652b82fep+0);
    // z - n ln2 as hi - lo: the head product is exact and near z.h, so their difference is too.
    const double hi = z.h - n * kLn2Hi;
    const DD r = twoSum(hi, z.l - n * kLn2Lo);
    constexpr double P1 = 1.66666666666666019037e-01, P2 = -2.77777777770155933842e-03,
                     P3 = 6.61375632143793436117e-05, P4 = -1.65339022054652515390e-06,
                     P5 = 4.13813679705723846039e-08;
    const double x = r.h, t = x * x;
    const double c = x - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
    const double y = 1.0 - ((-r.l - (x * c) / (2.0 - c)) - x);
    return scaled(y, int(n));
}

bool isInteger(double y) {  // for finite y
    const double a = fabsd(y);
    if (a >= 0x1p52) return true;
    return nearestInteger(a) == a;
}

bool isOddInteger(double y) {  // for finite y
    const double a = fabsd(y);
    if (a >= 0x1p53 || nearestInteger(a) != a) return false;
    return (uint64_t(a) & 1) != 0;
}

}  // namespace

double sin(double x) {
    if (fabsd(x) < 0x1p-27) return x;  // sin x rounds to x; signed zeros and subnormals kept
    if (!(fabsd(x) <= 1.7976931348623157e308)) return x - x;
    DD r;
    switch (reduceHalfPi(x, r)) {
        case 0:
            return sinKernel(r.h, r.l);
        case 1:
            return cosKernel(r.h, r.l);
        case 2:
            return -sinKernel(r.h, r.l);
        default:
            return -cosKernel(r.h, r.l);
    }
}

double cos(double x) {
    if (fabsd(x) < 0x1p-27) return 1.0;
    if (!(fabsd(x) <= 1.7976931348623157e308)) return x - x;
    DD r;
    switch (reduceHalfPi(x, r)) {
        case 0:
            return cosKernel(r.h, r.l);
        case 1:
            return -sinKernel(r.h, r.l);
        case 2:
            return -cosKernel(r.h, r.l);
        default:
            return sinKernel(r.h, r.l);
    }
}

double tan(double x) {
    if (fabsd(x) < 0x1p-27) return x;
    if (!(fabsd(x) <= 1.7976931348623157e308)) return x - x;
    DD r;
    const int k = reduceHalfPi(x, r);
    const double s = sinKernel(r.h, r.l), c = cosKernel(r.h, r.l);
    return (k & 1) ? -c / s : s / c;
}

double asin(double x) {
    const double ax = fabsd(x);
    if (!(ax < 1.0)) {
        if (ax == 1.0) return copysignd(kPio2, x) + copysignd(kPio2Lo, x);
        return (x - x) / (x - x);  // |x| > 1 or NaN
    }
    if (ax < 0.5) {
        if (ax < 0x1p-27) return x;
        return x + x * asinRational(x * x);
    }
    // asin x = pi/2 - 2 asin(sqrt((1 - |x|) / 2)).
    const double t = (1.0 - ax) * 0.5;
    const double s = std::sqrt(t);
    double result;
    if (ax >= 0.975) {
        const double w = asinRational(t);
        result = kPio2 - (2.0 * (s + s * w) - kPio2Lo);
    } else {
        // s split into a head of 21 bits and a correction, so that 2 s loses nothing near pi/2.
        const double head = fromBits(bitsOf(s) & 0xffffffff00000000u);
        const double c = (t - head * head) / (s + head);
        const double p = 2.0 * s * asinRational(t) - (kPio2Lo - 2.0 * c);
        const double q = 0.5 * kPio2 - 2.0 * head;
        result = 0.5 * kPio2 - (p - q);
    }
    return copysignd(result, x);
}

double atan2(double y, double x) {
    if (isNan(x) || isNan(y)) return x + y;
    const bool yNeg = std::signbit(y), xNeg = std::signbit(x);
    if (y == 0) return xNeg ? copysignd(kPi_, y) : y;
    if (x == 0) return copysignd(kPio2, y);
    if (isInf(x)) {
        if (isInf(y)) return copysignd(xNeg ? 3 * (0.5 * kPio2) : 0.5 * kPio2, y);
        return xNeg ? copysignd(kPi_, y) : copysignd(0.0, y);
    }
    if (isInf(y)) return copysignd(kPio2, y);
    // The exponents far apart: the quotient would overflow or underflow on the way.
    const int ey = int((bitsOf(y) >> 52) & 0x7ff), ex = int((bitsOf(x) >> 52) & 0x7ff);
    if (ey - ex > 60) return copysignd(kPio2 + 0.5 * kPio2Lo, y);  // pi/2 whatever the side of x
    double z;
    if (xNeg && ey - ex < -60)
        z = 0.0;
    else
        z = atanKernel(fabsd(y / x));
    if (!xNeg) return yNeg ? -z : z;
    z = kPi_ - (z - kPiLo);
    return yNeg ? -z : z;
}

double pow(double x, double y) {
    if (y == 0 || x == 1.0) return 1.0;
    if (isNan(x) || isNan(y)) return x + y;
    const double ax = fabsd(x);
    if (isInf(y)) {
        if (ax == 1.0) return 1.0;
        return (ax < 1.0) == (y < 0) ? HUGE_VAL : 0.0;
    }
    const bool odd = isOddInteger(y);
    if (x == 0 || isInf(x)) {
        // 0^y and inf^y: 0 or infinite, signed where y is odd; 0^-y is (1/0)^y.
        const bool big = (x == 0) == (y < 0);
        const double magnitude = big ? HUGE_VAL : 0.0;
        return odd && std::signbit(x) ? -magnitude : magnitude;
    }
    double sign = 1.0;
    if (x < 0) {
        if (!isInteger(y)) return (x - x) / (x - x);
        if (odd) sign = -1.0;
    }
    const DD lx = logPair(ax);
    // |ln x| is at least 2^-53 here, so beyond 2^64 y makes the power overflow or vanish (and is even).
    if (fabsd(y) > 0x1p64) return (lx.h > 0) == (y > 0) ? HUGE_VAL : 0.0;
    const DD p = twoProd(lx.h, y);
    const DD z = fastTwoSum(p.h, p.l + lx.l * y);
    return sign * expPair(z);
}

double fmod(double x, double y) {
    uint64_t ux = bitsOf(x), uy = bitsOf(y);
    const uint64_t sx = ux & (uint64_t(1) << 63);
    ux &= ~(uint64_t(1) << 63);
    uy &= ~(uint64_t(1) << 63);
    if (uy == 0 || ux >= 0x7ff0000000000000u || uy > 0x7ff0000000000000u) return (x * y) / (x * y);
    if (ux < uy) return x;  // |x| < |y|, y infinite included
    if (ux == uy) return fromBits(sx);
    // Exact long division of the significands, eleven bits at a time (they fit 64 bits).
    const auto unpack = [](uint64_t u, int& e) {
        e = int(u >> 52);
        uint64_t m = u & ((uint64_t(1) << 52) - 1);
        if (e == 0) {  // subnormal: normalise
            e = 1;
            while (!(m & (uint64_t(1) << 52))) {
                m <<= 1;
                --e;
            }
        } else {
            m |= uint64_t(1) << 52;
        }
        return m;
    };
    int ex, ey;
    uint64_t mx = unpack(ux, ex);
    const uint64_t my = unpack(uy, ey);
    mx %= my;
    for (int d = ex - ey; d > 0 && mx != 0;) {
        const int step = d < 11 ? d : 11;
        mx = (mx << step) % my;
        d -= step;
    }
    if (mx == 0) return fromBits(sx);
    // Back into a double with exponent ey: normalise, or leave subnormal.
    int e = ey;
    if (e < 1) {  // y subnormal: so is the remainder, and the bits shifted out are zeros
        mx >>= 1 - e;
        e = 1;
    }
    while (!(mx & (uint64_t(1) << 52)) && e > 1) {
        mx <<= 1;
        --e;
    }
    const uint64_t out =
        (mx & (uint64_t(1) << 52)) ? (uint64_t(e) << 52) | (mx & ((uint64_t(1) << 52) - 1)) : mx;
    return fromBits(sx | out);
}

namespace {

// x - k pi/2 for a float x below 2^19, with k's last two bits. A float needs far less of pi/2 than a
// double: 86 bits (a first part of 33, so that k P1 is exact, and the rest) leave an error under
// 2^-67, and every float from pi/4 to 2^19 then has a sine and cosine within one unit of glibc's (all
// were tried). Within pi/4, k is 0 and r is x itself; no branch, as headings go every way.
int reduceHalfPiFloat(float x, double& r) {
    constexpr double P1 = 0x1.921fb544p+0, P1t = 0x1.0b4611a626331p-34;
    const double d = x;
    const double k = nearestInteger(d * 0x1.45f306dc9c883p-1);
    r = (d - k * P1) - k * P1t;
    return int(int64_t(k) & 3);
}

// sin r and cos r on [-pi/4, pi/4] to float's needs (within 2^-35 of each, far under a float's half
// step), in half the terms of the double kernels: our own fits (Chebyshev, in r^2), by Estrin's scheme.
double sinFloatKernel(double r) {
    constexpr double S1 = -0x1.555555545e0acp-3, S2 = 0x1.11110def2e1c9p-7, S3 = -0x1.a013a793b98cep-13,
                     S4 = 0x1.6dbe0838a06e9p-19;
    const double z = r * r, w = z * z;
    return r * (1.0 + z * ((S1 + z * S2) + w * (S3 + z * S4)));  // a product, so -0 stays -0
}

double cosFloatKernel(double r) {
    constexpr double C2 = 0x1.5555555502cf4p-5, C3 = -0x1.6c16bf54e7232p-10, C4 = 0x1.a015c47d920acp-16,
                     C5 = -0x1.25244e23e6e3ap-22;
    const double z = r * r, w = z * z;
    return (1.0 - 0.5 * z) + w * ((C2 + z * C3) + w * (C4 + z * C5));
}

// The sine and cosine of x, k quarter turns away from r: sin r or cos r by k's first bit, each
// negated by a sign from k, picked in the integers (a select and a sign flip of the bits, the same as
// a negation) rather than by branches.
void placeInQuadrant(int k, double r, double& s, double& c) {
    const uint64_t sr = bitsOf(sinFloatKernel(r)), cr = bitsOf(cosFloatKernel(r));
    const uint64_t swap = uint64_t(0) - uint64_t(k & 1), either = (sr ^ cr) & swap;
    s = fromBits((sr ^ either) ^ (uint64_t(k & 2) << 62));
    c = fromBits((cr ^ either) ^ (uint64_t((k + 1) & 2) << 62));
}

// sin and cos of a float x from 2^19 on, infinities and NaN: rare, so kept out of line.
[[gnu::noinline]] void sinCosFar(float x, double& s, double& c) {
    if (!(std::fabs(x) <= 3.40282347e38f)) {
        s = c = x - x;
        return;
    }
    DD rr;
    const int k = reduceHalfPi(x, rr);
    placeInQuadrant(k, rr.h + rr.l, s, c);
}

void sinCosFloat(float x, double& s, double& c) {
    if (!(std::fabs(x) < 0x1p19f)) return sinCosFar(x, s, c);
    double r;
    const int k = reduceHalfPiFloat(x, r);
    placeInQuadrant(k, r, s, c);
}

}  // namespace

float sin(float x) {
    double s, c;
    sinCosFloat(x, s, c);
    return float(s);
}

float cos(float x) {
    double s, c;
    sinCosFloat(x, s, c);
    return float(c);
}

void sincos(float x, float& s, float& c) {
    double sd, cd;
    sinCosFloat(x, sd, cd);
    s = float(sd);
    c = float(cd);
}

float tan(float x) {
    return float(tan(double(x)));
}

float asin(float x) {
    return float(asin(double(x)));
}

float pow(float x, float y) {
    return float(pow(double(x), double(y)));
}

float fmod(float x, float y) {
    return float(fmod(double(x), double(y)));  // the remainder is exact, and a float
}

}  // namespace eng
