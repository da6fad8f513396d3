#include "platform/math.h"

#include <algorithm>

namespace eng {

Quat Quat::axisAngle(Vec3 axis, float degrees) {
    // A unit axis (the Euler turns' axes) normalises to itself, and a zero angle has sine 0 (of the
    // angle's sign) and cosine 1 exactly: the two shortcuts skip work without changing a bit. Most
    // Euler rotations are headings, whose pitch and roll turns are zero.
    Vec3 n = axis.lengthSq() == 1.0f ? axis : axis.normalized();
    float h = degrees * kDeg2Rad * 0.5f;
    float s = h == 0 ? h : std::sin(h);
    float c = h == 0 ? 1.0f : std::cos(h);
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
    float ex = std::asin(sinX);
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
    return std::fmod(a, 360.0f);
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

}  // namespace eng
