/*
 * Reshapes terrain heights so that a road runs smoothly, or tests whether it can.
 * SmoothRoadChecked collects the vertices under the ribbon into g_roadVertices, rejects unsuitable
 * ground, and lets SmoothRoad cut the road into segments, fit a height profile to each side and
 * blend across. A real run writes both height layers and blocks the written vertices, then
 * feathers the ground around them; blocking comes first because feathering leaves blocked vertices
 * alone. CrossroadPlane shapes a crossroad's quad and leaves its cells in the shared raster, from
 * which Feather and FeatherUnchanged take the spans they work around.
 */
#include "Src/construction/RoadSmoothing.h"

#include "KGE/lua/luaCalls.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"
#include "KGE/obj/realm/objRoadSystem.h"
#include "KSL/math/crPoly2D.h"
#include "KSL/math/crSpline.h"
#include "Src/construction/ConstructionConstants.h"
#include "Src/construction/RoadRibbon.h"
#include "Src/construction/TerrainBlockGrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kCell = 200;
constexpr int32_t kParamEnd = KSL::CubicSpline::kParamOne;
constexpr int32_t kBorder = 1000;
// Doubles as the default answer of the script query, so that a missing water level can be told
// from a real one.
constexpr int32_t kNoWater = 0x7fffffff;

// A height vertex under the road: its side and distance to the centre line (2d + 1 left, 2d right)
// and its spline parameter, re-encoded as (t << 15) + its fraction inside its segment.
struct RoadVertex {
    // World units, multiples of kCell; divide by kCell for the indexes that Heights and the block
    // grid take.
    int32_t x = 0, y = 0;
    int32_t aux = 0;
    int64_t t = 0;
};

// A stretch of the road between two cross-sections, with the height of each side at both ends.
struct Segment {
    size_t first = 0, last = 0;
    KSL::Point corner[2][2]; // [start, end][left, right]
};

// The vertices of the road being smoothed, ordered by x, then y.
std::map<std::pair<int32_t, int32_t>, int32_t> g_roadVertices;
// The crossroad planes' own rasteriser: they cover vertices that the road rasteriser collects.
SpanRaster g_planeRaster(kCell);

// Gives access to the terrain's two height layers. Base, Visible and Set take vertex indexes and
// do not check them, so callers keep to the grid; BaseAt and VisibleAt take world points. Set
// writes both layers alike, and the feathering relies on finding a new height in either.
class Heights {
public:
    explicit Heights(KGE::Terrain& terrain) : m_terrain(terrain), m_across(terrain.PointsAcross()) {}
    size_t Index(int32_t x, int32_t y) const { return size_t(y) * size_t(m_across) + size_t(x); }
    int32_t Base(int32_t x, int32_t y) const { return m_terrain.Heights()[Index(x, y)]; }
    int32_t Visible(int32_t x, int32_t y) const { return m_terrain.VisibleHeights()[Index(x, y)]; }
    int32_t VisibleAt(const KSL::Point& p) const { return m_terrain.GetHeight(p); }
    int32_t BaseAt(const KSL::Point& p) const
    {
        return int32_t(m_terrain.InterpolateGrid(p, kCell, m_terrain.Heights(), m_across, m_terrain.PointsDown()));
    }
    void Set(int32_t x, int32_t y, int64_t h)
    {
        // Heights are stored in 16 bits; without the clamp a profile dipping below 0 would wrap to
        // a great height.
        const auto value = uint16_t(std::clamp<int64_t>(h, 0, 0xffff));
        m_terrain.Heights()[Index(x, y)] = value;
        m_terrain.VisibleHeights()[Index(x, y)] = value;
    }

private:
    KGE::Terrain& m_terrain;
    int32_t m_across;
};

bool IsBlocked(int32_t x, int32_t y)
{
    TerrainBlockBits* grid = CurrentBlockGrid();
    // The cast to unsigned turns a negative index into a huge one, so one comparison covers both
    // ends. Off the grid, or without one, nothing is blocked. The grid takes the row first.
    return grid && uint32_t(x) < grid->Width() && uint32_t(y) < grid->Height() && grid->Get(uint32_t(y), uint32_t(x));
}

void Block(int32_t x, int32_t y)
{
    TerrainBlockBits* grid = CurrentBlockGrid();
    if (grid && uint32_t(x) < grid->Width() && uint32_t(y) < grid->Height())
        grid->SetBit(uint32_t(y), uint32_t(x), true);
}

