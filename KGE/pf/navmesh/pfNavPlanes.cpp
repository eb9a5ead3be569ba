/*
 * Fits a plane to a polygon's ring, answers distance, side, angle and intersection questions about
 * planes, and builds the matrices that carry one polygon's plane onto another's. Calls that take a
 * polygon go through GetPlane, which fills the plane cached in it on first use, so a ring must not
 * change without planeValid being cleared. Planes and points are stored as floats, while the plane
 * arithmetic runs in double through the local Vec3d helpers. AlignPlanesMatrix brings the parts
 * together: angle, line of intersection, then a rotation or a lift.
 */
#include "KGE/pf/navmesh/pfNavPlanes.h"

#include <cmath>

#include "KGE/pf/navmesh/pfNavMeasures.h"
#include "KGE/pf/navmesh/pfPointPool.h"

namespace KGE::NavGeom {

namespace {

constexpr double kPlaneBand = 1.0;
// Bounds three different quantities: a segment's change of distance from a plane, the squared sine
// between two normals, and a normal's z. As a squared sine it means a sine of 0.01, in step with
// kParallelAngle.
constexpr double kDeadBand = 0.0001;
constexpr double kParallelAngle = 0.01;
constexpr double kCoplanarAngle = 0.1;

struct Vec3d {
    double x, y, z;
};

Vec3d Normal(const NavPlane& p)
{
    return {p.nx, p.ny, p.nz};
}
Vec3d D(const KSL::VecF& v)
{
    return {v.x, v.y, v.z};
}
double Dot(const Vec3d& a, const Vec3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3d Cross(const Vec3d& a, const Vec3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3d Scale(const Vec3d& a, double k)
{
    return {a.x * k, a.y * k, a.z * k};
}
Vec3d Sub(const Vec3d& a, const Vec3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
KSL::VecF F(const Vec3d& v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

} // namespace

void ComputePlane(NavPolygon& poly, NavPlane& plane)
{
    double nx = 0, ny = 0, nz = 0;
    size_t n = poly.ring.size();
    for (size_t i = 0; i < n; ++i) {
        const KSL::VecF& cur = poly.Corner(i);
        const KSL::VecF& prev = poly.Corner((i + n - 1) % n);
        // The sums come to twice the ring's projected areas, signed by its direction: the ring
        // (0,0), (1,0), (1,1), (0,1) gives nz = 2.
        nx += (static_cast<double>(prev.y) - cur.y) * (static_cast<double>(prev.z) + cur.z);
        ny += (static_cast<double>(prev.z) - cur.z) * (static_cast<double>(prev.x) + cur.x);
        nz += (static_cast<double>(prev.x) - cur.x) * (static_cast<double>(prev.y) + cur.y);
    }
    double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    Vec3d normal = length > 0 ? Vec3d{nx / length, ny / length, nz / length} : Vec3d{0, 0, 1};
    KSL::VecF c = Centroid(poly);
    poly.centroid = c;
    plane.nx = static_cast<float>(normal.x);
    plane.ny = static_cast<float>(normal.y);
    plane.nz = static_cast<float>(normal.z);
    plane.cx = c.x;
    plane.cy = c.y;
    plane.cz = c.z;
    plane.d = static_cast<float>(Dot(normal, D(c)));
}

const NavPlane& GetPlane(NavPolygon& poly)
{
    // While this is set, neither the plane nor the centroid is refreshed.
    if (!poly.planeValid) {
        ComputePlane(poly, poly.plane);
        poly.planeValid = true;
    }
    return poly.plane;
}

double PlaneDistance(const NavPlane& plane, const KSL::VecF& p)
{
    return Dot(Normal(plane), D(p)) - plane.d;
}

bool IsOnPlane(const NavPlane& plane, const KSL::VecF& p)
{
    return std::fabs(PlaneDistance(plane, p)) <= kPlaneBand;
}

int PlaneSide(const NavPlane& plane, const KSL::VecF& p)
{
    double v = PlaneDistance(plane, p);
    if (std::fabs(v) <= kPlaneBand)
        return 0;
    return v > kPlaneBand ? 1 : -1;
}

bool IsPlanar(NavPolygon& poly)
{
    const NavPlane& plane = GetPlane(poly);
    for (size_t i = 0; i < poly.ring.size(); ++i)
        if (!IsOnPlane(plane, poly.Corner(i)))
            return false;
    return true;
}

bool IntersectSegmentPlane(const KSL::VecF& p, const KSL::VecF& q, KSL::VecF& r, const NavPlane& plane, double& t)
{
    Vec3d n = Normal(plane);
    Vec3d pq = Sub(D(p), D(q));
    // With q at height 0, p at 10 and a level plane at 4, m is 10, t is 0.4 and r lies at height
    // 4. m is not divided by the segment's length, so a very short segment fails too; r and t then
    // stay as they were.
    double m = Dot(n, pq);
    if (std::fabs(m) < kDeadBand)
        return false;
    t = (plane.d - Dot(n, D(q))) / m;
    r = F({q.x + pq.x * t, q.y + pq.y * t, q.z + pq.z * t});
    return true;
}

bool IntersectPlanes(NavLine& line, const NavPlane& p, const NavPlane& q)
{
    Vec3d np = Normal(p), nq = Normal(q);
    Vec3d direction = Cross(nq, np);
    double length2 = Dot(direction, direction);
    if (length2 < kDeadBand)
        return false;
    Vec3d across = Cross(np, nq);
    // The order np, nq in across fixes the point's sign: a level plane at height 4 as p and the
    // plane x = 3 as q give (3, 0, 4).
    Vec3d point = Scale(Cross(Sub(Scale(nq, p.d), Scale(np, q.d)), across), 1.0 / length2);
    line.point = F(point);
    line.direction = F(direction);
    return true;
}

double AcosClamped(double x)
{
    // Rounded unit normals can give a dot product just over 1, for which acos would return NaN.
    return std::acos(x < -1 ? -1 : (x > 1 ? 1 : x));
}

double AngleBetweenNormals(const KSL::VecF& u, const KSL::VecF& v)
{
    return AcosClamped(Dot(D(u), D(v)));
}

double AngleBetweenPlanes(const NavPlane& p, const NavPlane& q)
{
    return AngleBetweenNormals({p.nx, p.ny, p.nz}, {q.nx, q.ny, q.nz});
}

double AngleBetweenPolygons(NavPolygon& a, NavPolygon& b)
{
    return AngleBetweenPlanes(GetPlane(a), GetPlane(b));
}

bool AreCoplanar(NavPolygon& a, NavPolygon& b)
{
    // Refreshed here because GetPlane leaves the centroids alone when the planes are cached.
    a.centroid = Centroid(a);
    b.centroid = Centroid(b);
    const NavPlane& pa = GetPlane(a);
    const NavPlane& pb = GetPlane(b);
    return AngleBetweenPolygons(b, a) < kCoplanarAngle && IsOnPlane(pa, b.centroid) && IsOnPlane(pb, a.centroid);
}

plat::Matrix RotationAboutLine(const KSL::VecF& p, const KSL::VecF& axis, double angle)
{
    plat::Matrix m = plat::MatrixTranslation(-p.x, -p.y, -p.z);
    m = plat::MatrixMultiply(
        m, plat::MatrixRotationAxis(plat::Vec3Normalize({axis.x, axis.y, axis.z}), static_cast<float>(angle)));
    return plat::MatrixMultiply(m, plat::MatrixTranslation(p.x, p.y, p.z));
}

plat::Matrix AlignPlanesMatrix(NavPolygon& a, NavPolygon& b)
{
    if (a.IsGround() && b.IsGround())
        return plat::MatrixIdentity();
    const NavPlane& pa = GetPlane(a);
    const NavPlane& pb = GetPlane(b);
    double theta = AngleBetweenPlanes(pb, pa);
    NavLine line;
    // Opposite normals pass the angle test but have no usable line, so IntersectPlanes sends them
    // on to the lift as well. The line's direction is A's normal crossed with B's, so turning by
    // -theta takes B's normal back to A's.
    if (std::fabs(theta) >= kParallelAngle && IntersectPlanes(line, pb, pa))
        return RotationAboutLine(line.point, line.direction, -theta);
    // Parallel planes: B moves up or down onto A. The difference of the centres' heights does that
    // only for level planes; for two pieces of one sloped plane it would lift one off the slope, so
    // the lift is measured from B's centre to A's plane straight above or below it.
    if (std::fabs(pa.nz) < kDeadBand)
        return plat::MatrixTranslation(0, 0, pa.cz - pb.cz);
    // Solves n.p = d for z at B's centre: normal (0.6, 0, 0.8), d = 8 and a centre at x = 5, y = 0
    // give (8 - 3) / 0.8 = 6.25.
    double onA = (pa.d - static_cast<double>(pa.nx) * pb.cx - static_cast<double>(pa.ny) * pb.cy) / pa.nz;
    return plat::MatrixTranslation(0, 0, static_cast<float>(onA - pb.cz));
}

bool IsIdentity(const plat::Matrix& m)
{
    // Compared without tolerance, so a matrix that rounding has moved slightly off the identity
    // counts as a real transform.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m.m[r][c] != (r == c ? 1.0f : 0.0f))
                return false;
    return true;
}

KSL::VecF TransformPoint(const plat::Matrix& m, const KSL::VecF& p)
{
    plat::Vec4 r = plat::Vec3Transform({p.x, p.y, p.z}, m);
    return {r.x, r.y, r.z};
}

} // namespace KGE::NavGeom
