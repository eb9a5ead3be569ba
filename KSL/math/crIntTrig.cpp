/*
 * Computes integer square roots, whole-degree sines and cosines, and arctangents from small tables
 * and fixed series. Reduce folds an angle into 0..90 degrees plus two signs, which the sine and
 * cosine routines apply to a table entry. IntAtan2 goes the other way: it folds a vector into a
 * ratio of at most one, lets AtanOfRatio interpolate it, then unfolds the angle. The double
 * routines rest on Atan, which Atan2 and Asin call, while Acos goes through Asin. Tables and
 * coefficients are built on first use and are constant afterwards, so the calls need no set-up.
 */
#include "KSL/math/crIntTrig.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "KSL/math/crPoint.h"

namespace KSL {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The four constant tables, built once from their defining rules.
struct TrigTables {
    uint8_t sqrt16[256]; // floor(16 * sqrt(i)), capped at 255
    int16_t sine[91];    // round(sin(d) * 4096)
    int16_t cosine[91];  // floor(sqrt(4096^2 - sine^2)), derived from the stored sine
    float sineF[91];     // six decimal places
    float cosineF[91];
    uint16_t atan[129]; // round(atan(j / 128)) in arc-minutes

    TrigTables()
    {
        for (int i = 0; i < 256; ++i) {
            int v = static_cast<int>(std::floor(16.0 * std::sqrt(static_cast<double>(i))));
            sqrt16[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
        for (int d = 0; d <= 90; ++d) {
            double rad = d * kPi / 180.0;
            int s = static_cast<int>(std::lround(std::sin(rad) * 4096.0));
            if (d == 90)
                s = 4096;
            sine[d] = static_cast<int16_t>(s);
            // Taking the cosine from the rounded sine keeps sine^2 + cosine^2 from exceeding
            // 4096^2. At 89 degrees the sine is 4095, which leaves 8191 and a cosine of 90.
            uint32_t c2 = static_cast<uint32_t>(4096 * 4096 - s * s);
            uint32_t c = static_cast<uint32_t>(std::sqrt(static_cast<double>(c2)));
            // The double root is just a first guess; these two loops settle it on the exact
            // integer floor.
            while (c * c > c2)
                --c;
            while ((c + 1) * (c + 1) <= c2)
                ++c;
            cosine[d] = static_cast<int16_t>(c);
            sineF[d] = static_cast<float>(std::round(std::sin(rad) * 1e6) / 1e6);
            cosineF[d] = static_cast<float>(std::round(std::cos(rad) * 1e6) / 1e6);
        }
        // The table's exact endpoints and its two entries that were not rounded to nearest.
        sineF[0] = 0.0f;
        cosineF[0] = 1.0f;
        sineF[90] = 1.0f;
        cosineF[90] = 0.0f;
        // cos 63 degrees is 0.4539905 and rounds to 0.453990, cos 88 degrees is 0.0348995 and
        // rounds to 0.034899; both entries stand one unit higher in the last place.
        cosineF[63] = 0.453991f;
        cosineF[88] = 0.034900f;
        for (int j = 0; j <= 128; ++j)
            atan[j] = static_cast<uint16_t>(std::lround(std::atan(j / 128.0) * 10800.0 / kPi));
    }
};

// A function-local static is built on the first call, so static initialisers elsewhere can use the
// tables too.
const TrigTables& Tables()
{
    static const TrigTables tables;
    return tables;
}

// Quarter-wave reduction: the table entry and the signs of sine and cosine for a whole degree.
struct Quadrant {
    int entry;
    int sineSign;
    int cosineSign;
};

// A half turn flips both signs, and mirroring about 90 flips the cosine alone. 210 gives entry 30
// with both negative; 300 gives entry 60 with a negative sine and a positive cosine.
Quadrant Reduce(int32_t angle)
{
    int a = angle % 360;
    if (a < 0)
        a += 360;
    int sign = 1;
    if (a >= 180) {
        a -= 180;
        sign = -1;
    }
    if (a > 90)
        return {180 - a, sign, -sign};
    return {a, sign, sign};
}

// The atan table interpolated at r/4096, r in 0..4096.
int32_t AtanOfRatio(uint32_t r)
{
    const uint16_t* table = Tables().atan;
    uint32_t index = r / 32;
    uint32_t fraction = r % 32;
    uint32_t f = table[index];
    // A zero fraction must skip the interpolation: r = 4096 has index 128, the last entry, and
    // there is no next one. Halves round down: r = 48 lies midway between 27 and 54 and gives 40.
    if (fraction != 0)
        f += ((table[index + 1] - table[index]) * fraction + 15) / 32;
    return static_cast<int32_t>(f);
}

// Taylor coefficients of the arctangent about 0 and about 1, through degree 19.
struct AtanSeries {
    double aboutZero[20];
    double aboutOne[20];

    AtanSeries()
    {
        for (int k = 0; k < 20; ++k) {
            aboutZero[k] = (k % 2 == 1) ? ((k / 2) % 2 == 0 ? 1.0 : -1.0) / k : 0.0;
            if (k == 0) {
                aboutOne[k] = kPi / 4.0;
            } else {
                double sign = (k % 2 == 1) ? 1.0 : -1.0;
                // The k-th derivative of the arctangent at 1, divided by k!. For k = 1 this is
                // 0.5, for k = 2 it is -0.25.
                aboutOne[k] = sign * std::sin(k * kPi / 4.0) * std::pow(2.0, -k / 2.0) / k;
            }
        }
        // sin(k*pi/4) is exactly zero for multiples of 4; keep those terms out entirely.
        for (int k = 4; k < 20; k += 4)
            aboutOne[k] = 0.0;
    }
};

const AtanSeries& Series()
{
    static const AtanSeries series;
    return series;
}

// Sums 20 terms in four interleaved groups, group j taking the powers j, j + 4, j + 8 and so on.
// Regrouping the additions would change the rounding and so the last bits of the result.
double EvalSeries(const double* c, double d)
{
    double d2 = d * d;
    double d3 = d2 * d;
    double d4 = d2 * d2;
    double power[4] = {1.0, d, d2, d3};
    double partial[4] = {0.0, 0.0, 0.0, 0.0};
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 4; ++j) {
            partial[j] += c[4 * i + j] * power[j];
            power[j] *= d4;
        }
    }
    return partial[0] + partial[1] + partial[2] + partial[3];
}

} // namespace

