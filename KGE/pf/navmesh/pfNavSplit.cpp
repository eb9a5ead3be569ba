#include "KGE/pf/navmesh/pfNavSplit.h"

#include <algorithm>
#include <cmath>

#include "KGE/pf/navmesh/pfNavMeasures.h"
#include "KGE/pf/navmesh/pfNavPlanes.h"
#include "KGE/pf/navmesh/pfNavPredicates.h"
#include "KGE/pf/navmesh/pfNavShape.h"
#include "KGE/pf/navmesh/pfPointPool.h"
#include "KGE/pf/navmesh/pfRealmNavMesh.h"

namespace KGE::NavGeom {

namespace {

constexpr float kBoxMargin = 20.0f;

// The vertical plane x = v (normal +x) or y = v (normal +y), flipped by sign.
NavPlane VerticalPlane(bool alongX, float v, float sign)
{
    NavPlane plane;
    plane.nx = alongX ? sign : 0.0f;
    plane.ny = alongX ? 0.0f : sign;
    plane.d = sign * v;
    return plane;
}

// The vertical plane through edge a->b whose front side is the edge's left.
NavPlane EdgePlane(const KSL::VecF& a, const KSL::VecF& b)
{
    double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
    double length = std::sqrt(dx * dx + dy * dy);
    NavPlane plane;
    if (length == 0)
        return plane;
    plane.nx = static_cast<float>(-dy / length);
    plane.ny = static_cast<float>(dx / length);
    plane.cx = static_cast<float>((static_cast<double>(a.x) + b.x) * 0.5);
    plane.cy = static_cast<float>((static_cast<double>(a.y) + b.y) * 0.5);
    plane.cz = static_cast<float>((static_cast<double>(a.z) + b.z) * 0.5);
    plane.d = static_cast<float>(static_cast<double>(plane.nx) * plane.cx + static_cast<double>(plane.ny) * plane.cy);
    return plane;
}

// How far off segment a-b a stored point may lie and still be taken as on it: the rounding of float
// corners at realm-sized coordinates.
constexpr double kOnEdgeSquared = 0.05 * 0.05;

double DistanceToSegmentSquared(const KSL::VecF& p, const KSL::VecF& a, const KSL::VecF& b)
{
    const double ex = double(b.x) - a.x, ey = double(b.y) - a.y, ez = double(b.z) - a.z;
    const double px = double(p.x) - a.x, py = double(p.y) - a.y, pz = double(p.z) - a.z;
    const double length2 = ex * ex + ey * ey + ez * ez;
    const double t = length2 > 0 ? std::clamp((px * ex + py * ey + pz * ez) / length2, 0.0, 1.0) : 0.0;
    const double dx = px - t * ex, dy = py - t * ey, dz = pz - t * ez;
    return dx * dx + dy * dy + dz * dz;
}

// The pool index of the point where the plane crosses edge r-c, whose ends lie on either side of it.
// The crossing welds only onto a point of the edge itself (one of its ends, or a corner lying on
// it) that lies within the plane's band: both pieces take the crossing as a corner, and one welded
// off the edge would carry them out of the polygon, over the pieces cut before it, or leave a notch
// that no piece covers; one welded onto an end beyond the band would reach the back piece across
// the cut, into the clipper a subtraction removes.
int32_t CrossingOnEdge(int32_t ri, int32_t ci, const NavPlane& plane)
{
    // Copies: welding the crossing may grow the pool and move its points.
    const KSL::VecF r = g_PointPool[ri], c = g_PointPool[ci];
    KSL::VecF m = c;
    double t = 0;
    if (!IntersectSegmentPlane(c, r, m, plane, t))
        m = c;
    return g_PointPool.AddPointIf(m, [&](const KSL::VecF& stored) {
        return IsOnPlane(plane, stored) && DistanceToSegmentSquared(stored, r, c) <= kOnEdgeSquared;
    });
}

// How far along an edge, in float steps either way, a shared crossing is looked for at most; the
// plane's band ends the search sooner far out.
constexpr int kCrossingSearch = 4096;

// The crossing of the plane with edge r-c of a ring that an earlier piece borders along the same
// edge, from its corner `at` (c) to the next (r). A crossing rounded to floats lies off the edge by
// up to a float step, and far out a step bends a long cut by square units: the earlier piece takes
// the crossing as a corner too, so that the pieces on both sides run through the same points. The
// crossing is the float point nearest the exact one that keeps the earlier piece convex, looked for
// along the edge within the plane's band; where the earlier piece already bends at a crossing close
// by, no float point may do so, and the nearest that keeps it convex at the crossing itself is taken.
int32_t SharedCrossing(int32_t r, int32_t c, const NavPlane& plane, NavPolygon& earlier, size_t at)
{
    const KSL::VecF pr = g_PointPool[r], pc = g_PointPool[c];
    const size_t n = earlier.ring.size();
    const KSL::VecF before = g_PointPool[earlier.ring[(at + n - 1) % n]];
    const KSL::VecF after = g_PointPool[earlier.ring[(at + 2) % n]];
    // The ends lie on either side of the plane, beyond its band.
    const double dr = PlaneDistance(plane, pr), dc = PlaneDistance(plane, pc);
    const double t = dc / (dc - dr);
    const double ex = double(pr.x) - pc.x, ey = double(pr.y) - pc.y;
    const double x = pc.x + ex * t, y = pc.y + ey * t;
    const float z = static_cast<float>(pc.z + (double(pr.z) - pc.z) * t);
    // Cross2D of float points is exact in sign: a left turn of a, b, p is negative.
    auto notRight = [](const KSL::VecF& a, const KSL::VecF& b, const KSL::VecF& p) { return Cross2D(a, b, p) <= 0; };
    // Steps along the edge's longer axis; the other coordinate from the edge's line there.
    const bool alongX = std::fabs(ex) >= std::fabs(ey);
    KSL::VecF best{static_cast<float>(x), static_cast<float>(y), z};
    int bestRank = 3;
    double bestDistance = 0;
    bool inBand = true;
    auto consider = [&](float cx, float cy) {
        const KSL::VecF m{cx, cy, z};
        if (!IsOnPlane(plane, m))
            return;
        inBand = true;
        const int rank = !notRight(pc, m, pr) ? 2 : (notRight(before, pc, m) && notRight(m, pr, after) ? 0 : 1);
        const double distance = (cx - x) * (cx - x) + (cy - y) * (cy - y);
        if (rank < bestRank || (rank == bestRank && distance < bestDistance)) {
            best = m;
            bestRank = rank;
            bestDistance = distance;
        }
    };
    float up = static_cast<float>(alongX ? x : y), down = up;
    // Along the edge the points run away from the plane both ways: the search ends past its band.
    for (int step = 0; step <= kCrossingSearch && bestRank > 0 && inBand; ++step) {
        inBand = false;
        for (const float along : {up, down}) {
            const double across = alongX ? pc.y + ey * (along - pc.x) / ex : pc.x + ex * (along - pc.y) / ey;
            const float f = static_cast<float>(across);
            for (const float side : {std::nextafter(f, -INFINITY), f, std::nextafter(f, INFINITY)})
                alongX ? consider(along, side) : consider(side, along);
        }
        up = std::nextafter(up, INFINITY);
        down = std::nextafter(down, -INFINITY);
    }
    const int32_t m = g_PointPool.AddPointIf(
        best, [&](const KSL::VecF& stored) { return stored.x == best.x && stored.y == best.y && stored.z == best.z; });
    if (m != r && m != c) {
        earlier.ring.insert(earlier.ring.begin() + static_cast<std::ptrdiff_t>(at + 1), m);
        earlier.box.MarkNotComputed();
        earlier.planeValid = false;
    }
    return m;
}

void CollapseSmall(NavPolygon& poly)
{
    RemoveRepeatedIndices(poly.ring);
    if (poly.ring.size() < 3)
        poly.ring.clear();
}

// Whether P lies wholly on the outer side of one of Q's edges, on its line included. When either of
// two convex polygons does so of the other, neither covers any of the other; cutting P along Q's
// edges would still weld crossings onto Q's corners within 3 units, outside P.
bool OutsideAnEdge(const NavPolygon& p, const NavPolygon& q)
{
    const size_t n = q.ring.size();
    for (size_t i = 0; i < n; ++i) {
        const KSL::VecF& a = q.Corner(i);
        const KSL::VecF& b = q.Corner((i + 1) % n);
        const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
        bool outside = dx != 0 || dy != 0;
        for (size_t k = 0; k < p.ring.size() && outside; ++k) {
            const KSL::VecF& c = p.Corner(k);
            outside = dx * (double(c.y) - a.y) - dy * (double(c.x) - a.x) <= 0;
        }
        if (outside)
            return true;
    }
    return false;
}

// The ring's corners split by the plane, SplitByPlane's steps; make(r, c) gives the pool index of the
// crossing on edge r-c, whose ends lie on either side of the plane. A template, not a std::function:
// it runs once per cut edge of every subtraction.
template <typename Make>
void Split(const NavPolygon& poly, const NavPlane& plane, NavPolygon& front, NavPolygon& back, const Make& make)
{
    front = NavPolygon(poly.id);
    back = NavPolygon(poly.id);
    size_t n = poly.ring.size();
    if (n == 0)
        return;
    // A side of a convex ring takes at most every corner and two crossings: one allocation, for a
    // side that gets any.
    auto add = [n](NavPolygon& side, int32_t corner) {
        if (side.ring.empty())
            side.ring.reserve(n + 2);
        side.ring.push_back(corner);
    };
    auto crossing = [&](int32_t r, int32_t c) {
        const int32_t m = make(r, c);
        add(front, m);
        add(back, m);
    };
    int32_t previous = poly.ring[n - 1];
    int s = PlaneSide(plane, g_PointPool[previous]);
    for (size_t i = 0; i < n; ++i) {
        const int32_t corner = poly.ring[i];
        int side = PlaneSide(plane, g_PointPool[corner]);
        if (side == 0) {
            add(front, corner);
            if (s < 0)
                add(back, corner);
        } else if (side > 0) {
            if (s < 0)
                crossing(previous, corner);
            add(front, corner);
        } else {
            if (s > 0)
                crossing(previous, corner);
            else if (s == 0)
                add(back, previous);
            add(back, corner);
        }
        previous = corner;
        s = side;
    }
    CollapseSmall(front);
    CollapseSmall(back);
}

} // namespace

bool ClipSegmentToPlane(KSL::VecF a, KSL::VecF b, const NavPlane& plane, KSL::VecF& m)
{
    if (IsOnPlane(plane, b)) {
        m = b;
        return true;
    }
    double t = 0;
    if (!IntersectSegmentPlane(b, a, m, plane, t) || t > 1)
        return false;
    int32_t ib = g_PointPool.AddPoint(b);
    int32_t im = g_PointPool.AddPoint(m);
    int32_t ia = g_PointPool.AddPoint(a);
    return (im == ib || WithinSpan3D(a, m, b)) && im != ia;
}

void SplitByPlane(const NavPolygon& poly, const NavPlane& plane, NavPolygon& front, NavPolygon& back)
{
    Split(poly, plane, front, back, [&](int32_t r, int32_t c) { return CrossingOnEdge(r, c, plane); });
}

int ClassifyOverlap(NavPolygon& a, NavPolygon& b)
{
    if (!BoxesOverlap2D(a.GetBox(), b.GetBox()))
        return 0;
    size_t na = a.ring.size(), nb = b.ring.size();
    // Which corners of B lie inside A and of A inside B, with their counts; and which corners have
    // been tested against which edge of the other ring, as every corner ends two edges. The tables
    // are bytes, read in the innermost loop, and keep their storage from call to call on the mesh
    // thread.
    thread_local std::vector<uint8_t> inA, inB, testedB, testedA;
    inA.assign(nb, 0);
    inB.assign(na, 0);
    testedB.assign(na * nb, 0);
    testedA.assign(nb * na, 0);
    size_t countA = 0, countB = 0;
    auto mark = [](std::vector<uint8_t>& in, size_t k, size_t& count) {
        count += !in[k];
        in[k] = 1;
    };
    for (size_t j = 0; j < nb; ++j)
        if (PointInConvexPolygon(a, b.Corner(j)))
            mark(inA, j, countA);
    for (size_t i = 0; i < na; ++i)
        if (PointInConvexPolygon(b, a.Corner(i)))
            mark(inB, i, countB);
    // Every corner of A inside B answers 3 whatever else is found.
    if (countB == na)
        return 3;
    // A corner touches an edge within 3 units of its line and within its span; the span is the
    // cheaper test.
    auto touches = [](const KSL::VecF& p, const KSL::VecF& e0, const KSL::VecF& e1) {
        return WithinSpan(e0, p, e1, 0.01) && NearLine(e0, p, e1, 3.0);
    };
    bool contact = false;
    for (size_t i = 0; i < na; ++i) {
        const KSL::VecF& a0 = a.Corner(i);
        const KSL::VecF& a1 = a.Corner((i + 1) % na);
        for (size_t j = 0; j < nb; ++j) {
            const KSL::VecF& b0 = b.Corner(j);
            const KSL::VecF& b1 = b.Corner((j + 1) % nb);
            const size_t aEnds[2] = {i, (i + 1) % na};
            KSL::VecF meet;
            if (contact) {
                // In contact, only A's corners touching edge j still change the answer, and whether
                // the edges meet only passes them over: ends of meeting edges are left untested. A
                // corner clear of the edge is clear wherever it is tested.
                bool touch[2] = {false, false};
                for (size_t e = 0; e < 2; ++e) {
                    if (testedA[j * na + aEnds[e]])
                        continue;
                    touch[e] = touches(a.Corner(aEnds[e]), b0, b1);
                    testedA[j * na + aEnds[e]] = !touch[e];
                }
                if ((!touch[0] && !touch[1]) || SegmentsMeet(a0, a1, b0, b1, meet))
                    continue;
                for (size_t e = 0; e < 2; ++e) {
                    if (!touch[e])
                        continue;
                    testedA[j * na + aEnds[e]] = 1;
                    mark(inB, aEnds[e], countB);
                    if (countB == na)
                        return 3;
                }
                continue;
            }
            if (SegmentsMeet(a0, a1, b0, b1, meet)) {
                contact = true;
                continue;
            }
            // Once the rings are in contact, B's corners inside A no longer change the answer.
            const size_t bEnds[2] = {j, (j + 1) % nb};
            for (size_t end : bEnds) {
                if (contact || testedB[i * nb + end])
                    continue;
                testedB[i * nb + end] = 1;
                if (touches(b.Corner(end), a0, a1)) {
                    mark(inA, end, countA);
                    contact = true;
                }
            }
            for (size_t end : aEnds) {
                if (testedA[j * na + end])
                    continue;
                testedA[j * na + end] = 1;
                if (touches(a.Corner(end), b0, b1)) {
                    mark(inB, end, countB);
                    contact = true;
                    if (countB == na)
                        return 3;
                }
            }
        }
    }
    if (countA == nb && countB == 0)
        return contact ? 1 : 2;
    return contact ? 1 : 0;
}

void SubtractConvex2D(NavPolygon& p, NavPolygon& q, NavPolygonList& out)
{
    if (!BoxesOverlap2D(p.GetBox(), q.GetBox()) || OutsideAnEdge(p, q) || OutsideAnEdge(q, p)) {
        out.push_back(p);
        return;
    }
    // What is left after the last edge is dropped as P inside Q: a clipper whose corners welded
    // into a point or a segment covers nothing, and must leave P whole.
    if (!IsCounterClockwise(q)) {
        out.push_back(p);
        return;
    }
    NavPolygon remainder = p;
    const size_t first = out.size();
    size_t n = q.ring.size();
    for (size_t i = 0; i < n; ++i) {
        if (q.ring[i] == q.ring[(i + 1) % n])
            continue;
        NavPlane plane = EdgePlane(q.Corner(i), q.Corner((i + 1) % n));
        NavPolygon front, back;
        // The remainder's edges along earlier cuts border the pieces those cuts left.
        Split(remainder, plane, front, back, [&](int32_t r, int32_t c) {
            for (size_t k = first; k < out.size(); ++k) {
                const std::vector<int32_t>& ring = out[k].ring;
                for (size_t j = 0; j < ring.size(); ++j)
                    if (ring[j] == c && ring[(j + 1) % ring.size()] == r)
                        return SharedCrossing(r, c, plane, out[k], j);
            }
            return CrossingOnEdge(r, c, plane);
        });
        if (!back.ring.empty() && Area2D(back) >= kMinPieceArea)
            out.push_back(std::move(back));
        if (front.ring.empty())
            return;
        remainder = std::move(front);
    }
}

void SubtractCoplanar(NavPolygon& a, NavPolygon& b, NavPolygonList& out)
{
    if (!AreCoplanar(b, a)) {
        out.push_back(a);
        return;
    }
    if (AreCoplanar(g_NavGroundPolygon, a)) {
        SubtractConvex2D(a, b, out);
        return;
    }
    plat::Matrix m = AlignPlanesMatrix(g_NavGroundPolygon, a);
    plat::Matrix inverse;
    if (!plat::MatrixInverse(m, &inverse)) {
        out.push_back(a);
        return;
    }
    NavPolygon flatA, flatB;
    TransformPolygon(a, m, flatA);
    TransformPolygon(b, m, flatB);
    NavPolygonList pieces;
    SubtractConvex2D(flatA, flatB, pieces);
    for (NavPolygon& piece : pieces) {
        NavPolygon back;
        TransformPolygon(piece, inverse, back);
        back.id = a.id;
        out.push_back(std::move(back));
    }
}

void CutByBox(const NavPolygonList& list, const NavBox& box, bool insideOnly, NavPolygonList& out)
{
    NavPolygonList working = list;
    const NavPlane planes[4] = {VerticalPlane(true, box.minX, 1.0f), VerticalPlane(false, box.maxY, -1.0f),
                                VerticalPlane(true, box.maxX, -1.0f), VerticalPlane(false, box.minY, 1.0f)};
    for (const NavPlane& plane : planes) {
        NavPolygonList next;
        next.reserve(working.size() + 4);
        for (const NavPolygon& poly : working) {
            NavPolygon front, back;
            SplitByPlane(poly, plane, front, back);
            if (!front.ring.empty())
                next.push_back(std::move(front));
            if (!back.ring.empty() && !insideOnly)
                next.push_back(std::move(back));
        }
        working.swap(next);
    }
    out.swap(working);
}

void CutByBoxWithMargin(NavPolygonList& out, NavPolygon& poly, const NavBox& box)
{
    poly.ClearNeighbours();
    // Near means within the margin: a polygon that reaches only the margin's outline is cut too.
    NavBox grown = box.Grown2D(kBoxMargin);
    if (!BoxesOverlap2D(poly.GetBox(), grown)) {
        out.push_back(poly);
        return;
    }
    NavPolygonList pieces;
    CutByBox(NavPolygonList{poly}, grown, false, pieces);
    for (NavPolygon& piece : pieces)
        out.push_back(std::move(piece));
}

void CollectInBox(const NavBox& box, NavPolygonList& list, NavPolygonList& out)
{
    for (NavPolygon& poly : list)
        if (BoxesOverlap2D(poly.GetBox(), box))
            out.push_back(poly);
}

bool IntersectPolygons(NavPolygon& a, NavPolygon& b, KSL::VecF& p, KSL::VecF& q)
{
    NavLine line;
    if (!BoxesOverlap2D(a.GetBox(), b.GetBox()) || !IntersectPlanes(line, GetPlane(a), GetPlane(b)))
        return false;
    auto cuts = [](NavPolygon& edges, const NavPlane& plane) {
        std::vector<int32_t> points;
        size_t n = edges.ring.size();
        for (size_t i = 0; i < n; ++i) {
            KSL::VecF m;
            if (ClipSegmentToPlane(edges.Corner(i), edges.Corner((i + 1) % n), plane, m))
                points.push_back(g_PointPool.AddPoint(m));
        }
        RemoveRepeatedIndices(points);
        return points;
    };
    std::vector<int32_t> onA = cuts(a, GetPlane(b));
    std::vector<int32_t> onB = cuts(b, GetPlane(a));
    if (onA.size() != 2 || onB.size() != 2)
        return false;
    KSL::VecF a0 = g_PointPool[onA[0]], a1 = g_PointPool[onA[1]];
    KSL::VecF b0 = g_PointPool[onB[0]], b1 = g_PointPool[onB[1]];
    // x in [u, v] reads WithinSpan3D(v, x, u).
    auto in = [](const KSL::VecF& x, const KSL::VecF& u, const KSL::VecF& v) { return WithinSpan3D(v, x, u); };
    if (in(b0, a0, a1) && in(b1, a0, a1)) {
        p = b0;
        q = b1;
    } else if (in(a0, b0, b1) && in(a1, b0, b1)) {
        p = a0;
        q = a1;
    } else if (in(b0, a0, a1)) {
        p = b0;
        q = in(a0, b0, b1) ? a0 : a1;
    } else if (in(b1, a0, a1)) {
        p = b1;
        q = in(a0, b0, b1) ? a0 : a1;
    } else {
        return false;
    }
    return g_PointPool.AddPoint(p) != g_PointPool.AddPoint(q);
}

} // namespace KGE::NavGeom
