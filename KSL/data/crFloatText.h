#pragma once
#include <string>

namespace KSL {

// A double as the classic run-time's _gcvt writes it: at most `digits` significant digits of which
// 17 are real (the rest would be zeros and are dropped with the trailing zeros), fixed notation
// unless the decimal exponent is below -4 or at least `digits`, always with a decimal point
// ("2." for an integral value), exponents with a sign and three digits ("1.5e-005").
std::string FormatGcvt(double value, int digits);

} // namespace KSL
