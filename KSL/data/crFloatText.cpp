/*
 * Writes a double by letting snprintf round it in scientific form, then splitting that text into
 * digits and exponent and laying them out in fixed or exponent notation.
 */
#include "KSL/data/crFloatText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace KSL {

std::string FormatGcvt(double value, int digits)
{
    if (std::isnan(value))
        return std::signbit(value) ? "-1.#IND" : "1.#QNAN";
    if (std::isinf(value))
        return value < 0 ? "-1.#INF" : "1.#INF";
    if (digits < 1)
        digits = 1;

    // At most seventeen significant digits and the decimal exponent, independent of the locale's point.
    char scientific[40];
    // The precision counts only the digits after the point, hence the minus one.
    snprintf(scientific, sizeof(scientific), "%.*e", (digits < 17 ? digits : 17) - 1, value);
    std::string mantissa;
    const char* at = scientific;
    const bool negative = *at == '-';
    if (negative)
        ++at;
    // Keeping digits only drops the point, whichever character the locale uses for it.
    for (; *at && *at != 'e'; ++at)
        if (*at >= '0' && *at <= '9')
            mantissa += *at;
    int exponent = *at == 'e' ? atoi(at + 1) : 0;
    while (mantissa.size() > 1 && mantissa.back() == '0')
        mantissa.pop_back();
    if (mantissa == "0")
        exponent = 0;

    // A zero is written without its sign, so -0.0 gives "0.".
    std::string text = negative && mantissa != "0" ? "-" : "";
    if (exponent < -4 || exponent >= digits) {
        char suffix[16];
        snprintf(suffix, sizeof(suffix), "e%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
        text += mantissa[0];
        text += '.';
        text.append(mantissa, 1);
        text += suffix;
    } else if (exponent >= 0) {
        // 1234.5 has exponent 3, so four digits precede the point; 200 is down to the mantissa "2"
        // and is padded back to "200.".
        const size_t integral = static_cast<size_t>(exponent) + 1;
        if (mantissa.size() < integral)
            mantissa.append(integral - mantissa.size(), '0');
        text.append(mantissa, 0, integral);
        text += '.';
        text.append(mantissa, integral);
    } else {
        text += "0.";
        // 0.05 has exponent -2: one zero, then "5".
        text.append(static_cast<size_t>(-exponent - 1), '0');
        text += mantissa;
    }
    return text;
}

} // namespace KSL
