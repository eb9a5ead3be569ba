#include <array>

#include "KSL/math/ExactGeometryModel.h"
#include "ScriptModelFixture.h"

namespace {

using namespace model;

using Real = long double;
using ExactModel::Z;

// The tests run in single-precision floats, so their answers are judged against exact geometry
// within the floats' error: a row whose answer turns on a comparison closer than that error accepts
// any answer, a point agrees within its tolerance.
const std::string kAnyAnswer = "any";

struct Judged {
    std::string answer;
    Real tolerance = 0;
};

Judged Undecided()
{
    return {kAnyAnswer, 0};
}

Agreement WithinJudged(const std::function<Judged(const Row&)>& model)
{
    const Agreement within = Within([model](const Row& row, Real) { return model(row).tolerance; });
    return [within](const Row& row, const std::string& engine, const std::string& want) {
        return want == kAnyAnswer || within(row, engine, want);
    };
}

// A callee and its model.
using JudgedCall = std::pair<const char*, Judged (*)(const Row&)>;

std::function<std::string(const Row&)> Answers(const std::function<Judged(const Row&)>& model)
{
    return [model](const Row& row) { return model(row).answer; };
}

Real R(const Z& v)
{
    return v.convert_to<Real>();
}

std::array<Z, 3> Exact(const Point& p)
{
    return {Z(p.x), Z(p.y), Z(p.z)};
}

std::array<Z, 3> Minus(const Point& p, const Point& q)
{
    return {Z(p.x) - q.x, Z(p.y) - q.y, Z(p.z) - q.z};
}

Z Dot(const std::array<Z, 3>& a, const std::array<Z, 3>& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The error a coordinate of this size carries into single precision and back, in world units.
Real Rounding(std::initializer_list<Point> points)
{
    Real largest = 0;
    for (const Point& p : points)
        largest = std::max({largest, std::fabs(Real(p.x)), std::fabs(Real(p.y)), std::fabs(Real(p.z))});
    return 2.4e-7L * largest + 0.01L;
}

// A hit at `from` + t along the unit direction of `along`, in world units as the tests give it back:
// + 0.1 and truncated.
std::string Hit(const Point& from, const std::array<Z, 3>& along, Real t, Real tolerance)
{
    const Real length = std::sqrt(R(Dot(along, along)));
    Real c[3];
    const Real start[] = {Real(from.x), Real(from.y), Real(from.z)};
    for (int i = 0; i < 3; ++i)
        c[i] = std::clamp<Real>(std::trunc(start[i] + (length == 0 ? 0 : R(along[i]) / length * t) + 0.1L), INT32_MIN,
                                INT32_MAX);
    const std::string points =
        PointText(static_cast<int32_t>(c[0]), static_cast<int32_t>(c[1]), static_cast<int32_t>(c[2]), tolerance);
    std::string answers;
    for (size_t from = 0; from <= points.size();) {
        const size_t bar = std::min(points.find('|', from), points.size());
        answers += (answers.empty() ? "true " : "|true ") + points.substr(from, bar - from);
        from = bar + 1;
    }
    return answers;
}

// p moved by up to `spread` on each axis, stopped at the range's ends.
Point Moved(Values& values, const Point& p, int32_t spread)
{
    const auto move = [&](int32_t v) {
        const int64_t by = values.Within(spread);
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + by, INT32_MIN, INT32_MAX));
    };
    return Point(move(p.x), move(p.y), move(p.z));
}

// A point beyond `to` seen from `from`, as far again, so that a ray from `from` toward it passes `to`.
Point Beyond(const Point& from, const Point& to)
{
    const auto twice = [](int32_t a, int32_t b) {
        return static_cast<int32_t>(std::clamp<int64_t>(2 * int64_t{b} - a, INT32_MIN, INT32_MAX));
    };
    return Point(twice(from.x, to.x), twice(from.y, to.y), twice(from.z, to.z));
}

// Shapes near the origin and across the range, small and large, though never so small beside their
// distance from the origin that the floats cannot tell their parts apart; a ray mostly aimed at the
// shape, now and then from anywhere to anywhere.
struct Scene {
    Point origin;
    int32_t spread;
};

Scene SceneOf(Values& values)
{
    const Point origin = values.Chance(3) ? values.Near(Point(0, 0, 0)) : values.Solid();
    const int64_t size =
        std::max({std::abs(int64_t{origin.x}), std::abs(int64_t{origin.y}), std::abs(int64_t{origin.z})});
    const int32_t spread = values.Chance(2) ? 3000 : values.Chance(2) ? 3000000 : 300000000;
    return {origin, static_cast<int32_t>(std::max<int64_t>(spread, size / 1000))};
}