uint32_t ISqrt(uint32_t n)
{
    const uint8_t* T = Tables().sqrt16;
    if (n < 256)
        return T[n] >> 4;
    uint32_t g;
    if (n < 65536) {
        if (n < 1024)
            g = T[n >> 2] >> 3;
        else if (n < 4096)
            g = T[n >> 4] >> 2;
        else if (n < 16384)
            g = T[n >> 6] >> 1;
        else
            g = T[n >> 8];
        // The table value can be too low but not by more than one, so one is added and the final
        // test takes it back if needed. For n = 1000, T[250] = 252 gives 31, then 32, and 32 * 32
        // > 1000 returns 31.
        g += 1;
    } else if (n < (1u << 24)) {
        uint32_t s;
        if (n < (1u << 18))
            s = 2u * T[n >> 10];
        else if (n < (1u << 20))
            s = 4u * T[n >> 12];
        else if (n < (1u << 22))
            s = 8u * T[n >> 14];
        else
            s = 16u * T[n >> 16];
        // One Newton step refines the table guess. For n = 1000000 the guess is 996, and (1004 +
        // 996 + 1) / 2 gives 1000.
        g = (n / s + s + 1) / 2;
    } else {
        // From 65535^2 upwards every 32-bit value has the root 65535.
        if (n >= 0xfffe0001u)
            return 65535;
        uint32_t s;
        if (n < (1u << 26))
            s = T[n >> 18] * 32u;
        else if (n < (1u << 28))
            s = T[n >> 20] * 64u;
        else if (n < (1u << 30))
            s = T[n >> 22] * 128u;
        else
            s = T[n >> 24] * 256u;
        s = (n / s + s + 1) / 2;
        g = (n / s + s + 1) / 2;
    }
    return static_cast<uint64_t>(g) * g > n ? g - 1 : g;
}