KSL::Point SplineAt(const KSL::Point control[4], int32_t t)
{
    KSL::CubicSpline spline;
    KSL::CubicSpline::Init(control, spline);
    KSL::Point p;
    if (std::all_of(control, control + 4, [](const KSL::Point& c) { return c.HasHeight(); }))
        spline.Eval3D(t, p);
    else
        spline.Eval2D(t, p);
    return p;
}

KSL::Point Direction(const KSL::Point control[4], int32_t t)
{
    KSL::Point dir;
    KSL::CubicSpline::GetDirection(control, dir, t);
    return dir;
}

KSL::Point Scaled2D(KSL::Point v, int32_t length)
{
    // Dropping the height first makes length a distance on the map, not along the slope.
    v.z = KSL::Point::NoHeight;
    v.SetLen(length);
    return v;
}

// The height of the plane through a, b, c at (x, y); false when the plane stands upright.
bool PlaneHeight(const KSL::Point& a, const KSL::Point& b, const KSL::Point& c, int32_t x, int32_t y, int64_t& z)
{
    const int64_t ux = int64_t(b.x) - a.x, uy = int64_t(b.y) - a.y, uz = int64_t(b.z) - a.z;
    const int64_t vx = int64_t(c.x) - a.x, vy = int64_t(c.y) - a.y, vz = int64_t(c.z) - a.z;
    // The normal is the cross product of two edges. With a (0, 0, 100), b (200, 0, 300) and c (0,
    // 200, 100) it is (-40,000, 0, 40,000), and at x = 100 the height is 100 + 100 = 200.
    const int64_t nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    if (nz == 0)
        return false;
    z = a.z - (nx * (int64_t(x) - a.x) + ny * (int64_t(y) - a.y)) / nz;
    return true;
}

void CollectRoadVertices(KGE::GameObject* road, const KSL::Point control[4])
{
    g_roadVertices.clear();
    RoadRibbon(road, RoadRaster(), [&](SpanRaster& raster, int32_t chunkEnd) {
        // The search is held to the stretch around this chunk, for chunkEnd 2,048 from 1,024 to
        // 2,560, so that a road bending back on itself does not give a vertex the parameter of a
        // distant part.
        const int32_t tStart = std::max(chunkEnd - 1024, 0), tEnd = std::min(chunkEnd + 512, kParamEnd);
        raster.ForEachSpan([&](int32_t row, int32_t xMin, int32_t xMax) {
            for (int32_t x = xMin; x <= xMax; ++x) {
                if (g_roadVertices.count({x * kCell, row * kCell}))
                    continue;
                KSL::Point closest;
                int32_t t = 0;
                KSL::CubicSpline::GetClosestPoint(control, closest, KSL::Point(x * kCell, row * kCell), tStart, tEnd, t,
                                                  1);
                g_roadVertices[{x * kCell, row * kCell}] = t;
            }
            return true;
        });
        return true;
    });
}

// Each side's claimed or plain heights within one segment.
struct SideSum {
    uint64_t sum = 0;
    uint64_t count = 0;
    bool blocked = false;
    // Divides by count, so it must not be asked of an empty side.
    uint64_t Value() const { return sum / count; }
};

// Blocked heights outrank plain ones: the first blocked vertex replaces what the side has summed,
// and plain ones are ignored from then on. While the other side has no blocked vertex, this side's
// blocked heights are averaged. The result depends on the order of the calls.
void AddToSide(SideSum& side, const SideSum& other, bool blocked, int32_t n)
{
    if (!blocked) {
        if (!side.blocked) {
            side.sum += uint64_t(n);
            ++side.count;
        }
        return;
    }
    if (!side.blocked) {
        side = {uint64_t(n), 1, true};
    } else if (other.blocked) {
        const uint64_t average = side.Value();
        const uint64_t m = std::min<uint64_t>(average, uint64_t(n));
        // With both sides blocked one extreme is kept, not a mean: average 5,000 and a new 5,200
        // give 5,200 when the other side stands at 4,900, and 5,000 when it stands at 5,100.
        side.sum = other.Value() <= m ? std::max<uint64_t>(average, uint64_t(n)) : m;
        side.count = 1;
    } else {
        side.sum += uint64_t(n);
        ++side.count;
    }
}

