#include "KGE/pf/navmesh/pfPolygonClip.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "KGE/pf/navmesh/pfNavMeasures.h"
#include "KGE/pf/navmesh/pfNavPredicates.h"
#include "KGE/pf/navmesh/pfNavSplit.h"
#include "KGE/pf/navmesh/pfPieceCheck.h"
#include "KGE/pf/navmesh/pfPointPool.h"
#include "KGE/pf/navmesh/pfPolygonDecompose.h"
#include "KSL/core/crDebug.h"

namespace KGE::pfPolygon {

bool g_TraceVertexLists = false;

namespace {

enum Kind : int32_t {
    kCorner = 0,
    kCrossing = 1,
    kCornerAtCorner = 2,
    kCornerOnEdge = 3,
    kClipperCornerAtCorner = 4,
    kClipperCornerOnEdge = 5
};
enum Side { kBoundary, kIn, kOut };

// Traced rings may exceed the subject by rounding, not by a share of it.
constexpr double kAreaSlack = 1e-3;
constexpr double kClearance = 3.0;

struct ClipVertex {
    int32_t point = -1;
    bool crossing = false;
    float alpha = 0;
    int32_t flag = kUndef;
    int32_t twin = -1;
    int32_t link = -1;
    bool firstOfPair = false;
    int32_t edge = 0;
    int32_t kind = kCorner;
};

using VertexList = std::vector<ClipVertex>;

const char* const kFlagNames[] = {"undef", "exit", "enter", "exit-enter", "enter-exit"};

double UnitDot(const KSL::VecF& a, const KSL::VecF& b, const KSL::VecF& c)
{
    double ux = static_cast<double>(b.x) - a.x, uy = static_cast<double>(b.y) - a.y,
           uz = static_cast<double>(b.z) - a.z;
    double vx = static_cast<double>(c.x) - b.x, vy = static_cast<double>(c.y) - b.y,
           vz = static_cast<double>(c.z) - b.z;
    double lu = std::sqrt(ux * ux + uy * uy + uz * uz), lv = std::sqrt(vx * vx + vy * vy + vz * vz);
    if (lu == 0 || lv == 0)
        return 0;
    return (ux * vx + uy * vy + uz * vz) / (lu * lv);
}

// Tolerance for a corner lying on the other ring: wide where the ring runs nearly straight on.
double TouchTolerance(const NavPolygon& poly, size_t edge)
{
    size_t n = poly.ring.size();
    return std::max(0.1, 3.0 * UnitDot(poly.Corner(edge), poly.Corner((edge + 1) % n), poly.Corner((edge + 2) % n)));
}

void LoadCorners(const NavPolygon& poly, VertexList& list)
{
    list.assign(poly.ring.size(), ClipVertex{});
    for (size_t i = 0; i < list.size(); ++i) {
        list[i].point = poly.ring[i];
        list[i].edge = static_cast<int32_t>(i);
    }
}

void InsertCrossings(const NavPolygon& s, const NavPolygon& c, VertexList& sl, VertexList& cl)
{
    size_t ns = s.ring.size(), nc = c.ring.size();
    thread_local std::vector<double> tolerancesC;
    tolerancesC.resize(nc);
    for (size_t j = 0; j < nc; ++j)
        tolerancesC[j] = TouchTolerance(c, j);
    for (size_t i = 0; i < ns; ++i) {
        // Copies: welding a crossing may move the pool's storage.
        const KSL::VecF s0 = s.Corner(i);
        const KSL::VecF s1 = s.Corner((i + 1) % ns);
        int32_t si1 = static_cast<int32_t>((i + 1) % ns);
        double tolS = TouchTolerance(s, i);
        for (size_t j = 0; j < nc; ++j) {
            const KSL::VecF c0 = c.Corner(j);
            const KSL::VecF c1 = c.Corner((j + 1) % nc);
            int32_t cj1 = static_cast<int32_t>((j + 1) % nc);
            double ts = 0, tc = 0;
            if (NavGeom::SegmentsCross(s0, s1, c0, c1, ts, tc)) {
                KSL::VecF p{static_cast<float>(s0.x + ts * (static_cast<double>(s1.x) - s0.x)),
                            static_cast<float>(s0.y + ts * (static_cast<double>(s1.y) - s0.y)),
                            static_cast<float>(s0.z + ts * (static_cast<double>(s1.z) - s0.z))};
                int32_t point = g_PointPool.AddPoint(p);
                int32_t sIndex = static_cast<int32_t>(sl.size()), cIndex = static_cast<int32_t>(cl.size());
                sl.push_back({point, true, static_cast<float>(ts), kUndef, cIndex, -1, false, static_cast<int32_t>(i),
                              kCrossing});
                cl.push_back({point, true, static_cast<float>(tc), kUndef, sIndex, -1, false, static_cast<int32_t>(j),
                              kCrossing});
                continue;
            }
            const double tolC = tolerancesC[j];
            // The cheaper tests first.
            if (s.ring[static_cast<size_t>(si1)] != c.ring[j] && NavGeom::WithinSpan(c0, s1, c1, 0.01) &&
                NavGeom::NearLine(c0, s1, c1, tolS)) {
                sl[static_cast<size_t>(si1)].crossing = true;
                if (s.ring[static_cast<size_t>(si1)] == c.ring[static_cast<size_t>(cj1)]) {
                    sl[static_cast<size_t>(si1)].twin = cj1;
                    sl[static_cast<size_t>(si1)].kind = kCornerAtCorner;
                    cl[static_cast<size_t>(cj1)].twin = si1;
                    cl[static_cast<size_t>(cj1)].crossing = true;
                    cl[static_cast<size_t>(cj1)].kind = kCornerAtCorner;
                } else {
                    double d1 = std::sqrt(PointDistSquared(s1, c0)), d2 = std::sqrt(PointDistSquared(s1, c1));
                    int32_t cIndex = static_cast<int32_t>(cl.size());
                    cl.push_back({s.ring[static_cast<size_t>(si1)], true, static_cast<float>(d1 / (d1 + d2)), kUndef,
                                  si1, -1, false, static_cast<int32_t>(j), kCornerOnEdge});
                    sl[static_cast<size_t>(si1)].twin = cIndex;
                    sl[static_cast<size_t>(si1)].kind = kCornerOnEdge;
                }
            }
            if (c.ring[static_cast<size_t>(cj1)] != s.ring[i] && NavGeom::WithinSpan(s0, c1, s1, 0.01) &&
                NavGeom::NearLine(s0, c1, s1, tolC)) {
                cl[static_cast<size_t>(cj1)].crossing = true;
                if (c.ring[static_cast<size_t>(cj1)] == s.ring[static_cast<size_t>(si1)]) {
                    cl[static_cast<size_t>(cj1)].twin = si1;
                    cl[static_cast<size_t>(cj1)].kind = kClipperCornerAtCorner;
                    sl[static_cast<size_t>(si1)].twin = cj1;
                    sl[static_cast<size_t>(si1)].crossing = true;
                    sl[static_cast<size_t>(si1)].kind = kClipperCornerAtCorner;
                } else {
                    double d1 = std::sqrt(PointDistSquared(c1, s0)), d2 = std::sqrt(PointDistSquared(c1, s1));
                    int32_t sIndex = static_cast<int32_t>(sl.size());
                    sl.push_back({c.ring[static_cast<size_t>(cj1)], true, static_cast<float>(d1 / (d1 + d2)), kUndef,
                                  cj1, -1, false, static_cast<int32_t>(i), kClipperCornerOnEdge});
                    cl[static_cast<size_t>(cj1)].twin = sIndex;
                    cl[static_cast<size_t>(cj1)].kind = kClipperCornerOnEdge;
                }
            }
        }
    }
}

// Sorts a list along its ring and points every twin in the other list at the moved records.
void SortAlongRing(VertexList& list, VertexList& other)
{
    thread_local std::vector<size_t> order;
    thread_local VertexList sorted;
    order.resize(list.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t l, size_t r) {
        return list[l].edge < list[r].edge || (list[l].edge == list[r].edge && list[l].alpha < list[r].alpha);
    });
    sorted.clear();
    for (size_t k = 0; k < order.size(); ++k) {
        sorted.push_back(list[order[k]]);
        const ClipVertex& v = sorted.back();
        if (v.crossing && v.twin >= 0 && static_cast<size_t>(v.twin) < other.size())
            other[static_cast<size_t>(v.twin)].twin = static_cast<int32_t>(k);
    }
    list.swap(sorted);
}

// Flags the crossings of `list` by the sides of the other polygon before and after each (a side
// along one of its edges is boundary); with inverted, inside and outside swap.
void ClassifyCrossings(const NavPolygon& polygon, VertexList& list, bool inverted)
{
    size_t n = list.size();
    if (n == 0)
        return;
    auto side = [&](size_t v, size_t neighbour) {
        const ClipVertex& a = list[v];
        const ClipVertex& b = list[neighbour];
        if (b.crossing && a.twin >= 0 && b.twin >= 0 && std::abs(b.twin - a.twin) == 1)
            return kBoundary;
        const KSL::VecF& pa = g_PointPool[a.point];
        const KSL::VecF& pb = g_PointPool[b.point];
        KSL::VecF mid{static_cast<float>((static_cast<double>(pa.x) + pb.x) * 0.5),
                      static_cast<float>((static_cast<double>(pa.y) + pb.y) * 0.5), 0.0f};
        bool inside = NavGeom::PointInConvexPolygon(polygon, mid);
        return inside != inverted ? kIn : kOut;
    };
    static const int32_t kTable[3][3] = {
        /* boundary */ {kUndef, kEnter, kExit},
        /* in */ {kExit, kExitEnter, kExit},
        /* out */ {kEnter, kEnter, kEnterExit},
    };
    thread_local std::vector<int32_t> flags;
    thread_local std::vector<size_t> crossings;
    flags.assign(n, kUndef);
    for (size_t v = 0; v < n; ++v) {
        if (!list[v].crossing)
            continue;
        flags[v] = kTable[side(v, (v + n - 1) % n)][side(v, (v + 1) % n)];
    }
    crossings.clear();
    for (size_t v = 0; v < n; ++v) {
        list[v].flag = flags[v];
        list[v].link = -1;
        list[v].firstOfPair = false;
        if (!list[v].crossing)
            continue;
        if (flags[v] == kUndef)
            list[v].crossing = false;
        else
            crossings.push_back(v);
    }
    for (size_t k = 0; k < crossings.size() && crossings.size() > 1; ++k) {
        ClipVertex& a = list[crossings[k]];
        ClipVertex& b = list[crossings[(k + 1) % crossings.size()]];
        if (a.flag == b.flag && (a.flag == kExit || a.flag == kEnter)) {
            a.link = static_cast<int32_t>(crossings[(k + 1) % crossings.size()]);
            b.link = static_cast<int32_t>(crossings[k]);
            a.firstOfPair = true;
        }
    }
}

int32_t FindFirstEntry(const VertexList& subject)
{
    for (size_t i = 0; i < subject.size(); ++i) {
        const ClipVertex& v = subject[i];
        if (!v.crossing || v.flag == kUndef)
            continue;
        if (v.link < 0)
            return static_cast<int32_t>(i);
        if (subject[static_cast<size_t>(v.link)].flag == kUndef)
            continue;
        if (v.flag == kExitEnter || v.flag == kEnterExit)
            return static_cast<int32_t>(i);
        if (v.flag == kEnter)
            return v.firstOfPair ? v.link : static_cast<int32_t>(i);
        return v.firstOfPair ? static_cast<int32_t>(i) : v.link;
    }
    return -1;
}

// One walk over the two lists, switching at the crossings.
class Tracer {
public:
    Tracer(VertexList& subject, VertexList& clipper) : m_lists{&subject, &clipper} {}