uint32_t ISqrt64(uint64_t n)
{
    int k = 0;
    // Each shift by two bits halves the root, which the final shift restores. 2^40 takes five
    // rounds to 2^30, whose root 2^15 becomes 2^20.
    while ((n >> 32) != 0) {
        n >>= 2;
        ++k;
    }
    return ISqrt(static_cast<uint32_t>(n)) << k;
}

float InvSqrtFast(float x)
{
    int32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // Shifting the float's bits right halves its exponent, and the subtraction negates it. x must
    // be positive; zero gives a large finite number, not infinity.
    int32_t guessBits = 0x5f375a86 - (bits >> 1);
    float y;
    std::memcpy(&y, &guessBits, sizeof y);
    return y * (1.5f - 0.5f * x * y * y);
}

void SinCosDeg(int32_t angle, int32_t& sine, int32_t& cosine)
{
    Quadrant q = Reduce(angle);
    sine = q.sineSign * Tables().sine[q.entry];
    // This reads the derived cosine, so 89 degrees gives 90 here but 71 from CosDeg.
    cosine = q.cosineSign * Tables().cosine[q.entry];
}

int32_t SinDeg(int32_t angle)
{
    Quadrant q = Reduce(angle);
    int32_t s = Tables().sine[q.entry];
    return q.sineSign < 0 ? -s : s;
}

// The quarter turn is added after the reduction, so that it cannot carry an angle near the integer
// limits past them.
int32_t CosDeg(int32_t angle)
{
    return SinDeg(angle % 360 + 90);
}

void SinCosDegF(int32_t angle, float& sine, float& cosine)
{
    Quadrant q = Reduce(angle);
    sine = q.sineSign * Tables().sineF[q.entry];
    cosine = q.cosineSign * Tables().cosineF[q.entry];
}

void SinCosDegFRound(float angle, float& sine, float& cosine)
{
    SinCosDegF(static_cast<int32_t>(std::nearbyint(angle)), sine, cosine);
}

float SinDegF(int32_t angle)
{
    Quadrant q = Reduce(angle);
    float s = Tables().sineF[q.entry];
    return q.sineSign < 0 ? -s : s;
}

float CosDegF(int32_t angle)
{
    // CosDegF(63) reads sine entry 27, 0.453990, where SinCosDegF gives 0.453991.
    return SinDegF(angle % 360 + 90);
}

int32_t IntAtan2(int64_t y, int64_t x)
{
    if (x == 0 && y == 0)
        return 0;
    // Negating as unsigned gives the least 64-bit integer its true magnitude, 2^63.
    const uint64_t ax = x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
    const uint64_t ay = y < 0 ? 0 - static_cast<uint64_t>(y) : static_cast<uint64_t>(y);
    __extension__ using Wide = unsigned __int128;
    const Wide lo = ax < ay ? ax : ay;
    const Wide hi = ax < ay ? ay : ax;
    // The rounded ratio is formed wide so that long vectors keep their direction.
    const auto r = static_cast<uint32_t>((lo * 4096 + hi / 2) / hi);
    // For x = -1, y = 2 the ratio is 2048 and f is 1594; the swap makes it 3806 and the negative x
    // 6994, about 116.6 degrees.
    int32_t f = AtanOfRatio(r);
    if (ay > ax)
        f = 5400 - f;
    if (x < 0)
        f = 10800 - f;
    if (y < 0)
        f = -f;
    return f;
}

int32_t IntAtanRatio(int32_t r)
{
    if (r < 0)
        r = 0;
    if (r > 4096)
        r = 4096;
    return AtanOfRatio(static_cast<uint32_t>(r));
}