// The angle between the cross vector and its horizontal projection, in whole degrees.
int32_t TiltDegrees(const KSL::Point& left, const KSL::Point& right)
{
    const int64_t dx = int64_t(left.x) - right.x, dy = int64_t(left.y) - right.y, dz = int64_t(left.z) - right.z;
    const int64_t flat = dx * dx + dy * dy;
    const int64_t l3 = int64_t(KSL::ISqrt64(uint64_t(flat + dz * dz))), l2 = int64_t(KSL::ISqrt64(uint64_t(flat)));
    if (l3 == 0 || l2 == 0)
        return 0;
    // Flat length over full length is the cosine: 400 across and 300 up give 160,000 / (500 * 400)
    // = 0.8, so 36 degrees. The roots are whole numbers, which can push the ratio past 1, hence
    // the bounds before acos.
    const double r = double(flat) / (double(l3) * double(l2));
    int32_t angle = r <= -1 ? 180 : r >= 1 ? 0 : int32_t(std::acos(r) * 180.0 / 3.14159265358979323846);
    angle = std::abs(angle);
    if (angle > 90)
        angle -= 180;
    return std::abs(angle);
}

// Sorts the vertices along the road, cuts them into segments with one height per side, fits cubics
// through those heights, then sets each vertex between the two. Heights are written only in the
// last pass, so a refusal in an earlier one leaves the terrain as it was. With whole, the road is
// a single segment.
int SmoothRoad(KGE::Terrain& terrain, KGE::IRoadSystem& roads, KGE::GameObject* road, bool test, bool whole,
               bool& changed)
{
    if (g_roadVertices.empty())
        return kRoadSmoothed;
    int32_t width = 0, second = 0;
    KGE::GetRoadSizes(road, width, second);
    KSL::Point control[4];
    roads.GetSplinePoints(road, control);
    const int32_t length = KSL::CubicSpline::GetLength(control);
    if (length == 0)
        return kRoadSmoothed;
    Heights heights(terrain);
    std::vector<RoadVertex> vertices;
    for (const auto& [at, t] : g_roadVertices)
        vertices.push_back({at.first, at.second, 0, t});
    std::stable_sort(vertices.begin(), vertices.end(),
                     [](const RoadVertex& a, const RoadVertex& b) { return a.t < b.t; });
    const int32_t step = length < 2 * g_RoadSmoothStep ? length / 2 : int32_t(g_RoadSmoothStep);
    int64_t segEnd = whole ? length : step;
    int32_t tStart = 0, tEnd = kParamEnd;
    if (!test && !whole) {
        // A real run leaves a stretch at each end alone, half the width less 50 units: 250 for a
        // width of 600.
        tStart = KSL::CubicSpline::GetCoefForLength(control, width / 2 - 50, true);
        tEnd = KSL::CubicSpline::GetCoefForLength(control, width / 2 - 50, false);
    }

    // Segmentation: each closed segment gets the height of each side at its two ends.
    std::vector<Segment> segments;
    // Starts at 1 because the blend across the road divides by 2 * maxD.
    int32_t maxD = 1;
    size_t first = 0;
    for (size_t i = 0; i < vertices.size(); ++i) {
        const int64_t t = vertices[i].t;
        if (t < tStart) {
            first = i + 1;
            continue;
        }
        // The first vertex past tEnd closes the last segment and still belongs to it.
        const bool last = i + 1 == vertices.size() || t > tEnd;
        // A segment closes at the first vertex whose distance along the road, t scaled by length,
        // reaches segEnd; once segEnd equals length only the last vertex closes it.
        if (!last && (t * length / kParamEnd < segEnd || segEnd == length))
            continue;
        SideSum sides[2];
        for (size_t j = first; j <= i; ++j) {
            RoadVertex& v = vertices[j];
            const KSL::Point c = SplineAt(control, int32_t(v.t));
            const KSL::Point dir = Direction(control, int32_t(v.t));
            // The cross product of the road's direction and the vertex's offset is positive on the
            // left, and the centre line counts as left. The corners below must use the same sense:
            // for a road along +x, left is +y.
            const bool left = int64_t(dir.x) * (int64_t(v.y) - c.y) - (int64_t(v.x) - c.x) * int64_t(dir.y) >= 0;
            const int32_t d = KSL::Point::Dist2D(c, KSL::Point(v.x, v.y));
            v.aux = 2 * d + (left ? 1 : 0);
            maxD = std::max(maxD, d);
            const int side = left ? 0 : 1;
            AddToSide(sides[side], sides[1 - side], IsBlocked(v.x / kCell, v.y / kCell),
                      heights.Base(v.x / kCell, v.y / kCell));
        }
        if (sides[0].count != 0 || sides[1].count != 0) {
            Segment segment;
            segment.first = first;
            segment.last = i;
            int32_t h[2];
            for (int side = 0; side < 2; ++side) {
                // A side without vertices carries on at the height the previous segment had there;
                // the first segment has none to borrow from, and the road is refused.
                if (sides[side].count != 0)
                    h[side] = int32_t(sides[side].Value());
                else if (!segments.empty())
                    h[side] = segments.back().corner[1][side].z;
                else
                    return kRoadTooSteep;
            }
            // Read before the loop below overwrites the parameters with their encoded form.
            const int32_t t0 = int32_t(vertices[first].t), t1 = int32_t(vertices[i].t);
            for (int end = 0; end < 2; ++end) {
                const int32_t at = end ? t1 : t0;
                const KSL::Point a = SplineAt(control, at);
                const KSL::Point e = Scaled2D(Direction(control, at), width / 2);
                // Both ends of a segment get the same height, so the slope arises between
                // segments, from one start to the next.
                segment.corner[end][0] = KSL::Point(a.x - e.y, a.y + e.x, h[0]);
                segment.corner[end][1] = KSL::Point(a.x + e.y, a.y - e.x, h[1]);
            }
            for (size_t j = first; j <= i; ++j) {
                const int64_t t = vertices[j].t;
                // The fraction runs from 0 to 4,096 and fits the low 15 bits: in a segment from
                // 1,000 to 1,400, a vertex at 1,100 gets 100 * 4,096 / 400 = 1,024. A segment of a
                // single parameter gets 0.
                vertices[j].t = t1 == t0 ? t << 15 : (t << 15) + ((t - t0) << 12) / (t1 - t0);
            }
            segments.push_back(segment);
        }
        segEnd += step;
        // A rest shorter than half a step joins the coming segment: at length 2,200 and step 500,
        // the end at 2,000 moves to 2,200. At length 2,300 it stays, and the last 300 become a
        // segment of their own.
        if (length - segEnd > 0 && length - segEnd < step / 2)
            segEnd = length;
        first = i + 1;
        if (last)
            break;
    }
    if (segments.empty())
        return kRoadSmoothed;
    // The closing record starts where the last one ends, on the ground as it is.
    Segment closing = segments.back();
    for (int side = 0; side < 2; ++side) {
        KSL::Point p = closing.corner[1][side];
        p.z = heights.BaseAt(p);
        closing.corner[0][side] = closing.corner[1][side] = p;
    }
    segments.push_back(closing);

    // Side profiles: one cubic per record and side, the tangents carried from record to record.
    const size_t real = segments.size() - 1;
    std::vector<std::array<KSL::Point, 4>> profiles[2];
    const int32_t third = step / 3;
    for (int side = 0; side < 2; ++side) {
        KSL::Point carried;
        for (size_t r = 0; r < real; ++r) {
            // Each profile runs from one record's start to the next one's, which is why the
            // closing record is needed: it ends the last profile on the ground.
            const KSL::Point p0 = segments[r].corner[0][side], p3 = segments[r + 1].corner[0][side];
            KSL::Point t0, t1;
            if (r == 0) {
                t0 = Scaled2D(p3 - p0, third);
                // The first tangent takes its height from the ground just before the road, and the
                // last one from the ground just beyond it, so that the road meets its surroundings
                // without a kink.
                t0.z = heights.VisibleAt(p0) - heights.VisibleAt(p0 + Scaled2D(p0 - p3, third));
            } else {
                t0 = carried;
            }
            if (r + 1 == real) {
                t1 = Scaled2D(p3 - p0, third);
                t1.z = heights.VisibleAt(p3 + Scaled2D(p3 - p0, third)) - heights.VisibleAt(p3);
            } else {
                // At a joint the tangent points from this record's start to the next one's end;
                // carried over, it serves both profiles, so the slope does not jump between them.
                t1 = segments[r + 1].corner[1][side] - p0;
                t1.SetLen(third);
            }
            std::array<KSL::Point, 4> profile{p0, p0 + t0, p3 - t1, p3};
            if (test) {
                KSL::Point curvature;
                KSL::CubicSpline::GetCurvature(profile.data(), curvature, 300);
                if (curvature.z > g_RoadMaxSlopeAngle)
                    return kRoadTooSteep;
            }
            profiles[side].push_back(profile);
            carried = t1;
        }
    }

    // Heights across the road, from the left profile to the right one.
    for (size_t r = 0; r < real; ++r) {
        if (test)
            changed = false;
        for (size_t j = segments[r].first; j <= segments[r].last; ++j) {
            const RoadVertex& v = vertices[j];
            const int32_t fraction = int32_t(v.t & 0x7fff);
            KSL::Point zl, zr;
            KSL::CubicSpline left, right;
            KSL::CubicSpline::Init(profiles[0][r].data(), left);
            KSL::CubicSpline::Init(profiles[1][r].data(), right);
            left.Eval3D(fraction, zl);
            right.Eval3D(fraction, zr);
            const int32_t d = v.aux >> 1;
            // q runs from 0 at the left edge to 2 * maxD at the right, maxD being the largest
            // distance found along the whole road. With maxD 400, a vertex 100 to the left has q =
            // 300; between 1,000 on the left and 1,800 on the right it gets 1,300.
            const int64_t q = (v.aux & 1) ? std::max(maxD - d, 0) : std::min(maxD + d, 2 * maxD);
            const int32_t x = v.x / kCell, y = v.y / kCell;
            int64_t h = zl.z + q * (int64_t(zr.z) - zl.z) / (2 * maxD);
            // A blocked vertex gets the mean of the road's height and the one it has, so ground
            // shaped earlier gives way only by half.
            if (IsBlocked(x, y))
                h = (h + heights.Base(x, y)) / 2;
            if (test) {
                if (TiltDegrees(zl, zr) > g_RoadMaxTiltAngle)
                    return kRoadTooSteep;
                changed = changed || h != heights.Visible(x, y);
            } else {
                heights.Set(x, y, h);
                Block(x, y);
            }
        }
    }
    return kRoadSmoothed;
}

