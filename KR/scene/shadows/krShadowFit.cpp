/*
 * Supplies the geometry for fitting a shadow map to what is seen and for choosing its casters. In
 * 3D, boxes and frusta become edge lists that are clipped by planes, and the end points of the
 * remaining edges are collected. In the light's 2D plane, point sets are thinned, enclosed in a
 * trapezoid and used to build caster planes; the trapezoid can then be turned and mapped onto the
 * clip square. Planes count their positive side as inside and matrices act on row vectors
 * throughout. The functions share no mutable state, so results depend on the arguments alone.
 */
#include "KR/scene/shadows/krShadowFit.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace KR {

namespace {

constexpr float kPi = 3.14159265358979f;

ShadowPoint Add(const ShadowPoint& a, const ShadowPoint& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
ShadowPoint Scale(const ShadowPoint& a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
float Dot3(const ShadowPoint& a, const ShadowPoint& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
ShadowPoint Cross3(const ShadowPoint& a, const ShadowPoint& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector comes back unchanged, so callers get no division by zero but can't rely on unit
// length for such input.
ShadowPoint Normalised3(const ShadowPoint& a)
{
    const float length = std::sqrt(Dot3(a, a));
    return length > 0 ? Scale(a, 1 / length) : a;
}

LightPoint Sub(const LightPoint& a, const LightPoint& b)
{
    return {a.x - b.x, a.y - b.y};
}
LightPoint Along(const LightPoint& a, const LightPoint& d, float t)
{
    return {a.x + d.x * t, a.y + d.y * t};
}
float Dot(const LightPoint& a, const LightPoint& b)
{
    return a.x * b.x + a.y * b.y;
}
// Positive when b lies counterclockwise of a: (1, 0) and (0, 1) give 1. The search for outermost
// rays in FitTrapezoid rests on this sign.
float Cross(const LightPoint& a, const LightPoint& b)
{
    return a.x * b.y - a.y * b.x;
}
float Length(const LightPoint& a)
{
    return std::sqrt(Dot(a, a));
}
LightPoint Normalised(const LightPoint& a)
{
    const float length = Length(a);
    return length > 0 ? LightPoint{a.x / length, a.y / length} : a;
}

// Scales the offset along with the normal, so the plane stays where it is and its value at a point
// becomes a distance.
void NormalisePlane(ShadowPlane& p)
{
    const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    if (length > 0)
        for (float& v : p)
            v /= length;
}

Matrix4 Identity()
{
    return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

// The first four edges run round corners 0 to 3, the next four round 4 to 7, and the last four
// join the rings. Corner lists must follow this order, and a flat body takes just the first ring.
constexpr uint8_t kBoxEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

void DefaultSquare(LightPoint (&out)[4])
{
    out[0] = {0, 0};
    out[1] = {100, 0};
    out[2] = {100, 100};
    out[3] = {0, 100};
}

} // namespace

EdgeBody EdgeBody::FromCorners(const ShadowPoint (&corners)[8], bool flat)
{
    EdgeBody body;
    std::copy(std::begin(corners), std::end(corners), body.points);
    body.pointCount = 8;
    body.edgeCount = flat ? 4 : 12;
    for (int e = 0; e < body.edgeCount; ++e) {
        body.edges[e][0] = kBoxEdges[e][0];
        body.edges[e][1] = kBoxEdges[e][1];
    }
    return body;
}

EdgeBody EdgeBody::FromBox(const ShadowPoint& min, const ShadowPoint& max)
{
    const ShadowPoint corners[8] = {{min.x, min.y, min.z}, {max.x, min.y, min.z}, {max.x, max.y, min.z},
                                    {min.x, max.y, min.z}, {min.x, min.y, max.z}, {max.x, min.y, max.z},
                                    {max.x, max.y, max.z}, {min.x, max.y, max.z}};
    // Below a height of 0.01 the two rings nearly coincide, so the lower one stands for the box.
    // Corners 4 to 7 remain in points, but no edge uses them and AppendPoints leaves them out.
    return FromCorners(corners, max.z - min.z < 0.01f);
}

EdgeBody EdgeBody::FromFrustum(const ShadowPoint& eye, const ShadowPoint& direction, const ShadowPoint& right,
                               const ShadowPoint& up, float fovX, float fovY, float n, float f)
{
    const ShadowPoint x = Scale(right, std::tan(fovX / 2)), y = Scale(up, std::tan(fovY / 2));
    ShadowPoint corners[8];
    for (int k = 0; k < 2; ++k) {
        // The whole ray sum is scaled, so with a unit direction at right angles to right and up, n
        // and f are depths along the direction, not distances to the corners. The sign tables walk
        // round the rectangle as kBoxEdges expects.
        const float m = k ? f : n;
        const float sx[4] = {-1, -1, 1, 1}, sy[4] = {-1, 1, 1, -1};
        for (int i = 0; i < 4; ++i)
            corners[k * 4 + i] = Add(eye, Scale(Add(direction, Add(Scale(x, sx[i]), Scale(y, sy[i]))), m));
    }
    return FromCorners(corners, false);
}

bool EdgeBody::ClipByPlane(const ShadowPlane& plane)
{
    float value[kMaxPoints];
    bool anyInside = false;
    for (int i = 0; i < pointCount; ++i) {
        const ShadowPoint& p = points[i];
        value[i] = plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
        // Snapping near-zero values to 0 lets the tests below compare with 0 exactly, and keeps a
        // point on the plane from producing a tiny extra edge.
        if (std::fabs(value[i]) < 0.01f)
            value[i] = 0;
        anyInside = anyInside || value[i] > 0.01f;
    }
    // Points left over from earlier clips are tested too, so a body can pass here and still lose
    // its edges below; the final result therefore goes by kept.
    if (!anyInside) {
        edgeCount = 0;
        return false;
    }
    int kept = 0;
    for (int e = 0; e < edgeCount; ++e) {
        int a = edges[e][0], b = edges[e][1];
        const float fa = value[a], fb = value[b];
        const bool outA = fa < -0.01f, outB = fb < -0.01f;
        // An edge that touches the plane with one end and lies outside with the other is dropped.
        // The touching point survives if another kept edge uses it.
        if ((outA && outB) || (outA && fb == 0) || (outB && fa == 0))
            continue;
        if ((fa > 0.01f && outB) || (outA && fb > 0.01f)) {
            if (pointCount >= kMaxPoints)
                continue;
            // The plane value is linear along the edge, so fa = 3 and fb = -1 give t = 0.75, where
            // 0.25 * 3 - 0.75 * 1 = 0. The cut becomes a new point, because other edges may share
            // the old end. With no room for it, the whole edge is dropped.
            const float t = fa / (fa - fb);
            points[pointCount] = Add(Scale(points[a], 1 - t), Scale(points[b], t));
            // The inside end must be the one kept, so when a is outside b takes its place before b
            // becomes the cut point.
            if (outA)
                a = b;
            b = pointCount++;
        }
        // Kept edges are packed to the front in place; kept is at most e, so no unread edge is
        // overwritten.
        edges[kept][0] = uint8_t(a);
        edges[kept][1] = uint8_t(b);
        ++kept;
    }
    edgeCount = kept;
    return kept > 0;
}

bool EdgeBody::ClipByPlanes(const ShadowPlane* planes, int count, uint32_t mask)
{
    // Bit i of the mask selects plane i, so a mask of 5 clips by planes 0 and 2. The limit of 32
    // keeps the shift within the width of the mask.
    for (int i = 0; i < count && i < 32; ++i)
        if ((mask >> i) & 1)
            if (!ClipByPlane(planes[i]))
                return false;
    return true;
}

void EdgeBody::AppendPoints(std::vector<ShadowPoint>& list, size_t capacity) const
{
    // Room is reserved for the largest possible body, so a body is added whole or not at all, even
    // if its own points would have fitted.
    if (edgeCount == 0 || list.size() + kMaxPoints > capacity)
        return;
    bool used[kMaxPoints] = {};
    for (int e = 0; e < edgeCount; ++e)
        used[edges[e][0]] = used[edges[e][1]] = true;
    for (int i = 0; i < pointCount; ++i)
        if (used[i])
            list.push_back(points[i]);
}

void MakeBoxPlanes(const ShadowPoint& min, const ShadowPoint& max, ShadowPlane (&out)[6])
{
    const float planes[6][4] = {{1, 0, 0, -min.x}, {-1, 0, 0, max.x}, {0, 1, 0, -min.y},
                                {0, -1, 0, max.y}, {0, 0, 1, -min.z}, {0, 0, -1, max.z}};
    for (int i = 0; i < 6; ++i)
        std::copy(std::begin(planes[i]), std::end(planes[i]), out[i]);
    // Gives a flat box a thickness of 0.5. With both faces at z = 5, an edge from z = 0 to 10
    // would be cut to 5 to 10 by plane 4 and then dropped by plane 5; with the top at 5.5, the
    // piece from 5 to 5.5 remains.
    if (max.z - min.z < 0.01f)
        out[5][3] = max.z + 0.5f;
}

int CullInterior(LightPoint* points, int count)
{
    if (count <= 0)
        return count;
    // The directions go clockwise in steps of 45 degrees, so joining the furthest points in this
    // order gives a clockwise outline of up to eight sides. The sign of the distance test below
    // depends on that order.
    const LightPoint directions[8] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
    int extreme[8];
    for (int d = 0; d < 8; ++d) {
        extreme[d] = 0;
        for (int i = 1; i < count; ++i)
            if (Dot(points[i], directions[d]) > Dot(points[extreme[d]], directions[d]))
                extreme[d] = i;
    }
    struct Line {
        LightPoint a, b;
        float length;
    };
    std::vector<Line> lines;
    for (int d = 0; d < 8; ++d) {
        const LightPoint a = points[extreme[d]], b = points[extreme[(d + 1) % 8]];
        const float squared = Dot(Sub(b, a), Sub(b, a));
        if (squared > 0.1f)
            lines.push_back({a, b, std::sqrt(squared)});
    }
    // Fewer than three usable sides can't enclose an area, so the points all stay.
    if (lines.size() < 3)
        return count;
    // The first four points are kept untested. Later ones move down in place, which is harmless to
    // the test because the lines hold copies of their end points.
    int kept = std::min(count, 4);
    for (int i = 4; i < count; ++i) {
        const LightPoint p = points[i];
        const bool onOrOutside = std::any_of(lines.begin(), lines.end(), [&](const Line& l) {
            // The signed distance from the side, positive inside: for a = (0, 1) and b = (1, 0),
            // the origin gives 1 / 1.414 = 0.707. A point is dropped only if it is at least 0.01
            // inside every line.
            return ((l.b.y - l.a.y) * (p.x - l.a.x) + (l.a.x - l.b.x) * (p.y - l.a.y)) / l.length < 0.01f;
        });
        if (onOrOutside)
            points[kept++] = p;
    }
    return kept;
}

float FocusRatio(float fovY, const ShadowPoint& direction, float height, float range)
{
    const float g = fovY / 2;
    // For a unit direction this is the angle from the vertical: 0 when looking straight up or
    // down, a quarter turn when level. The min keeps rounding from pushing acos out of its domain.
    const float f = std::clamp(
        kPi / 2 - std::acos(std::min(1.0f, std::sqrt(direction.x * direction.x + direction.y * direction.y))), 0.0f,
        kPi / 2);
    // The length of a ray at that angle to a level plane at the given height, capped at range;
    // rays near or past the horizon take range. With height 10, range 100, f = 45 and g = 15
    // degrees, the reaches are 11.5 and 20, a ratio of about 1.73.
    const auto reach = [&](float angle) {
        const float c = std::cos(angle);
        return c > 0.001f && height / c <= range ? height / c : range;
    };
    const float nearReach = reach(f - g);
    return nearReach > 0 ? reach(f + g) / nearReach : 1.0f;
}

void FitTrapezoid(const LightPoint* points, int count, LightPoint v, LightPoint e, float targetRatio, int steps,
                  LightPoint (&out)[4])
{
    // The default square is written first, so it is what the caller gets when the input is too
    // small or no apex below qualifies.
    DefaultSquare(out);
    if (count < 4 || steps < 1)
        return;
    const auto extent = [&](LightPoint dir, float& min, float& max) {
        min = max = Dot(dir, points[0]);
        for (int i = 1; i < count; ++i) {
            const float d = Dot(dir, points[i]);
            if (d < min)
                min = d;
            else if (d > max)
                max = d;
        }
    };
    float min, max;
    extent(v, min, max);
    // Moves e back along v until no point lies behind it, which needs v of unit length. With o one
    // unit further back, the points span less than a half turn as seen from o, so comparing cross
    // products finds the outermost rays.
    if (Dot(v, e) - min > 0)
        e = Along(e, v, -(Dot(v, e) - min));
    const LightPoint o = Sub(e, v);
    LightPoint left = Sub(points[0], o), right = left;
    for (int i = 1; i < count; ++i) {
        const LightPoint d = Sub(points[i], o);
        if (Cross(left, d) > 0)
            left = d;
        if (Cross(right, d) < 0)
            right = d;
    }
    // The axis becomes the bisector of the two outermost rays; normalising them first keeps a
    // distant point from pulling it to its side. Extents must be measured again along the new
    // axis.
    v = Normalised(LightPoint{Normalised(left).x + Normalised(right).x, Normalised(left).y + Normalised(right).y});
    extent(v, min, max);
    const float top = min - 2; // the top line: dot(v, p) = top
    const float length = max - min;
    const LightPoint c0 = Along(e, v, top - Dot(v, e));
    float best = 1.0e9f;
    for (int i = 1; i <= steps; ++i) {
        // Tries apexes at equal steps behind the top line, up to one length away. The width ratio
        // is (a + length + 2) / a for an apex a behind: with length 100 and 4 steps, a = 25, 50,
        // 75 and 100 give 5.08, 3.04, 2.36 and 2.02, so a target of 3 picks the second.
        const LightPoint apex = Along(c0, v, -(float(i) / float(steps)) * length);
        if (Dot(v, apex) - top > 0)
            continue;
        LightPoint l{}, r{};
        bool any = false;
        for (int k = 0; k < count; ++k) {
            const LightPoint d = Sub(points[k], apex);
            if (Dot(d, d) < 0.01f)
                continue;
            if (!any) {
                l = r = d;
                any = true;
                continue;
            }
            if (Cross(l, d) > 0)
                l = d;
            if (r.y * d.x - r.x * d.y > 0)
                r = d;
        }
        if (!any)
            continue;
        l = Normalised(l);
        r = Normalised(r);
        // A ray almost at right angles to v would meet the level lines very far off or not at all,
        // and meet divides by this product.
        if (std::fabs(Dot(l, v)) < 0.01f || std::fabs(Dot(r, v)) < 0.01f)
            continue;
        const auto meet = [&](LightPoint dir, float level) {
            return Along(apex, dir, (level - Dot(v, apex)) / Dot(v, dir));
        };
        LightPoint a0 = meet(l, top), a1 = meet(r, top);
        const LightPoint a2 = meet(r, max), a3 = meet(l, max);
        const float topWidth = Length(Sub(a1, a0));
        if (topWidth < 0.00001f)
            continue;
        const float ratio = Length(Sub(a2, a3)) / topWidth;
        if (std::fabs(best - targetRatio) > std::fabs(ratio - targetRatio)) {
            best = ratio;
            // Tests the winding of the first three corners: (-1, 0), (1, 0), (2, 3) give 3 * 0 - 3
            // * 2 = -6, counterclockwise, and no swap. Corners 0 and 1 lie on the top line, 2 and
            // 3 on the far one.
            if ((a2.x - a0.x) * (a1.y - a0.y) - (a2.y - a0.y) * (a1.x - a0.x) > 0)
                std::swap(a0, a1);
            out[0] = a0;
            out[1] = a1;
            out[2] = a2;
            out[3] = a3;
        }
    }
}

void BuildCasterPlanes(const LightPoint* points, int count, float nearDepth, float farDepth, const Matrix4& lightView,
                       ShadowPlane (&out)[18])
{
    // The angle is close to 22.5 degrees, so the last eight directions fall halfway between the
    // first eight and the sides hug the points more closely.
    const float t = std::tan(0.3925f);
    const LightPoint directions[16] = {{0, 1}, {1, 1},  {1, 0},  {1, -1},  {0, -1}, {-1, -1}, {-1, 0}, {-1, 1},
                                       {t, 1}, {-t, 1}, {t, -1}, {-t, -1}, {1, t},  {1, -t},  {-1, t}, {-1, -t}};
    const float ends[2][4] = {{0, 0, 1, -nearDepth}, {0, 0, -1, farDepth}};
    for (int i = 0; i < 2; ++i)
        std::copy(std::begin(ends[i]), std::end(ends[i]), out[i]);
    for (int d = 0; d < 16; ++d) {
        // The side plane goes through the furthest point in its direction: with x up to 30,
        // direction (1, 0) gives -x + 30, zero there and positive inside. Having no depth term,
        // the sides run on along the light. Without points they pass through the origin.
        float reach = count > 0 ? Dot(directions[d], points[0]) : 0;
        for (int k = 1; k < count; ++k)
            reach = std::max(reach, Dot(directions[d], points[k]));
        const float plane[4] = {-directions[d].x, -directions[d].y, 0, reach};
        std::copy(std::begin(plane), std::end(plane), out[d + 2]);
    }
    // A light-space plane p gives the world plane V p: (q, 1) V p = (q V, 1) p.
    const float* m = lightView.m;
    for (ShadowPlane& plane : out) {
        NormalisePlane(plane);
        // A separate array is needed, since each result reads all four of the plane's old values.
        float world[4];
        for (int row = 0; row < 4; ++row)
            world[row] = m[row * 4] * plane[0] + m[row * 4 + 1] * plane[1] + m[row * 4 + 2] * plane[2] +
                         m[row * 4 + 3] * plane[3];
        std::copy(std::begin(world), std::end(world), plane);
        NormalisePlane(plane);
    }
}

Matrix4 NormalizeTrapezoid(LightPoint (&corners)[4], float snx, float sny)
{
    // A copy, because the loop below overwrites corners[0] while later corners still need the old
    // origin.
    const LightPoint origin = corners[0];
    const LightPoint a = Normalised(Sub(corners[1], origin)), b = Normalised(Sub(corners[3], origin));
    // The turn brings the bisector of the two edges at corner 0 onto (snx, sny). Edges along (1,
    // 0) and (0, 1) have their bisector at 45 degrees, so a target of (1, 1) means no turn.
    const float angle = std::atan2(sny, snx) - std::atan2(a.y + b.y, a.x + b.x);
    const float c = std::cos(angle), s = std::sin(angle);
    Matrix4 move = Identity();
    move.m[12] = -origin.x;
    move.m[13] = -origin.y;
    Matrix4 turn = Identity();
    turn.m[0] = c;
    turn.m[1] = s;
    turn.m[4] = -s;
    turn.m[5] = c;
    // Applies the same move and turn to the corners, so they agree with the returned matrix and
    // can go straight into TrapezoidToSquare.
    for (LightPoint& p : corners) {
        const LightPoint q = Sub(p, origin);
        p = {q.x * c - q.y * s, q.x * s + q.y * c};
    }
    return Multiply(move, turn);
}

Matrix4 TrapezoidToSquare(const LightPoint (&corners)[4])
{
    int chosen = -1;
    bool successorOnX = true;
    float bestScore = -999;
    // Rates corner k as the square's origin by how well its neighbours lie along +x and +y, with
    // shorter edges counting more. For the unit square, corner 0 scores 1 + 1 = 2 with its
    // successor on x and 0 the other way round.
    const auto score = [&](int k, int toX, int toY) {
        const LightPoint ex = Sub(corners[toX], corners[k]), ey = Sub(corners[toY], corners[k]);
        const float lx = Dot(ex, ex), ly = Dot(ey, ey);
        return (lx > 0 ? ex.x / lx : 0) + (ly > 0 ? ey.y / ly : 0);
    };
    for (int k = 0; k < 4; ++k) {
        const int s = (k + 1) % 4, p = (k + 3) % 4;
        const float first = score(k, s, p), second = score(k, p, s);
        const float best = first > second ? first : second;
        if (best > bestScore) {
            bestScore = best;
            chosen = k;
            successorOnX = first > second;
        }
    }
    if (chosen < 0)
        chosen = 0; // an edge of almost no length: map the corners in their own order
    const int s = (chosen + 1) % 4, p = (chosen + 3) % 4;
    const LightPoint q0 = corners[chosen], q1 = corners[successorOnX ? s : p], q2 = corners[(chosen + 2) % 4],
                     q3 = corners[successorOnX ? p : s];
    // The map of the unit square onto the quadrilateral (u, v) -> (x, y), then its inverse.
    const float dx1 = q1.x - q2.x, dx2 = q3.x - q2.x, dx3 = q0.x - q1.x + q2.x - q3.x;
    const float dy1 = q1.y - q2.y, dy2 = q3.y - q2.y, dy3 = q0.y - q1.y + q2.y - q3.y;
    float g = 0, h = 0;
    const float det = dx1 * dy2 - dx2 * dy1;
    // A parallelogram has dx3 = dy3 = 0 and needs no perspective terms. For (0, 0), (1, 0), (2,
    // 2), (-1, 2), det is -6, g is 0 and h is -2/3, so w falls to 1/3 at the far edge, which is
    // three times as wide.
    if ((dx3 != 0 || dy3 != 0) && det != 0) {
        g = (dx3 * dy2 - dx2 * dy3) / det;
        h = (dx1 * dy3 - dx3 * dy1) / det;
    }
    const double S[3][3] = {{q1.x - q0.x + g * q1.x, q3.x - q0.x + h * q3.x, q0.x},
                            {q1.y - q0.y + g * q1.y, q3.y - q0.y + h * q3.y, q0.y},
                            {g, h, 1}};
    double inv[3][3];
    const double d = S[0][0] * (S[1][1] * S[2][2] - S[1][2] * S[2][1]) -
                     S[0][1] * (S[1][0] * S[2][2] - S[1][2] * S[2][0]) +
                     S[0][2] * (S[1][0] * S[2][1] - S[1][1] * S[2][0]);
    // A quadrilateral without area gives an all-zero inverse instead of a division by zero.
    const double k = d != 0 ? 1 / d : 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Taking the indices cyclically builds the alternating signs of the cofactors into
            // their order, so no separate sign is needed.
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inv[r][c] = (S[r1][c1] * S[r2][c2] - S[r1][c2] * S[r2][c1]) * k;
        }
    // Row vectors: (x, y, z, 1) M = (u', v', z, w') with M the transpose of the inverse.
    Matrix4 m = {{float(inv[0][0]), float(inv[1][0]), 0, float(inv[2][0]), float(inv[0][1]), float(inv[1][1]), 0,
                  float(inv[2][1]), 0, 0, 1, 0, float(inv[0][2]), float(inv[1][2]), 0, float(inv[2][2])}};
    // Takes 0 to 1 onto -1 to 1. The -1 is multiplied by w', giving 2u' - w', so the shift is
    // still right after the perspective division.
    const Matrix4 toClip = {{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1}};
    return Multiply(m, toClip);
}

Matrix4 ShadowLookAtLH(const ShadowPoint& eye, const ShadowPoint& at, const ShadowPoint& up)
{
    // up must not be parallel to the view direction, and eye must differ from at: otherwise x
    // comes out as zero, y follows, and the view collapses. y needs no normalising, as z and x are
    // perpendicular unit vectors.
    const ShadowPoint z = Normalised3(Add(at, Scale(eye, -1)));
    const ShadowPoint x = Normalised3(Cross3(up, z));
    const ShadowPoint y = Cross3(z, x);
    return {{x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -Dot3(x, eye), -Dot3(y, eye), -Dot3(z, eye), 1}};
}

int ShadowCullMode(const Matrix4& p)
{
    // The determinant of the x and y part turns negative when the projection mirrors, which
    // reverses the winding of triangles. Scales of 2 and 2 give 4 and mode 2; -2 and 2 give -4 and
    // mode 3, the value on which ShadowBias::UpdateCulling swaps faces.
    return p.m[0] * p.m[5] - p.m[4] * p.m[1] < 0.00001f ? 3 : 2;
}

} // namespace KR
