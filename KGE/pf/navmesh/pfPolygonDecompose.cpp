#include "KGE/pf/navmesh/pfPolygonDecompose.h"

#include <algorithm>

#include "KGE/pf/navmesh/pfNavMeasures.h"
#include "KGE/pf/navmesh/pfNavPredicates.h"
#include "KGE/pf/navmesh/pfPieceCheck.h"
#include "KGE/pf/navmesh/pfPointPool.h"

namespace KGE::pfPolygon {

namespace {

constexpr double kDeadBand = 0.0001;
// How far apart two flat segments that touch can lie on either axis: a corner counts as on the other
// segment's line within 6 units across it, which reaches 6 * sqrt(2) on the line's minor axis, with
// the span's tolerance beyond its ends.
constexpr float kTouchReach = 10.0f;

double Orientation(float px, float py, float qx, float qy, float rx, float ry)
{
    return (static_cast<double>(qx) - px) * (static_cast<double>(ry) - py) -
           (static_cast<double>(qy) - py) * (static_cast<double>(rx) - px);
}

// The sign of the turn p -> q -> r, with no dead band.
int Turn(const KSL::VecF& p, const KSL::VecF& q, const KSL::VecF& r)
{
    const double v = Orientation(p.x, p.y, q.x, q.y, r.x, r.y);
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

bool Same2D(const KSL::VecF& a, const KSL::VecF& b)
{
    return a.x == b.x && a.y == b.y;
}

// Ear clipping with exact turns, for rings that touch themselves at a corner or run along their
// own edges (as the keyhole of a hole does): an ear is a strictly convex corner whose triangle holds
// no other corner, on its boundary included, except corners that coincide with its own. Corners in
// a straight line with their neighbours, and spikes, are cut off without a triangle. False when no
// ear is left to cut.
bool ClipExactEars(const NavPolygon& poly, NavPolygonList& out)
{
    std::vector<int32_t> ring = poly.ring;
    auto at = [&](size_t i) -> const KSL::VecF& { return g_PointPool[ring[i]]; };
    while (ring.size() >= 3) {
        const size_t n = ring.size();
        bool cut = false;
        for (size_t v = 0; v < n && !cut; ++v) {
            const size_t u = (v + n - 1) % n, w = (v + 1) % n;
            const int turn = Turn(at(u), at(v), at(w));
            if (turn < 0)
                continue;
            bool clear = true;
            for (size_t k = 0; k < n && clear && turn > 0; ++k) {
                const KSL::VecF& p = at(k);
                if (k == u || k == v || k == w || Same2D(p, at(u)) || Same2D(p, at(v)) || Same2D(p, at(w)))
                    continue;
                clear = !(Turn(at(u), at(v), p) >= 0 && Turn(at(v), at(w), p) >= 0 && Turn(at(w), at(u), p) >= 0);
            }
            if (!clear)
                continue;
            if (turn > 0)
                out.push_back(NavPolygon(poly.id, {ring[u], ring[v], ring[w]}));
            ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(v));
            cut = true;
        }
        if (!cut)
            return false;
    }
    return true;
}

} // namespace

bool DecomposeConvex(const NavPolygon& poly, NavPolygonList& out)
{
    // Decomposition runs once per traced ring on the mesh thread; its tables keep their storage.
    thread_local ConvexDecomposer decomposer;
    thread_local NavPolygonList pieces;
    pieces.clear();
    decomposer.BuildRingList(poly);
    decomposer.ClipEars();
    decomposer.MergeTriangles(poly, pieces);
    // Dropping a diagonal whose ends were convex when it was cut does not keep them convex once
    // later cuts have changed the ring, and along collinear corners the split can hand one stretch
    // to two pieces; such pieces fall back to the ear triangles.
    bool tiled = NavGeom::PiecesTileRing(pieces, poly);
    if (!tiled) {
        pieces.clear();
        decomposer.EmitTriangles(poly, pieces);
        tiled = NavGeom::PiecesTileRing(pieces, poly);
    }
    // The ears themselves go astray where the ring touches itself or runs along its own edges.
    if (!tiled) {
        NavPolygonList ears;
        if (ClipExactEars(poly, ears) && NavGeom::PiecesTileRing(ears, poly)) {
            pieces = std::move(ears);
            tiled = true;
        }
    }
    for (NavPolygon& piece : pieces)
        AppendPolygonNumbered(std::move(piece), out);
    return tiled;
}

void ConvexDecomposer::BuildRingList(const NavPolygon& poly)
{
    size_t n = poly.ring.size();
    m_corners.clear();
    m_nodes.clear();
    m_diagonals.clear();
    m_ears.clear();
    for (size_t i = 0; i < n; ++i) {
        const KSL::VecF& p = poly.Corner(i);
        m_corners.push_back({p.x, p.y, poly.ring[i]});
        int32_t self = static_cast<int32_t>(i), count = static_cast<int32_t>(n);
        m_nodes.push_back({self, p.x, p.y, false, (self + count - 1) % count, (self + 1) % count});
    }
    m_first = n > 0 ? 0 : -1;
    m_remaining = static_cast<int32_t>(n);
}

bool ConvexDecomposer::IsDiagonalInCone(int32_t a, int32_t b) const
{
    const Node& na = m_nodes[static_cast<size_t>(a)];
    const Node& nb = m_nodes[static_cast<size_t>(b)];
    const Node& a0 = m_nodes[static_cast<size_t>(na.prev)];
    const Node& a1 = m_nodes[static_cast<size_t>(na.next)];
    auto left = [](const Node& p, const Node& q, const Node& r) {
        return Orientation(p.x, p.y, q.x, q.y, r.x, r.y) > kDeadBand;
    };
    auto leftOn = [](const Node& p, const Node& q, const Node& r) {
        return Orientation(p.x, p.y, q.x, q.y, r.x, r.y) >= -kDeadBand;
    };
    if (leftOn(a0, na, a1))
        return left(na, nb, a0) && left(nb, na, a1);
    return !(leftOn(na, nb, a1) && leftOn(nb, na, a0));
}

bool ConvexDecomposer::IsDiagonalClear(int32_t a, int32_t b) const
{
    const Node& na = m_nodes[static_cast<size_t>(a)];
    const Node& nb = m_nodes[static_cast<size_t>(b)];
    int32_t pa = m_corners[static_cast<size_t>(na.position)].point;
    int32_t pb = m_corners[static_cast<size_t>(nb.position)].point;
    KSL::VecF va{na.x, na.y, 0}, vb{nb.x, nb.y, 0};
    // An edge touches the diagonal only within the touch tolerance of its box, so an edge clear of
    // the grown box needs no test.
    const float minX = std::min(na.x, nb.x) - kTouchReach, maxX = std::max(na.x, nb.x) + kTouchReach;
    const float minY = std::min(na.y, nb.y) - kTouchReach, maxY = std::max(na.y, nb.y) + kTouchReach;
    int32_t c = m_first;
    for (int32_t k = 0; k < m_remaining; ++k, c = RingListNext(c)) {
        const Node& nc = m_nodes[static_cast<size_t>(c)];
        const Node& nd = m_nodes[static_cast<size_t>(nc.next)];
        int32_t pc = m_corners[static_cast<size_t>(nc.position)].point;
        int32_t pd = m_corners[static_cast<size_t>(nd.position)].point;
        if (pc == pa || pc == pb || pd == pa || pd == pb)
            continue;
        if (std::max(nc.x, nd.x) < minX || std::min(nc.x, nd.x) > maxX || std::max(nc.y, nd.y) < minY ||
            std::min(nc.y, nd.y) > maxY)
            continue;
        if (NavGeom::SegmentsTouch(va, vb, {nc.x, nc.y, 0}, {nd.x, nd.y, 0}))
            return false;
    }
    return true;
}

bool ConvexDecomposer::IsDiagonal(int32_t a, int32_t b) const
{
    return IsDiagonalInCone(a, b) && IsDiagonalInCone(b, a) && IsDiagonalClear(a, b);
}

void ConvexDecomposer::MarkEars()
{
    int32_t r = m_first;
    for (int32_t k = 0; k < m_remaining; ++k, r = RingListNext(r))
        m_nodes[static_cast<size_t>(r)].ear = IsDiagonal(RingListPrev(r), RingListNext(r));
}

void ConvexDecomposer::ClipEars()
{
    m_diagonals.clear();
    m_ears.clear();
    if (m_remaining == 0)
        return;
    MarkEars();
    if (m_remaining < 4)
        return;
    auto leftOn = [this](int32_t p, int32_t q, int32_t r) {
        const Node &np = m_nodes[static_cast<size_t>(p)], &nq = m_nodes[static_cast<size_t>(q)],
                   &nr = m_nodes[static_cast<size_t>(r)];
        return Orientation(np.x, np.y, nq.x, nq.y, nr.x, nr.y) >= -kDeadBand;
    };
    while (m_remaining > 3) {
        int32_t r = m_first;
        bool found = false;
        for (int32_t k = 0; k < m_remaining; ++k, r = RingListNext(r)) {
            if (m_nodes[static_cast<size_t>(r)].ear) {
                found = true;
                break;
            }
        }
        if (!found)
            return;
        int32_t p = RingListPrev(r), s = RingListNext(r);
        int32_t q = RingListPrev(p), s2 = RingListNext(s);
        Diagonal d;
        d.inUse = true;
        d.a = m_nodes[static_cast<size_t>(p)].position;
        d.aWasConvex = leftOn(q, p, r);
        d.b = m_nodes[static_cast<size_t>(s)].position;
        d.bWasConvex = leftOn(r, s, s2);
        m_diagonals.push_back(d);
        m_ears.push_back({m_nodes[static_cast<size_t>(p)].position, m_nodes[static_cast<size_t>(r)].position,
                          m_nodes[static_cast<size_t>(s)].position});
        m_nodes[static_cast<size_t>(p)].ear = IsDiagonal(q, s);
        m_nodes[static_cast<size_t>(s)].ear = IsDiagonal(p, s2);
        m_nodes[static_cast<size_t>(p)].next = s;
        m_nodes[static_cast<size_t>(s)].prev = p;
        if (m_first == r)
            m_first = s;
        --m_remaining;
    }
}

void ConvexDecomposer::AppendPiece(const NavPolygon& poly, std::span<const int32_t> positions,
                                   NavPolygonList& out) const
{
    NavPolygon piece(poly.id);
    piece.ring.reserve(positions.size());
    for (int32_t position : positions)
        piece.ring.push_back(m_corners[static_cast<size_t>(position)].point);
    out.push_back(std::move(piece));
}

void ConvexDecomposer::MergeTriangles(const NavPolygon& poly, NavPolygonList& out)
{
    int32_t n = static_cast<int32_t>(m_corners.size());
    m_kept.clear();
    for (const Diagonal& d : m_diagonals) {
        if (!d.inUse || (d.aWasConvex && d.bWasConvex))
            continue;
        m_kept.emplace_back(std::min(d.a, d.b), std::max(d.a, d.b));
    }
    std::sort(m_kept.begin(), m_kept.end(), [](const auto& l, const auto& r) {
        return l.first < r.first || (l.first == r.first && l.second > r.second);
    });
    // The sort puts a lower end's farthest upper end first.
    m_firstUpper.assign(static_cast<size_t>(n), -1);
    m_isUpper.assign(static_cast<size_t>(n), false);
    for (const auto& [a, b] : m_kept) {
        int32_t& first = m_firstUpper[static_cast<size_t>(a)];
        if (first < 0)
            first = b;
        m_isUpper[static_cast<size_t>(b)] = true;
    }
    auto isUpper = [&](int32_t position) { return m_isUpper[static_cast<size_t>(position)]; };

    // Takes positions from..last, stopping after one beyond `from` that ends a diagonal.
    auto takeRun = [&](std::vector<int32_t>& piece, int32_t from, int32_t last) {
        for (int32_t position = from; position <= last; ++position) {
            piece.push_back(position);
            if (position > from && isUpper(position))
                return;
        }
    };

    std::vector<int32_t>& piece = m_piece;
    int32_t t = 0, h = n - 1;
    for (const auto& [a, b] : m_kept) {
        piece.clear();
        takeRun(piece, t, a);
        if (b <= h) {
            for (int32_t position = b; position <= h; ++position) {
                piece.push_back(position);
                const int32_t j = m_firstUpper[static_cast<size_t>(position)];
                if (j >= 0) {
                    if (j <= h)
                        takeRun(piece, j, h);
                    break;
                }
                if (position > b && isUpper(position))
                    break;
            }
        }
        AppendPiece(poly, piece, out);
        t = a;
        h = b;
    }
    if (t < h) {
        piece.clear();
        for (int32_t position = t; position <= h; ++position)
            piece.push_back(position);
        AppendPiece(poly, piece, out);
    }
}

void ConvexDecomposer::EmitTriangles(const NavPolygon& poly, NavPolygonList& out)
{
    for (const std::array<int32_t, 3>& ear : m_ears)
        AppendPiece(poly, ear, out);
    std::vector<int32_t>& rest = m_piece;
    rest.clear();
    int32_t node = m_first;
    for (int32_t k = 0; k < m_remaining; ++k, node = RingListNext(node))
        rest.push_back(m_nodes[static_cast<size_t>(node)].position);
    if (rest.size() >= 3)
        AppendPiece(poly, rest, out);
}

} // namespace KGE::pfPolygon
