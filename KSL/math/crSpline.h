#pragma once
#include <cstdint>
#include <vector>

#include "KSL/math/crBox.h"
#include "KSL/math/crPoint.h"

namespace KSL {

// A sample of a road strip: the corner of a 200-unit cell (z always without height) and the
// spline parameter at that place.
struct RoadCell {
    int32_t x;
    int32_t y;
    int32_t z;
    int32_t t;
};

// Cubic Bezier segment over integer points in its coefficient form, evaluated in 4096ths: the
// parameter runs from 0 (the first control point) to 4096 (the last). A segment whose first control
// point has no height is two-dimensional; the measures then evaluate it without height. A, B, C and
// D are the coefficients as point values, which wrap for control points some 7e8 units apart; the
// segment is evaluated from the same coefficients held exactly.
struct CubicSpline {
    static constexpr int32_t kParamOne = 4096;

    Point A;
    Point B;
    Point C;
    Point D;

    static void Init(const Point control[4], CubicSpline& out);
    void Eval2D(int32_t t, Point& out) const;
    void Eval3D(int32_t t, Point& out) const;

    // Arc length over 19 chords; a length past the 32-bit range reads as INT32_MAX.
    static int32_t GetLength(const Point control[4]);
    // The same length, whatever its size.
    static int64_t GetLength64(const Point control[4]);
    // Parameter at which the given length is reached, counted from the start or from the end.
    static int32_t GetCoefForLength(const Point control[4], int32_t length, bool fromStart);
    // Direction at t over a window of about 50 world units; optionally the two sample points.
    static void GetDirection(const Point control[4], Point& out, int32_t t, Point* before = nullptr,
                             Point* after = nullptr);
    // Nearest point to target on the part tStart..tEnd and its parameter; precision below 1 counts
    // as 1.
    static void GetClosestPoint(const Point control[4], Point& out, const Point& target, int32_t tStart, int32_t tEnd,
                                int32_t& tOut, int32_t precision);
    // Greatest turning angle (in x and y) and greatest slope (in z) along the segment, in whole
    // degrees, sampled every `step` world units.
    static void GetCurvature(const Point control[4], Point& out, int32_t step);
    // Appends count evenly spaced points from t0 to t1 (a count of 1 appends the point at t0).
    static void Sample(const Point control[4], int32_t count, int32_t t0, int32_t t1, std::vector<Point>& out);
    // Appends the 200-unit cell corners of the road strip of half-width 600 around the segment.
    static void RasterizeRoadCells(const Point control[4], std::vector<RoadCell>& out);

private:
    // Eval2D for a two-dimensional segment, Eval3D otherwise.
    Point Eval(int32_t t) const;

    // The exact coefficients A to D (rows), x, y and z (columns): their sums of products need up
    // to 35 bits.
    int64_t m_exact[4][3] = {};
};

// Appends each point moved sideways by distance (to the left when `left` is true), without height.
void OffsetPolyline2D(const std::vector<Point>& points, int32_t distance, std::vector<Point>& out, bool left);

} // namespace KSL