// The road's end point beside the centre, half a road width into the road, and the slope vector
// from there along the road, its height the ground's rise.
void RoadEndPoint(KGE::Terrain& terrain, KGE::IRoadSystem& roads, KGE::GameObject* road, const KSL::Point& centre,
                  KSL::Point& r, KSL::Point& s)
{
    const Heights heights(terrain);
    KSL::Point control[4];
    roads.GetSplinePoints(road, control);
    int32_t width = 0, second = 0;
    KGE::GetRoadSizes(road, width, second);
    const int32_t ta = KSL::CubicSpline::GetCoefForLength(control, width / 2, true);
    const int32_t tb = KSL::CubicSpline::GetCoefForLength(control, width / 2, false);
    const int32_t span = std::max((control[3] - control[0]).Len(), 1);
    // The parameter step for about 300 units, taking the spline to be as long as the straight line
    // between its ends: 300 * 4,096 / span, so 409 for a span of 3,000.
    const int32_t m = std::clamp(1228800 / span, 1, kParamEnd - 1);
    const KSL::Point a = SplineAt(control, ta), b = SplineAt(control, tb);
    if (KSL::Point::DistSquared(a, centre) < KSL::Point::DistSquared(b, centre)) {
        r = a;
        const KSL::Point next = SplineAt(control, ta + m);
        s = next - r;
        s.z = heights.VisibleAt(next) - heights.VisibleAt(r);
    } else {
        r = b;
        const KSL::Point next = SplineAt(control, tb - m);
        s = next - r;
        s.z = heights.VisibleAt(r) - heights.VisibleAt(next);
    }
}

