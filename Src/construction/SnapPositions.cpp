/*
 * Finds the shifts that bring a group of objects flush with its neighbours, best first. Each
 * neighbour is compared with the group in an axis-parallel frame or one turned by 45 degrees;
 * EdgeCandidates passes shifts to an EdgeEmitter, which converts them back to x and y and drops
 * those too far away. FindSnapPositions then walks the growing candidate list, tests shifts
 * against the other neighbours and joins edge shifts of two neighbours into corners. The second
 * pass relies on the ranges recorded per neighbour, so the first must finish before it.
 */
#include "Src/construction/SnapPositions.h"

#include "KGE/lua/luaClassManager.h"
#include "KGE/obj/objects/objGameObject.h"
#include "Src/construction/ConstructionConstants.h"
#include "Src/construction/ObjectShape.h"
#include "Src/construction/ShapeIntersections.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace {

// One bit per octant. EdgeCandidates reads only bits 0 and 4 for the sides across x and bits 2 and
// 6 for those across y, so a mask of odd bits yields nothing.
constexpr uint32_t kAllSides = 0xff;

// Octagonal bounds as the eight numbers the snapping arithmetic reads.
struct Oct {
    int64_t xMin = 0, yMin = 0, xMax = 0, yMax = 0, uMin = 0, vMin = 0, uMax = 0, vMax = 0;
    bool empty = true;
};

Oct OctOf(const OctBounds& b)
{
    return {b.axis.min.x,     b.axis.min.y,     b.axis.max.x,     b.axis.max.y, b.diagonal.min.x,
            b.diagonal.min.y, b.diagonal.max.x, b.diagonal.max.y, b.IsEmpty()};
}

// The same bounds seen in the frame turned by 45 degrees: the diagonal box becomes the axis box,
// the axis box (doubled) the diagonal one. Doubled in 64 bits: a box beyond half the range wrapped.
Oct DiagonalOctOf(const OctBounds& b)
{
    // With X = x + y and Y = x - y as the turned axes, X + Y is 2x and X - Y is 2y, hence the
    // doubling. Lengths in this frame are longer by the square root of 2.
    return {b.diagonal.min.x, b.diagonal.min.y, b.diagonal.max.x, b.diagonal.max.y, 2 * int64_t(b.axis.min.x),
            2 * int64_t(b.axis.min.y), 2 * int64_t(b.axis.max.x), 2 * int64_t(b.axis.max.y), b.diagonal.IsEmpty()};
}

// A box taken as a rectangle: the diagonal box derived from it, its sums in 64 bits.
Oct RectangleOf(const KSL::Box& box)
{
    const int64_t x0 = box.min.x, y0 = box.min.y, x1 = box.max.x, y1 = box.max.y;
    return {x0, y0, x1, y1, x0 + y0, x0 - y1, x1 + y1, x1 - y0, box.IsEmpty()};
}

int32_t Octant(KGE::GameObject* object)
{
    // The double modulo brings negative angles into 0 to 359. Adding 22 rounds to the nearest
    // eighth of a turn: 22 degrees gives 0, 23 gives 1 and 338 gives 8. As 8 is the same direction
    // as 0, callers must reduce it modulo 8 before shifting a bit.
    const int32_t degrees = (object->GetVisualAngleDeg() % 360 + 360) % 360;
    return (degrees + 22) / 45;
}

bool IsKind(KGE::GameObject* object, const char* kind)
{
    return object && KGE::g_pClassManager &&
           KGE::g_pClassManager->IsKindOf(MakePlaceDesc(object).entityName, KSL::StrID(kind));
}

// The candidates of one gap against one neighbour.
class EdgeEmitter {
public:
    EdgeEmitter(std::vector<SnapCandidate>& out, bool diagonal, int64_t limit, int32_t z, KGE::GameObject* object)
        : m_out(out), m_diagonal(diagonal), m_limit(limit), m_z(z), m_object(object)
    {}

