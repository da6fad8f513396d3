// 4 x 4 matrices as GL reads them (column-major), for the painter's world and UI.
#pragma once

#include <cmath>

#include "platform/math.h"

namespace eng::sdl {

struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    friend Mat4 operator*(const Mat4& a, const Mat4& b) {
        Mat4 r;
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row) {
                float s = 0;
                for (int k = 0; k < 4; ++k) s += a.m[k * 4 + row] * b.m[c * 4 + k];
                r.m[c * 4 + row] = s;
            }
        return r;
    }
    Vec3 apply(Vec3 p) const {
        return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
    }
};

// Columns x, y, z (the axes, already scaled) and the origin.
inline Mat4 basis(Vec3 x, Vec3 y, Vec3 z, Vec3 o) {
    Mat4 r;
    const Vec3 cols[4] = {x, y, z, o};
    for (int c = 0; c < 4; ++c) {
        r.m[c * 4 + 0] = cols[c].x;
        r.m[c * 4 + 1] = cols[c].y;
        r.m[c * 4 + 2] = cols[c].z;
        r.m[c * 4 + 3] = c == 3 ? 1.0f : 0.0f;
    }
    return r;
}

inline Mat4 trs(Vec3 p, Quat q, Vec3 s) {
    return basis(q.right() * s.x, q.up() * s.y, q.forward() * s.z, p);
}

// The engine looks along +z with +x to the right (left-handed); GL's eye space looks along -z.
inline Mat4 viewOf(Vec3 eye, Quat q) {
    const Vec3 r = q.right(), u = q.up(), f = q.forward();
    Mat4 v;
    const Vec3 rows[3] = {r, u, -f};
    for (int i = 0; i < 3; ++i) {
        v.m[0 * 4 + i] = rows[i].x;
        v.m[1 * 4 + i] = rows[i].y;
        v.m[2 * 4 + i] = rows[i].z;
        v.m[3 * 4 + i] = -Vec3::dot(rows[i], eye);
    }
    return v;
}

inline Mat4 perspective(float fovYDeg, float aspect, float n, float f) {
    const float t = 1.0f / std::tan(0.5f * fovYDeg * kDeg2Rad);
    Mat4 p;
    p.m[0] = t / aspect;
    p.m[5] = t;
    p.m[10] = (f + n) / (n - f);
    p.m[11] = -1;
    p.m[14] = 2 * f * n / (n - f);
    p.m[15] = 0;
    return p;
}

inline Mat4 ortho(float l, float r, float b, float t, float n, float f) {
    Mat4 p;
    p.m[0] = 2 / (r - l);
    p.m[5] = 2 / (t - b);
    p.m[10] = -2 / (f - n);
    p.m[12] = -(r + l) / (r - l);
    p.m[13] = -(t + b) / (t - b);
    p.m[14] = -(f + n) / (f - n);
    return p;
}

inline Mat4 rect2d(Vec2 centre, Vec2 size) {
    return basis({size.x, 0, 0}, {0, size.y, 0}, {0, 0, 1}, {centre.x, centre.y, 0});
}

// The six planes of a view-projection's clip volume (a x + b y + c z + d >= 0 inside, normalised), to
// leave out what lies wholly outside before it costs a draw.
struct Frustum {
    float p[6][4];
    explicit Frustum(const Mat4& vp) {
        auto row = [&](int r, int c) { return vp.m[c * 4 + r]; };
        for (int i = 0; i < 6; ++i) {
            const int axis = i / 2;
            const float sign = (i % 2) ? -1.0f : 1.0f;
            float len = 0;
            for (int c = 0; c < 4; ++c) {
                p[i][c] = row(3, c) + sign * row(axis, c);
                if (c < 3) len += p[i][c] * p[i][c];
            }
            len = std::sqrt(len);
            if (len > 0)
                for (float& v : p[i]) v /= len;
        }
    }
    bool touches(Vec3 c, float radius) const {
        for (const auto& q : p)
            if (q[0] * c.x + q[1] * c.y + q[2] * c.z + q[3] < -radius) return false;
        return true;
    }
};

}  // namespace eng::sdl
