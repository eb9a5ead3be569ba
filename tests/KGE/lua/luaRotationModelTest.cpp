#include <array>
#include <cstring>

#include "KSL/math/ExactGeometryModel.h"
#include "ScriptModelFixture.h"

namespace {

using namespace model;

using Real = long double;
using Vec = std::array<Real, 3>;

constexpr Real kPi = 3.141592653589793238462643383279502884L;

// Points with and without height, short and across the range, an axis often along z or zero, and
// angles in whole degrees of every size.
std::vector<Row> RotationRows(uint64_t seed)
{
    Values values(seed);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        const Point p = values.Chance(2) ? values.Near(Point(0, 0, values.Chance(3) ? kNoHeight : 0)) : values.Any();
        Point axis = values.Any();
        if (values.Chance(4))
            axis = Point(0, 0, values.Chance(2) ? 0 : values.Int());
        const int32_t angle = values.Chance(2) ? values.Int() % 720 : values.Int();
        rows.push_back(Row{p, axis, angle, values.Int(), values.Int()});
    }
    rows.push_back(Row{Point(1000000, 0, 0), Point(4096, 0, 0), 90, 0, 0});
    rows.push_back(Row{Point(2000000000, 2000000000), Point(0, 0, 1), 45, 0, 0});
    return rows;
}

Vec Coordinates(const Point& p)
{
    return {Real(p.x), Real(p.y), Real(p.z)};
}

Real Sum(const Point& p)
{
    return std::fabs(Real(p.x)) + std::fabs(Real(p.y)) + std::fabs(Real(p.z));
}

// A point computed in floating point, each coordinate truncated toward zero: refused when one lies
// beyond the 32-bit range, and either answer where one lies within the tolerance of the range's end.
std::string TurnedPoint(const Vec& v, bool withZ, Real tolerance)
{
    bool beyond = false, edge = false;
    int32_t c[3] = {};
    for (int i = 0; i < (withZ ? 3 : 2); ++i) {
        const Real whole = std::trunc(v[i]);
        const bool fits = whole >= INT32_MIN && whole <= INT32_MAX;
        beyond = beyond || (!fits && (whole - tolerance > INT32_MAX || whole + tolerance < INT32_MIN));
        edge = edge || whole + tolerance > INT32_MAX || whole - tolerance < INT32_MIN;
        c[i] = static_cast<int32_t>(std::clamp<Real>(whole, INT32_MIN, INT32_MAX));
    }
    if (beyond)
        return kError;
    const std::string point = PointText(c[0], c[1], withZ ? c[2] : kNoHeight, tolerance);
    return edge ? point + "|" + kError : point;
}

// The sine of whole degrees from the float table: each entry the sine to six decimal places, by the
// quarter-wave rule.
Real TableSine(Int128 degrees)
{
    const int32_t a = static_cast<int32_t>(((degrees % 360) + 360) % 360);
    const int32_t r = a % 180;
    const int32_t d = r <= 90 ? r : 180 - r;
    const float entry = static_cast<float>(std::round(std::sin(d * kPi / 180) * 1e6L) / 1e6L);
    return a < 180 ? entry : -entry;
}

// The float axis is made unit length with the fast inverse root: the float whose bits are 0x5f375a86
// less half the bits of v, then one Newton step.
float InvSqrtFast(float v)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    bits = 0x5f375a86u - static_cast<uint32_t>(static_cast<int32_t>(bits) >> 1);
    float y = 0;
    std::memcpy(&y, &bits, sizeof y);
    return y * (1.5f - 0.5f * v * y * y);
}

// p turned about the axis through the origin by whole degrees: about z by the plane turn, else by
// Rodrigues' formula over the axis made unit length; a z without height is the stored number except
// about z.
Vec TurnedAbout(const Vec& p, const Point& axis, int32_t degrees)
{
    const Real s = TableSine(degrees), c = TableSine(Int128(degrees) + 90);
    if (axis.x == 0 && axis.y == 0) {
        const Real t = axis.z < 0 ? -s : s;
        return {p[0] * c - p[1] * t, p[1] * c + p[0] * t, p[2]};
    }
    const float ax = static_cast<float>(axis.x), ay = static_cast<float>(axis.y), az = static_cast<float>(axis.z);
    const float unit = InvSqrtFast(ax * ax + ay * ay + az * az);
    const Real x = ax * unit, y = ay * unit, z = az * unit, k = 1 - c;
    return {(k * x * x + c) * p[0] + (k * x * y - z * s) * p[1] + (k * x * z + y * s) * p[2],
            (k * x * y + z * s) * p[0] + (k * y * y + c) * p[1] + (k * y * z - x * s) * p[2],
            (k * x * z - y * s) * p[0] + (k * y * z + x * s) * p[1] + (k * z * z + c) * p[2]};
}

