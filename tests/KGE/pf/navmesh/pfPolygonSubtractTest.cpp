#include <random>

#include "ClipperOracle.h"
#include "KGE/pf/navmesh/pfNavMeasures.h"
#include "KGE/pf/navmesh/pfNavSplit.h"
#include "KGE/pf/navmesh/pfPolygonClip.h"
#include "KGE/pf/navmesh/pfPolygonDecompose.h"
#include "NavMeshFixture.h"

using namespace KGE;
using namespace KGE::NavGeom;

using PolygonSubtractTest = NavMeshTest;

namespace {

double TotalArea(const NavPolygonList& list)
{
    double sum = 0;
    for (const NavPolygon& poly : list)
        sum += Area2D(poly);
    return sum;
}

constexpr double kSharedBound = 1e-3;

using Subtraction = void (*)(NavPolygon&, NavPolygon&, NavPolygonList&);

struct Stats {
    int pairs = 0, overlapping = 0, wrongArea = 0, overlaps = 0, astray = 0, deep = 0, notConvex = 0, slivers = 0;
    std::string first;
};

// Faults of the pieces beside the area: pieces that overlap, that differ from A - B away from the
// outlines where welds move corners, that are not convex, or that hold next to no area.
void CheckPieces(const NavPolygon& a, const NavPolygon& b, const NavPolygonList& pieces,
                 const oracle::SubtractionCheck& check, Stats& stats)
{
    const double rounding = oracle::GridRounding(a, b);
    const int before = stats.overlaps + stats.astray + stats.deep + stats.notConvex + stats.slivers;
    // Pieces that share their corners along every cut overlap by nothing; the bound is the oracle's
    // own rounding where the union crosses edges.
    if (oracle::SharedArea(pieces) > kSharedBound)
        ++stats.overlaps;
    if (oracle::StrayBeyondOutlines(a, b, pieces) > rounding)
        ++stats.astray;
    // A cut keeps corners within its 1-unit band; its plane is floats, off B's edge by a few steps.
    if (oracle::DeepestCornerInside(pieces, b) > 1.0 + 4 * oracle::FloatStep(a, b))
        ++stats.deep;
    for (const NavPolygon& piece : pieces) {
        if (piece.id != 5)
            ADD_FAILURE() << "piece lost its id";
        // Corners within the 1-unit band of a cut count as on it, so a piece may bend by that.
        if (oracle::Concavity(piece) > 1.0)
            ++stats.notConvex;
        // Thin pieces are real parts of A - B; a piece with next to no area is an artefact.
        if (Area2D(piece) < 1.0)
            ++stats.slivers;
    }
    if (before != stats.overlaps + stats.astray + stats.deep + stats.notConvex + stats.slivers && stats.first.empty())
        for (const NavPolygon* shape : {&a, &b}) {
            stats.first += " |";
            for (size_t i = 0; i < shape->ring.size(); ++i)
                stats.first += " " + std::to_string(shape->Corner(i).x) + "," + std::to_string(shape->Corner(i).y);
        }
}

std::ostream& operator<<(std::ostream& os, const Stats& s)
{
    return os << s.pairs << " pairs: " << s.wrongArea << " wrong area, " << s.overlaps << " overlapping, " << s.astray
              << " astray inside, " << s.deep << " with corners deep in B, " << s.notConvex << " not convex, "
              << s.slivers << " slivers; first:" << s.first;
}

// Random convex pairs against the oracle. Every corner may move by the weld distance and every cut by
// the 1-unit plane band, so the allowed error grows with the perimeters.
Stats RunPairs(Subtraction subtract, unsigned seed, int count, double low = 2000, double high = 8000)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> centre(low, high), radius(100, 2500), offset(-2500, 2500);
    Stats stats;
    for (int k = 0; k < count; ++k) {
        g_PointPool.Clear();
        double cx = centre(rng), cy = centre(rng);
        NavPolygon a = oracle::RandomConvex(rng, cx, cy, radius(rng), radius(rng), 5);
        NavPolygon b = oracle::RandomConvex(rng, cx + offset(rng), cy + offset(rng), radius(rng), radius(rng));
        if (a.ring.size() < 3 || b.ring.size() < 3)
            continue;
        NavPolygonList pieces;
        subtract(a, b, pieces);
        oracle::SubtractionCheck check = oracle::Check(a, b, pieces);
        double slack = 4.0 * (oracle::Perimeter(a) + oracle::Perimeter(b)) + 1.0;
        ++stats.pairs;
        if (check.expected < Area2D(a) - 1)
            ++stats.overlapping;
        if (std::fabs(check.pieces - check.expected) > slack)
            ++stats.wrongArea;
        if (check.insideB > slack || check.outsideA > slack)
            ++stats.overlaps;
        CheckPieces(a, b, pieces, check, stats);
    }
    return stats;
}

} // namespace

