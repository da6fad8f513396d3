// Floating-point numbers as text, exactly as printf's "%.*f" and "%.*g" print them in the default
// rounding mode (the exact binary value rounded once, ties to even), but of our own: the log's lines
// must read the same byte for byte on every platform, and not every C++ library the game is built
// with has the floating-point std::to_chars.
#pragma once

#include <string>

namespace eng {

// "%.*f": `decimals` digits after the point (0 to 400).
std::string fixedDecimal(double v, int decimals);
// "%.*g": `precision` significant digits (0 reads as 1), trailing zeros dropped, with an exponent
// ("1e+06", "1.5e-05") where the value's is below -4 or not below the precision. A stream's `<<`
// prints a float or double as this with precision 6.
std::string generalDecimal(double v, int precision = 6);

}  // namespace eng
