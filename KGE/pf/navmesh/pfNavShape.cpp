/*
 * Builds new polygons out of existing ones: joins, hulls, grown outlines, transformed or tilted
 * copies, and sloping wings along open edges. Rings hold point-pool indices, so operations that
 * move corners add points to the shared g_PointPool, while joining and hulls only rearrange
 * indices. Functions with a separate output polygon may reset it before reading the input ring, so
 * the two must be different objects. TransformPolygon is the common step beneath TiltToSegment and
 * ReferenceInPlaneOf, and MergeAdjacent drives JoinAtSharedEdge over repeated linking passes.
 */
#include "KGE/pf/navmesh/pfNavShape.h"

#include <algorithm>
#include <cmath>

#include "KGE/pf/navmesh/pfNavMeasures.h"
#include "KGE/pf/navmesh/pfNavPlanes.h"
#include "KGE/pf/navmesh/pfNavPredicates.h"
#include "KGE/pf/navmesh/pfPointPool.h"
#include "KGE/pf/navmesh/pfRealmNavMesh.h"

namespace KGE::NavGeom {

namespace {

constexpr double kDeadBand = 0.0001;
constexpr int kMaxMergePasses = 100;
constexpr double kWingTurn = 0.785398;

struct Vec3d {
    double x = 0, y = 0, z = 0;
};

Vec3d D(const KSL::VecF& v)
{
    return {v.x, v.y, v.z};
}
Vec3d Sub(const Vec3d& a, const Vec3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3d Normalize(const Vec3d& v)
{
    double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0 ? Vec3d{v.x / length, v.y / length, v.z / length} : Vec3d{};
}
KSL::VecF Offset(const KSL::VecF& p, const Vec3d& v, double k)
{
    return {static_cast<float>(p.x + v.x * k), static_cast<float>(p.y + v.y * k), static_cast<float>(p.z + v.z * k)};
}

// The joined ring covers exactly the two it was made of, up to float rounding.
bool KeepsArea(const NavPolygon& joined, const NavPolygon& a, const NavPolygon& b)
{
    const double parts = Area2D(a) + Area2D(b);
    return std::fabs(Area2D(joined) - parts) <= 1e-6 * std::fabs(parts) + 1e-3;
}

} // namespace

void JoinAtSharedEdge(const NavPolygon& a, int32_t i, const NavPolygon& b, int32_t j, NavPolygon& c)
{
    c = NavPolygon(a.id);
    int32_t na = static_cast<int32_t>(a.ring.size()), nb = static_cast<int32_t>(b.ring.size());
    c.ring.reserve(static_cast<size_t>(na + nb));
    // Walks a up to the shared edge, goes round b and returns to a. The edge must run opposite
    // ways in the two rings: a's corner i is left out here and comes back as b's corner j + 1, and
    // b's corner j comes back as a's i + 1. With a = 1, 2, 3, i = 1 and b = 3, 2, 4, j = 0, the
    // ring is 1, 2, 4, 3.
    for (int32_t k = 0; k < i; ++k)
        c.ring.push_back(a.ring[static_cast<size_t>(k)]);
    for (int32_t k = 1; k < nb; ++k)
        c.ring.push_back(b.ring[static_cast<size_t>((j + k) % nb)]);
    for (int32_t k = i + 1; k < na; ++k)
        c.ring.push_back(a.ring[static_cast<size_t>(k)]);
    RemoveCollinearVertices(c.ring);
}

void ConvexHull2D(NavPolygon& p, NavPolygon& h)
{
    h = NavPolygon(p.id);
    if (p.ring.empty())
        return;
    // This and the sort below reorder the caller's p.ring. With the lowest vertex first, the
    // angles from it lie between 0 and pi, so sorting by atan2 does not meet the wrap-around.
    std::swap(p.ring[0], p.ring[static_cast<size_t>(LowestVertex(p))]);
    const KSL::VecF first = p.Corner(0);
    struct Key {
        double angle, distance;
    };
    auto key = [&](int32_t index) {
        const KSL::VecF& q = g_PointPool[index];
        double dx = static_cast<double>(q.x) - first.x, dy = static_cast<double>(q.y) - first.y;
        return Key{std::atan2(dy, dx), dx * dx + dy * dy};
    };
    std::stable_sort(p.ring.begin() + 1, p.ring.end(), [&](int32_t l, int32_t r) {
        Key kl = key(l), kr = key(r);
        return kl.angle < kr.angle || (kl.angle == kr.angle && kl.distance < kr.distance);
    });
    std::vector<int32_t>& stack = h.ring;
    stack.push_back(p.ring[0]);
    if (p.ring.size() > 1)
        stack.push_back(p.ring[1]);
    auto turn = [](int32_t u, int32_t w, int32_t t) {
        const KSL::VecF &pu = g_PointPool[u], &pw = g_PointPool[w], &pt = g_PointPool[t];
        return (static_cast<double>(pw.y) - pt.y) * (static_cast<double>(pu.x) - pt.x) -
               (static_cast<double>(pu.y) - pt.y) * (static_cast<double>(pw.x) - pt.x);
    };
    for (size_t k = 2; k < p.ring.size(); ++k) {
        int32_t t = p.ring[k];
        // The stack holds at least two corners at each step, as popping stops at one and a push
        // follows.
        double c = turn(stack[stack.size() - 2], stack.back(), t);
        if (c > kDeadBand) {
            stack.push_back(t);
        } else if (c < -kDeadBand) {
            // For (0,0), (4,0), (3,1), (4,4) the last point turns right at (3,1), which is popped;
            // from (4,0) it turns left, so the hull is (0,0), (4,0), (4,4).
            do {
                stack.pop_back();
            } while (stack.size() > 1 && turn(stack[stack.size() - 2], stack.back(), t) <= kDeadBand);
            stack.push_back(t);
        } else {
            // Points in one direction are sorted nearer first, so on a straight line the farther
            // one takes the nearer one's place.
            stack.back() = t;
        }
    }
}

void GrowPolygon(NavPolygon& q, const NavPolygon& p, float w)
{
    q = NavPolygon(p.id);
    size_t n = p.ring.size();
    q.ring.reserve(n * 3);
    for (size_t k = 0; k < n; ++k) {
        // A copy: adding points may move the pool's storage.
        const KSL::VecF corner = p.Corner(k);
        Vec3d d1 = Normalize(Sub(D(p.Corner((k + n - 1) % n)), D(corner)));
        Vec3d d2 = Normalize(Sub(D(p.Corner((k + 1) % n)), D(corner)));
        Vec3d bisector = Normalize({d1.x + d2.x, d1.y + d2.y, d1.z + d2.z});
        // In a counter-clockwise ring the three points lie outside the edge before the corner, the
        // corner itself and the edge after it. At (0,0) between (0,10) and (10,0) with w = 10 they
        // are (-10,0), about (-7.07,-7.07) and (0,-10), which rounds the corner off.
        q.ring.push_back(g_PointPool.AddPoint(Offset(corner, {-d1.y, d1.x, 0}, w)));
        q.ring.push_back(g_PointPool.AddPoint(Offset(corner, bisector, -w)));
        q.ring.push_back(g_PointPool.AddPoint(Offset(corner, {d2.y, -d2.x, 0}, w)));
    }
}

void GrowAllPolygons(float w)
{
    for (const NavPolygon& outline : g_NavSlopeOutlines) {
        // Appended without clearing, so the grown outlines match the slope outlines by position
        // only if the list was empty before the call.
        g_NavGrownOutlines.emplace_back();
        GrowPolygon(g_NavGrownOutlines.back(), outline, w);
    }
}

void TransformPolygon(const NavPolygon& p, const plat::Matrix& m, NavPolygon& q)
{
    q = NavPolygon(p.id);
    // Every corner would weld back to itself.
    if (IsIdentity(m)) {
        q.ring = p.ring;
        return;
    }
    q.ring.reserve(p.ring.size());
    for (size_t i = 0; i < p.ring.size(); ++i)
        q.ring.push_back(g_PointPool.AddPoint(TransformPoint(m, p.Corner(i))));
}

void ProjectToHeight(const NavPolygon& p, float z, NavPolygon& q)
{
    // A raised surface has its own plane, so it is copied whole, caches and links included.
    if (!p.IsGround()) {
        q = p;
        return;
    }
    q = NavPolygon(p.id);
    q.ring.reserve(p.ring.size());
    for (size_t i = 0; i < p.ring.size(); ++i) {
        KSL::VecF corner = p.Corner(i);
        corner.z = z;
        q.ring.push_back(g_PointPool.AddPoint(corner));
    }
}

void TiltToSegment(const KSL::VecF& a, const KSL::VecF& b, NavPolygon& p, NavPolygon& q)
{
    KSL::VecF meeting;
    double t = 0;
    // The meeting point may lie outside the segment, as t is not clamped. The turn leaves it in
    // place, so a level p ends up containing the line from a to b.
    if (!IntersectSegmentPlane(b, a, meeting, GetPlane(p), t)) {
        q = p;
        return;
    }
    double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
    double dz = static_cast<double>(b.z) - a.z;
    double run = std::sqrt(dx * dx + dy * dy);
    if (run == 0) {
        q = p;
        return;
    }
    // Turning about the axis left of the heading lowers the heading for a positive angle, so the
    // slope's sign decides the turn: an uphill segment needs a negative one.
    double slope = std::atan2(dz, run);
    KSL::VecF axis{static_cast<float>(-dy / run), static_cast<float>(dx / run), 0.0f};
    TransformPolygon(p, RotationAboutLine(meeting, axis, -slope), q);
}

void SortRingByAngle(NavPolygon& poly)
{
    // Angles run from -pi to pi, so the ring comes out counter-clockwise starting at the -x side.
    // This gives back the outline of a convex ring, where angles round the centre follow the
    // border.
    KSL::VecF c = Centroid(poly);
    std::stable_sort(poly.ring.begin(), poly.ring.end(), [&](int32_t l, int32_t r) {
        const KSL::VecF &pl = g_PointPool[l], &pr = g_PointPool[r];
        return std::atan2(static_cast<double>(pl.y) - c.y, static_cast<double>(pl.x) - c.x) <
               std::atan2(static_cast<double>(pr.y) - c.y, static_cast<double>(pr.x) - c.x);
    });
}

void ReferenceInPlaneOf(NavPolygon& p, NavPolygon& q)
{
    if (AreCoplanar(g_NavGroundPolygon, p)) {
        q = g_NavGroundPolygon;
    } else {
        // Carries the ground polygon onto p's plane, not the reverse. A turn past a quarter would
        // leave the ring clockwise from above, which the sort puts right.
        TransformPolygon(g_NavGroundPolygon, AlignPlanesMatrix(p, g_NavGroundPolygon), q);
    }
    SortRingByAngle(q);
}

void MergeAdjacent(NavPolygonList& list, NavPolygonList& out)
{
    if (list.size() == 1) {
        // The single polygon is handed over and list receives out's former contents. Otherwise
        // list stays unchanged, as the work is done on a copy.
        list.swap(out);
        return;
    }
    NavPolygonList w = list;
    NavPolygonList w2;
    for (int pass = 1;; ++pass) {
        // Renumbers w by position, which lets index and the links address both w and merged. A
        // polygon joins at most one partner per pass: a strip of four equal squares becomes two,
        // then one, and a third pass that joins nothing ends the loop.
        LinkPolygonNeighbours(w);
        std::vector<char> merged(w.size(), 0);
        w2.clear();
        for (NavPolygon& u : w) {
            if (merged[static_cast<size_t>(u.index)])
                continue;
            merged[static_cast<size_t>(u.index)] = 1;
            bool joined = false;
            for (const auto& [vi, ue] : u.neighbourEdge) {
                NavPolygon& v = w[static_cast<size_t>(vi)];
                if (merged[static_cast<size_t>(vi)] || v.id != u.id)
                    continue;
                auto back = v.neighbourEdge.find(u.index);
                if (back == v.neighbourEdge.end())
                    continue;
                NavPolygon c;
                JoinAtSharedEdge(u, ue, v, back->second, c);
                // Removing collinear corners within a unit of the line can drop a true corner, and
                // with it area and a corner its neighbours still share: such a join is refused.
                if (IsConvex(c) && IsPlanar(c) && KeepsArea(c, u, v)) {
                    w2.push_back(std::move(c));
                    merged[static_cast<size_t>(vi)] = 1;
                    joined = true;
                    break;
                }
            }
            if (!joined) {
                // The links number polygons of w and would be wrong in w2, so the polygons in out
                // carry none.
                u.ClearNeighbours();
                w2.push_back(u);
            }
        }
        if (pass >= kMaxMergePasses || w2.size() >= w.size())
            break;
        w.swap(w2);
    }
    out.swap(w2);
}

void BuildEdgeWings(NavPolygonList& list, float w, NavPolygonList& out)
{
    // Edges are open relative to this list alone, so a neighbour kept in another list does not
    // prevent a wing. out must not be list itself, since appending would disturb the loop over it.
    LinkPolygonNeighbours(list);
    for (NavPolygon& poly : list) {
        size_t n = poly.ring.size();
        for (size_t i = 0; i < n; ++i) {
            auto across = poly.edgeNeighbours.find(static_cast<int32_t>(i));
            if (across != poly.edgeNeighbours.end() && !across->second.empty())
                continue;
            const NavPlane& plane = GetPlane(poly);
            KSL::VecF c = poly.Corner(i), e = poly.Corner((i + 1) % n);
            Vec3d edge = Sub(D(e), D(c));
            Vec3d normal{plane.nx, plane.ny, plane.nz};
            Vec3d v = Normalize({edge.y * normal.z - edge.z * normal.y, edge.z * normal.x - edge.x * normal.z,
                                 edge.x * normal.y - edge.y * normal.x});
            // The wing leans away from its polygon: v must not point from the edge toward the centroid.
            Vec3d inward =
                Sub(D(poly.centroid), {(c.x + static_cast<double>(e.x)) * 0.5, (c.y + static_cast<double>(e.y)) * 0.5,
                                       (c.z + static_cast<double>(e.z)) * 0.5});
            if (v.x * inward.x + v.y * inward.y + v.z * inward.z > 0)
                v = {-v.x, -v.y, -v.z};
            Vec3d axis = Normalize(edge);
            // On a level counter-clockwise ring, an edge along +x has v along -y; the eighth of a
            // turn makes it about (0, -0.707, -0.707) times w, so the wing falls away outward at
            // 45 degrees.
            plat::Vec3 turned = plat::Vec3TransformNormal(
                {static_cast<float>(v.x * w), static_cast<float>(v.y * w), static_cast<float>(v.z * w)},
                plat::MatrixRotationAxis(
                    {static_cast<float>(axis.x), static_cast<float>(axis.y), static_cast<float>(axis.z)},
                    static_cast<float>(kWingTurn)));
            Vec3d offset{turned.x, turned.y, turned.z};
            NavPolygon wing(poly.id);
            // The closing edge from e back to c runs against the polygon's own edge, as it does
            // between neighbours whose rings turn the same way.
            wing.ring = {g_PointPool.AddPoint(c), g_PointPool.AddPoint(Offset(c, offset, 1)),
                         g_PointPool.AddPoint(Offset(e, offset, 1)), g_PointPool.AddPoint(e)};
            out.push_back(std::move(wing));
        }
    }
}

} // namespace KGE::NavGeom