    void Emit(int64_t a, int64_t b, bool aligned, bool loose)
    {
        if (m_diagonal) {
            // Both parts are made even, away from zero, so that the halving below is exact. The
            // pair (7, -3) becomes (8, -4), giving dx = 2, dy = 6 and dist2 = 40.
            a += a % 2 == 0 ? 0 : (a > 0 ? 1 : -1);
            b += b % 2 == 0 ? 0 : (b > 0 ? 1 : -1);
        }
        // Offsets reach three times the range: their squares are taken in 128 bits.
        const __int128 d2 = __int128(a) * a + __int128(b) * b;
        if (d2 > m_limit)
            return;
        SnapCandidate c;
        // Kind 0 is an aligned shift, complete in itself. An edge shift gets 1 when its first part
        // is nonzero and otherwise 2, or 3 and 4 in the diagonal frame; corner building joins two
        // different kinds of one frame.
        c.kind = aligned ? 0 : (a != 0 ? 1 : 2);
        if (m_diagonal) {
            c.dx = static_cast<int32_t>((a + b) / 2);
            c.dy = static_cast<int32_t>((a - b) / 2);
            c.dist2 = static_cast<int64_t>(d2 / 2);
            if (c.kind != 0)
                c.kind += 2;
        } else {
            c.dx = static_cast<int32_t>(a);
            c.dy = static_cast<int32_t>(b);
            c.dist2 = static_cast<int64_t>(d2);
        }
        c.gap = m_gap;
        c.z = m_z;
        c.loose = loose;
        c.object = m_object;
        m_out.push_back(c);
    }

    // Two values, the second only when it differs.
    void EmitPair(int64_t a1, int64_t b1, int64_t a2, int64_t b2)
    {
        Emit(a1, b1, true, false);
        if (a2 != a1 || b2 != b1)
            Emit(a2, b2, true, false);
    }

    int64_t m_gap = 0;

private:
    std::vector<SnapCandidate>& m_out;
    bool m_diagonal;
    int64_t m_limit;
    int32_t m_z;
    KGE::GameObject* m_object;
};

// P and P2 are the neighbour's footprint and its wider placed extent, Q and Q2 the group's
// footprint without and with service areas, all in one frame. Where a footprint is empty the wider
// bounds step in, and only loose candidates result.
struct EdgeInput {
    Oct P, P2, Q, Q2;
    uint32_t masks = kAllSides;
    bool aligned = true;
    bool diagonal = false;
};