std::vector<Row> SphereRows(uint64_t seed)
{
    Values values(seed);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        const auto [origin, spread] = SceneOf(values);
        const Point centre = Moved(values, origin, spread);
        const int32_t radius = values.Chance(8) ? values.Int() : values.Within(spread);
        const Point target =
            values.Chance(4) ? values.Any() : Moved(values, Beyond(origin, centre), values.Chance(2) ? radius : 0);
        rows.push_back(Row{values.Chance(8) ? values.Any() : origin, target, centre, radius});
    }
    return rows;
}

// The sphere's terms for a ray from o along D: how far inside the sphere the origin lies, and how
// far inside its radius the line passes, both as squares, with the floats' error of each.
struct SphereTerms {
    Z dd, dm;
    Real inside, insideError, line, lineError, along, alongError, reach, rounding, direction;
};

SphereTerms Terms(const Point& origin, const std::array<Z, 3>& d, const Point& centre, int32_t radius, const Point& far)
{
    SphereTerms q;
    const std::array<Z, 3> m = Minus(origin, centre);
    const Z mm = Dot(m, m), rr = Z(radius) * radius;
    q.dd = Dot(d, d);
    q.dm = Dot(d, m);
    q.rounding = Rounding({origin, centre});
    const Real directionRounding = Rounding({origin, far});
    const Real size = std::sqrt(R(mm)) + std::fabs(Real(radius));
    // The direction's relative error: its ends rounded, over its length.
    q.direction = q.dd == 0 ? 0 : 2 * directionRounding / std::sqrt(R(q.dd)) + 1e-6L;
    q.inside = R(rr - mm);
    q.insideError = 1e-6L * size * size + 4 * q.rounding * size + 20;
    q.line = q.dd == 0 ? 0 : R(rr * q.dd - (mm * q.dd - q.dm * q.dm)) / R(q.dd);
    q.lineError = 4 * q.insideError + 4 * R(mm) * q.direction;
    q.along = q.dd == 0 ? 0 : R(q.dm) / std::sqrt(R(q.dd));
    q.alongError = 1e-6L * size + 2 * q.rounding + 1 + std::sqrt(R(mm)) * q.direction;
    q.reach = q.line > 0 ? std::sqrt(q.line) : 0;
    return q;
}

// The first crossing of the ray from the origin toward the target, or the exit from inside; a
// segment's only up to the target.
Judged SphereHit(const Row& row, bool segment)
{
    const Point &origin = P(row, 0), &target = P(row, 1), &centre = P(row, 2);
    const std::array<Z, 3> d = Minus(target, origin);
    const SphereTerms q = Terms(origin, d, centre, N(row, 3), target);
    if (std::fabs(q.inside) <= q.insideError)
        return Undecided();
    if (q.dd == 0)
        return q.inside > 0 ? Judged{Hit(origin, d, 0, q.rounding + 2), q.rounding + 2} : Judged{Answer(false)};
    // A direction shorter than its rounding may read as none.
    if (q.direction > 0.5L || std::fabs(q.line) <= q.lineError)
        return Undecided();
    if (q.line < 0)
        return {Answer(false)};
    const Real error = q.alongError + std::sqrt(q.lineError);
    const Real nearer = -q.along - q.reach, farther = -q.along + q.reach;
    if (std::fabs(nearer + 0.1L) <= error || std::fabs(farther + 0.1L) <= error)
        return Undecided();
    const Real t = nearer > -0.1L ? nearer : farther > -0.1L ? farther : -1;
    if (t == -1)
        return {Answer(false)};
    const Real length = std::sqrt(R(q.dd));
    if (segment && std::fabs(t - length) <= error + 1e-6L * length)
        return Undecided();
    if (segment && t > length)
        return {Answer(false)};
    const Real tolerance = error + t * q.direction + q.rounding + 2;
    return {Hit(origin, d, t, tolerance), tolerance};
}