void SortByDistance(KSL::Point p[4], const KSL::Point& to)
{
    std::stable_sort(p, p + 4, [&](const KSL::Point& a, const KSL::Point& b) {
        return KSL::ISqrt64(uint64_t(KSL::Point::DistSquared(a, to))) <
               KSL::ISqrt64(uint64_t(KSL::Point::DistSquared(b, to)));
    });
}

void SetPlaneHeight(KSL::Point& p, const KSL::Point& a, const KSL::Point& b, const KSL::Point& c)
{
    int64_t z = 0;
    if (PlaneHeight(a, b, c, p.x, p.y, z))
        p.z = int32_t(z);
}

// Walks the feathering of the spans' surroundings; `apply` gets each marked vertex and its new
// height and returns false to stop. False when nothing could be done or the walk was stopped.
template <class Apply>
bool WalkFeather(KGE::Terrain& terrain, int32_t radius, KSL::Box& dirty, Apply apply)
{
    SpanRaster& raster = RoadRaster();
    struct Row {
        int32_t y, xMin, xMax;
    };
    std::vector<Row> rows;
    raster.ForEachSpan([&](int32_t y, int32_t xMin, int32_t xMax) {
        rows.push_back({y, xMin, xMax});
        return true;
    });
    if (rows.empty())
        return false;
    int32_t cx0 = rows[0].xMin, cx1 = rows[0].xMax;
    for (const Row& row : rows) {
        cx0 = std::min(cx0, row.xMin);
        cx1 = std::max(cx1, row.xMax);
    }
    // Takes the y range from the first and last span, so ForEachSpan has to give the rows in
    // ascending order.
    const int32_t cy0 = rows.front().y, cy1 = rows.back().y;
    const int32_t across = terrain.PointsAcross(), down = terrain.PointsDown();
    // Stops the box one vertex short of the map's border, so that every vertex in it has all four
    // neighbours: with cx0 = 3 and radius 5 the box starts at 1.
    const int32_t gx0 = cx0 - std::min(radius, cx0 - 1), gx1 = cx1 + std::min(radius, across - 1 - cx1 - 1);
    const int32_t gy0 = cy0 - std::min(radius, cy0 - 1), gy1 = cy1 + std::min(radius, down - 1 - cy1 - 1);
    if (gx1 < gx0 || gy1 < gy0)
        return false;
    const int32_t w = gx1 - gx0 + 1, h = gy1 - gy0 + 1;
    std::vector<uint8_t> mask(size_t(w) * size_t(h), 0);
    const auto marked = [&](int32_t x, int32_t y) -> uint8_t& {
        return mask[size_t(y - gy0) * size_t(w) + size_t(x - gx0)];
    };
    if (CurrentBlockGrid()) {
        for (const Row& row : rows)
            for (int32_t y = std::max(row.y - radius, gy0); y <= std::min(row.y + radius, gy1); ++y)
                for (int32_t x = std::max(row.xMin - radius, gx0); x <= std::min(row.xMax + radius, gx1); ++x)
                    if (!IsBlocked(x, y))
                        marked(x, y) = 1;
        // Takes the spans themselves out again, after all the marking, because the surroundings of
        // one row cover the spans of the next.
        for (const Row& row : rows)
            if (row.y >= gy0 && row.y <= gy1)
                for (int32_t x = std::max(row.xMin, gx0); x <= std::min(row.xMax, gx1); ++x)
                    marked(x, row.y) = 0;
    }
    Heights heights(terrain);
    for (const Row& row : rows) {
        // A span on the map's border row has no neighbours beyond it to feather with.
        if (row.y < gy0 || row.y > gy1)
            continue;
        // Walks outward from the span, each vertex three parts its inner neighbour and two parts
        // the ground beyond. When apply writes, the height just set feeds the next: road 1,000 and
        // ground 500 give 800, then 680. Walking inward would break that chain.
        for (int32_t x = std::min(row.xMin - 1, gx1); x >= gx0; --x)
            if (marked(x, row.y) &&
                !apply(x, row.y, (3 * heights.Visible(x + 1, row.y) + 2 * heights.Base(x - 1, row.y)) / 5))
                return false;
        for (int32_t x = std::max(row.xMax + 1, gx0); x <= gx1; ++x)
            if (marked(x, row.y) &&
                !apply(x, row.y, (3 * heights.Visible(x - 1, row.y) + 2 * heights.Base(x + 1, row.y)) / 5))
                return false;
    }
    // The second pass works from the middle row towards both ends and blends the marked vertices
    // again, on top of the first pass's heights. It also reaches the rows above and below the
    // spans, which the first pass leaves out.
    const int32_t middle = cy0 + (cy1 - cy0) / 2;
    for (int32_t y = std::min(middle, gy1); y >= gy0; --y)
        for (int32_t x = gx0; x <= gx1; ++x)
            if (marked(x, y) && !apply(x, y, (3 * heights.Base(x, y + 1) + 2 * heights.Base(x, y - 1)) / 5))
                return false;
    for (int32_t y = std::max(middle + 1, gy0); y <= gy1; ++y)
        for (int32_t x = gx0; x <= gx1; ++x)
            if (marked(x, y) && !apply(x, y, (3 * heights.Base(x, y - 1) + 2 * heights.Base(x, y + 1)) / 5))
                return false;
    dirty = KSL::Box(KSL::Point(gx0 * kCell, gy0 * kCell), KSL::Point(gx1 * kCell, gy1 * kCell));
    return true;
}

} // namespace