    // The ring of the walk from start, in `ring`; empty when the walk is caught in a cycle.
    void Trace(int32_t start, std::vector<int32_t>& ring)
    {
        m_list = 0;
        m_current = start;
        m_forward = true;
        ring.assign(1, Current().point);
        // Every vertex can be passed a bounded number of times; a walk beyond that is caught in a
        // cycle the flags did not break.
        size_t budget = 4 * (m_lists[0]->size() + m_lists[1]->size()) + 8;
        while (budget-- > 0) {
            int32_t flag = Current().flag;
            if (flag == kUndef)
                return;
            if (flag == kExit || flag == kEnter) {
                int32_t partner = Current().link;
                bool forward = flag == kEnter;
                ConsumeCrossing();
                for (size_t steps = List().size(); steps-- > 0;) {
                    forward ? StepForward() : StepBackward();
                    int32_t point = Current().point;
                    if (point == ring.front())
                        return;
                    ring.push_back(point);
                    if (Current().crossing && m_current != partner)
                        break;
                }
            } else {
                ConsumeCrossing();
                // Rings are a few corners long: a search is cheaper than a set.
                if (std::find(ring.begin(), ring.end(), Current().point) != ring.end())
                    return;
            }
            if (Current().crossing)
                JumpToTwin();
        }
        ring.clear();
    }

private:
    VertexList& List() { return *m_lists[m_list]; }
    ClipVertex& Current() { return List()[static_cast<size_t>(m_current)]; }
    void StepForward()
    {
        m_current = static_cast<int32_t>((static_cast<size_t>(m_current) + 1) % List().size());
        m_forward = true;
    }
    void StepBackward()
    {
        m_current = static_cast<int32_t>((static_cast<size_t>(m_current) + List().size() - 1) % List().size());
        m_forward = false;
    }
    void JumpToTwin()
    {
        int32_t twin = Current().twin;
        if (twin < 0 || static_cast<size_t>(twin) >= m_lists[1 - m_list]->size())
            return;
        m_current = twin;
        m_list = 1 - m_list;
    }
    void ConsumeCrossing()
    {
        ClipVertex& v = Current();
        v.flag = ResolveCrossingFlag(v.flag, m_forward);
        VertexList& other = *m_lists[1 - m_list];
        if (v.twin >= 0 && static_cast<size_t>(v.twin) < other.size()) {
            ClipVertex& t = other[static_cast<size_t>(v.twin)];
            t.flag = ResolveCrossingFlag(t.flag, m_forward);
        }
    }