void EdgeCandidates(int64_t g, const EdgeInput& in, EdgeEmitter& emit)
{
    const Oct& P = in.P;
    const Oct& P2 = in.P2;
    const Oct& Q = in.Q;
    const Oct& Q2 = in.Q2;
    const Oct& p = P.empty ? P2 : P;
    const Oct& q = Q.empty ? Q2 : Q;
    if (in.diagonal)
        g = g * 1415 / 1000;
    emit.m_gap = g;
    const int64_t h = g + g_EdgeSnapDistance;
    const bool loose = P.empty || Q.empty;

    // The two sides across x. The y ranges must overlap or miss each other by less than h; the
    // conditions below ask much the same of the straight parts of the facing edges, without the
    // cut corners. On the group's right edge, y runs from xMax - vMax up to uMax - xMax.
    if (p.yMin < q.yMax + h && q.yMin < p.yMax + h) {
        const bool left =
            (in.masks & 0x01) && q.uMax + h - q.xMax >= p.uMin - p.xMin && p.xMin + h - p.vMin >= q.xMax - q.vMax;
        const bool right =
            (in.masks & 0x10) && q.xMin + h - q.vMin >= p.xMax - p.vMax && p.uMax + h - p.xMax >= q.uMin - q.xMin;
        if (loose) {
            if (left)
                emit.Emit(p.xMin + g - q.xMax, 0, false, true);
            if (right)
                emit.Emit(p.xMax + g - q.xMin, 0, false, true);
        } else {
            const int64_t yLow = P.yMin - Q.yMin, yHigh = P.yMax - Q.yMax;
            const bool edge = p.yMin < g + q.yMax && q.yMin < g + p.yMax;
            // The pairs align low edges and high edges, then set the group end to end with the
            // neighbour, then the same with the gap between. For rectangles with the neighbour at
            // y 0 to 100, the group at 10 to 60 and g = 5, dy is -10 and 40, then -60 and 90, then
            // -65 and 95. The last candidate moves along x alone.
            const auto across = [&](int64_t dx, int64_t first, int64_t second) {
                if (in.aligned) {
                    emit.EmitPair(dx, yLow, dx, yHigh);
                    emit.EmitPair(dx, first, dx, second);
                    if (g != 0)
                        emit.EmitPair(dx, first - g, dx, second + g);
                }
                if (edge)
                    emit.Emit(dx, 0, false, false);
            };
            if (left) {
                // Footprint against footprint comes first: with P.xMin = 100, Q.xMax = 80 and g =
                // 5 the shift is 15 and the group ends at 95. The next two set the wider extent of
                // one against the footprint of the other. With equal margins the third would
                // repeat the second, so it is left out.
                std::vector<int64_t> offsets{P.xMin - Q.xMax - g};
                if (P2.xMin != P.xMin)
                    offsets.push_back(P2.xMin - Q.xMax - g);
                if (Q2.xMax != Q.xMax && P.xMin - P2.xMin != Q2.xMax - Q.xMax)
                    offsets.push_back(P.xMin - Q2.xMax - g);
                for (int64_t dx : offsets)
                    across(dx, Q.xMax + P.uMin - Q.uMax - P.xMin, Q.vMax + P.xMin - P.vMin - Q.xMax);
            }
            if (right) {
                std::vector<int64_t> offsets{g + P.xMax - Q.xMin};
                if (P2.xMax != P.xMax)
                    offsets.push_back(g + P2.xMax - Q.xMin);
                if (Q2.xMin != Q.xMin && P2.xMax - P.xMax != Q.xMin - Q2.xMin)
                    offsets.push_back(g + P.xMax - Q2.xMin);
                for (int64_t dx : offsets)
                    across(dx, P.xMax + Q.vMin - P.vMax - Q.xMin, P.uMax + Q.xMin - Q.uMin - P.xMax);
            }
        }
    }

    // The same scheme with x and y exchanged. The ends of an edge along x lie at u - y and v + y,
    // so v enters with the opposite sign from the block above.
    if (p.xMin < q.xMax + h && q.xMin < p.xMax + h) {
        const bool low =
            (in.masks & 0x04) && q.uMax + h - q.yMax >= p.uMin - p.yMin && p.vMax + h + p.yMin >= q.vMin + q.yMax;
        const bool high =
            (in.masks & 0x40) && q.vMax + q.yMin + h >= p.vMin + p.yMax && p.uMax + h - p.yMax >= q.uMin - q.yMin;
        if (loose) {
            if (low)
                emit.Emit(0, p.yMin + g - q.yMax, false, true);
            if (high)
                emit.Emit(0, p.yMax + g - q.yMin, false, true);
        } else {
            const int64_t xLow = P.xMin - Q.xMin, xHigh = P.xMax - Q.xMax;
            const bool edge = p.xMin < g + q.xMax && q.xMin < g + p.xMax;
            const auto along = [&](int64_t dy, int64_t first, int64_t second) {
                if (in.aligned) {
                    emit.EmitPair(xLow, dy, xHigh, dy);
                    emit.EmitPair(first, dy, second, dy);
                    if (g != 0)
                        emit.EmitPair(first - g, dy, second + g, dy);
                }
                if (edge)
                    emit.Emit(0, dy, false, false);
            };
            if (low) {
                std::vector<int64_t> offsets{P.yMin - Q.yMax - g};
                if (P2.yMin != P.yMin)
                    offsets.push_back(P2.yMin - Q.yMax - g);
                if (Q2.yMax != Q.yMax && P.yMin - P2.yMin != Q2.yMax - Q.yMax)
                    offsets.push_back(P.yMin - Q2.yMax - g);
                for (int64_t dy : offsets)
                    along(dy, Q.yMax + P.uMin - Q.uMax - P.yMin, P.vMax + P.yMin - Q.vMin - Q.yMax);
            }
            if (high) {
                std::vector<int64_t> offsets{P.yMax + g - Q.yMin};
                if (P2.yMax != P.yMax)
                    offsets.push_back(P2.yMax + g - Q.yMin);
                if (Q2.yMin != Q.yMin && P2.yMax - P.yMax != Q.yMin - Q2.yMin)
                    offsets.push_back(P.yMax + g - Q2.yMin);
                for (int64_t dy : offsets)
                    along(dy, P.yMax + P.vMin - Q.vMax - Q.yMin, P.uMax + Q.yMin - Q.uMin - P.yMax);
            }
        }
    }
}

std::vector<Polygon> Shifted(const std::vector<Polygon>& list, const KSL::Point& d)
{
    std::vector<Polygon> out = list;
    for (Polygon& polygon : out)
        for (KSL::Point& p : polygon)
            p += d;
    return out;
}

bool SameFamily(int32_t a, int32_t b)
{
    // Kinds up to 2 come from the axis frame, higher ones from the diagonal frame. Edge shifts of
    // different frames are not at right angles, so adding them would spoil both fits.
    return (a <= 2) == (b <= 2);
}