Vec Truncated(const Vec& v)
{
    return {std::trunc(v[0]), std::trunc(v[1]), std::trunc(v[2])};
}

// The turns are single-precision: a millionth of the coordinates' sizes, and a unit per step.
Real TurnTolerance(const Row& row, int steps)
{
    return steps * (2e-6L * Sum(P(row, 0)) + 2);
}

MODEL_JUDGE(TurnsAboutAxesAgreeWithTheExactModel)
{
    const std::vector<Row> rows = RotationRows(91);
    Compare(
        "function(p, axis, degrees) return RotateAxis(p, axis, degrees) end", rows,
        [](const Row& row) {
            const Point& p = P(row, 0);
            const bool aboutZ = P(row, 1).x == 0 && P(row, 1).y == 0;
            const Vec turned = TurnedAbout(Coordinates(p), P(row, 1), N(row, 2));
            return TurnedPoint(turned, !aboutZ || p.HasHeight(), TurnTolerance(row, 1));
        },
        Within([](const Row& row, Real) { return TurnTolerance(row, 1); }));
    // About x, then y, then z; the given point takes the result too.
    Compare(
        "function(p, axis, ax, ay, az) local q = RotateXYZ(p, ax, ay, az) return q, p end", rows,
        [](const Row& row) {
            Vec v = Coordinates(P(row, 0));
            const Real tolerance = TurnTolerance(row, 3);
            std::string steps;
            const Point axes[] = {Point(1, 0, 0), Point(0, 1, 0), Point(0, 0, 1)};
            for (int i = 0; i < 3; ++i) {
                v = Truncated(TurnedAbout(v, axes[i], N(row, 2 + i)));
                const std::string step = TurnedPoint(v, true, tolerance);
                if (step == kError)
                    return kError;
                if (step.find('|') != std::string::npos)
                    steps = "|" + kError;
            }
            const std::string point = TurnedPoint(v, true, 0);
            return point + " " + point + steps;
        },
        Within([](const Row& row, Real) { return TurnTolerance(row, 3); }));
    // Arc-minutes in extended precision; the turned point beyond the range is refused.
    Compare(
        "function(p, axis, minutes) return RotatePrecise(p, minutes) end", rows,
        [](const Row& row) {
            const Point& p = P(row, 0);
            const Real angle = Real(N(row, 2)) * kPi / 10800;
            const Real c = std::cos(angle), s = std::sin(angle);
            return TurnedPoint({p.x * c - p.y * s, p.x * s + p.y * c, Real(p.z)}, p.HasHeight(), 1);
        },
        Within([](const Row&, Real) { return 1.0L; }));
}

// Cross product in world units from single-precision floats in hundredths: (p x q) / 100 + 0.1,
// truncated, the stored z taken even without height; past the range it stops at the range's end.
MODEL_JUDGE(CrossProductAgreesWithTheExactModel)
{
    Values values(92);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        const Point p = values.Chance(2) ? values.Near(Point(0, 0, 0)) : values.Any();
        rows.push_back(Row{p, values.Chance(2) ? values.Near(p) : values.Any()});
    }
    const auto terms = [](const Row& row) {
        const Vec p = Coordinates(P(row, 0)), q = Coordinates(P(row, 1));
        return std::array<Vec, 2>{Vec{p[1] * q[2], p[2] * q[0], p[0] * q[1]},
                                  Vec{p[2] * q[1], p[0] * q[2], p[1] * q[0]}};
    };
    const auto tolerance = [&](const Row& row) {
        const auto [plus, minus] = terms(row);
        Real size = 0;
        for (int i = 0; i < 3; ++i)
            size = std::max(size, std::fabs(plus[i]) + std::fabs(minus[i]));
        return 4e-7L * size / 100 + 1;
    };
    Compare(
        "Cross", rows,
        [&](const Row& row) {
            const auto [plus, minus] = terms(row);
            int32_t c[3];
            for (int i = 0; i < 3; ++i)
                c[i] = static_cast<int32_t>(
                    std::clamp<Real>(std::trunc((plus[i] - minus[i]) / 100 + 0.1L), INT32_MIN, INT32_MAX));
            return PointText(c[0], c[1], c[2], tolerance(row));
        },
        Within([&](const Row& row, Real) { return tolerance(row); }));
}