    VertexList* m_lists[2];
    int m_list = 0;
    int32_t m_current = 0;
    bool m_forward = true;
};

// Along a closed ring the walk leaves the clipper as often as it enters it.
bool FlagsPairUp(const VertexList& subject)
{
    int32_t exits = 0, enters = 0;
    for (const ClipVertex& v : subject) {
        if (!v.crossing)
            continue;
        exits += v.flag == kExit;
        enters += v.flag == kEnter;
    }
    return exits == enters &&
           (exits > 0 || std::any_of(subject.begin(), subject.end(), [](const ClipVertex& v) { return v.crossing; }));
}

// The rings of A minus B must run through every corner of A clear of B and every corner of B clear
// inside A, and cannot cover more than A; a walk that went astray fails one of these.
bool TracedRingsHoldTheBoundary(const NavPolygonList& rings, NavPolygon& subject, NavPolygon& clipper)
{
    if (rings.empty())
        return false;
    double traced = 0;
    // The rings' corners, sorted for lookup; kept from call to call on the mesh thread.
    thread_local std::vector<int32_t> points;
    points.clear();
    for (const NavPolygon& ring : rings) {
        traced += NavGeom::Area2D(ring);
        points.insert(points.end(), ring.ring.begin(), ring.ring.end());
    }
    std::sort(points.begin(), points.end());
    auto traces = [](int32_t point) { return std::binary_search(points.begin(), points.end(), point); };
    double whole = NavGeom::Area2D(subject);
    if (traced > whole + kAreaSlack * (whole + 1))
        return false;
    auto onBoundary = [](const NavPolygon& poly, const KSL::VecF& p) {
        size_t n = poly.ring.size();
        for (size_t i = 0; i < n; ++i)
            if (NavGeom::PointOnSegment(p, poly.Corner(i), poly.Corner((i + 1) % n), kClearance))
                return true;
        return false;
    };
    for (size_t i = 0; i < subject.ring.size(); ++i) {
        const KSL::VecF& p = subject.Corner(i);
        if (!traces(subject.ring[i]) && !NavGeom::PointInConvexPolygon(clipper, p) && !onBoundary(clipper, p))
            return false;
    }
    for (size_t j = 0; j < clipper.ring.size(); ++j) {
        const KSL::VecF& p = clipper.Corner(j);
        if (!traces(clipper.ring[j]) && NavGeom::PointInConvexPolygon(subject, p) && !onBoundary(subject, p))
            return false;
    }
    return true;
}

// A path that runs out and comes back the same way.
bool IsSpike(const std::vector<int32_t>& ring)
{
    size_t n = ring.size();
    for (size_t k = 1; k <= (n - 1) / 2; ++k)
        if (ring[k] != ring[n - k])
            return false;
    return true;
}

void DumpLists(const VertexList& subject, const VertexList& clipper)
{
    auto dump = [](const VertexList& list, const char* name) {
        for (size_t i = 0; i < list.size(); ++i) {
            const KSL::VecF& p = g_PointPool[list[i].point];
            const KSL::VecF& next = g_PointPool[list[(i + 1) % list.size()].point];
            KSL_PRINTF(KSL::g_catDebug, "%s vertex %d, id %d (%f, %f), distance from next %f, flag %s", name,
                       static_cast<int>(i), list[i].point, static_cast<double>(p.x), static_cast<double>(p.y),
                       std::sqrt(PointDistSquared(p, next)), kFlagNames[list[i].flag]);
        }
    };
    dump(subject, "subject");
    dump(clipper, "clipper");
}

} // namespace