// Whether bounds moved by (dx, dy, lift), their diagonal box by (dx + dy, dx - dy), keep every
// coordinate within 32 bits; the shape's points lie within them.
bool StaysInRange(const OctBounds& b, int64_t dx, int64_t dy, int64_t lift)
{
    // The diagonal box needs its own test because it moves by sums: dx = dy = 2^30 fits, yet their
    // sum 2^31 does not.
    const auto fits = [](const KSL::Box& box, int64_t x, int64_t y, int64_t z) {
        const auto in = [](int64_t v) { return v == KSL::ClampToInt32(v); };
        const bool heights = !box.min.HasHeight() || (in(box.min.z + z) && in(box.max.z + z));
        return in(box.min.x + x) && in(box.max.x + x) && in(box.min.y + y) && in(box.max.y + y) && heights;
    };
    return fits(b.axis, dx, dy, lift) && fits(b.diagonal, dx + dy, dx - dy, lift);
}

} // namespace

std::vector<SnapCandidate> FindSnapPositions(const std::vector<KGE::GameObject*>& group,
                                             const std::vector<KGE::GameObject*>& neighbours, int32_t maxDist,
                                             const std::vector<std::vector<int32_t>>& gaps)
{
    ConstructionShape g;
    if (group.empty() || neighbours.empty() || !BuildCompositeShape(group, 0, false, g))
        return {};
    const OctBounds f = ShapeBounds(g, kFootprintList);
    const OctBounds fs = ShapeBounds(g, kFootprintList | kServiceList);
    const int64_t maxDist2 = int64_t{maxDist} * maxDist;
    std::vector<ConstructionShape> shapes(neighbours.size());
    for (size_t j = 0; j < neighbours.size(); ++j)
        if (neighbours[j])
            shapes[j] = BuildObjectShape(neighbours[j]);
    KGE::GameObject* first = group.front();
    const bool stairs = IsKind(first, "PlatformStairs");
    const bool platformBase = IsKind(first, "PlatformBase");
    uint32_t axisMask = kAllSides, diagMask = kAllSides;
    if (stairs && first) {
        // Stairs dock with one side only. Octant 0 gives bit 2, the low y side, against an
        // axis-parallel neighbour. An odd octant gives an odd bit there, which no side reads, so
        // stairs at 45 degrees to the neighbour find nothing; 7 - i does the same for diagonal
        // neighbours.
        const int32_t i = Octant(first);
        axisMask = 1u << ((i + 2) % 8);
        diagMask = 1u << (((7 - i) % 8 + 8) % 8);
    }

    std::vector<SnapCandidate> list;
    std::vector<std::pair<size_t, size_t>> ranges(neighbours.size(), {0, 0});
    // Shared by all neighbours: a shift found again is not listed twice and stays with the
    // neighbour that came first.
    std::set<std::tuple<int32_t, int32_t, int32_t>> seen;
    for (size_t j = 0; j < neighbours.size(); ++j) {
        KGE::GameObject* neighbour = neighbours[j];
        ranges[j] = {list.size(), list.size()};
        if (!neighbour || j >= gaps.size())
            continue;
        const int32_t z = platformBase ? neighbour->GetVisualPos(0).z : KSL::Point::NoHeight;
        const int32_t m = Octant(neighbour);
        EdgeInput in;
        // In an odd octant the neighbour's sides run along the turned axes, so only in that frame
        // can its box be taken as a rectangle.
        in.diagonal = m % 2 == 1;
        in.masks = in.diagonal ? diagMask : axisMask;
        if (IsKind(neighbour, "PlatformStairs")) {
            in.aligned = false;
            in.masks &= (1u << ((m + 4) % 8)) | (1u << (m % 8));
        }
        const OctBounds footprint = ShapeBounds(shapes[j], kFootprintList);
        const OctBounds full = ShapeBounds(shapes[j], kPlacedLists);
        in.P = RectangleOf(in.diagonal ? footprint.diagonal : footprint.axis);
        in.P2 = RectangleOf(in.diagonal ? full.diagonal : full.axis);
        in.Q = in.diagonal ? DiagonalOctOf(f) : OctOf(f);
        in.Q2 = in.diagonal ? DiagonalOctOf(fs) : OctOf(fs);
        std::vector<SnapCandidate> found;
        EdgeEmitter emit(found, in.diagonal, in.diagonal ? 2 * maxDist2 : maxDist2, z, neighbour);
        for (int32_t gap : gaps[j])
            EdgeCandidates(gap, in, emit);
        for (SnapCandidate& c : found)
            if (seen.insert({c.dx, c.dy, c.z}).second) {
                c.source = static_cast<int32_t>(j);
                list.push_back(c);
            }
        ranges[j].second = list.size();
    }

    std::vector<SnapCandidate> result;
    // The list grows inside this loop, so its size is read anew each turn and appended corners are
    // tested in their turn. Candidates are copied because push_back may move the storage.
    for (size_t i = 0; i < list.size(); ++i) {
        const SnapCandidate c = list[i];
        ConstructionShape moved;
        const int32_t lift = c.z == KSL::Point::NoHeight ? 0 : c.z;
        // An offset that carries the group past the coordinate range places it nowhere.
        bool rejected = (stairs && !IsKind(c.object, "Platform")) || !StaysInRange(fs, c.dx, c.dy, lift);
        if (!rejected) {
            const KSL::Point shift(c.dx, c.dy, c.z);
            moved.footprint = Shifted(g.footprint, shift);
            moved.service = Shifted(g.service, shift);
            moved.zMin = g.zMin;
            moved.zMax = g.zMax;
            moved.bounds.axis = fs.axis.Offset(KSL::Point(c.dx, c.dy, lift));
            moved.bounds.diagonal = fs.diagonal.Offset(KSL::Point(static_cast<int32_t>(int64_t{c.dx} + c.dy),
                                                                  static_cast<int32_t>(int64_t{c.dx} - c.dy), lift));
        }
        for (size_t k = 0; k < neighbours.size(); ++k) {
            const auto [begin, end] = ranges[k];
            // A candidate is not tested against the neighbour it came from, nor against one that
            // yielded none. Corners lie behind all the ranges, so they are tested against both of
            // their neighbours.
            if (begin == end || (i >= begin && i < end))
                continue;
            const ConstructionShape& n = shapes[k];
            // Two service areas may overlap, but a footprint may meet neither kind. A rejected
            // candidate can still form corners below, since the second shift may carry the group
            // clear.
            if (!rejected && !HeightsSeparate(moved, n) && moved.bounds.Overlaps(n.bounds) &&
                (ListsIntersect(moved.footprint, n.footprint) || ListsIntersect(moved.footprint, n.service) ||
                 ListsIntersect(moved.service, n.footprint)))
                rejected = true;
            // Only neighbours after the candidate's own are considered, so two neighbours are not
            // joined twice.
            if ((stairs && IsKind(neighbours[k], "Platform")) || c.source < 0 || static_cast<size_t>(c.source) >= k ||
                c.kind == 0)
                continue;
            for (size_t o = begin; o < end; ++o) {
                const SnapCandidate other = list[o];
                if (other.kind == 0 || other.kind == c.kind || !SameFamily(other.kind, c.kind))
                    continue;
                if (stairs && !IsKind(c.object, "Platform") && other.object && !IsKind(other.object, "Platform"))
                    continue;
                // The two shifts add up: (12, 0) and (0, -7) give (12, -7) with s2 = 193. Diagonal
                // kinds are back in plain x and y by now, so the undoubled limit applies to them
                // too.
                const int64_t sx = int64_t{c.dx} + other.dx, sy = int64_t{c.dy} + other.dy;
                const __int128 s2 = __int128(sx) * sx + __int128(sy) * sy;
                if (s2 > maxDist2)
                    continue;
                SnapCandidate corner;
                corner.dx = static_cast<int32_t>(sx);
                corner.dy = static_cast<int32_t>(sy);
                corner.z = c.z;
                corner.dist2 = static_cast<int64_t>(s2);
                corner.gap = std::max(c.gap, other.gap);
                corner.loose = c.loose;
                corner.object = c.object;
                corner.object2 = other.object;
                list.push_back(corner);
                if (other.z != c.z) {
                    corner.z = other.z;
                    list.push_back(corner);
                }
            }
        }
        if (!rejected)
            result.push_back(c);
    }

    // Squares of gaps scaled to the diagonal frame pass 2^63: scores are summed in 128 bits.
    const __int128 edgePenalty = __int128{g_EdgeSnapDistance} * g_EdgeSnapDistance;
    // Lower is better: a distance of 20 with a gap of 10 scores 400 + 100 = 500. An edge shift
    // that is not loose pays the penalty on top, which favours aligned shifts of similar length.
    // Equal scores keep their list order.
    const auto score = [&](const SnapCandidate& c) {
        return __int128{c.dist2} + __int128{c.gap} * c.gap + (c.kind != 0 && !c.loose ? edgePenalty : 0);
    };
    std::stable_sort(result.begin(), result.end(),
                     [&](const SnapCandidate& a, const SnapCandidate& b) { return score(a) < score(b); });
    return result;
}