// At realm coordinates, and far out where a float's step is a few hundredths of a unit.
TEST_F(PolygonSubtractTest, ConvexSubtractionAgreesWithTheOracle)
{
    for (const double low : {2000.0, 100000.0}) {
        Stats stats = RunPairs(SubtractConvex2D, 1234, 3000, low, 4 * low);
        EXPECT_GT(stats.overlapping, stats.pairs / 3);
        EXPECT_EQ(stats.wrongArea + stats.overlaps + stats.astray + stats.deep + stats.notConvex + stats.slivers, 0)
            << "centres from " << low << ": " << stats;
    }
}

TEST_F(PolygonSubtractTest, ClippingSubtractionAgreesWithTheOracle)
{
    Stats stats = RunPairs(SubtractPolygon, 4321, 3000);
    EXPECT_GT(stats.overlapping, stats.pairs / 3);
    EXPECT_EQ(stats.wrongArea + stats.overlaps + stats.astray + stats.deep + stats.notConvex + stats.slivers, 0)
        << stats;
}

// A clipper that is the subject scaled about one of its corners: it shares that corner, runs along
// the subject's two edges from it, and its other corners lie near the lines of the subject's edges.
// Crossings there fell within the weld distance of the clipper's corners and welded onto them off the
// edge being cut, so the pieces of one cut reached over the pieces of the one before.
TEST_F(PolygonSubtractTest, AClipperScaledFromACornerOfTheSubject)
{
    for (const Subtraction subtract : {SubtractConvex2D, SubtractPolygon}) {
        std::mt19937 rng(48);
        std::uniform_real_distribution<double> centre(2000, 8000), radius(100, 2500), scale(0.3, 1.5);
        Stats stats;
        for (int k = 0; k < 3000; ++k) {
            g_PointPool.Clear();
            NavPolygon a = oracle::RandomConvex(rng, centre(rng), centre(rng), radius(rng), radius(rng), 5);
            if (a.ring.size() < 3)
                continue;
            const KSL::VecF o = a.Corner(static_cast<size_t>(k) % a.ring.size());
            const double s = scale(rng);
            NavPolygon b(0);
            for (size_t i = 0; i < a.ring.size(); ++i) {
                const KSL::VecF p = a.Corner(i);
                b.ring.push_back(g_PointPool.AddPoint({float(o.x + (p.x - o.x) * s), float(o.y + (p.y - o.y) * s), 0}));
            }
            NavPolygonList pieces;
            subtract(a, b, pieces);
            const oracle::SubtractionCheck check = oracle::Check(a, b, pieces);
            ++stats.pairs;
            if (std::fabs(check.pieces - check.expected) > 4.0 * (oracle::Perimeter(a) + oracle::Perimeter(b)) + 1.0)
                ++stats.wrongArea;
            CheckPieces(a, b, pieces, check, stats);
        }
        EXPECT_EQ(stats.wrongArea + stats.overlaps + stats.astray + stats.deep + stats.notConvex + stats.slivers, 0)
            << (subtract == SubtractConvex2D ? "SubtractConvex2D " : "SubtractPolygon ") << stats;
    }
}

// A clipper beside the subject, apart from it by less than the 3-unit weld: both subtractions leave
// the subject as it is, with no piece reaching out to the clipper's corners.
TEST_F(PolygonSubtractTest, AClipperBesideTheSubjectWithinTheWeldLeavesItWhole)
{
    std::mt19937 rng(62);
    std::uniform_real_distribution<double> radius(200, 1500), gap(0.2, 2.9);
    int wrong[2] = {0, 0};
    for (int k = 0; k < 2000; ++k) {
        g_PointPool.Clear();
        NavPolygon a = oracle::RandomConvex(rng, 5000, 5000, radius(rng), radius(rng), 5);
        NavPolygon shape = oracle::RandomConvex(rng, 0, 0, radius(rng), radius(rng));
        if (a.ring.size() < 3 || shape.ring.size() < 3)
            continue;
        // Beyond one of A's edges: B's nearest corner `gap` units out from the edge's line.
        const KSL::VecF p = a.Corner(k % a.ring.size()), q = a.Corner((k + 1) % a.ring.size());
        const double length = std::hypot(double(q.x) - p.x, double(q.y) - p.y);
        const double nx = (double(q.y) - p.y) / length, ny = -(double(q.x) - p.x) / length;
        double nearest = 1e18;
        for (size_t i = 0; i < shape.ring.size(); ++i)
            nearest = std::min(nearest, shape.Corner(i).x * nx + shape.Corner(i).y * ny);
        const double mx = (double(p.x) + q.x) / 2, my = (double(p.y) + q.y) / 2;
        const double shift = mx * nx + my * ny + gap(rng) - nearest;
        NavPolygon b(0);
        for (size_t i = 0; i < shape.ring.size(); ++i) {
            const KSL::VecF c = shape.Corner(i);
            b.ring.push_back(g_PointPool.AddPoint(
                {float(c.x + mx - (mx * nx + my * ny) * nx + shift * nx), float(c.y + my - (mx * nx + my * ny) * ny + shift * ny), 0}));
        }
        for (int which = 0; which < 2; ++which) {
            NavPolygonList pieces;
            (which == 0 ? SubtractConvex2D : SubtractPolygon)(a, b, pieces);
            const oracle::SubtractionCheck check = oracle::Check(a, b, pieces);
            if ((check.outsideA > 1 || std::fabs(check.pieces - check.expected) > 1) && ++wrong[which] <= 2)
                ADD_FAILURE() << (which == 0 ? "SubtractConvex2D" : "SubtractPolygon") << " pair " << k
                              << ": outside A " << check.outsideA << ", pieces " << check.pieces << " of "
                              << check.expected;
        }
    }
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
}