int32_t ResolveCrossingFlag(int32_t flag, bool forward)
{
    if (flag == kExitEnter)
        return forward ? kEnter : kExit;
    if (flag == kEnterExit)
        return forward ? kExit : kEnter;
    return kUndef;
}

void Subtract(NavPolygon& subject, NavPolygon& clipper, NavPolygonList& out)
{
    // The lists keep their storage from call to call on the mesh thread.
    thread_local VertexList sl, cl;
    LoadCorners(subject, sl);
    LoadCorners(clipper, cl);
    InsertCrossings(subject, clipper, sl, cl);
    SortAlongRing(sl, cl);
    SortAlongRing(cl, sl);
    ClassifyCrossings(subject, cl, false);
    ClassifyCrossings(clipper, sl, true);
    if (g_TraceVertexLists)
        DumpLists(sl, cl);

    // Crossings refused within 3 units of a corner, and touches missed by the narrow tolerance at
    // sharp corners, leave the walk without a way back. Both rings are convex wherever this runs,
    // so such a case is left to the subtraction by the clipper's edge planes.
    if (!FlagsPairUp(sl)) {
        NavGeom::SubtractConvex2D(subject, clipper, out);
        return;
    }

    // Each walk resolves its start's flag at least one step toward undef, so the walks run out.
    Tracer tracer(sl, cl);
    NavPolygonList rings;
    thread_local std::vector<int32_t> ring;
    size_t walks = 2 * sl.size() + 2;
    for (int32_t start = FindFirstEntry(sl); start >= 0 && walks-- > 0; start = FindFirstEntry(sl)) {
        tracer.Trace(start, ring);
        if (ring.size() < 3 || IsSpike(ring))
            continue;
        NavPolygon piece(subject.id, ring);
        if (NavGeom::SignedArea2DTwice(piece) <= 0)
            std::reverse(piece.ring.begin(), piece.ring.end());
        rings.push_back(std::move(piece));
    }
    NavPolygonList pieces;
    bool tiled = true;
    if (TracedRingsHoldTheBoundary(rings, subject, clipper)) {
        for (const NavPolygon& ring : rings)
            tiled = DecomposeConvex(ring, pieces) && tiled;
    }
    // Ear clipping that gets stuck on a ring the walk bent back on itself leaves a piece that is
    // not convex; pieces that tile their ring were found convex already.
    bool convex = !pieces.empty() && (tiled || std::all_of(pieces.begin(), pieces.end(), [](const NavPolygon& piece) {
                                          return NavGeom::IsConvex(piece);
                                      }));
    if (!convex) {
        NavGeom::SubtractConvex2D(subject, clipper, out);
        return;
    }
    for (NavPolygon& piece : pieces)
        out.push_back(std::move(piece));
}

} // namespace KGE::pfPolygon

