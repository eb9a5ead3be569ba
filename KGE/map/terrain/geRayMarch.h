#pragma once
// The first point where a ray meets a height field. Terrain, water surface and walkable surfaces all
// answer rays this way.
//
// A field is read at whole coordinates (a point's x and y clamped into the map and truncated), so it
// is flat over each unit square, and the ray's height runs straight across each: the first square
// whose top the ray passes below holds the first entry, found exactly. The march visits the squares
// in order along the ray, but steps over a 200-unit cell at once where the ray passes above the
// height its source says no point of the cell exceeds (its ceiling). It reaches 2048 strides of 200
// units horizontally (2000 along a near-vertical ray), down to one stride below height 0 and up to
// 65536, and runs to the map's edge itself.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "KSL/math/crTruncToInt.h"

namespace KGE {

struct RayHit {
    bool hit = false;
    float point[3] = {0, 0, 0};
};

// The side of the cells whose ceilings a height source may give.
constexpr int32_t kRayCeilingCell = 200;

namespace raymarch {

// One horizontal axis of the march: the whole coordinate the ray reads along it (clamped into
// 0..limit), and where along the ray that changes.
struct Axis {
    double origin, direction;
    int32_t limit, index;

    Axis(double o, double n, int32_t bound) : origin(o), direction(n), limit(bound)
    {
        index = int32_t(std::clamp(std::floor(o), 0.0, double(bound)));
    }
    // The distance along the ray at which the index leaves its block of `size` (1 or the ceiling
    // cell); infinite when it never does. Beyond the map the clamped index stands still.
    double Leaves(int32_t size) const
    {
        const int32_t block = index / size;
        if (direction > 0 && int64_t(block + 1) * size <= limit)
            return (double(block + 1) * size - origin) / direction;
        if (direction < 0 && block > 0)
            return (double(block) * size - origin) / direction;
        return std::numeric_limits<double>::infinity();
    }
    void Cross(int32_t size)
    {
        const int32_t block = index / size;
        index = direction > 0 ? (block + 1) * size : block * size - 1;
    }
    // Moves the index on to where the ray is `distance` along it, inside the index's block of `size`:
    // a stride over a whole cell carries the ray along the axis that crossed no cell line as well.
    void Reach(double distance, int32_t size)
    {
        const int32_t block = index / size;
        const double first = double(block) * size, last = std::fmin(first + size - 1, double(limit));
        const double at = std::floor(origin + direction * distance);
        index = int32_t(std::clamp(at, direction > 0 ? double(index) : first, direction < 0 ? double(index) : last));
    }
};

} // namespace raymarch

// heightAt(int32_t x, int32_t y) -> the field's height there, x in 0..width and y in 0..height;
// ceiling(int32_t column, int32_t row) -> a height no point of the ceiling cell at (column, row)
// exceeds. width and height bound the march.
template <class HeightAt, class Ceiling>
RayHit MarchRay(const float origin[3], const float direction[3], int32_t width, int32_t height, HeightAt heightAt,
                Ceiling ceiling)
{
    RayHit result;
    const double length = std::sqrt(double(direction[0]) * direction[0] + double(direction[1]) * direction[1] +
                                    double(direction[2]) * direction[2]);
    if (length < 0.1 || !std::isfinite(origin[0]) || !std::isfinite(origin[1]) || !std::isfinite(origin[2]))
        return result;
    const double n[3] = {direction[0] / length, direction[1] / length, direction[2] / length};
    const double horizontal = std::sqrt(n[0] * n[0] + n[1] * n[1]);
    const double stride = horizontal > 0.1 ? 200.0 / horizontal : 2000.0;

    // The distance along the ray the march may go: 2048 strides, inside the map, down to one stride
    // below height 0 and up to height 65536.
    double reach = 2048 * stride;
    const double o[3] = {origin[0], origin[1], origin[2]};
    const auto limit = [&reach](double distance) { reach = std::fmin(reach, distance); };
    const double bounds[2] = {double(width), double(height)};
    for (int c = 0; c < 2; ++c) {
        if (n[c] < -1e-6)
            limit(o[c] / -n[c]);
        else if (n[c] > 1e-6)
            limit((bounds[c] - o[c]) / n[c]);
    }
    if (n[2] < -1e-6)
        limit(o[2] / -n[2] + stride);
    else if (n[2] > 1e-6)
        limit(65536.0 / n[2]);
    if (!(reach >= 0))
        return result;

    const auto rayZ = [&](double distance) { return o[2] + n[2] * distance; };
    // Where the ray's height meets h, between two distances where it lies on either side.
    const auto meets = [&](double h) { return (h - o[2]) / n[2]; };
    raymarch::Axis x(o[0], n[0], width), y(o[1], n[1], height);
    // A ray through the corner of squares or cells crosses both lines at once; rounding must not
    // let it read one of the squares beside the corner, which it only touches.
    constexpr double kSameCrossing = 1e-6;
    double distance = 0, hit = -1;
    // Until the ray is seen above the field it may have started under it, and first leaves it.
    bool under = true;
    while (distance < reach && hit < 0) {
        const double leavesX = x.Leaves(kRayCeilingCell), leavesY = y.Leaves(kRayCeilingCell);
        const double cellEnd = std::fmin(reach, std::fmin(leavesX, leavesY));
        if (std::fmin(rayZ(distance), rayZ(cellEnd)) >= double(ceiling(x.index / kRayCeilingCell,
                                                                         y.index / kRayCeilingCell))) {
            // Over the whole cell: out of the ground, and nothing to meet.
            under = false;
            if (leavesX <= cellEnd + kSameCrossing)
                x.Cross(kRayCeilingCell);
            else
                x.Reach(cellEnd, kRayCeilingCell);
            if (leavesY <= cellEnd + kSameCrossing)
                y.Cross(kRayCeilingCell);
            else
                y.Reach(cellEnd, kRayCeilingCell);
            distance = cellEnd;
            continue;
        }
        // The unit squares of the cell, each flat.
        const int32_t cellX = x.index / kRayCeilingCell, cellY = y.index / kRayCeilingCell;
        while (distance < reach && x.index / kRayCeilingCell == cellX && y.index / kRayCeilingCell == cellY) {
            const double squareX = x.Leaves(1), squareY = y.Leaves(1);
            const double end = std::fmin(reach, std::fmin(squareX, squareY));
            const double h = double(heightAt(x.index, y.index));
            // Out where the field drops below the ray, or where the rising ray comes up through the
            // top; it cannot come down into the same square again.
            const bool through = under && rayZ(distance) < h;
            under = through && rayZ(end) < h;
            if (!through && rayZ(distance) < h) {
                hit = distance;
                break;
            }
            if (!through && rayZ(end) < h) {
                hit = meets(h);
                break;
            }
            if (squareX <= end + kSameCrossing)
                x.Cross(1);
            if (squareY <= end + kSameCrossing)
                y.Cross(1);
            distance = end;
        }
    }
    if (hit < 0)
        return result;
    result.hit = true;
    for (int c = 0; c < 3; ++c)
        result.point[c] = float(o[c] + n[c] * hit);
    result.point[2] = float(heightAt(KSL::SaturateToInt32(std::clamp(double(result.point[0]), 0.0, double(width))),
                                     KSL::SaturateToInt32(std::clamp(double(result.point[1]), 0.0, double(height)))));
    return result;
}

// A field without ceilings: every unit square on the way is read.
template <class HeightAt>
RayHit MarchRay(const float origin[3], const float direction[3], int32_t width, int32_t height, HeightAt heightAt)
{
    return MarchRay(origin, direction, width, height, heightAt,
                    [](int32_t, int32_t) { return std::numeric_limits<double>::infinity(); });
}

} // namespace KGE
