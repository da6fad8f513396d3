#include "platform/math.h"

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
        return std::atan2(-2.0f * (q.x * q.z - q.w * q.y), 1.0f - 2.0f * (q.y * q.y + q.z * q.z));
    return std::atan2(2.0f * (q.x * q.z + q.w * q.y), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
}

}  // namespace

Vec3 Quat::eulerAngles() const {
    Quat q = normalized();
    float sinX = sinPitch(q);
    float ex = std::asin(sinX);
    float ey = yawRadians(q, sinX);
    float ez = gimbalLocked(sinX)
                   ? 0.0f
                   : std::atan2(2.0f * (q.x * q.y + q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z));
    return {wrap360(ex * kRad2Deg), wrap360(ey * kRad2Deg), wrap360(ez * kRad2Deg)};
}

float Quat::eulerY() const {
    Quat q = normalized();
    return wrap360(yawRadians(q, sinPitch(q)) * kRad2Deg);
}

float wrap360(float a) {
    float r = std::fmod(a, 360.0f);
    if (r < 0) r += 360.0f;
    if (r >= 360.0f) r -= 360.0f;
    // Rounding noise around a full turn reads as 0.
    if (r > 359.9995f) r = 0;
    return r;
}

float deltaAngle(float a, float b) {
    float d = std::fmod(b - a, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    if (d <= -180.0f) d += 360.0f;
    return d;
}

float turnToward(float a, float b, float f) {
    return a + deltaAngle(a, b) * clampf(f, 0.0f, 1.0f);
}

}  // namespace eng
