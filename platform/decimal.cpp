#include "platform/decimal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace eng {

namespace {

// The exact decimal expansion of a finite |v|: its digits, without leading zeros (none for zero), and
// where the point falls among them (after `point` digits; zero or less puts it before them). Kept on
// the stack: a double has at most 767 significant digits, and its fraction at most 1074.
struct Digits {
    char text[1100];
    int size = 0;
    int point = 0;
    void push(char c) { text[size++] = c; }
};

// A number in 32-bit limbs, least significant first: enough for 2^1024 and for 2^1078.
struct Limbs {
    uint32_t at[36] = {};
    int size = 0;
    bool zero() const {
        for (int i = 0; i < size; ++i)
            if (at[i]) return false;
        return true;
    }
};

void exactDigits(double v, Digits& d) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    const int biased = int((u >> 52) & 0x7ff);
    uint64_t m = u & ((uint64_t(1) << 52) - 1);
    if (biased) m |= uint64_t(1) << 52;
    const int e = (biased ? biased : 1) - 1075;  // |v| = m 2^e
    d.size = d.point = 0;
    if (m == 0) return;
    const int shift = -e;
    // The integer part: m 2^e, or m >> shift.
    Limbs whole;
    uint64_t w = e >= 0 ? m : shift < 64 ? m >> shift : 0;
    whole.at[0] = uint32_t(w);
    whole.at[1] = uint32_t(w >> 32);
    whole.size = 2;
    for (int i = 0; i < e; ++i) {  // doubling: only for values of 2^53 and more
        uint32_t carry = 0;
        for (int j = 0; j < whole.size; ++j) {
            const uint64_t t = (uint64_t(whole.at[j]) << 1) | carry;
            whole.at[j] = uint32_t(t);
            carry = uint32_t(t >> 32);
        }
        if (carry) whole.at[whole.size++] = carry;
    }
    // Its digits, nine at a time by division by 10^9, least significant first, then turned round.
    while (!whole.zero()) {
        uint64_t rem = 0;
        for (int i = whole.size; i-- > 0;) {
            const uint64_t cur = (rem << 32) | whole.at[i];
            whole.at[i] = uint32_t(cur / 1000000000u);
            rem = cur % 1000000000u;
        }
        for (int k = 0; k < 9; ++k) {
            d.push(char('0' + rem % 10));
            rem /= 10;
        }
    }
    while (d.size > 0 && d.text[d.size - 1] == '0') --d.size;
    std::reverse(d.text, d.text + d.size);
    d.point = d.size;
    if (e >= 0) return;
    // The fraction F / 2^shift: times ten, the digit is what passes 2^shift. Each step ends one factor
    // of two, so there are at most `shift` digits.
    if (shift <= 60) {
        uint64_t fraction = m & ((uint64_t(1) << shift) - 1);
        while (fraction) {
            fraction *= 10;  // stays below 2^64
            d.push(char('0' + (fraction >> shift)));
            fraction &= (uint64_t(1) << shift) - 1;
        }
    } else {
        Limbs f;
        const uint64_t low = shift < 64 ? m & ((uint64_t(1) << shift) - 1) : m;
        f.at[0] = uint32_t(low);
        f.at[1] = uint32_t(low >> 32);
        f.size = shift / 32 + 2;
        const int top = shift / 32, bit = shift % 32;
        while (!f.zero()) {
            uint64_t carry = 0;
            for (int j = 0; j < f.size; ++j) {
                const uint64_t t = uint64_t(f.at[j]) * 10 + carry;
                f.at[j] = uint32_t(t);
                carry = t >> 32;
            }
            const uint64_t hi = (uint64_t(f.at[top + 1]) << 32) | f.at[top];
            d.push(char('0' + (hi >> bit)));
            f.at[top + 1] = 0;
            f.at[top] &= bit ? (uint32_t(1) << bit) - 1 : 0;
        }
    }
    if (d.point == 0) {  // below one: the leading zeros move the point instead
        int z = 0;
        while (z < d.size && d.text[z] == '0') ++z;
        std::memmove(d.text, d.text + z, size_t(d.size - z));
        d.size -= z;
        d.point = -z;
    }
}

// Keeps the first `keep` digits (relative to the start of d.text; may be zero or negative), rounding
// the exact rest half to even; a carry out of the top adds a digit and moves the point.
void roundDigits(Digits& d, int keep) {
    if (keep >= d.size) return;
    bool up = false;  // below half of the last kept place where keep < 0
    if (keep >= 0) {
        const char next = d.text[keep];
        bool restZero = true;
        for (int i = keep + 1; i < d.size; ++i) restZero = restZero && d.text[i] == '0';
        const bool lastOdd = keep > 0 && (d.text[keep - 1] - '0') % 2 == 1;
        up = next > '5' || (next == '5' && (!restZero || lastOdd));
    }
    d.size = std::max(keep, 0);
    if (!up) return;
    int i = keep - 1;
    while (i >= 0 && d.text[i] == '9') d.text[i--] = '0';
    if (i >= 0) {
        ++d.text[i];
    } else {
        std::memmove(d.text + 1, d.text, size_t(d.size));
        d.text[0] = '1';
        ++d.size;
        ++d.point;
    }
}

bool special(double v, std::string& out) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    const bool negative = u >> 63;
    if (((u >> 52) & 0x7ff) != 0x7ff) return false;
    out = negative ? "-" : "";
    out += (u & ((uint64_t(1) << 52) - 1)) ? "nan" : "inf";
    return true;
}

bool negativeSign(double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u >> 63;
}

// The digits laid out in fixed notation with `decimals` places (their point at d.point), appended.
void appendFixed(std::string& out, const Digits& d, int decimals) {
    if (d.point <= 0) {
        out += '0';
    } else {
        for (int i = 0; i < d.point; ++i) out += i < d.size ? d.text[i] : '0';
    }
    if (decimals > 0) {
        out += '.';
        for (int i = d.point; i < d.point + decimals; ++i) out += i >= 0 && i < d.size ? d.text[i] : '0';
    }
}

}  // namespace

std::string fixedDecimal(double v, int decimals) {
    std::string out;
    if (special(v, out)) return out;
    decimals = std::clamp(decimals, 0, 400);
    Digits d;
    exactDigits(v, d);
    roundDigits(d, d.point + decimals);
    if (negativeSign(v)) out += '-';
    appendFixed(out, d, decimals);
    return out;
}

std::string generalDecimal(double v, int precision) {
    std::string out;
    if (special(v, out)) return out;
    const int p = std::clamp(precision, 1, 400);
    Digits d;
    exactDigits(v, d);
    if (negativeSign(v)) out += '-';
    int x = 0;  // the exponent after rounding to p digits
    if (d.size > 0) {
        roundDigits(d, p);
        x = d.point - 1;
    }
    int size = d.size;
    if (x < -4 || x >= p) {
        while (size > 1 && d.text[size - 1] == '0') --size;
        out += d.text[0];
        if (size > 1) {
            out += '.';
            out.append(d.text + 1, size_t(size - 1));
        }
        const int a = x < 0 ? -x : x;
        out += x < 0 ? "e-" : "e+";
        if (a < 10) out += '0';
        if (a >= 100) out += char('0' + a / 100);
        if (a >= 10) out += char('0' + a / 10 % 10);
        out += char('0' + a % 10);
    } else {
        const size_t start = out.size();
        appendFixed(out, d, p - 1 - x);
        if (out.find('.', start) != std::string::npos) {
            while (out.back() == '0') out.pop_back();
            if (out.back() == '.') out.pop_back();
        }
    }
    return out;
}

}  // namespace eng
