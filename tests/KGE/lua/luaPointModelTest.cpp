#include "KSL/math/ExactGeometryModel.h"
#include "KSL/math/crIntTrig.h"
#include "ScriptModelFixture.h"

#include <algorithm>

#include <boost/math/constants/constants.hpp>
#include <boost/multiprecision/cpp_dec_float.hpp>

namespace {

using namespace model;

Int128 SumOfSquares2D(Int128 x, Int128 y)
{
    return x * x + y * y;
}

// The exact squared length of a vector whose parts may need 33 bits; 3D when it has a height.
Int128 SquaredLength(Int128 x, Int128 y, Int128 z, bool solid)
{
    return SumOfSquares2D(x, y) + (solid ? z * z : 0);
}

// A length or distance is an answer the script's integers must hold, or the call is refused.
std::string LengthAnswer(Int128 squared)
{
    const Int128 root = static_cast<Int128>(ShiftedRoot(static_cast<UInt128>(squared)));
    return FitsInt32(root) ? Answer(static_cast<int64_t>(root)) : kError;
}

std::vector<Row> PointRows(uint64_t seed, bool withNumber)
{
    Values values(seed);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        // Half the points short and half the pairs close: lengths past the integers are refused, and
        // each refusal is a raised script error, which costs far more than an answer.
        const Point p = values.Chance(2) ? values.Near(Point(0, 0, values.Chance(3) ? kNoHeight : 0)) : values.Any();
        const Point q = values.Chance(2) ? values.Near(p) : values.Any();
        rows.push_back(withNumber ? Row{p, values.Int()} : Row{p, q});
    }
    // The rows of the known faults and the corners of the range.
    const Point corners[] = {Point(-2000000000, 0),
                             Point(2000000000, 0),
                             Point(INT32_MIN, INT32_MIN),
                             Point(INT32_MIN, INT32_MIN, INT32_MIN),
                             Point(INT32_MAX - 1, INT32_MIN, INT32_MAX - 1),
                             Point(0, 0),
                             Point(0, 0, 0),
                             Point(46341, 46341)};
    for (const Point& p : corners)
        for (const Point& q : corners)
            rows.push_back(withNumber ? Row{p, q.x} : Row{p, q});
    return rows;
}

struct LengthCase {
    const char* callee;
    std::function<std::string(const Point&, const Point&)> model;
};

// Lengths and distances answer exactly or refuse; the squared forms the script defines as 32-bit
// values wrap.
MODEL_JUDGE(PointLengthsAndDistancesAgreeWithTheExactModel)
{
    const auto dx = [](const Point& p, const Point& q) { return Int128(q.x) - p.x; };
    const auto dy = [](const Point& p, const Point& q) { return Int128(q.y) - p.y; };
    const auto dz = [](const Point& p, const Point& q) { return Int128(q.z) - p.z; };
    const auto both = [](const Point& p, const Point& q) { return p.HasHeight() && q.HasHeight(); };
    const LengthCase cases[] = {
        {"function(p) return p:Len() end",
         [](const Point& p, const Point&) { return LengthAnswer(SquaredLength(p.x, p.y, p.z, p.HasHeight())); }},
        {"function(p) return p:Len2D() end",
         [](const Point& p, const Point&) { return LengthAnswer(SumOfSquares2D(p.x, p.y)); }},
        {"function(p) return p:Len2() end",
         [](const Point& p, const Point&) { return Answer(Low32(SquaredLength(p.x, p.y, p.z, p.HasHeight()))); }},
        {"function(p) return p:Len2D2() end",
         [](const Point& p, const Point&) { return Answer(Low32(SumOfSquares2D(p.x, p.y))); }},
        {"function(p, q) return p:Dist(q) end",
         [&](const Point& p, const Point& q) {
             return LengthAnswer(SquaredLength(dx(p, q), dy(p, q), dz(p, q), both(p, q)));
         }},
        {"function(p, q) return p:Dist2(q) end",
         [&](const Point& p, const Point& q) {
             return Answer(Low32(SquaredLength(dx(p, q), dy(p, q), dz(p, q), both(p, q))));
         }},
        {"function(p, q) return p:Dist2D(q) end",
         [&](const Point& p, const Point& q) { return LengthAnswer(SumOfSquares2D(dx(p, q), dy(p, q))); }},
        {"function(p, q) return p:Dist2D2(q) end",
         [&](const Point& p, const Point& q) { return Answer(Low32(SumOfSquares2D(dx(p, q), dy(p, q)))); }},
        {"Dot",
         [&](const Point& p, const Point& q) {
             Int128 dot = Int128(p.x) * q.x + Int128(p.y) * q.y;
             if (both(p, q))
                 dot += Int128(p.z) * q.z;
             return Answer(Low32(dot));
         }},
    };
    const std::vector<Row> rows = PointRows(1, false);
    for (const LengthCase& c : cases)
        Compare(c.callee, rows, [&](const Row& row) { return c.model(P(row, 0), P(row, 1)); });
}

