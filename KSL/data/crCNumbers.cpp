/*
 * Converts text to numbers through the C library's locale-taking functions, with one "C" locale
 * made on first use and then kept.
 */
#include "KSL/data/crCNumbers.h"

#include <climits>
#include <cstdlib>
#include <locale.h>

namespace KSL {

namespace {

locale_t CLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

double StrToDoubleC(const char* text, char** end)
{
    return strtod_l(text, end, CLocale());
}

int AtoiC(const char* text)
{
    const long value = strtol_l(text, nullptr, 10, CLocale());
    // Matters where long is wider than int: 3000000000 becomes INT_MAX.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace KSL
