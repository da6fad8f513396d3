// Vectors, rotations and colours, with the heading convention the game uses:
// yaw 0 looks along world +z and yaw 90 along +x; a sea-plane direction (x, z) has heading atan2(x, z).
#pragma once

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace eng {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDeg2Rad = kPi / 180.0f;
constexpr float kRad2Deg = 180.0f / kPi;

struct Vec2 {
    float x = 0, y = 0;
    friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
    friend bool operator==(Vec2 a, Vec2 b) = default;
    float length() const { return std::sqrt(x * x + y * y); }
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
    friend Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    friend Vec3 operator*(float s, Vec3 a) { return a * s; }
    friend Vec3 operator/(Vec3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
    Vec3& operator+=(Vec3 b) { return *this = *this + b; }
    Vec3& operator-=(Vec3 b) { return *this = *this - b; }
    friend bool operator==(Vec3 a, Vec3 b) = default;
    float length() const { return std::sqrt(x * x + y * y + z * z); }
    float lengthSq() const { return x * x + y * y + z * z; }
    Vec3 normalized() const {
        float l = length();
        return l > 1e-9f ? *this / l : Vec3{};
    }
    static float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static Vec3 cross(Vec3 a, Vec3 b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static Vec3 scale(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    static float distance(Vec3 a, Vec3 b) { return (a - b).length(); }
    static Vec3 lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
};

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    friend bool operator==(Color, Color) = default;
};

// Unit quaternion. Euler angles are applied as in most engines: roll (z), then pitch (x), then yaw (y).
struct Quat {
    float w = 1, x = 0, y = 0, z = 0;

    static Quat identity() { return {}; }
    static Quat axisAngle(Vec3 axis, float degrees);
    static Quat euler(float xDeg, float yDeg, float zDeg);
    static Quat euler(Vec3 deg) { return euler(deg.x, deg.y, deg.z); }
    static Quat yaw(float degrees) { return euler(0, degrees, 0); }
    // The heading turn that looks along the sea-plane direction (x, z) (identity for none): from
    // the half angle directly, with no angle on the way, for what turns toward a point every frame.
    static Quat yawToward(float x, float z);
    // Euler angles in degrees, each in [0, 360).
    Vec3 eulerAngles() const;
    // eulerAngles().y alone, to the bit: headings are read every frame and need no pitch or roll.
    float eulerY() const;
    // The cosine of the yaw eulerY() gives, to about 1e-6 of it, found without the angle: for tests of
    // which side of an arc's edge a yaw lies. NaN where eulerY() does not read the yaw the plain way:
    // a turn of about no length or not finite, or pitched within about 25 degrees of straight up or
    // down.
    double yawCosine() const;
    Quat inverse() const { return {w, -x, -y, -z}; }
    // Inline: world poses and collider shapes rotate and normalise many times a frame.
    Quat normalized() const;
    Vec3 rotate(Vec3 v) const;
    Vec3 forward() const { return rotate({0, 0, 1}); }
    Vec3 right() const { return rotate({1, 0, 0}); }
    Vec3 up() const { return rotate({0, 1, 0}); }
    friend Quat operator*(Quat a, Quat b) {
        return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
    }
    friend Vec3 operator*(Quat q, Vec3 v) { return q.rotate(v); }
    friend bool operator==(Quat, Quat) = default;
};

#if defined(__SSE2__)
// Rotation maths four lanes at a time, for the hot paths: a rotation held as w x y z, a vector as
// x y z and an unused lane. Each does the scalar operator's products, sums and differences in their
// order; a lane rounds as a scalar does and a negation is exact, so the bits are the scalar code's.
template <int a, int b, int c, int d>
__m128 lanes(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(d, c, b, a));
}

// Quat's a * b.
inline __m128 productLanes(__m128 a, __m128 b) {
    const __m128 signX = _mm_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f);
    const __m128 signY = _mm_setr_ps(-0.0f, 0.0f, 0.0f, -0.0f);
    const __m128 signZ = _mm_setr_ps(-0.0f, -0.0f, 0.0f, 0.0f);
    __m128 r = _mm_mul_ps(lanes<0, 0, 0, 0>(a), b);
    r = _mm_add_ps(r, _mm_xor_ps(_mm_mul_ps(lanes<1, 1, 1, 1>(a), lanes<1, 0, 3, 2>(b)), signX));
    r = _mm_add_ps(r, _mm_xor_ps(_mm_mul_ps(lanes<2, 2, 2, 2>(a), lanes<2, 3, 0, 1>(b)), signY));
    return _mm_add_ps(r, _mm_xor_ps(_mm_mul_ps(lanes<3, 3, 3, 3>(a), lanes<3, 2, 1, 0>(b)), signZ));
}

// Quat::rotate: v + t w + u x t, with t = 2 (u x v) and u the vector part.
inline __m128 rotateLanes(__m128 q, __m128 v) {
    const __m128 uyzx = lanes<2, 3, 1, 0>(q), uzxy = lanes<3, 1, 2, 0>(q);
    const auto crossU = [&](__m128 b) {
        return _mm_sub_ps(_mm_mul_ps(uyzx, lanes<2, 0, 1, 3>(b)), _mm_mul_ps(uzxy, lanes<1, 2, 0, 3>(b)));
    };
    const __m128 t = _mm_mul_ps(crossU(v), _mm_set1_ps(2.0f));
    return _mm_add_ps(_mm_add_ps(v, _mm_mul_ps(t, lanes<0, 0, 0, 0>(q))), crossU(t));
}

// Quat::normalized: the squares summed in their order, one root, then the four quotients at once.
inline Quat normalizedLanes(__m128 q) {
    const __m128 sq = _mm_mul_ps(q, q);
    __m128 sum = _mm_add_ss(sq, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(1, 1, 1, 1)));
    sum = _mm_add_ss(sum, _mm_movehl_ps(sq, sq));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(3, 3, 3, 3)));
    const __m128 l = _mm_sqrt_ss(sum);
    Quat out;
    if (_mm_cvtss_f32(l) < 1e-12f) return out;
    _mm_storeu_ps(&out.w, _mm_div_ps(q, _mm_shuffle_ps(l, l, 0)));
    return out;
}

