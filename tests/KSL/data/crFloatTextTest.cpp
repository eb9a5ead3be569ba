/*
 * Checks the text form of doubles: a point even without decimals, and exponents of at least three
 * digits.
 */
#include "KSL/data/crFloatText.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(FloatText, RunTimeGcvtForm)
{
    struct Case {
        double value;
        const char* text;
    };
    // The float 0.1f is widened to double, so its rounding error shows. Small values switch form
    // between 0.00012 and 1e-5, large ones between 1e20 and 1e50.
    for (const Case& c :
         {Case{2.0, "2."}, Case{-3.0, "-3."}, Case{0.0, "0."}, Case{1.5, "1.5"}, Case{0.1f, "0.10000000149011612"},
          Case{0.1, "0.10000000000000001"}, Case{1e20, "100000000000000000000."}, Case{0.00012, "0.00012"},
          Case{1e-5, "1.0000000000000001e-005"}, Case{-2.5e-7, "-2.4999999999999999e-007"},
          Case{123456.75, "123456.75"}, Case{1e50, "1.0000000000000001e+050"}, Case{0x1p200, "1.6069380442589903e+060"},
          Case{0x1p-20, "9.5367431640625e-007"}, Case{0x1p-10, "0.0009765625"}, Case{INFINITY, "1.#INF"}})
        EXPECT_EQ(KSL::FormatGcvt(c.value, 48), c.text) << c.value;
}