int32_t AngleDiff(const Point& a, const Point& b)
{
    int32_t d1 = IntAtan2(a.y, a.x) / 60;
    int32_t d2 = IntAtan2(b.y, b.x) / 60;
    int32_t diff = d2 - d1;
    // The same turn taken the other way round; the shorter one wins and a half turn gives +180.
    // From 170 to -170 degrees, diff is -340 and alt is 20.
    int32_t alt = d1 > d2 ? diff + 360 : diff - 360;
    int32_t absDiff = std::abs(diff);
    int32_t absAlt = std::abs(alt);
    if (absDiff != absAlt)
        return absDiff < absAlt ? diff : alt;
    return diff > alt ? diff : alt;
}

int32_t ArcSinDeg(int32_t sine)
{
    const int16_t* S = Tables().sine;
    int64_t m = sine < 0 ? -static_cast<int64_t>(sine) : sine;
    int lo = 0;
    int hi = 90;
    int32_t result = -1;
    while (lo + 1 < hi) {
        int64_t p = (m - S[lo]) * (lo + hi) / (S[hi] - S[lo]);
        // Keeping the probe strictly between lo and hi shrinks the interval every round, so the
        // search ends however rough the estimate is.
        if (p < lo + 1)
            p = lo + 1;
        if (p > hi - 1)
            p = hi - 1;
        if (S[p] == m) {
            result = static_cast<int32_t>(p);
            break;
        }
        if (S[p] < m)
            lo = static_cast<int>(p);
        else
            hi = static_cast<int>(p);
    }
    // lo and hi are now neighbours. A tie takes the larger degree, and magnitudes above 4096 end
    // at 90.
    if (result < 0)
        result = (m - S[lo] < S[hi] - m) ? lo : hi;
    return sine < 0 ? -result : result;
}

double Atan(double x)
{
    if (x < 0)
        return -Atan(-x);
    // The reciprocal brings large arguments into 0..1, and the split at 0.5 keeps the series
    // argument within 0.5 of its centre, where 20 terms converge quickly.
    if (x > 1)
        return kPi / 2 - Atan(1 / x);
    if (x < 0.5)
        return EvalSeries(Series().aboutZero, x);
    return EvalSeries(Series().aboutOne, x - 1.0);
}

double Atan2(double y, double x)
{
    double ax = std::fabs(x);
    double ay = std::fabs(y);
    if (ax < 1e-8 && ay < 1e-8)
        return 0.0;
    double f = ax > ay ? Atan(ay / ax) : kPi / 2 - Atan(ax / ay);
    if (x < 0)
        f = y < 0 ? f - kPi : kPi - f;
    else if (y < 0)
        f = -f;
    if (f < -kPi)
        f = -kPi;
    if (f > kPi)
        f = kPi;
    return f;
}

double Asin(double x)
{
    // At the ends the root below would be zero, and beyond them its argument negative. Acos
    // inherits this clamp, giving 0 or pi.
    if (x <= -1)
        return -kPi / 2;
    if (x >= 1)
        return kPi / 2;
    return Atan(x / std::sqrt(1 - x * x));
}

double Acos(double x)
{
    return kPi / 2 - Asin(x);
}

float NormalizeAngleDegF(float degrees)
{
    // Far-out angles are reduced exactly first: stepping by 360 would take millions of steps, and
    // beyond 2^32 a float step would not change the value at all.
    if (std::fabs(degrees) > 3600.0f)
        degrees = std::fmod(degrees, 360.0f);
    // The uneven comparisons keep the range half open: -180 becomes 180, and 180 stays.
    while (degrees <= -180.0f)
        degrees += 360.0f;
    while (degrees > 180.0f)
        degrees -= 360.0f;
    return degrees;
}

} // namespace KSL

namespace KR {

double RadToDeg(float radians)
{
    return radians / (3.14159265358979323846 / 180.0);
}

} // namespace KR