namespace KGE::NavGeom {

void SubtractPolygon(NavPolygon& a, NavPolygon& b, NavPolygonList& out)
{
    NavPolygonList pieces;
    switch (ClassifyOverlap(a, b)) {
    case 0:
        a.ClearNeighbours();
        out.push_back(a);
        return;
    case 1: pfPolygon::Subtract(a, b, pieces); break;
    case 2: {
        int32_t na = static_cast<int32_t>(a.ring.size()), nb = static_cast<int32_t>(b.ring.size());
        int32_t i = LeftmostVertex(a), j = LeftmostVertex(b);
        NavPolygon keyhole(a.id);
        for (int32_t k = 0; k <= na; ++k)
            keyhole.ring.push_back(a.ring[static_cast<size_t>((i + k) % na)]);
        for (int32_t k = 0; k <= nb; ++k)
            keyhole.ring.push_back(b.ring[static_cast<size_t>(((j - k) % nb + nb) % nb)]);
        pfPolygon::DecomposeConvex(keyhole, pieces);
        break;
    }
    default: return;
    }
    // Where the shapes share corners or run along each other's edges the walk can go astray, and
    // where a corner of one lies within the weld distance of the other's long edge the walk bends
    // that edge through it; the cut by the clipper's edge planes never goes astray but bends edges
    // elsewhere, at the cost of more pieces. Of a walk that strays, the closer result is kept.
    const double tolerance = DifferenceTolerance(a, b);
    const double stray = StrayFromDifference(pieces, a, b, tolerance);
    if (stray > kMinPieceArea) {
        NavPolygonList cut;
        SubtractConvex2D(a, b, cut);
        if (!(stray <= tolerance) || StrayFromDifference(cut, a, b, tolerance) < stray)
            pieces = std::move(cut);
    }
    for (NavPolygon& piece : pieces)
        if (Area2D(piece) >= kMinPieceArea)
            out.push_back(std::move(piece));
}

} // namespace KGE::NavGeom