int SmoothRoadChecked(KGE::Terrain& terrain, KGE::GameObject* road, bool test, bool whole, bool& changed)
{
    KGE::IRoadSystem* roads = KGE::GetCurrentRoadSystem();
    if (!roads)
        return kRoadSmoothed;
    KSL::Point control[4];
    roads->GetSplinePoints(road, control);
    for (KSL::Point& p : control)
        p.z = KSL::Point::NoHeight;
    CollectRoadVertices(road, control);
    if (g_roadVertices.empty())
        return kRoadSmoothed;
    // Has to precede the height lookups below, which index the grid unchecked.
    const int32_t mapWidth = terrain.Width();
    for (const auto& [at, t] : g_roadVertices)
        if (at.first < kBorder || at.second < kBorder || at.first >= mapWidth - kBorder ||
            at.second >= mapWidth - kBorder)
            return kRoadOutsideMap;
    const Heights heights(terrain);
    for (const auto& [at, t] : g_roadVertices)
        if (terrain.GetWaterHeight(KSL::Point(at.first, at.second)) >
            heights.Visible(at.first / kCell, at.second / kCell))
            return kRoadUnderWater;
    const auto* impassable = terrain.GetGrid(KGE::Terrain::kForcedImpassable);
    const auto* passable = terrain.GetGrid(KGE::Terrain::kForcedPassable);
    // One 200-unit height cell spans 4 by 4 cells of these 50-unit grids: a vertex at x = 1,000
    // looks at columns 20 to 23. A forced passable cell outweighs a forced impassable one.
    for (const auto& [at, t] : g_roadVertices)
        for (int32_t y = at.second / 50; y <= at.second / 50 + 3; ++y)
            for (int32_t x = at.first / 50; x <= at.first / 50 + 3; ++x)
                if (impassable && uint32_t(x) < impassable->Width() && uint32_t(y) < impassable->Height() &&
                    impassable->Get(uint32_t(y), uint32_t(x)) && !(passable && passable->Get(uint32_t(y), uint32_t(x))))
                    return kRoadTooSteep;
    const int code = SmoothRoad(terrain, *roads, road, test, whole, changed);
    if (code != kRoadSmoothed || test)
        return code;
    g_roadVertices.clear();
    KSL::Box changedBox;
    const int32_t radius = g_RoadBlurRadius;
    // Walks the ribbon a second time, as Feather takes one chunk's spans from the shared raster.
    // The vertices SmoothRoad wrote are blocked by now, so feathering one chunk leaves those of
    // the next alone.
    RoadRibbon(road, RoadRaster(), [&](SpanRaster&, int32_t) {
        const KSL::Box box = Feather(terrain, radius);
        if (!box.IsEmpty()) {
            if (changedBox.IsEmpty())
                changedBox = box;
            else
                changedBox.AddBox(box);
        }
        return true;
    });
    if (KGE::IRealm* realm = KGE::GameObject::GetRealm(); realm && !changedBox.IsEmpty()) {
        realm->InvalidateRect(changedBox, KGE::asAllPass);
        realm->RefreshDecorationsInRect(changedBox);
    }
    return kRoadSmoothed;
}

