#pragma once
// The first point where a ray meets a height field: march in steps of 200 units horizontally
// (2000 along a near-vertical ray) until the ray passes from above the field to below it, then
// bisect the bracket. Terrain, water surface and walkable surfaces all answer rays this way.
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
    const double k = horizontal > 0.1 ? 200.0 / horizontal : 2000.0;
    const double s[3] = {n[0] * k, n[1] * k, n[2] * k};

    double budget = 2048;
    const auto lower = [&budget](double steps) { budget = std::fmin(budget, steps); };
    if (s[0] < -0.01)
        lower(-std::trunc(origin[0] / s[0]) - 1);
    if (s[0] > 0.01)
        lower(std::trunc((width - origin[0]) / s[0]) - 1);
    if (s[1] < -0.01)
        lower(-std::trunc(origin[1] / s[1]) - 1);
    if (s[1] > 0.01)
        lower(std::trunc((height - origin[1]) / s[1]) - 1);
    if (s[2] < -0.01)
        lower(1 - std::trunc(origin[2] / s[2]));
    if (s[2] > 0.01)
        lower(std::trunc(65536.0 / s[2]));
    // A ray from far outside the map gives a budget beyond int32, or below 0: no step is taken.
    const int32_t steps = KSL::TruncToInt32(budget);

    const auto below = [&heightAt](const double p[3]) {
        return p[2] < double(heightAt(KSL::TruncToInt32(p[0]), KSL::TruncToInt32(p[1])));
    };
    double p[3] = {origin[0], origin[1], origin[2]};
    const auto advance = [&p, &s] {
        for (int c = 0; c < 3; ++c)
            p[c] += s[c];
    };
    int32_t i = 0;
    while (i < steps && below(p)) {
        advance();
        ++i;
    }
    if (i >= steps)
        return result;
    double up[3] = {p[0], p[1], p[2]};
    while (i < steps && !below(p)) {
        for (int c = 0; c < 3; ++c)
            up[c] = p[c];
        advance();
        ++i;
    }
    if (!below(p))
        return result;
    double down[3] = {p[0], p[1], p[2]};
    const double end[3] = {origin[0] + double(direction[0]), origin[1] + double(direction[1]),
                           origin[2] + double(direction[2])};
    if (length < i * k && below(end)) {
        for (int c = 0; c < 3; ++c) {
            up[c] = origin[c];
            down[c] = end[c];
        }
    }
    for (double stepLength = 200.0; stepLength > 0.05; stepLength *= 0.5) {
        const double mid[3] = {(up[0] + down[0]) / 2, (up[1] + down[1]) / 2, (up[2] + down[2]) / 2};
        double* side = below(mid) ? down : up;
        for (int c = 0; c < 3; ++c)
            side[c] = mid[c];
    }
    result.hit = true;
    result.point[0] = float((up[0] + down[0]) / 2);
    result.point[1] = float((up[1] + down[1]) / 2);
    result.point[2] = float(heightAt(static_cast<int32_t>(result.point[0]), static_cast<int32_t>(result.point[1])));
    return result;
}

} // namespace KGE
