#pragma once
// The first point where a ray meets a height field: march along the ray until it passes from above
// the field to below it, then bisect the bracket. Terrain, water surface and walkable surfaces all
// answer rays this way.
//
// The march reaches 2048 strides of 200 units horizontally (2000 along a near-vertical ray), but
// samples every eighth of a stride: a ridge or a crossing narrower than a stride is met, not stepped
// over. It runs to the map's edge itself, so a hit in the last stride before the edge counts.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "KSL/math/crTruncToInt.h"

namespace KGE {

struct RayHit {
    bool hit = false;
    float point[3] = {0, 0, 0};
};

// heightAt(int32_t x, int32_t y) -> the field's height there; width and height bound the march.
template <class HeightAt>
RayHit MarchRay(const float origin[3], const float direction[3], int32_t width, int32_t height, HeightAt heightAt)
{
    RayHit result;
    const double length = std::sqrt(double(direction[0]) * direction[0] + double(direction[1]) * direction[1] +
                                    double(direction[2]) * direction[2]);
    if (length < 0.1)
        return result;
    const double n[3] = {direction[0] / length, direction[1] / length, direction[2] / length};
    const double horizontal = std::sqrt(n[0] * n[0] + n[1] * n[1]);
    const double stride = horizontal > 0.1 ? 200.0 / horizontal : 2000.0;
    constexpr int kSamplesPerStride = 8;
    constexpr double kHeightPointSpacing = 200;
    const double step = stride / kSamplesPerStride;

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

    const auto at = [&](double distance, double p[3]) {
        for (int c = 0; c < 3; ++c)
            p[c] = o[c] + n[c] * distance;
    };
    // How far the ray point lies above the field (negative below).
    const auto clearance = [&](double distance) {
        double p[3];
        at(distance, p);
        const auto x = KSL::SaturateToInt32(std::clamp(p[0], 0.0, double(width)));
        const auto y = KSL::SaturateToInt32(std::clamp(p[1], 0.0, double(height)));
        return p[2] - double(heightAt(x, y));
    };
    // The samples: every step and every crossing of a line of height points (where the field may
    // bend sharply), up to the reach, then the reach itself.
    const auto gridCrossing = [&](double distance, int c) {
        if (std::fabs(n[c]) < 1e-6)
            return reach;
        const double coordinate = o[c] + n[c] * distance;
        const double line = n[c] > 0 ? (std::floor(coordinate / kHeightPointSpacing) + 1) * kHeightPointSpacing
                                     : (std::ceil(coordinate / kHeightPointSpacing) - 1) * kHeightPointSpacing;
        return std::fmax(distance + 1e-3, (line - o[c]) / n[c]);
    };
    double distance = 0;
    const auto next = [&]() {
        if (distance >= reach)
            return false;
        distance = std::fmin(std::fmin(distance + step, reach),
                             std::fmin(gridCrossing(distance, 0), gridCrossing(distance, 1)));
        return true;
    };
    if (reach < 0)
        return result;
    // A ray that starts under the field first leaves it.
    while (clearance(distance) < 0)
        if (!next())
            return result;
    double up = distance, down = 0;
    double upClearance = clearance(distance);
    for (;;) {
        if (!next())
            return result;
        const double here = clearance(distance);
        if (here < 0) {
            down = distance;
            break;
        }
        // Both ends above: a field that bends between them may still rise over the ray in the
        // middle. The parabola through the ends and the middle tells where it comes nearest.
        const double middle = clearance((up + distance) / 2);
        const double a = 2 * upClearance - 4 * middle + 2 * here, b = -3 * upClearance + 4 * middle - here;
        if (middle < 0) {
            down = (up + distance) / 2;
            break;
        }
        if (a > 0 && b < 0 && b > -2 * a) {
            const double nearest = up + (distance - up) * (-b / (2 * a));
            if (clearance(nearest) < 0) {
                down = nearest;
                break;
            }
        }
        up = distance;
        upClearance = here;
    }
    // A ray shorter than the march whose own end lies under the field past the last point above
    // it brackets the crossing there.
    if (length < down && length > up && clearance(length) < 0)
        down = length;
    for (double span = (down - up) * std::fmax(horizontal, 0.1); span > 0.05; span *= 0.5) {
        const double middle = (up + down) / 2;
        (clearance(middle) < 0 ? down : up) = middle;
    }
    double hit[3];
    at((up + down) / 2, hit);
    result.hit = true;
    result.point[0] = float(hit[0]);
    result.point[1] = float(hit[1]);
    result.point[2] = float(heightAt(KSL::SaturateToInt32(std::clamp(double(result.point[0]), 0.0, double(width))),
                                     KSL::SaturateToInt32(std::clamp(double(result.point[1]), 0.0, double(height)))));
    return result;
}

} // namespace KGE