// True for an origin inside the sphere, and for a ray whose line passes within the radius toward
// the sphere's side; a ray without direction reaches nothing beyond its origin.
Judged RayMeetsSphere(const Row& row)
{
    const Point &origin = P(row, 0), &centre = P(row, 2);
    const std::array<Z, 3> d = Exact(P(row, 1));
    const SphereTerms q = Terms(origin, d, centre, N(row, 3), P(row, 1));
    if (std::fabs(q.inside) <= q.insideError)
        return Undecided();
    if (q.inside > 0)
        return {Answer(true)};
    if (q.dd == 0)
        return {Answer(false)};
    if (std::fabs(q.line) <= q.lineError)
        return Undecided();
    if (q.line < 0)
        return {Answer(false)};
    // Toward the sphere: d . m below the float test's 0.001 at the scale of 1/100, 5 square units.
    const Real length = std::sqrt(R(q.dd));
    const Real dm = R(q.dm);
    if (std::fabs(dm - 5) <= q.alongError * length + 10)
        return Undecided();
    return {Answer(dm < 5)};
}

MODEL_JUDGE(RaysAgainstSpheresAgreeWithTheExactModel)
{
    const std::vector<Row> rows = SphereRows(111);
    const JudgedCall calls[] = {{"RayIntersectsSphere", [](const Row& row) { return SphereHit(row, false); }},
                                {"SegmentIntersectsSphere", [](const Row& row) { return SphereHit(row, true); }},
                                {"TestRaySphere", RayMeetsSphere}};
    for (const auto& [callee, model] : calls)
        Compare(callee, rows, Answers(model), WithinJudged(model));
}

// Origin, target and a box, mostly valid and aimed at.
std::vector<Row> BoxRows(uint64_t seed)
{
    Values values(seed);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        const auto [origin, spread] = SceneOf(values);
        const Point corner = Moved(values, origin, spread), other = Moved(values, corner, spread);
        Box box(corner, other);
        if (!values.Chance(4))
            box = Box(Point(std::min(corner.x, other.x), std::min(corner.y, other.y), std::min(corner.z, other.z)),
                      Point(std::max(corner.x, other.x), std::max(corner.y, other.y), std::max(corner.z, other.z)));
        const Point target = values.Chance(4) ? values.Any() : Moved(values, Beyond(origin, box.Center()), spread / 4);
        rows.push_back(Row{values.Chance(8) ? values.Any() : origin, target, box});
    }
    return rows;
}

// The slab method along the unit direction with closed sides, axes z, y, x: a direction's part
// below 0.001 asks the origin to lie between the sides; the hit is the entry, or the exit for an
// origin inside; a segment's only up to the target.
Judged BoxHit(const Row& row, bool segment)
{
    const Point &origin = P(row, 0), &target = P(row, 1);
    const Box& box = std::get<Box>(row[2]);
    const std::array<Z, 3> d = Minus(target, origin);
    const Real length = std::sqrt(R(Dot(d, d)));
    const Real rounding = Rounding({origin, target});
    const Real o[] = {Real(origin.x), Real(origin.y), Real(origin.z)};
    const Real lo[] = {Real(box.min.x), Real(box.min.y), Real(box.min.z)};
    const Real hi[] = {Real(box.max.x), Real(box.max.y), Real(box.max.z)};
    const Real inf = std::numeric_limits<Real>::infinity();
    const Real direction = length == 0 ? 0 : 2 * rounding / length + 1e-6L;
    if (direction > 0.5L)
        return Undecided();
    // Each bound of the interval as the exact value and the least and most the floats may make it.
    Real tmin = -inf, tminLow = -inf, tminHigh = -inf, tmax = inf, tmaxLow = inf, tmaxHigh = inf;
    for (int axis = 2; axis >= 0; --axis) {
        const Real part = length == 0 ? 0 : R(d[axis]) / length;
        if (std::fabs(std::fabs(part) - 0.001L) <= 1e-5L + direction)
            return Undecided();
        // A side's distance from the origin carries the rounding of both.
        const auto apart = [&](Real side) { return 2.4e-7L * (std::fabs(side) + std::fabs(o[axis])) + 0.01L; };
        if (std::fabs(part) < 0.001L) {
            if (std::fabs(o[axis] - lo[axis]) <= apart(lo[axis]) || std::fabs(o[axis] - hi[axis]) <= apart(hi[axis]))
                return Undecided();
            if (o[axis] < lo[axis] || o[axis] > hi[axis])
                return {Answer(false)};
            continue;
        }
        Real t1 = (lo[axis] - o[axis]) / part, t2 = (hi[axis] - o[axis]) / part;
        Real e1 = apart(lo[axis]), e2 = apart(hi[axis]);
        if (t1 > t2) {
            std::swap(t1, t2);
            std::swap(e1, e2);
        }
        const auto error = [&](Real t, Real side) {
            return side / std::fabs(part) + std::fabs(t) * (direction / std::fabs(part) + 1e-6L) + 0.01L;
        };
        tmin = std::max(tmin, t1);
        tminLow = std::max(tminLow, t1 - error(t1, e1));
        tminHigh = std::max(tminHigh, t1 + error(t1, e1));
        tmax = std::min(tmax, t2);
        tmaxLow = std::min(tmaxLow, t2 - error(t2, e2));
        tmaxHigh = std::min(tmaxHigh, t2 + error(t2, e2));
        if ((tminHigh >= tmaxLow && tminLow <= tmaxHigh) || (tmaxLow <= 0 && tmaxHigh >= 0))
            return Undecided();
        if (tmin > tmax || tmax < 0)
            return {Answer(false)};
    }
    if (tminLow <= 0 && tminHigh >= 0)
        return Undecided();
    const bool entry = tmin > 0;
    const Real t = entry ? tmin : tmax;
    const Real error = length == 0 ? 0 : entry ? tminHigh - tminLow : tmaxHigh - tmaxLow;
    if (segment && std::fabs(t - length) <= error + 1e-6L * length)
        return Undecided();
    if (segment && t > length)
        return {Answer(false)};
    const Real tolerance = error + std::fabs(t) * direction + Rounding({origin, target, box.min, box.max}) + 2;
    return {Hit(origin, d, length == 0 ? 0 : t, tolerance), tolerance};
}