int32_t Wrapped(Int128 v)
{
    return Low32(v);
}

// Point arithmetic is a 32-bit value that wraps; a z without height stays without height.
MODEL_JUDGE(PointArithmeticWrapsAsTheValueTypeSays)
{
    const std::vector<Row> pairs = PointRows(2, false);
    const auto sum = [](const Row& row, int sign) {
        const Point &p = P(row, 0), &q = P(row, 1);
        const bool solid = p.HasHeight() && q.HasHeight();
        return Answer(Point(Wrapped(Int128(p.x) + sign * Int128(q.x)), Wrapped(Int128(p.y) + sign * Int128(q.y)),
                            solid ? Wrapped(Int128(p.z) + sign * Int128(q.z)) : kNoHeight));
    };
    Compare("function(p, q) return p + q end", pairs, [&](const Row& row) { return sum(row, 1); });
    Compare("function(p, q) return p - q end", pairs, [&](const Row& row) { return sum(row, -1); });

    const std::vector<Row> scaled = PointRows(3, true);
    const auto each = [](const Point& p, auto f) {
        return Answer(Point(f(p.x), f(p.y), p.HasHeight() ? f(p.z) : kNoHeight));
    };
    Compare("function(p, n) return n * p end", scaled, [&](const Row& row) {
        return each(P(row, 0), [n = N(row, 1)](int32_t v) { return Wrapped(Int128(v) * n); });
    });
    Compare("function(p) return -p end", scaled,
            [&](const Row& row) { return each(P(row, 0), [](int32_t v) { return Wrapped(-Int128(v)); }); });
    Compare("function(p, n) return p / n end", scaled, [&](const Row& row) {
        const int32_t n = N(row, 1);
        return n == 0 ? Answer(Point(0, 0)) : each(P(row, 0), [n](int32_t v) { return Wrapped(Quot(v, n)); });
    });
    Compare("function(p, n) return p % n end", scaled, [&](const Row& row) {
        const int32_t n = N(row, 1);
        return n == 0 ? Answer(Point(0, 0)) : each(P(row, 0), [n](int32_t v) { return Wrapped(Int128(v) % n); });
    });
    // Factors per mille, the products 32-bit values.
    Compare("ScalePoint", scaled, [&](const Row& row) {
        return each(P(row, 0), [n = N(row, 1)](int32_t v) { return Wrapped(Quot(Wrapped(Int128(v) * n), 1000)); });
    });
}

// The MulDiv family: 64-bit products and sums, a truncating division, the low 32 bits kept.
MODEL_JUDGE(MulDivAgreesWithTheExactModel)
{
    Values values(4);
    std::vector<Row> numbers, points;
    for (int i = 0; i < kRandomCases; ++i) {
        int32_t d = values.Int();
        if (d == 0)
            d = 7;
        numbers.push_back(Row{values.Int(), values.Int(), d, values.Int()});
        points.push_back(Row{values.Any(), values.Int(), d, values.Int()});
    }
    const auto round = [](Int128 v, Int128 m, Int128 d, bool negativeHalf) {
        const Int128 half = Quot(d, 2);
        return Low32(Quot(v * m + (negativeHalf ? -half : half), d));
    };
    Compare("MulDivTrunc", numbers,
            [](const Row& row) { return Answer(Low32(Quot(Int128(N(row, 0)) * N(row, 1), N(row, 2)))); });
    Compare("MulDivRound", numbers,
            [&](const Row& row) { return Answer(round(N(row, 0), N(row, 1), N(row, 2), N(row, 0) < 0)); });
    Compare("MulDivAdd", numbers,
            [](const Row& row) { return Answer(Low32(Quot(Int128(N(row, 0)) * N(row, 1) + N(row, 3), N(row, 2)))); });
    const auto each = [](const Row& row, auto f) {
        const Point& p = P(row, 0);
        return Answer(Point(f(p.x), f(p.y), p.HasHeight() ? f(p.z) : kNoHeight));
    };
    Compare("MulDivRound", points, [&](const Row& row) {
        return each(row, [&](int32_t v) { return round(v, N(row, 1), N(row, 2), false); });
    });
    Compare("MulDivAdd", points, [&](const Row& row) {
        return each(row, [&](int32_t v) { return Low32(Quot(Int128(v) * N(row, 1) + N(row, 3), N(row, 2))); });
    });
}

