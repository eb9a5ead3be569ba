#include "KSL/math/ExactGeometryModel.h"
#include "ScriptModelFixture.h"

namespace {

using namespace model;

constexpr long double kPi = 3.141592653589793238462643383279502884L;

std::vector<Row> NumberRows(uint64_t seed)
{
    Values values(seed);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        // Sines and whole turns near the table's ends come up as often as the whole range.
        const int32_t near = static_cast<int32_t>(values.Int() % 5000);
        rows.push_back(Row{values.Chance(3) ? near : values.Int(), values.Chance(3) ? near : values.Int()});
    }
    for (const int32_t v : {0, 1, -1, 90, -90, 180, 360, 4095, 4096, 4097, -4096, INT32_MAX, INT32_MIN})
        rows.push_back(Row{v, v == 0 ? -1 : 0});
    return rows;
}

// The sine of a whole degree at the scale 4096, by the quarter-wave rule over round(sin(d) * 4096).
int32_t Sine(Int128 degrees)
{
    const int32_t a = static_cast<int32_t>(((degrees % 360) + 360) % 360);
    const auto entry = [](int32_t d) { return static_cast<int32_t>(std::lround(std::sin(d * kPi / 180) * 4096)); };
    const int32_t r = a % 180;
    const int32_t s = entry(r <= 90 ? r : 180 - r);
    return a < 180 ? s : -s;
}

// A floating-point answer made whole by flooring or by truncation: a value within `margin` of a
// whole number may fall on either side, as the engine's series for the arc tangent is good to about
// 1e-6 degrees.
std::string Whole(long double value, long double margin, bool truncate)
{
    const auto cut = [truncate](long double v) {
        return static_cast<int64_t>(truncate ? std::trunc(v) : std::floor(v));
    };
    const std::set<int64_t> answers = {cut(value - margin), cut(value), cut(value + margin)};
    std::string text = Answer(cut(value));
    for (const int64_t other : answers)
        if (other != cut(value))
            text += "|" + Answer(other);
    return text;
}

MODEL_JUDGE(TrigonometryAgreesWithTheExactModel)
{
    const std::vector<Row> rows = NumberRows(61);
    Compare("function(v) return sin(v) end", rows, [](const Row& row) { return Answer(Sine(N(row, 0))); });
    Compare("function(v) return cos(v) end", rows, [](const Row& row) { return Answer(Sine(Int128(N(row, 0)) + 90)); });
    Compare("function(v) return asin(v) end", rows,
            [](const Row& row) { return Answer(ExactModel::ArcSinDeg(N(row, 0))); });
    Compare("function(v) return acos(v) end", rows,
            [](const Row& row) { return Answer(90 - ExactModel::ArcSinDeg(N(row, 0))); });
    // The nearest whole degree, halves upwards; arc-minutes truncated toward zero.
    Compare(
        "atan", rows,
        [](const Row& row) {
            const long double degrees = std::atan2(static_cast<long double>(N(row, 0)), N(row, 1)) * 180 / kPi;
            return Whole(degrees + 0.5L, 1e-5L, false);
        },
        AnyListed());
    Compare(
        "atan2seconds", rows,
        [](const Row& row) {
            const long double minutes = std::atan2(static_cast<long double>(N(row, 0)), N(row, 1)) * 10800 / kPi;
            return Whole(minutes, 1e-3L, true);
        },
        AnyListed());
}

std::vector<Row> VectorRows(uint64_t seed)
{
    Values values(seed);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        const Point p = values.Chance(10) ? Point(0, 0) : values.Any();
        Point q = values.Chance(2) ? values.Near(p) : values.Any();
        if (i % 5 == 0)
            q = Point(p.x == INT32_MIN ? INT32_MAX : -p.x, p.y == INT32_MIN ? INT32_MAX : -p.y, p.z);
        rows.push_back(Row{p, q});
    }
    return rows;
}

// Directions are the integer arc-minute directions in whole degrees, their difference taken the
// shorter way round, a half turn +180.
int32_t SignedAngle(const Point& p, const Point& q)
{
    const int32_t d1 = ExactModel::IntAtan2(p.y, p.x) / 60, d2 = ExactModel::IntAtan2(q.y, q.x) / 60;
    const int32_t diff = d2 - d1, alt = d1 > d2 ? diff + 360 : diff - 360;
    if (std::abs(diff) != std::abs(alt))
        return std::abs(diff) < std::abs(alt) ? diff : alt;
    return std::max(diff, alt);
}

// The xy angle from the exact dot product over the integer lengths, whole degrees truncated; a zero
// vector gives 0.
std::string AngleBetween(const Point& p, const Point& q)
{
    const auto length = [](const Point& v) {
        return static_cast<long double>(ShiftedRoot(static_cast<UInt128>(Int128(v.x) * v.x + Int128(v.y) * v.y)));
    };
    const long double lp = length(p), lq = length(q);
    if (lp == 0 || lq == 0)
        return Answer(0);
    const long double ratio = static_cast<long double>(Int128(p.x) * q.x + Int128(p.y) * q.y) / (lp * lq);
    const long double arc = ratio >= 1 ? kPi / 2 : ratio <= -1 ? -kPi / 2 : std::asin(ratio);
    return Whole((kPi / 2 - arc) * 180 / kPi, 1e-5L, true);
}

MODEL_JUDGE(AnglesOfVectorsAgreeWithTheExactModel)
{
    const std::vector<Row> rows = VectorRows(62);
    Compare("CalcSignedAngleBetween", rows, [](const Row& row) { return Answer(SignedAngle(P(row, 0), P(row, 1))); });
    Compare("CalcAngleBetween", rows,
            [](const Row& row) { return Answer(std::abs(SignedAngle(P(row, 0), P(row, 1)))); });
    Compare(
        "AngleBetweenVectors", rows, [](const Row& row) { return AngleBetween(P(row, 0), P(row, 1)); }, AnyListed());
}

} // namespace
