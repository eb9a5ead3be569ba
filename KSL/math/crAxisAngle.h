#pragma once
#include <cstdint>

#include "KSL/math/crPoint.h"
#include "KSL/math/crVecF.h"

// Orientations as an integer axis (length about 4096 for a unit axis) with an angle in arc-minutes
// (21600 per turn). The computations run in floats and truncate their results toward zero.
namespace KSL {

// The persistent form: four 16-bit values, the angle in arc-minutes.
struct PackedAxisAngle {
    int16_t x;
    int16_t y;
    int16_t z;
    int16_t angle;
};

// x, y, z and the angle as 16-bit integers; stops at the first error.
const char* PersistPackedAxisAngle(PackedAxisAngle& record, IPersistStream* stream);

// The rotation by (axis1, angle1) followed by (axis2, angle2); the result's axis has a
// non-negative z. A whole number of turns gives the axis (0, 0, 4096). A zero axis turns nothing:
// the other rotation is the result (its angle within a turn).
void CombineAxisAngle(const Point& axis1, const Point& axis2, Point& outAxis, int32_t& outAngle, int32_t angle1,
                      int32_t angle2);
// The same with angles in whole degrees.
void CombineAxisAngleDeg(int32_t angle1, int32_t angle2, Point& outAxis, int32_t& outAngle, const Point& axis1,
                         const Point& axis2);
// The rotation of `second` followed by that of `first`.
void CombinePackedAxisAngle(PackedAxisAngle& out, const PackedAxisAngle& first, const PackedAxisAngle& second);

// The point turned about the axis through the origin by the angle of the given sine and cosine;
// positive angles turn counter-clockwise seen from the axis tip. False when the turn carries a
// coordinate past the 32-bit range, which then stops at its end.
bool RotateAroundAxis(const Point& axis, float sine, float cosine, Point& out, const Point& p);
// Angle in arc-minutes.
bool RotateAroundAxisMin(Point& out, const Point& axis, const Point& p, int32_t angle);
// Angle in whole degrees, from the float sine table.
bool RotateAroundAxisDeg(Point& out, int32_t angle, const Point& p, const Point& axis);

// The vector t/4096 of the way along the great circle from Q (t = 0) to P (t = 4096).
void GetRotationBetween(const Point& p, const Point& q, Point& out, int32_t t);
// Angle between two vectors in whole degrees (truncated), 0..180: 3D when flat is false and both
// have height. A zero vector gives 0.
int32_t AngleBetween(const Point& p, const Point& q, bool flat);
// The vector normalised and scaled by 4096.
void Vec3ToUnitFixed(const VecF& v, Point& out);

} // namespace KSL