// The new length is the integer length plus or minus n, refused past the integers; the point is
// scaled to it as SetLen scales.
MODEL_JUDGE(LengthChangesAgreeWithTheExactModel)
{
    const std::vector<Row> rows = RotationRows(93);
    const auto changed = [](const Row& row, int sign) {
        const Point& p = P(row, 0);
        const ExactModel::Z length = ExactModel::ISqrt64Rule(ExactModel::Len2(p)) + sign * ExactModel::Big(N(row, 2));
        if (!ExactModel::Fits32(length))
            return kError;
        return Answer(ExactModel::SetLen(p, ExactModel::To32(length)));
    };
    Compare("function(p, axis, n) return Lengthen(p, n) end", rows, [&](const Row& row) { return changed(row, 1); });
    Compare("function(p, axis, n) return Shorten(p, n) end", rows, [&](const Row& row) { return changed(row, -1); });
}

// A rotation as a unit quaternion (w, x, y, z) from an axis and an angle in radians.
std::array<Real, 4> Quaternion(const Vec& axis, Real angle)
{
    const Real length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const Real s = length == 0 ? 0 : std::sin(angle / 2) / length;
    return {std::cos(angle / 2), axis[0] * s, axis[1] * s, axis[2] * s};
}

// The second rotation after the first: q2 q1.
std::array<Real, 4> Composed(const Row& row)
{
    const auto q1 = Quaternion(Coordinates(P(row, 0)), N(row, 1) * kPi / 180);
    const auto q2 = Quaternion(Coordinates(P(row, 2)), N(row, 3) * kPi / 180);
    return {q2[0] * q1[0] - q2[1] * q1[1] - q2[2] * q1[2] - q2[3] * q1[3],
            q2[0] * q1[1] + q2[1] * q1[0] + q2[2] * q1[3] - q2[3] * q1[2],
            q2[0] * q1[2] - q2[1] * q1[3] + q2[2] * q1[0] + q2[3] * q1[1],
            q2[0] * q1[3] + q2[1] * q1[2] - q2[2] * q1[1] + q2[3] * q1[0]};
}

// The answer, an axis and whole degrees, is the composed rotation: the same quaternion up to its
// sign, within the degree the truncation may lose and the floats' error. An axis without direction
// is refused.
MODEL_JUDGE(ComposedRotationsAgreeWithTheExactModel)
{
    Values values(94);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        const auto axis = [&] {
            switch (values.Int() & 3) {
            case 0: return Point(0, 0, values.Chance(3) ? 0 : values.Int());
            case 1: return values.Near(Point(0, 0, 4096));
            default: return values.Any();
            }
        };
        const Point first = axis(), second = values.Chance(4) ? first : axis();
        const int32_t angle = values.Chance(2) ? values.Int() % 400 : values.Int();
        // The opposite turn, wrapping at the bottom of the range as the engine's angles do.
        const int32_t opposite = static_cast<int32_t>(0u - static_cast<uint32_t>(angle));
        rows.push_back(Row{first, angle, second, values.Chance(4) ? opposite : values.Int() % 400});
    }
    const auto zero = [](const Point& p) { return p.x == 0 && p.y == 0 && p.z == 0; };
    Compare(
        "ComposeRotation", rows,
        [&](const Row& row) {
            return zero(P(row, 0)) || zero(P(row, 2)) ? kError : std::string("the composed rotation");
        },
        [&](const Row& row, const std::string& engine, const std::string& model) {
            if (model == kError || engine == kError)
                return engine == model;
            int32_t x = 0, y = 0, z = kNoHeight, degrees = 0;
            char end = 0;
            if (std::sscanf(engine.c_str(), "(%d, %d, %d) %d%c", &x, &y, &z, &degrees, &end) != 4 &&
                std::sscanf(engine.c_str(), "(%d, %d) %d%c", &x, &y, &degrees, &end) != 3)
                return false;
            const auto want = Composed(row);
            const auto got = Quaternion({Real(x), Real(y), Real(z)}, degrees * kPi / 180);
            Real same = 0, opposite = 0;
            for (int i = 0; i < 4; ++i) {
                same = std::max(same, std::fabs(got[i] - want[i]));
                opposite = std::max(opposite, std::fabs(got[i] + want[i]));
            }
            return std::min(same, opposite) < 0.01L;
        });
}

} // namespace