inline Quat Quat::normalized() const {
    return normalizedLanes(_mm_setr_ps(w, x, y, z));
}

inline Vec3 Quat::rotate(Vec3 v) const {
    const __m128 r = rotateLanes(_mm_setr_ps(w, x, y, z), _mm_setr_ps(v.x, v.y, v.z, 0));
    return {_mm_cvtss_f32(r), _mm_cvtss_f32(_mm_shuffle_ps(r, r, _MM_SHUFFLE(1, 1, 1, 1))),
            _mm_cvtss_f32(_mm_movehl_ps(r, r))};
}
#else
inline Quat Quat::normalized() const {
    float l = std::sqrt(w * w + x * x + y * y + z * z);
    if (l < 1e-12f) return {};
    return {w / l, x / l, y / l, z / l};
}

inline Vec3 Quat::rotate(Vec3 v) const {
    Vec3 u{x, y, z};
    Vec3 t = Vec3::cross(u, v) * 2.0f;
    return v + t * w + Vec3::cross(u, t);
}
#endif

// The C library's functions, our own: its last bits differ between C libraries (glibc's and the web
// build's musl give different sines), and a battle must replay to the bit everywhere. Each uses only
// +, -, *, / and sqrt, which IEEE rounds the same on every machine (the build forbids fused
// multiply-adds), and integer operations. Special values (signed zeros, infinities, NaN) come out as
// C99's Annex F has them; finite results lie within a few units in the last place of the exact value.
// The float forms work in doubles and round once at the end.
double sin(double x);
double cos(double x);
double tan(double x);
double asin(double x);
double atan2(double y, double x);
double pow(double x, double y);
double fmod(double x, double y);  // exact, as the C library's is
float sin(float x);
float cos(float x);
void sincos(float x, float& s, float& c);  // the two at once, with the bits of each alone
float tan(float x);
float asin(float x);
float pow(float x, float y);
float fmod(float x, float y);

// The angle of (x, y) in radians, in [-pi, pi], as std::atan2 gives it (zeros, infinities and NaN
// included) to within 3e-7 (a float step near pi). Ours, because headings are read many times a frame and the
// C library's float atan2 was a tenth of a battle's time, and because its last bits differ between C
// libraries while this one rounds the same wherever float arithmetic is IEEE.
float atan2(float y, float x);
// Heading in degrees of a sea-plane direction (x along world x, y along world z).
inline float headingOf(float x, float y) {
    return atan2(x, y) * kRad2Deg;
}
// Shortest signed difference from a to b, in (-180, 180].
float deltaAngle(float a, float b);
// Turn from a toward b by factor f (clamped to [0, 1]).
float turnToward(float a, float b, float f);
// Wraps an angle into [0, 360).
float wrap360(float a);
// fmod(a, 360), to the bit, without the division for the common values.
float fmod360(float a);

inline float clampf(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace eng