// A vector longer than the largest integer changes its length from its own: the new length is what
// scales it.
MODEL_JUDGE(LengthChangesOfLongVectors)
{
    const Point corner(-2000000000, -2000000000);
    const Int128 length = static_cast<Int128>(ShiftedRoot(SumOfSquares2D(corner.x, corner.y)));
    const auto scaledTo = [&](Int128 n) {
        const int32_t c = static_cast<int32_t>(Quot(corner.x * n, length));
        return Answer(Point(c, c));
    };
    Compare("Shorten", {Row{corner, 1000000000}}, [&](const Row&) { return scaledTo(length - 1000000000); });
    Compare("Lengthen", {Row{corner, -1000000000}}, [&](const Row&) { return scaledTo(length - 1000000000); });
    // A new length past the integers is refused.
    Compare("Lengthen", {Row{Point(2000000000, 0), 200000000}}, [](const Row&) { return kError; });
}

// SetLen scales by the integer length; LimitLen answers the very point when its exact squared length
// is at most n squared.
MODEL_JUDGE(SetLenAndLimitLenAgreeWithTheExactModel)
{
    const std::vector<Row> rows = PointRows(7, true);
    Compare("SetLen", rows, [](const Row& row) { return Answer(ExactModel::SetLen(P(row, 0), N(row, 1))); });
    Compare("function(p, n) local q = LimitLen(p, n) return q, rawequal(p, q) end", rows, [](const Row& row) {
        const Point& p = P(row, 0);
        const int32_t n = N(row, 1);
        if (ExactModel::Len2(p) <= ExactModel::Big(n) * n)
            return Answer(p, true);
        return Answer(ExactModel::SetLen(p, n), false);
    });
}

// A turned point that fits the coordinates is turned exactly as the table's sine and cosine say,
// truncated toward zero; one the turn carries past them is refused.
MODEL_JUDGE(RotationAgreesWithTheExactModel)
{
    std::vector<Row> rows = PointRows(18, true);
    rows.push_back(Row{Point(1000000, 0), 90});
    rows.push_back(Row{Point(0, -2000000000, 5), 180});
    rows.push_back(Row{Point(2000000000, 2000000000), 45});
    Compare("Rotate", rows, [](const Row& row) {
        const Point& p = P(row, 0);
        int32_t s, c;
        KSL::SinCosDeg(N(row, 1), s, c);
        const Int128 x = (Int128(p.x) * c - Int128(p.y) * s) / 4096, y = (Int128(p.x) * s + Int128(p.y) * c) / 4096;
        if (!FitsInt32(x) || !FitsInt32(y))
            return kError;
        return Answer(Point(static_cast<int32_t>(x), static_cast<int32_t>(y), p.z));
    });
}

// Whole degrees of the direction of p, or from p to q whatever their distance: the arc-minutes of
// the exact difference, a negative direction a turn up, rounded to the nearest degree.
MODEL_JUDGE(OrientationAgreesWithTheExactModel)
{
    std::vector<Row> rows = PointRows(5, false);
    const auto degrees = [](int64_t y, int64_t x) {
        int32_t minutes = ExactModel::IntAtan2(y, x);
        if (minutes < 0)
            minutes += 21600;
        return Answer((minutes + 30) / 60);
    };
    Compare("CalcOrientation", rows, [&](const Row& row) {
        return degrees(int64_t{P(row, 1).y} - P(row, 0).y, int64_t{P(row, 1).x} - P(row, 0).x);
    });
    Compare("function(p) return CalcOrientation(p) end", rows,
            [&](const Row& row) { return degrees(P(row, 0).y, P(row, 0).x); });
}