TEST_F(PolygonSubtractTest, ClippingCases)
{
    NavPolygon subject = Square(0, 0, 100, 100, 0, 3);
    // Covering the right half: the left half comes back as one convex piece, its new corners welded.
    NavPolygon rightHalf = Square(50, -20, 150, 120);
    NavPolygonList out;
    SubtractPolygon(subject, rightHalf, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(Area2D(out[0]), 5000);
    EXPECT_EQ(out[0].id, 3);
    EXPECT_EQ(out[0].ring.size(), 4u);

    // A clipper corner exactly on the subject's edge is inserted there, not crossed.
    NavPolygon wedge = Poly({{50, 0, 0}, {150, -50, 0}, {150, 150, 0}, {50, 100, 0}});
    out.clear();
    SubtractPolygon(subject, wedge, out);
    EXPECT_NEAR(TotalArea(out), 5000, 1);

    // Touching along part of an edge only: the subject comes back whole.
    NavPolygon beside = Square(100, 20, 200, 80);
    out.clear();
    SubtractPolygon(subject, beside, out);
    EXPECT_NEAR(TotalArea(out), 10000, 1);

    // A hole strictly inside: a keyhole ring, decomposed into convex pieces around the hole.
    NavPolygon hole = Square(30, 30, 70, 70);
    out.clear();
    SubtractPolygon(subject, hole, out);
    EXPECT_GT(out.size(), 1u);
    EXPECT_NEAR(TotalArea(out), 10000 - 1600, 1);
    for (const NavPolygon& piece : out)
        EXPECT_TRUE(IsConvex(piece));
    oracle::SubtractionCheck check = oracle::Check(subject, hole, out);
    EXPECT_NEAR(check.insideB, 0, 1);

    // Covered entirely, and apart.
    NavPolygon cover = Square(-10, -10, 110, 110);
    out.clear();
    SubtractPolygon(subject, cover, out);
    EXPECT_TRUE(out.empty());
    NavPolygon apart = Square(300, 0, 400, 100);
    subject.neighbourEdge[1] = 2;
    SubtractPolygon(subject, apart, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].neighbourEdge.empty());
}

TEST_F(PolygonSubtractTest, ResolvedFlagsFollowTheWalkDirection)
{
    using namespace KGE::pfPolygon;
    EXPECT_EQ(ResolveCrossingFlag(kExit, true), kUndef);
    EXPECT_EQ(ResolveCrossingFlag(kEnter, false), kUndef);
    EXPECT_EQ(ResolveCrossingFlag(kExitEnter, true), kEnter);
    EXPECT_EQ(ResolveCrossingFlag(kExitEnter, false), kExit);
    EXPECT_EQ(ResolveCrossingFlag(kEnterExit, true), kExit);
    EXPECT_EQ(ResolveCrossingFlag(kEnterExit, false), kEnter);
}

// Far out a float's step is 1/32: B's corner lay 0.027 off the cut that ran past it, and the crossing
// welded onto it bent that 1,770-unit cut, so two pieces overlapped by 24 square units.
TEST_F(PolygonSubtractTest, PiecesOfAFarSubtractionShareTheirCuts)
{
    NavPolygon a = Poly({{326691.0f, 373195.656f, 0}, {327297.562f, 371576.938f, 0}, {328704.688f, 370899.438f, 0},
                         {329667.875f, 375603.625f, 0}, {328466.625f, 376037.094f, 0}, {326872.844f, 374593.906f, 0}});
    NavPolygon b = Poly({{328319.531f, 374318.875f, 0}, {329773.375f, 373976.562f, 0}, {329182.438f, 374371.062f, 0}});
    for (const Subtraction subtract : {SubtractConvex2D, SubtractPolygon}) {
        NavPolygonList pieces;
        subtract(a, b, pieces);
        EXPECT_LT(oracle::SharedArea(pieces), kSharedBound);
        const oracle::SubtractionCheck check = oracle::Check(a, b, pieces);
        EXPECT_NEAR(check.piecesUnion, check.expected, oracle::GridRounding(a, b));
        for (const NavPolygon& piece : pieces)
            EXPECT_TRUE(IsConvex(piece));
    }
}
