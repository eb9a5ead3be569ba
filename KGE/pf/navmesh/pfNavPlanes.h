#pragma once
#include "KGE/pf/navmesh/pfNavPolygon.h"
#include "platform/image/imgMatrix.h"

// Planes of navigation-mesh polygons and the transforms between them. Distances to a plane count
// within 1 unit as on it; matrices are row-vector 4x4 (translation in the fourth row).
namespace KGE::NavGeom {

struct NavLine {
    KSL::VecF point;
    KSL::VecF direction;
};

// Newell's normal (sums in double, +z for a counter-clockwise ring seen from above) through the
// ring's mean, which also becomes the polygon's centroid. A ring without area gets the horizontal
// plane through its mean.
void ComputePlane(NavPolygon& poly, NavPlane& plane);
// The cached plane, computed on first use.
const NavPlane& GetPlane(NavPolygon& poly);
double PlaneDistance(const NavPlane& plane, const KSL::VecF& p);
bool IsOnPlane(const NavPlane& plane, const KSL::VecF& p);
// 0 within 1 unit, 1 in front, -1 behind.
int PlaneSide(const NavPlane& plane, const KSL::VecF& p);
bool IsPlanar(NavPolygon& poly);
// r = q + (p - q) t on the line through q toward p, t unclamped; false when nearly parallel.
bool IntersectSegmentPlane(const KSL::VecF& p, const KSL::VecF& q, KSL::VecF& r, const NavPlane& plane, double& t);
// The line of both planes, its point the one nearest the origin; false when nearly parallel.
bool IntersectPlanes(NavLine& line, const NavPlane& p, const NavPlane& q);
double AcosClamped(double x);
// The angle between two unit normals.
double AngleBetweenNormals(const KSL::VecF& u, const KSL::VecF& v);
double AngleBetweenPlanes(const NavPlane& p, const NavPlane& q);
double AngleBetweenPolygons(NavPolygon& a, NavPolygon& b);
// Normals within 0.1 rad (opposite ones do not count) and each centroid on the other's plane.
bool AreCoplanar(NavPolygon& a, NavPolygon& b);
// Carries B's plane onto A's: the identity when both are ground, a rotation about the planes' line
// when they meet at 0.01 rad or more, else a vertical lift of B's centre onto A's plane.
plat::Matrix AlignPlanesMatrix(NavPolygon& a, NavPolygon& b);
KSL::VecF TransformPoint(const plat::Matrix& m, const KSL::VecF& p);
bool IsIdentity(const plat::Matrix& m);
// Translation(-p) * RotationAxis(axis, angle) * Translation(p): a turn about the line through p.
plat::Matrix RotationAboutLine(const KSL::VecF& p, const KSL::VecF& axis, double angle);

} // namespace KGE::NavGeom
