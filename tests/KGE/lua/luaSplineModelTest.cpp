#include <array>

#include "ScriptModelFixture.h"

namespace {

using namespace model;

using Real = long double;

// Four control points, short and across the range, with and without height, and a 16.16 parameter
// mostly within the curve and now and then anywhere.
std::vector<Row> SplineRows(uint64_t seed)
{
    Values values(seed);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        Row row{values.Chance(2) ? values.Near(Point(0, 0, 0)) : values.Any()};
        for (int k = 1; k < 4; ++k)
            row.push_back(values.Chance(2) ? values.Near(P(row, k - 1)) : values.Any());
        const int32_t s = values.Chance(4) ? values.Int() : std::abs(values.Int() % 65537);
        row.push_back(values.Chance(8) ? (values.Chance(2) ? 0 : 65536) : s);
        rows.push_back(row);
    }
    return rows;
}

// A curve's weight of each control point as the coefficients of 1, s, s^2 and s^3 at s / 65536.
using Coefficients = std::array<std::array<Real, 4>, 4>;

// Start, start tangent, end, end tangent.
constexpr Coefficients kHermite = {{{1, 0, -3, 2}, {0, 1, -2, 1}, {0, 0, 3, -2}, {0, 0, -1, 1}}};
constexpr Coefficients kCatmullRom = {
    {{0, -0.5L, 1, -0.5L}, {1, 0, -2.5L, 1.5L}, {0, 0.5L, 2, -1.5L}, {0, 0, -0.5L, 0.5L}}};

// The weighted sum in world units, as the single-precision curve in hundredths gives it back: + 0.1,
// truncated, stopped at the range's ends; within a millionth of the sizes of its terms, every power
// of s a term of its own.
struct SplinePoint {
    std::string text;
    Real tolerance;
};

SplinePoint WeightedPoint(const Row& row, const Coefficients& curve)
{
    const Real s = Real(N(row, 4)) / 65536;
    const Real powers[] = {1, s, s * s, s * s * s};
    Real c[3], size = 0;
    for (int axis = 0; axis < 3; ++axis) {
        Real sum = 0, terms = 0;
        for (size_t k = 0; k < 4; ++k) {
            const Point& p = P(row, k);
            const Real v = axis == 0 ? p.x : axis == 1 ? p.y : p.z;
            for (size_t j = 0; j < 4; ++j) {
                sum += curve[k][j] * powers[j] * v;
                terms += std::fabs(curve[k][j] * powers[j] * v);
            }
        }
        c[axis] = std::clamp<Real>(std::trunc(sum + 0.1L), INT32_MIN, INT32_MAX);
        size = std::max(size, terms);
    }
    const Real tolerance = 1e-6L * size + 2;
    return {PointText(static_cast<int32_t>(c[0]), static_cast<int32_t>(c[1]), static_cast<int32_t>(c[2]), tolerance),
            tolerance};
}

MODEL_JUDGE(SplinesOfPointsAgreeWithTheExactModel)
{
    const std::vector<Row> rows = SplineRows(101);
    for (const auto& [callee, curve] :
         {std::pair{"HermiteSpline", &kHermite}, std::pair{"CatmullRomSpline", &kCatmullRom}})
        Compare(
            callee, rows, [&](const Row& row) { return WeightedPoint(row, *curve).text; },
            Within([&](const Row& row, Real) { return WeightedPoint(row, *curve).tolerance; }));
}

// Five numbers: with r(v) = (v + 32768) / 65536 truncated, the curve (2 a1 + r(a2 s) + r(X2 r(s s)) -
// r(X1 r(s s))) / 2, X1 = a2 + 5 (a1 - a3) + a4 and X2 = a4 + 3 (a1 - a3), exact, stopped at the
// range's ends.
MODEL_JUDGE(SplineOfNumbersAgreesWithTheExactModel)
{
    Values values(102);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        const int32_t s = values.Chance(4) ? values.Int() : static_cast<int32_t>(values.Int() % 65537);
        rows.push_back(Row{values.Int(), values.Int(), values.Int(), values.Int(), s});
    }
    // Halfway from 100 to 200 with no tangent at the start: 125.
    for (const int32_t a4 : {0, 999})
        rows.push_back(Row{int32_t{100}, int32_t{0}, int32_t{200}, a4, int32_t{32768}});
    Compare("function(a1, a2, a3, a4, s) return HermiteSpline(a1, a2, a3, a4, s) end", rows, [](const Row& row) {
        const auto r = [](Int128 v) { return Quot(v + 32768, 65536); };
        const Int128 a1 = N(row, 0), a2 = N(row, 1), a3 = N(row, 2), a4 = N(row, 3), s = N(row, 4);
        const Int128 s2 = r(s * s), x1 = a2 + 5 * (a1 - a3) + a4, x2 = a4 + 3 * (a1 - a3);
        const Int128 value = Quot(2 * a1 + r(a2 * s) + r(x2 * s2) - r(x1 * s2), 2);
        return Answer(static_cast<int32_t>(std::clamp<Int128>(value, INT32_MIN, INT32_MAX)));
    });
}

} // namespace