MODEL_JUDGE(RaysAgainstBoxesAgreeWithTheExactModel)
{
    const std::vector<Row> rows = BoxRows(112);
    const JudgedCall calls[] = {{"RayIntersectsAABB", [](const Row& row) { return BoxHit(row, false); }},
                                {"SegmentIntersectsAABB", [](const Row& row) { return BoxHit(row, true); }}};
    for (const auto& [callee, model] : calls)
        Compare(callee, rows, Answers(model), WithinJudged(model));
}

// The nearest point of the line AB to P from the parameter t = (P - A) . (B - A) / |B - A|^2, z as
// a plain number; a segment stops at its ends. Equal ends give A and t = 0.
struct Closest {
    Judged point, parameter;
};

Closest Nearest(const Row& row, bool segment)
{
    const Point &a = P(row, 0), &b = P(row, 1), &p = P(row, 2);
    const std::array<Z, 3> d = Minus(b, a), ap = Minus(p, a);
    const Z dd = Dot(d, d), dot = Dot(ap, d);
    const Real rounding = Rounding({a, b, p});
    if (dd == 0)
        return {{PointText(a.x, a.y, a.z, rounding + 1), rounding + 1}, {Answer(0), 0}};
    const Real t = R(dot) / R(dd), length = std::sqrt(R(dd)), reach = std::sqrt(R(Dot(ap, ap)));
    // The float parameter's error: every coordinate rounded, and the division and products.
    const Real tError = 2 * rounding * (length + reach + 2 * std::fabs(t) * length) / R(dd) + 1e-6L * std::fabs(t);
    const Real along = segment ? std::clamp<Real>(t, 0, 1) : t;
    const Real start[] = {Real(a.x), Real(a.y), Real(a.z)};
    int32_t c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = static_cast<int32_t>(std::clamp<Real>(std::trunc(start[i] + along * R(d[i])), INT32_MIN, INT32_MAX));
    const Real pointTolerance = tError * length + 1e-6L * std::fabs(along) * length + 3 * rounding + 2;
    const Real scaled = std::clamp<Real>(std::trunc(t * 4096), INT32_MIN, INT32_MAX);
    return {{PointText(c[0], c[1], c[2], pointTolerance), pointTolerance},
            {Answer(static_cast<int64_t>(scaled)), tError * 4096 + 1}};
}

MODEL_JUDGE(ClosestPointsAgreeWithTheExactModel)
{
    Values values(113);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        const Point a = values.Chance(2) ? values.Near(Point(0, 0, 0)) : values.Any();
        const Point b = values.Chance(2) ? values.Near(a) : values.Any();
        rows.push_back(Row{a, b, values.Chance(2) ? values.Near(b) : values.Any()});
    }
    const JudgedCall calls[] = {{"function(a, b, p) return (ClosestPtPointSegment(a, b, p)) end",
                                 [](const Row& row) { return Nearest(row, true).point; }},
                                {"function(a, b, p) return select(2, ClosestPtPointSegment(a, b, p)) end",
                                 [](const Row& row) { return Nearest(row, true).parameter; }},
                                {"ClosestPtPointRay", [](const Row& row) { return Nearest(row, false).point; }}};
    for (const auto& [callee, model] : calls)
        Compare(callee, rows, Answers(model), WithinJudged(model));
}

} // namespace