// A point is in a box when min <= coordinate < max on x and y, and on z when both are 3D.
MODEL_JUDGE(PointInBoxAgreesWithTheExactModel)
{
    Values values(6);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        const Point p = values.Any();
        const Point lo = values.Chance(2) ? values.Near(p) : values.Any();
        Point hi = values.Chance(2) ? values.Near(p) : values.Any();
        hi.z = lo.HasHeight() == p.HasHeight() ? (hi.HasHeight() == p.HasHeight() ? hi.z : p.z) : kNoHeight;
        rows.push_back(Row{p, Box(lo, hi)});
    }
    const auto inside = [](const Point& p, const Box& b, bool withZ) {
        return b.min.x <= p.x && p.x < b.max.x && b.min.y <= p.y && p.y < b.max.y &&
               (!withZ || (b.min.z <= p.z && p.z < b.max.z));
    };
    Compare("function(p, b) return p:InRect(b) end", rows,
            [&](const Row& row) { return Answer(inside(P(row, 0), std::get<Box>(row[1]), false)); });
    Compare("function(p, b) return p:InBox(b) end", rows, [&](const Row& row) {
        const Point& p = P(row, 0);
        const Box& b = std::get<Box>(row[1]);
        if (p.HasHeight() != (b.min.HasHeight() && b.max.HasHeight()))
            return kError;
        return Answer(inside(p, b, p.HasHeight()));
    });
}

// Whole degrees of the angle between two vectors, 3D when both have height: the angle to fifty
// digits, truncated, where an angle within 1e-9 degrees below a whole degree is that degree (45
// degrees between (1, 1) and (1, 0) is 45); 0 for a zero vector.
std::string AngleAnswer(const Row& row)
{
    using Decimal = boost::multiprecision::cpp_dec_float_50;
    using ExactModel::Z;
    const Point &p = P(row, 0), &q = P(row, 1);
    const bool solid = p.HasHeight() && q.HasHeight();
    const Z dot = Z(p.x) * q.x + Z(p.y) * q.y + (solid ? Z(p.z) * q.z : Z(0));
    const auto squared = [solid](const Point& v) {
        return Z(v.x) * v.x + Z(v.y) * v.y + (solid ? Z(v.z) * v.z : Z(0));
    };
    const Z lp = squared(p), lq = squared(q);
    if (lp == 0 || lq == 0)
        return Answer(0);
    Decimal cosine = Decimal(dot.str()) / boost::multiprecision::sqrt(Decimal(lp.str()) * Decimal(lq.str()));
    cosine = std::clamp(cosine, Decimal(-1), Decimal(1));
    const Decimal degrees = boost::multiprecision::acos(cosine) * 180 / boost::math::constants::pi<Decimal>();
    return Answer(static_cast<int32_t>(boost::multiprecision::floor(degrees + Decimal("1e-9"))));
}

// Vectors across the range with and without height, near each other, opposite, at whole-degree
// angles (45 and 90 degrees and their long versions) and zero.
MODEL_JUDGE(AnglesBetweenVectorsAgreeWithTheExactModel)
{
    Values values(7);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        const Point p = values.Chance(8) ? Point(0, 0, 0) : values.Any();
        Point q = values.Chance(2) ? values.Near(p) : values.Any();
        const int32_t a = values.Int() / 2;
        switch (i % 6) {
        case 0: q = Point(p.x, 0, p.z); break;
        case 1: rows.push_back(Row{Point(a, a, values.Chance(2) ? 0 : kNoHeight), Point(a, 0, 0)}); continue;
        case 2: q = Point(p.y == INT32_MIN ? INT32_MAX : -p.y, p.x, p.z); break;
        default: break;
        }
        rows.push_back(Row{p, q});
    }
    Compare("GetAngle", rows, AngleAnswer);
    Compare("function(p, q) return select(2, GetAxisAngle(p, q)) end", rows, AngleAnswer);
}

} // namespace
