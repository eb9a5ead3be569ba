/*
 * Each of the three functions creates its result grid first, fills it from the inputs and keeps no
 * state between calls. When the grids' sides differ, that grid comes back early without the work
 * done. CalculateRamps marches along a straight line from each cell; the other two spread breadth
 * first through the eight neighbours from a queue, marking cells as they reach them so that none
 * is handled twice.
 */
#include "EDIT/mapgen/edRampGeneration.h"

#include "KGE/map/grids/geFloatGrid.h"
#include "KSL/core/crTiming.h"
#include "KSL/math/crIntTrig.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <utility>
#include <vector>

namespace KGE {

namespace {

// The eight neighbours in the order the ramp steps visit them.
constexpr int32_t kNeighbours[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};

size_t At(const FloatGrid& g, int32_t x, int32_t y)
{
    return size_t(x) + size_t(g.side) * size_t(y);
}

// Brings a difference of two angles into (-180, 180], so that directions on either side of 0
// compare as close: 350 - 10 = 340 becomes -20.
float Wrap180(float degrees)
{
    while (degrees > 180.0f)
        degrees -= 360.0f;
    while (degrees <= -180.0f)
        degrees += 360.0f;
    return degrees;
}

// The highest height met walking from (x, y) by whole steps while the ground does not fall.
float Climb(const FloatGrid& heights, int32_t x, int32_t y, int32_t c, int32_t g, int32_t direction)
{
    // The axis with the larger component moves one whole cell per step and the other follows in
    // proportion, so the walk leaves no gaps. With c = 512, g = 1024 and direction 1, step k = 3
    // is three columns and 3 * 512 / 1024 = 1 row away.
    const bool alongColumns = std::abs(c) < std::abs(g);
    float top = 0.0f;
    for (int32_t k = 1;; ++k) {
        int32_t column, row;
        if (alongColumns) {
            column = x + direction * k * (g > 0 ? 1 : -1);
            row = y + direction * (k * c / 1024);
        } else {
            row = y + direction * k * (c > 0 ? 1 : -1);
            column = x + direction * (k * g / 1024);
        }
        // Ground below 0 ends the walk at once, since top starts at 0; level ground lets it go on
        // until the grid's edge.
        if (!heights.Inside(column, row) || heights.data[At(heights, column, row)] < top)
            return top;
        top = heights.data[At(heights, column, row)];
    }
}

} // namespace

FloatGrid* CalculateRamps(const FloatGrid& directions, const FloatGrid& heights)
{
    FloatGrid* ramps = FloatGrid::Create(directions.side);
    if (!ramps || heights.side != directions.side || !directions.data || !heights.data)
        return ramps;
    for (int32_t y = 0; y < directions.side; ++y)
        for (int32_t x = 0; x < directions.side; ++x) {
            const float d = directions.data[At(directions, x, y)];
            // The negated test also skips a direction that is NaN.
            if (!(d >= 0.0f))
                continue;
            const int32_t a = int32_t(d + 90.0f);
            const int32_t sine = KSL::SinDeg(a), cosine = KSL::CosDeg(a);
            // Dividing by the larger component makes that one exactly 1024 in size, as Climb's
            // whole-cell steps expect. Direction 0 gives a = 90, so c = 1024 and g = 0: the walk
            // runs along y.
            const int32_t larger = std::max({std::abs(sine), std::abs(cosine), 1});
            const int32_t c = sine * 1024 / larger, g = cosine * 1024 / larger;
            ramps->data[At(*ramps, x, y)] = std::max(Climb(heights, x, y, c, g, 1), Climb(heights, x, y, c, g, -1));
        }
    const FloatGrid::Extremes range = ramps->MinMax();
    // Heights from 20 to 120 give s = 0.01, so 70 becomes 0.7 - 0.2 = 0.5. Equal extremes would
    // divide by zero.
    if (range.max > range.min) {
        const float s = 1.0f / (range.max - range.min);
        for (int32_t i = 0; i < ramps->count; ++i)
            ramps->data[i] = ramps->data[i] * s - range.min * s;
    } else {
        std::fill_n(ramps->data, ramps->count, 0.0f);
    }
    return ramps;
}

FloatGrid* GenerateRamp(const FloatGrid& heights, const FloatGrid& seeds, const FloatGrid& mask, int32_t maxDiff,
                        int32_t minStep, int32_t maxStep, int32_t divisor)
{
    KSL_TIMING_HOOK("GenerateRamp");
    FloatGrid* ramp = FloatGrid::Create(heights.side);
    if (!ramp || !ramp->CopyFrom(heights) || seeds.side != heights.side || mask.side != heights.side || divisor == 0)
        return ramp;
    const float inv = 1.0f / float(divisor);
    const float most = float(maxDiff) * inv, low = float(minStep) * inv, high = float(maxStep) * inv;
    std::vector<bool> settled(size_t(ramp->count), false);
    std::deque<std::pair<int32_t, int32_t>> queue;
    for (int32_t y = 0; y < ramp->side; ++y)
        for (int32_t x = 0; x < ramp->side; ++x)
            if (seeds.data[At(seeds, x, y)] > 0.0f) {
                settled[At(*ramp, x, y)] = true;
                queue.emplace_back(x, y);
            }
    const auto step = [&](int32_t qx, int32_t qy) {
        if (!ramp->Inside(qx, qy) || settled[At(*ramp, qx, qy)] || mask.data[At(mask, qx, qy)] == 0.0f)
            return;
        float& cell = ramp->data[At(*ramp, qx, qy)];
        const float f = cell;
        float sum = 0.0f;
        int32_t count = 0;
        for (int32_t ny = qy - 1; ny <= qy + 1; ++ny)
            for (int32_t nx = qx - 1; nx <= qx + 1; ++nx)
                if (ramp->Inside(nx, ny) && settled[At(*ramp, nx, ny)]) {
                    sum += ramp->data[At(*ramp, nx, ny)] - f;
                    ++count;
                }
        // The sum holds differences from this cell, so f + avg is the settled neighbours' mean
        // height and m is how far the cell stands above it. With maxDiff 100, steps 2 to 10 and
        // divisor 1, a cell at 150 beside a mean of 100 has m = 50, t = 2 + 8 / 100 * 50 = 6 and
        // comes down to 106.
        const float avg = count ? sum / float(count) : 0.0f;
        const float m = -avg;
        const float o = std::clamp(m, 0.0f, std::max(most, 0.0f));
        // Without a height range every step is the smallest.
        const float t = most > 0.0f ? low + (high - low) / most * o : low;
        // Settled even if its height stays as it is: the cell then counts in later means but is
        // not queued, so the ramp does not spread on from it.
        settled[At(*ramp, qx, qy)] = true;
        if (t < 0.0f || t == m)
            return;
        const float lowered = f + avg + t;
        if (lowered < cell) {
            cell = lowered;
            queue.emplace_back(qx, qy);
        }
    };
    while (!queue.empty()) {
        const auto [x, y] = queue.front();
        queue.pop_front();
        for (const auto& n : kNeighbours)
            step(x + n[0], y + n[1]);
    }
    return ramp;
}

FloatGrid* CutRampLines(const FloatGrid& candidates, const FloatGrid& directions, int32_t percent, int32_t maxAngle)
{
    FloatGrid* lines = FloatGrid::Create(candidates.side);
    if (!lines || directions.side != candidates.side || !candidates.data || !directions.data)
        return lines;
    std::vector<float> free(candidates.data, candidates.data + candidates.count);
    const int64_t n = std::count_if(free.begin(), free.end(), [](float v) { return v > 0.0f; });
    int64_t budget = n * percent / 100;
    if (n == 0 || budget <= 0)
        return lines;
    const int32_t side = candidates.side;
    while (lines->count >= 2) {
        float best = free[0];
        int64_t start = -1;
        for (int32_t j = 1; j < lines->count; ++j)
            if (free[size_t(j)] > best && lines->data[j] == 0.0f) {
                best = free[size_t(j)];
                start = j;
            }
        if (start < 0)
            break;
        lines->data[start] = 1.0f;
        const float base = directions.data[start];
        std::vector<std::pair<int32_t, int32_t>> line;
        std::deque<std::pair<int32_t, int32_t>> queue{{int32_t(start % side), int32_t(start / side)}};
        while (!queue.empty()) {
            const auto [x, y] = queue.front();
            queue.pop_front();
            line.emplace_back(x, y);
            for (const auto& d : kNeighbours) {
                const int32_t nx = x + d[0], ny = y + d[1];
                if (!lines->Inside(nx, ny))
                    continue;
                const size_t i = At(*lines, nx, ny);
                // Compared with the line's first cell, not with the neighbour just left, so a line
                // cannot bend away bit by bit. Having a direction is enough to join; the candidate
                // value is not asked for.
                if (directions.data[i] < 0.0f || lines->data[i] != 0.0f ||
                    !(std::abs(Wrap180(directions.data[i] - base)) < float(maxAngle)))
                    continue;
                lines->data[i] = 1.0f;
                queue.emplace_back(nx, ny);
                --budget;
            }
        }
        // No later line starts near this one.
        const int64_t radius = int64_t(line.size()) + 100;
        // Blanks a disc round each cell of the line, the cell itself included. A line of 20 cells
        // clears 120 cells round each, so longer lines keep later ones further off.
        for (const auto& [lx, ly] : line)
            for (int64_t y = std::max<int64_t>(0, ly - radius); y <= std::min<int64_t>(side - 1, ly + radius); ++y)
                for (int64_t x = std::max<int64_t>(0, lx - radius); x <= std::min<int64_t>(side - 1, lx + radius); ++x)
                    if ((x - lx) * (x - lx) + (y - ly) * (y - ly) <= radius * radius)
                        free[size_t(x) + size_t(side) * size_t(y)] = -1.0f;
        // Looked at only between lines: a line once begun grows to its end, even if that takes the
        // budget below zero.
        if (budget < 1)
            break;
    }
    return lines;
}

} // namespace KGE