// With one or two linked roads the four corners are brought onto a plane that fits them; otherwise
// they keep their heights. The quad is then written as two triangles. Its cells stay in the shared
// raster, so a Feather or FeatherUnchanged meant for them must run before anything else uses that
// raster.
void CrossroadPlane(KGE::Terrain& terrain, KGE::GameObject* crossroad)
{
    SpanRaster& main = RoadRaster();
    main.ResetRows(0, main.Rows());
    main.SetWalkRows(0, main.Rows() - 1);
    KGE::IRoadSystem* roads = KGE::GetCurrentRoadSystem();
    if (!roads)
        return;
    const Heights heights(terrain);
    KSL::Point p[4];
    roads->GetSplinePoints(crossroad, p);
    // Corners without a height of their own lie on the ground.
    for (KSL::Point& corner : p)
        if (!corner.HasHeight())
            corner.z = heights.VisibleAt(corner);
    KGE::GameObject* linked[4] = {};
    const int count = roads->GetConnectedRoads(crossroad, linked);
    const KSL::Point centre((p[0].x + p[1].x + p[2].x + p[3].x) / 4, (p[0].y + p[1].y + p[2].y + p[3].y) / 4,
                            (p[0].z + p[1].z + p[2].z + p[3].z) / 4);
    if (count == 1 && linked[0]) {
        int32_t waterLevel = KGE::LuaEvalInt(kNoWater, "return mapdata.water_level");
        if (waterLevel == kNoWater)
            waterLevel = terrain.GetWaterHeight(KSL::Point(0, 0));
        const int32_t floor = waterLevel + 50;
        KSL::Point r, s;
        RoadEndPoint(terrain, *roads, linked[0], centre, r, s);
        // Afterwards p[0] and p[1] are the edge nearest the road, p[2] and p[3] the far side.
        SortByDistance(p, r);
        // Copies, because p changes while the plane is still in use.
        const KSL::Point a = p[1], b = p[0], c = p[0] + s;
        int64_t c2 = p[2].z, c3 = p[3].z;
        PlaneHeight(a, b, c, p[2].x, p[2].y, c2);
        PlaneHeight(a, b, c, p[3].x, p[3].y, c3);
        // Holds a far corner near the ground and off the water: with ground 1,000 and floor 900, a
        // plane height of 850 becomes 900 and one of 1,300 becomes 1,200.
        const auto limit = [&](int64_t planeZ, const KSL::Point& at) {
            const int64_t ground = heights.VisibleAt(at);
            const int64_t low = std::max<int64_t>(ground - 200, floor);
            return planeZ < low ? low : std::min<int64_t>(planeZ, ground + 200);
        };
        const int64_t z2 = limit(c2, p[2]), z3 = limit(c3, p[3]);
        if (c2 == z2 && c3 == z3) {
            p[2].z = int32_t(c2);
            p[3].z = int32_t(c3);
        } else {
            // If either corner was limited, both are laid on a new plane through the near edge and
            // the middle of the limited far edge. Using the two limited heights as they are could
            // fold the quad.
            const KSL::Point mid((p[2].x + p[3].x) / 2, (p[2].y + p[3].y) / 2, int32_t((z2 + z3) / 2));
            SetPlaneHeight(p[2], a, b, mid);
            SetPlaneHeight(p[3], a, b, mid);
        }
    } else if (count == 2 && linked[0] && linked[1]) {
        KSL::Point r0, r1, s;
        RoadEndPoint(terrain, *roads, linked[0], centre, r0, s);
        RoadEndPoint(terrain, *roads, linked[1], centre, r1, s);
        SortByDistance(p, (r0 + r1) / 2);
        const KSL::Point a = p[1], b = p[0], c = p[2];
        // The three nearest corners lie on the plane and keep their heights; only the farthest one
        // moves.
        for (KSL::Point& corner : p)
            SetPlaneHeight(corner, a, b, c);
    }
    std::vector<KSL::Point> hull;
    KSL::ConvexHull2D(p, 4, hull);
    if (hull.size() != 4)
        hull.assign(p, p + 4);
    if (g_planeRaster.Rows() != terrain.PointsDown())
        g_planeRaster.Resize(terrain.PointsDown());
    Heights writable(terrain);
    // Two triangles, 0-1-2 and 0-2-3, share the diagonal from hull[0] to hull[2].
    for (const auto& [i, j] : {std::pair{1, 2}, std::pair{2, 3}}) {
        const KSL::Point &a = hull[0], &b = hull[size_t(i)], &c = hull[size_t(j)];
        g_planeRaster.AddTriangle(a, b, c, true);
        g_planeRaster.ForEachSpan([&](int32_t y, int32_t xMin, int32_t xMax) {
            for (int32_t x = std::max(xMin, 0); x <= std::min(xMax, terrain.PointsAcross() - 1); ++x) {
                if (y >= terrain.PointsDown())
                    break;
                int64_t z = 0;
                // An upright triangle writes no heights, but its cells are still blocked and
                // collected.
                if (PlaneHeight(a, b, c, x * kCell, y * kCell, z))
                    writable.Set(x, y, z);
                Block(x, y);
                main.AddCell(x, y);
            }
            return true;
        });
    }
}

// Its callback never stops the walk, so an empty box means there was nothing to feather. Only the
// terrain's heights are invalidated here; SmoothRoadChecked tells the realm once, for all chunks
// together.
KSL::Box Feather(KGE::Terrain& terrain, int32_t radius)
{
    Heights heights(terrain);
    KSL::Box dirty;
    if (!WalkFeather(terrain, radius, dirty, [&](int32_t x, int32_t y, int64_t h) {
            heights.Set(x, y, h);
            return true;
        }))
        return KSL::Box();
    terrain.InvalidateHeightRect(dirty);
    return dirty;
}

// Runs the feathering walk without writing and stops at the first vertex whose base height would
// change. With no spans to walk around it returns true.
bool FeatherUnchanged(KGE::Terrain& terrain, int32_t radius)
{
    const Heights heights(terrain);
    KSL::Box dirty;
    bool same = true;
    WalkFeather(terrain, radius, dirty, [&](int32_t x, int32_t y, int64_t h) {
        same = h == heights.Base(x, y);
        return same;
    });
    return same;
}
