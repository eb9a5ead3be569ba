#pragma once
// Clipper 6.4.2 as the oracle of the subtraction tests: integer coordinates scaled by 100.
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "KGE/pf/navmesh/pfNavPolygon.h"
#include "KGE/pf/navmesh/pfPointPool.h"

namespace oracle {

constexpr double kScale = 100.0;

inline ClipperLib::Path ToPath(const KGE::NavPolygon& poly)
{
    ClipperLib::Path path;
    for (size_t i = 0; i < poly.ring.size(); ++i) {
        const KSL::VecF& p = poly.Corner(i);
        path.push_back({static_cast<ClipperLib::cInt>(std::llround(p.x * kScale)),
                        static_cast<ClipperLib::cInt>(std::llround(p.y * kScale))});
    }
    return path;
}

inline double Area(const ClipperLib::Paths& paths)
{
    double sum = 0;
    for (const ClipperLib::Path& path : paths)
        sum += ClipperLib::Area(path);
    return sum / (kScale * kScale);
}

inline ClipperLib::Paths Execute(ClipperLib::ClipType type, const ClipperLib::Paths& subject,
                                 const ClipperLib::Paths& clip)
{
    ClipperLib::Clipper clipper;
    clipper.AddPaths(subject, ClipperLib::ptSubject, true);
    if (!clip.empty())
        clipper.AddPaths(clip, ClipperLib::ptClip, true);
    ClipperLib::Paths out;
    clipper.Execute(type, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return out;
}

// What the oracle says of A - B and of a list of pieces meant to be it.
struct SubtractionCheck {
    double expected = 0;    // area(A) - area(A and B)
    double pieces = 0;      // sum of the pieces' own areas
    double piecesUnion = 0; // area of the pieces' union (less than the sum when they overlap)
    double insideB = 0;     // area of the pieces inside B
    double outsideA = 0;    // area of the pieces outside A
};

inline SubtractionCheck Check(const KGE::NavPolygon& a, const KGE::NavPolygon& b, const KGE::NavPolygonList& pieces)
{
    ClipperLib::Paths pa{ToPath(a)}, pb{ToPath(b)}, pp;
    for (const KGE::NavPolygon& piece : pieces)
        pp.push_back(ToPath(piece));
    SubtractionCheck check;
    check.expected = Area(pa) - Area(Execute(ClipperLib::ctIntersection, pa, pb));
    check.pieces = Area(pp);
    check.piecesUnion = Area(Execute(ClipperLib::ctUnion, pp, {}));
    check.insideB = Area(Execute(ClipperLib::ctIntersection, pp, pb));
    check.outsideA = Area(Execute(ClipperLib::ctDifference, pp, pa));
    return check;
}

// How much of the pieces' area lies in more than one of them. Worked at a scale that holds every float
// of magnitude 1 or more exactly, so pieces that share corners along a cut count nothing.
inline double SharedArea(const KGE::NavPolygonList& pieces)
{
    constexpr double kExact = 8388608.0;
    ClipperLib::Paths paths;
    for (const KGE::NavPolygon& piece : pieces) {
        ClipperLib::Path path;
        for (size_t i = 0; i < piece.ring.size(); ++i)
            path.push_back({static_cast<ClipperLib::cInt>(std::llround(piece.Corner(i).x * kExact)),
                            static_cast<ClipperLib::cInt>(std::llround(piece.Corner(i).y * kExact))});
        paths.push_back(path);
    }
    double sum = 0, merged = 0;
    for (const ClipperLib::Path& path : paths)
        sum += std::fabs(ClipperLib::Area(path));
    for (const ClipperLib::Path& path : Execute(ClipperLib::ctUnion, paths, {}))
        merged += ClipperLib::Area(path);
    return (sum - merged) / (kExact * kExact);
}

inline double Perimeter(const KGE::NavPolygon& poly)
{
    double sum = 0;
    for (size_t i = 0; i < poly.ring.size(); ++i)
        sum += std::sqrt(KGE::PointDist2DSquared(poly.Corner(i), poly.Corner((i + 1) % poly.ring.size())));
    return sum;
}

// The area of the oracle's own rounding: it moves every corner onto its grid of hundredths, so areas
// it measures along the outlines of A and B may be off by this much.
inline double GridRounding(const KGE::NavPolygon& a, const KGE::NavPolygon& b)
{
    return 0.01 * (Perimeter(a) + Perimeter(b)) + 0.5;
}

// The area where the pieces' union and A - B differ farther than `reach` from the outlines of A and
// B. Welding moves a corner by up to 3 units and a cut's band spans 1, so a sound subtraction differs
// only within 4 units of them; a crossing welded off its edge leaves a notch or an overlap along a
// cut inside A instead.
inline double StrayBeyondOutlines(const KGE::NavPolygon& a, const KGE::NavPolygon& b,
                                  const KGE::NavPolygonList& pieces, double reach = 4.0)
{
    auto grow = [](const ClipperLib::Paths& paths, double by) {
        ClipperLib::ClipperOffset offset;
        offset.AddPaths(paths, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        ClipperLib::Paths out;
        offset.Execute(out, by * kScale);
        return out;
    };
    auto outline = [&](const ClipperLib::Paths& shape) {
        return Execute(ClipperLib::ctDifference, grow(shape, reach), grow(shape, -reach));
    };
    ClipperLib::Paths pa{ToPath(a)}, pb{ToPath(b)}, pp;
    for (const KGE::NavPolygon& piece : pieces)
        pp.push_back(ToPath(piece));
    const ClipperLib::Paths differ = Execute(ClipperLib::ctXor, Execute(ClipperLib::ctUnion, pp, {}),
                                             Execute(ClipperLib::ctDifference, pa, pb));
    return Area(Execute(ClipperLib::ctDifference, differ, Execute(ClipperLib::ctUnion, outline(pa), outline(pb))));
}

// How far, at most, a corner lies right of an edge's line: 0 for a convex counter-clockwise ring.
// Corners are floats, so a ring that is convex in exact terms can show a few thousandths.
inline double Concavity(const KGE::NavPolygon& poly)
{
    double worst = 0;
    size_t n = poly.ring.size();
    for (size_t e = 0; e < n; ++e) {
        const KSL::VecF& a = poly.Corner(e);
        const KSL::VecF& b = poly.Corner((e + 1) % n);
        double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
        double length = std::sqrt(dx * dx + dy * dy);
        if (length == 0)
            continue;
        for (size_t k = 0; k < n; ++k) {
            const KSL::VecF& p = poly.Corner(k);
            double cross = dx * (static_cast<double>(p.y) - a.y) - dy * (static_cast<double>(p.x) - a.x);
            worst = std::max(worst, -cross / length);
        }
    }
    return worst;
}

// The step between neighbouring floats at the largest coordinate of A and B.
inline double FloatStep(const KGE::NavPolygon& a, const KGE::NavPolygon& b)
{
    double largest = 0;
    for (const KGE::NavPolygon* poly : {&a, &b})
        for (size_t i = 0; i < poly->ring.size(); ++i)
            largest = std::max({largest, std::fabs(double(poly->Corner(i).x)), std::fabs(double(poly->Corner(i).y))});
    const float f = static_cast<float>(largest);
    return double(std::nextafter(f, std::numeric_limits<float>::infinity())) - f;
}

// How deep the deepest corner of the pieces lies inside the convex counter-clockwise B: its least
// distance to the line of one of B's edges, or 0 when every corner lies outside or on B's outline.
inline double DeepestCornerInside(const KGE::NavPolygonList& pieces, const KGE::NavPolygon& b)
{
    double deepest = 0;
    const size_t n = b.ring.size();
    for (const KGE::NavPolygon& piece : pieces)
        for (size_t k = 0; k < piece.ring.size(); ++k) {
            const KSL::VecF& p = piece.Corner(k);
            double depth = 1e300;
            for (size_t e = 0; e < n; ++e) {
                const KSL::VecF& u = b.Corner(e);
                const KSL::VecF& v = b.Corner((e + 1) % n);
                const double dx = double(v.x) - u.x, dy = double(v.y) - u.y, length = std::hypot(dx, dy);
                if (length > 0)
                    depth = std::min(depth, (dx * (double(p.y) - u.y) - dy * (double(p.x) - u.x)) / length);
            }
            deepest = std::max(deepest, depth);
        }
    return deepest;
}

// A convex counter-clockwise polygon: corners on an ellipse at sorted random angles.
inline KGE::NavPolygon RandomConvex(std::mt19937& rng, double cx, double cy, double rx, double ry, int32_t id = 0)
{
    std::uniform_int_distribution<int> count(3, 9);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    std::vector<double> angles(static_cast<size_t>(count(rng)));
    for (double& a : angles)
        a = angle(rng);
    std::sort(angles.begin(), angles.end());
    KGE::NavPolygon poly(id);
    for (double a : angles) {
        int32_t point = KGE::g_PointPool.AddPoint(
            {static_cast<float>(cx + rx * std::cos(a)), static_cast<float>(cy + ry * std::sin(a)), 0});
        if (poly.ring.empty() || (poly.ring.back() != point && poly.ring.front() != point))
            poly.ring.push_back(point);
    }
    return poly;
}

} // namespace oracle
