// The polygon operations where shapes touch: convex shapes on a coarse lattice, so that corners
// coincide, edges run along each other and thin clippers graze the subject, checked against the
// polygon library the benchmarks use. Every corner of these shapes is exact, so the results are held
// to a tight tolerance.
#include <random>

#include "ClipperOracle.h"
#include "KGE/pf/navmesh/pfNavMeasures.h"
#include "KGE/pf/navmesh/pfNavShape.h"
#include "KGE/pf/navmesh/pfNavSplit.h"
#include "KGE/pf/navmesh/pfPolygonClip.h"
#include "KGE/pf/navmesh/pfPolygonDecompose.h"
#include "NavMeshFixture.h"

using namespace KGE;
using namespace KGE::NavGeom;

using PolygonTouchingTest = NavMeshTest;

namespace {

using Lattice = std::vector<std::pair<int, int>>;

int64_t Turn(const std::pair<int, int>& o, const std::pair<int, int>& a, const std::pair<int, int>& b)
{
    return int64_t(a.first - o.first) * (b.second - o.second) - int64_t(a.second - o.second) * (b.first - o.first);
}

// The counter-clockwise hull of the points, without collinear corners.
Lattice Hull(Lattice points)
{
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 3)
        return {};
    Lattice hull(2 * points.size());
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && Turn(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    for (size_t i = points.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && Turn(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    hull.resize(k - 1);
    return hull.size() >= 3 ? hull : Lattice{};
}

// Lattice coordinates are tenths of a unit.
NavPolygon FromLattice(const Lattice& corners, int32_t id = 0)
{
    NavPolygon poly(id);
    for (const auto& [x, y] : corners)
        poly.ring.push_back(g_PointPool.AddPoint({float(x) / 10, float(y) / 10, 0}));
    return poly;
}

// A convex shape of 3 to `corners` random corners on a lattice of `spacing` tenths, `steps` steps
// wide; by default 25-unit steps over 0..250 units.
Lattice RandomLatticeConvex(std::mt19937& rng, int spacing = 250, int steps = 10, int corners = 6)
{
    std::uniform_int_distribution<int> count(3, corners), step(0, steps);
    for (;;) {
        Lattice points;
        for (int n = count(rng); n > 0; --n)
            points.push_back({spacing * step(rng), spacing * step(rng)});
        Lattice hull = Hull(points);
        if (!hull.empty())
            return hull;
    }
}

// A sliver along one of the subject's edges, outside it, inside it, or across its end, up to 3
// units thick, or none.
Lattice ThinClipper(std::mt19937& rng, const Lattice& subject)
{
    std::uniform_int_distribution<size_t> edge(0, subject.size() - 1);
    std::uniform_int_distribution<int> thickness(-30, 30), stretch(-500, 500);
    const size_t e = edge(rng);
    const auto a = subject[e], b = subject[(e + 1) % subject.size()];
    const int dx = b.first - a.first, dy = b.second - a.second;
    const double length = std::sqrt(double(dx) * dx + double(dy) * dy);
    // The outward normal of a counter-clockwise ring's edge, rounded to whole units.
    const int t = thickness(rng);
    const int nx = int(std::lround(dy / length * t)), ny = int(std::lround(-dx / length * t));
    const int s0 = stretch(rng), s1 = stretch(rng);
    const int ux = int(std::lround(dx / length * s0)), uy = int(std::lround(dy / length * s0));
    const int vx = int(std::lround(dx / length * s1)), vy = int(std::lround(dy / length * s1));
    return Hull({{a.first - ux, a.second - uy},
                 {b.first + vx, b.second + vy},
                 {b.first + vx + nx, b.second + vy + ny},
                 {a.first - ux + nx, a.second - uy + ny}});
}

struct Failures {
    int cases = 0, wrongArea = 0, overlaps = 0, astray = 0, notConvex = 0, slivers = 0;
    std::string first;
    void Note(const char* what, const Lattice& a, const Lattice& b)
    {
        if (!first.empty())
            return;
        first = what;
        for (const Lattice* shape : {&a, &b}) {
            first += " |";
            for (const auto& [x, y] : *shape)
                first += " " + std::to_string(x / 10.0) + "," + std::to_string(y / 10.0);
        }
    }
    int Total() const { return wrongArea + overlaps + astray + notConvex + slivers; }
};

std::ostream& operator<<(std::ostream& os, const Failures& f)
{
    return os << f.cases << " cases: " << f.wrongArea << " wrong area, " << f.overlaps << " overlapping, "
              << f.astray << " astray inside, " << f.notConvex << " not convex, " << f.slivers << " slivers; first: " << f.first;
}

using Subtraction = void (*)(NavPolygon&, NavPolygon&, NavPolygonList&);

void CheckSubtraction(Subtraction subtract, const Lattice& la, const Lattice& lb, Failures& failures)
{
    g_PointPool.Clear();
    NavPolygon a = FromLattice(la, 5), b = FromLattice(lb);
    NavPolygonList pieces;
    subtract(a, b, pieces);
    const oracle::SubtractionCheck check = oracle::Check(a, b, pieces);
    ++failures.cases;
    // Exact corners: only welding new corners onto old ones within 3 units moves anything, by at most
    // that much along the perimeters.
    const double slack = 3.0 * (oracle::Perimeter(a) + oracle::Perimeter(b)) + 1.0;
    if (std::fabs(check.pieces - check.expected) > slack)
        ++failures.wrongArea, failures.Note("area", la, lb);
    if (check.insideB > slack || check.outsideA > slack)
        ++failures.overlaps, failures.Note("outside", la, lb);
    // The pieces tile what they cover, and differ from A - B only along the outlines, where the welds
    // move corners.
    const double rounding = oracle::GridRounding(a, b);
    if (check.pieces - check.piecesUnion > rounding)
        ++failures.overlaps, failures.Note("overlap", la, lb);
    if (oracle::StrayBeyondOutlines(a, b, pieces) > rounding)
        ++failures.astray, failures.Note("astray", la, lb);
    for (const NavPolygon& piece : pieces) {
        // Corners within the 1-unit band of a cut count as on it, so a piece may bend by that.
        if (oracle::Concavity(piece) > 1.0)
            ++failures.notConvex, failures.Note("concave", la, lb);
        if (Area2D(piece) < 1.0)
            ++failures.slivers, failures.Note("sliver", la, lb);
    }
}

template <class Check>
Failures RunLatticePairs(unsigned seed, int count, Check check)
{
    std::mt19937 rng(seed);
    Failures failures;
    for (int k = 0; k < count; ++k) {
        const Lattice a = RandomLatticeConvex(rng);
        check(a, RandomLatticeConvex(rng), failures);
        check(a, ThinClipper(rng, a), failures);
    }
    return failures;
}

} // namespace

TEST_F(PolygonTouchingTest, ConvexSubtractionWhereShapesTouch)
{
    const Failures failures = RunLatticePairs(
        77, 5000, [](const Lattice& a, const Lattice& b, Failures& f) { CheckSubtraction(SubtractConvex2D, a, b, f); });
    EXPECT_EQ(failures.Total(), 0) << failures;
}

TEST_F(PolygonTouchingTest, ClippingSubtractionWhereShapesTouch)
{
    const Failures failures = RunLatticePairs(
        78, 5000, [](const Lattice& a, const Lattice& b, Failures& f) { CheckSubtraction(SubtractPolygon, a, b, f); });
    EXPECT_EQ(failures.Total(), 0) << failures;
}

// Hulls of up to 8 points on a 10-unit lattice over 0..300: many shared corners, corners of one on
// the other's edges, and crossings within the weld distance of corners that are not on the edge cut.
// A crossing welded onto such a corner carried both pieces of a cut off the edge: pieces overlapped
// the ones cut before, or left a notch no piece covered.
TEST_F(PolygonTouchingTest, ShapesWithCornersOnATenUnitLattice)
{
    for (const Subtraction subtract : {SubtractConvex2D, SubtractPolygon}) {
        std::mt19937 rng(62);
        Failures failures;
        for (int k = 0; k < 3000; ++k) {
            const Lattice a = RandomLatticeConvex(rng, 100, 30, 8);
            CheckSubtraction(subtract, a, RandomLatticeConvex(rng, 100, 30, 8), failures);
        }
        EXPECT_EQ(failures.Total(), 0) << (subtract == SubtractConvex2D ? "SubtractConvex2D " : "SubtractPolygon ")
                                       << failures;
    }
}

// A star-shaped ring round the lattice point nearest the middle: its corners sorted by angle, so
// that runs of them along one line give collinear corners.
NavPolygon RandomStarRing(std::mt19937& rng)
{
    std::uniform_int_distribution<int> count(4, 12), step(0, 8);
    Lattice points;
    for (int n = count(rng); n > 0; --n)
        points.push_back({250 * step(rng), 250 * step(rng)});
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    const std::pair<int, int> centre{1001, 999};
    points.erase(std::remove(points.begin(), points.end(), centre), points.end());
    std::sort(points.begin(), points.end(), [&](const auto& p, const auto& q) {
        const double ap = std::atan2(p.second - centre.second, p.first - centre.first);
        const double aq = std::atan2(q.second - centre.second, q.first - centre.first);
        return ap < aq || (ap == aq && p < q);
    });
    // Two corners at one angle would make the ring cross itself: keep the nearer.
    Lattice ring;
    for (const auto& p : points)
        if (ring.empty() || Turn(centre, ring.back(), p) != 0 ||
            int64_t(ring.back().first - centre.first) * (p.first - centre.first) +
                    int64_t(ring.back().second - centre.second) * (p.second - centre.second) <
                0)
            ring.push_back(p);
    if (ring.size() >= 2 && Turn(centre, ring.back(), ring.front()) == 0)
        ring.pop_back();
    return FromLattice(ring, 4);
}

TEST_F(PolygonTouchingTest, ConvexDecompositionTilesRingsWithCollinearCorners)
{
    // The plus-shaped ring of area 700 first, then random star-shaped rings.
    std::mt19937 rng(79);
    int checked = 0, failures = 0;
    std::string first;
    for (int k = 0; k < 3000; ++k) {
        g_PointPool.Clear();
        NavPolygon ring = k == 0 ? FromLattice({{0, 200},
                                                {100, 200},
                                                {100, 0},
                                                {200, 0},
                                                {200, 100},
                                                {300, 100},
                                                {300, 300},
                                                {200, 300},
                                                {200, 400},
                                                {100, 400},
                                                {100, 300},
                                                {0, 300}},
                                               4)
                                 : RandomStarRing(rng);
        // A ring sorted round a point outside its corners' hull can cross itself: only simple rings.
        if (ring.ring.size() < 3 || Area2D(ring) <= 0 ||
            std::fabs(oracle::Area(oracle::Execute(ClipperLib::ctUnion, {oracle::ToPath(ring)}, {})) - Area2D(ring)) >
                0.01)
            continue;
        ++checked;
        NavPolygonList pieces;
        pfPolygon::DecomposeConvex(ring, pieces);
        ClipperLib::Paths whole{oracle::ToPath(ring)}, parts;
        double sum = 0;
        bool bad = false;
        for (const NavPolygon& piece : pieces) {
            parts.push_back(oracle::ToPath(piece));
            sum += Area2D(piece);
            bad |= !IsConvex(piece) || piece.id != 4;
        }
        const double area = Area2D(ring);
        bad |= std::fabs(sum - area) > 0.01;
        bad |= std::fabs(oracle::Area(oracle::Execute(ClipperLib::ctUnion, parts, {})) - area) > 0.01;
        bad |= oracle::Area(oracle::Execute(ClipperLib::ctDifference, parts, whole)) > 0.01;
        if (bad && failures++ == 0)
            for (size_t i = 0; i < ring.ring.size(); ++i)
                first += " " + std::to_string(ring.Corner(i).x) + "," + std::to_string(ring.Corner(i).y);
    }
    EXPECT_GT(checked, 2500);
    EXPECT_EQ(failures, 0) << "first:" << first;
}

// Pieces of a convex shape cut along random lines merge back without losing area or a corner.
TEST_F(PolygonTouchingTest, MergingPiecesKeepsTheirAreaAndCorners)
{
    std::mt19937 rng(80);
    std::uniform_int_distribution<int> step(0, 10), cuts(1, 4);
    int failures = 0;
    std::string first;
    for (int k = 0; k < 2000; ++k) {
        g_PointPool.Clear();
        const Lattice shape = RandomLatticeConvex(rng);
        NavPolygonList pieces{FromLattice(shape, 2)};
        for (int c = cuts(rng); c > 0; --c) {
            const KSL::VecF a{float(25 * step(rng)), float(25 * step(rng)), 0};
            const KSL::VecF b{float(25 * step(rng)), float(25 * step(rng)), 0};
            if (a.x == b.x && a.y == b.y)
                continue;
            NavPlane plane;
            const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, length = std::sqrt(dx * dx + dy * dy);
            plane.nx = float(-dy / length);
            plane.ny = float(dx / length);
            plane.d = float(plane.nx * double(a.x) + plane.ny * double(a.y));
            NavPolygonList next;
            for (const NavPolygon& piece : pieces) {
                NavPolygon front, back;
                SplitByPlane(piece, plane, front, back);
                for (NavPolygon* part : {&front, &back})
                    if (!part->ring.empty())
                        next.push_back(std::move(*part));
            }
            pieces = std::move(next);
        }
        double before = 0;
        for (const NavPolygon& piece : pieces)
            before += Area2D(piece);
        const size_t count = pieces.size();
        NavPolygonList merged;
        MergeAdjacent(pieces, merged);
        double after = 0;
        bool bad = false;
        for (const NavPolygon& piece : merged) {
            after += Area2D(piece);
            // The cuts' pieces themselves may bend by their 1-unit band.
            bad |= oracle::Concavity(piece) > 1.0;
        }
        bad |= std::fabs(after - before) > 0.01 || merged.size() > count;
        if (bad && failures++ == 0) {
            for (const auto& [x, y] : shape)
                first += " " + std::to_string(x / 10) + "," + std::to_string(y / 10);
            first += " : " + std::to_string(before) + " -> " + std::to_string(after);
        }
    }
    EXPECT_EQ(failures, 0) << "first:" << first;
}

TEST_F(PolygonTouchingTest, CasesThatWentAstray)
{
    auto total = [](const NavPolygonList& pieces) {
        double sum = 0;
        for (const NavPolygon& piece : pieces)
            sum += Area2D(piece);
        return sum;
    };
    // A shared corner and collinear edges: the walk used to keep a piece inside the clipper (6,776).
    NavPolygon a = Poly({{0, 0, 0}, {50, 0, 0}, {175, 50, 0}, {0, 100, 0}}, 5);
    NavPolygon b = Poly({{0, 50, 0}, {175, 25, 0}, {200, 50, 0}, {200, 175, 0}, {0, 225, 0}});
    NavPolygonList pieces;
    SubtractPolygon(a, b, pieces);
    EXPECT_NEAR(total(pieces), 4013.16, 0.01);
    // A clipper whose corners welded into one point covers nothing.
    NavPolygon p = FromLattice({{1750, 0}, {2500, 2250}, {2250, 2000}, {2000, 1500}}, 5);
    NavPolygon dot = FromLattice({{2140, 1890}, {2150, 1880}, {2160, 1890}, {2150, 1900}});
    pieces.clear();
    SubtractConvex2D(p, dot, pieces);
    EXPECT_DOUBLE_EQ(total(pieces), Area2D(p));
    // The plus of area 700 used to come apart into pieces of 750.
    NavPolygon plus = Poly({{0, 20, 0},
                            {10, 20, 0},
                            {10, 0, 0},
                            {20, 0, 0},
                            {20, 10, 0},
                            {30, 10, 0},
                            {30, 30, 0},
                            {20, 30, 0},
                            {20, 40, 0},
                            {10, 40, 0},
                            {10, 30, 0},
                            {0, 30, 0}});
    pieces.clear();
    pfPolygon::DecomposeConvex(plus, pieces);
    EXPECT_DOUBLE_EQ(total(pieces), 700);
}

// Float pairs of the subtraction benchmark where a corner of one shape lies within the weld distance
// of the other's long edge. The walk used to bend that edge through the corner, leaving thousands of
// square units inside the clipper or outside the subject (a subject the clipper only grazes came out
// larger than itself); the cut by the clipper's edge planes bends it less on these.
TEST_F(PolygonTouchingTest, ClippingSubtractionStraysNoFurtherThanTheEdgePlaneCut)
{
    using Corners = std::vector<KSL::VecF>;
    const std::vector<std::pair<Corners, Corners>> cases = {
        {{{26037.4121f, 38942.9844f, 0},
          {27130.4395f, 36814.4102f, 0},
          {27210.4336f, 36793.8789f, 0},
          {27675.3477f, 36773.4453f, 0},
          {28270.3145f, 37004.0508f, 0}},
         {{29201.0449f, 38793.2539f, 0},
          {28982.3457f, 38825.707f, 0},
          {28554.9844f, 38849.6719f, 0},
          {26811.7656f, 38264.0234f, 0},
          {26691.3555f, 38078.6914f, 0},
          {26654.3535f, 37747.4336f, 0},
          {26804.7637f, 37457.3125f, 0},
          {27239.541f, 37137.0312f, 0},
          {28005.4512f, 36906.2891f, 0}}},
        {{{-72372.4609f, 62719.3555f, 0},
          {-73485.4844f, 61453.8203f, 0},
          {-73490.2188f, 61441.2852f, 0},
          {-73626.0312f, 60924.5742f, 0},
          {-71050.4844f, 58126.9414f, 0},
          {-69587.5234f, 59373.4766f, 0}},
         {{-71288.8125f, 62986.8398f, 0},
          {-71951.3672f, 62983.8789f, 0},
          {-72069.7188f, 62473.6719f, 0},
          {-71952.4609f, 62219.1211f, 0},
          {-71787.2109f, 62088.4727f, 0},
          {-71754.3828f, 62074.9453f, 0},
          {-71317.0f, 62183.5938f, 0},
          {-71171.3828f, 62457.9453f, 0}}},
        {{{73186.6797f, 61794.2539f, 0}, {70557.9688f, 62168.2734f, 0}, {72197.5312f, 58765.0508f, 0}},
         {{72682.6094f, 61867.332f, 0},
          {69354.4219f, 62051.8789f, 0},
          {69399.5469f, 61591.5703f, 0},
          {69663.3047f, 61419.4102f, 0},
          {69869.2344f, 61337.4375f, 0},
          {70183.6719f, 61253.9375f, 0},
          {70920.0f, 61177.5312f, 0}}},
        {{{27251.1211f, 40278.3906f, 0},
          {27036.5059f, 39595.9883f, 0},
          {26972.9922f, 37872.2539f, 0},
          {27071.5684f, 37234.1367f, 0},
          {27649.6289f, 36584.2422f, 0}},
         {{27602.1348f, 37049.8242f, 0},
          {27532.2383f, 37056.418f, 0},
          {27005.4609f, 36804.1172f, 0},
          {26929.2637f, 36639.3555f, 0},
          {27114.3477f, 36101.5f, 0},
          {27222.957f, 36031.8125f, 0}}},
        {{{28016.9961f, -16453.416f, 0},
          {27734.375f, -14337.541f, 0},
          {27030.9395f, -15478.9395f, 0},
          {27023.8223f, -17445.7598f, 0},
          {27039.2461f, -17601.1621f, 0},
          {27467.9961f, -18921.3145f, 0},
          {27678.1387f, -18777.4629f, 0},
          {27771.8535f, -18563.6387f, 0}},
         {{27302.6133f, -13601.8926f, 0},
          {24708.5645f, -13967.8145f, 0},
          {24386.2246f, -14782.6025f, 0},
          {24502.6543f, -15252.6016f, 0},
          {25670.3027f, -16101.6084f, 0},
          {27882.7852f, -15428.6934f, 0}}},
        {{{4429.7124f, -15961.0479f, 0},
          {4863.46826f, -18097.0469f, 0},
          {5257.43359f, -18399.4297f, 0},
          {6592.38818f, -16880.207f, 0}},
         {{6122.15479f, -15633.8652f, 0},
          {5751.65967f, -14979.7676f, 0},
          {5311.87109f, -14841.751f, 0},
          {4847.60938f, -15236.4473f, 0},
          {4628.30176f, -16914.4844f, 0},
          {5087.67725f, -17817.1426f, 0},
          {5891.7876f, -17629.3398f, 0},
          {6157.7959f, -16995.8086f, 0}}},
        {{{-4407.6167f, 83909.9219f, 0},
          {-4485.03076f, 83947.7578f, 0},
          {-6943.03369f, 81317.3828f, 0},
          {-3452.83838f, 82468.7188f, 0}},
         {{-4140.08936f, 84299.0625f, 0},
          {-4501.97803f, 84052.6797f, 0},
          {-4507.45312f, 83927.7266f, 0},
          {-4451.87158f, 83820.3984f, 0},
          {-4111.21777f, 83658.4141f, 0},
          {-3821.94165f, 83686.7578f, 0},
          {-3791.01978f, 83697.8906f, 0},
          {-3746.19775f, 83717.8125f, 0},
          {-3669.14917f, 83765.9844f, 0}}},
    };
    auto stray = [](Subtraction subtract, const Corners& ca, const Corners& cb) {
        g_PointPool.Clear();
        NavPolygon a(5), b(0);
        for (const KSL::VecF& c : ca)
            a.ring.push_back(g_PointPool.AddPoint(c));
        for (const KSL::VecF& c : cb)
            b.ring.push_back(g_PointPool.AddPoint(c));
        NavPolygonList pieces;
        subtract(a, b, pieces);
        const oracle::SubtractionCheck check = oracle::Check(a, b, pieces);
        return std::max({std::fabs(check.pieces - check.expected), check.outsideA, check.insideB,
                         check.pieces - check.piecesUnion});
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const auto& [a, b] = cases[k];
        // The engine weighs the strays in its own double geometry, the oracle on its grid of hundredths,
        // which moves every corner of these long edges by up to 0.005 in x and y.
        double perimeters = 0;
        for (const Corners* shape : {&a, &b})
            for (size_t i = 0; i < shape->size(); ++i)
                perimeters += std::sqrt(PointDist2DSquared((*shape)[i], (*shape)[(i + 1) % shape->size()]));
        EXPECT_LE(stray(SubtractPolygon, a, b), 1.01 * stray(SubtractConvex2D, a, b) + 1.0 + 0.01 * perimeters)
            << "case " << k;
    }
}
