// Water flood and drain against a plain, unhurried reading of their rules (a fresh visited grid
// and a double-ended queue per call, every ground sample through GetHeight) on seeded terrains:
// the water, the count and the changed box must come out the same after every operation of a
// long mixed sequence, so marks or queues carried over between calls cannot leak into the next.
#include "KGE/map/terrain/geTerrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace {

using KGE::Terrain;
using KSL::Box;
using KSL::Point;

// Spacing of the water points in world units: dividing by it turns a position into a water point,
// multiplying turns it back.
constexpr int32_t kCell = Terrain::kWaterCell;

struct Result {
    int32_t count;
    Box changed;
};

// Inclusive range of water points. It is empty while x1 < x0, as it is at the start.
struct Bounds {
    int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    void Add(int32_t x, int32_t y)
    {
        // The first point sets both corners. Taking the minimum with the initial zeros would
        // stretch the box to the origin: a lone (5, 7) would give 0..5 by 0..7.
        if (x1 < x0) {
            x0 = x1 = x;
            y0 = y1 = y;
            return;
        }
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    // The box ends on the outermost points themselves, so a single point gives a box of no extent.
    // No points give a default box.
    Box World() const { return x1 < x0 ? Box() : Box(Point(x0 * kCell, y0 * kCell), Point(x1 * kCell, y1 * kCell)); }
};

// Breadth-first flood on the caller's own water grid. From the terrain it takes only the sizes and
// the ground, so the terrain's water has no part in the expected result.
Result ReferenceFlood(const Terrain& terrain, std::vector<uint16_t>& water, const Point& start, int32_t limit,
                      uint16_t level)
{
    const int32_t across = terrain.WaterPointsAcross(), down = terrain.WaterPointsDown();
    const auto inside = [&](int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < across && y < down; };
    const auto at = [&](int32_t x, int32_t y) -> uint16_t& { return water[size_t(y) * size_t(across) + size_t(x)]; };
    const auto ground = [&](int32_t x, int32_t y) { return terrain.GetHeight(Point(x * kCell, y * kCell)); };
    // Division truncates towards zero, so a start less than one cell left of or above the map
    // still counts as column or row 0.
    const int32_t sx = start.x / kCell, sy = start.y / kCell;
    Bounds box;
    // The start goes in before any check, so a refused flood still reports the box of that one
    // point, even off the map.
    box.Add(sx, sy);
    // Ground exactly at the level may start a flood, but a neighbour must lie below it to be
    // queued. The height is taken at the start itself, not at its water point.
    if (!inside(sx, sy) || terrain.GetHeight(start) > level)
        return {0, box.World()};
    std::vector<bool> visited(size_t(across) * size_t(down), false);
    const auto seen = [&](int32_t x, int32_t y) { return visited[size_t(y) * size_t(across) + size_t(x)]; };
    const auto see = [&](int32_t x, int32_t y) { visited[size_t(y) * size_t(across) + size_t(x)] = true; };
    std::deque<std::pair<int32_t, int32_t>> queue{{sx, sy}};
    // The order of the sides sets the order of the queue, and so which points are wet when the
    // limit stops the flood early.
    const int sides[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    const int diagonals[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    int32_t count = 0;
    // The limit is checked only between queued points. One point can wet itself and eight
    // neighbours, so the count may pass the limit by up to eight.
    while (!queue.empty() && count < limit) {
        const auto [x, y] = queue.front();
        queue.pop_front();
        // Old water already at this level is neither counted nor spread through. The start is
        // exempt, so a flood begun in such water still runs.
        if (at(x, y) == level && !(x == sx && y == sy))
            continue;
        at(x, y) = level;
        see(x, y);
        box.Add(x, y);
        ++count;
        // The copies x = x and y = y are there because a lambda can't portably capture structured
        // bindings before C++20.
        const auto examine = [&, x = x, y = y](const int(&step)[2], bool side) {
            const int32_t nx = x + step[0], ny = y + step[1];
            if (!inside(nx, ny) || seen(nx, ny))
                return;
            if (ground(nx, ny) < level) {
                // Water doesn't pass corner to corner. A low diagonal is left unseen, so a later
                // point can still queue it from the side.
                if (side) {
                    see(nx, ny);
                    queue.emplace_back(nx, ny);
                }
            } else if (at(nx, ny) != level) {
                // Shore: ground at or above the level is wetted and counted but not queued, so the
                // water climbs no further.
                at(nx, ny) = level;
                see(nx, ny);
                box.Add(nx, ny);
                ++count;
            }
        };
        for (const auto& step : sides)
            examine(step, true);
        for (const auto& step : diagonals)
            examine(step, false);
    }
    return {count, box.World()};
}

// Clears the water joined to the start through sides at exactly the start's level; bodies at other
// levels stop it, even when they touch.
Result ReferenceDrain(const Terrain& terrain, std::vector<uint16_t>& water, const Point& start, const Box& limit)
{
    const int32_t across = terrain.WaterPointsAcross(), down = terrain.WaterPointsDown();
    int32_t x0 = 0, y0 = 0, x1 = across - 1, y1 = down - 1;
    // A limit whose x and y are all zero means the whole map. Otherwise its corners become an
    // inclusive range of water points cut to the grid; if that range comes out crossed, within()
    // admits nothing.
    if (!(limit.min.x == 0 && limit.min.y == 0 && limit.max.x == 0 && limit.max.y == 0)) {
        x0 = std::max(x0, limit.min.x / kCell);
        y0 = std::max(y0, limit.min.y / kCell);
        x1 = std::min(x1, limit.max.x / kCell);
        y1 = std::min(y1, limit.max.y / kCell);
    }
    const auto within = [&](int32_t x, int32_t y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
    const auto at = [&](int32_t x, int32_t y) -> uint16_t& { return water[size_t(y) * size_t(across) + size_t(x)]; };
    const int32_t sx = start.x / kCell, sy = start.y / kCell;
    // The sign is tested before the divided position is relied on, since -5 / kCell is 0 and would
    // pass as inside. Unlike a refused flood, a refused drain reports a default box.
    if (start.x < 0 || start.y < 0 || !within(sx, sy) || at(sx, sy) == 0)
        return {0, Box()};
    // Kept as a copy, because the start's own water is the first to be set to zero.
    const uint16_t level = at(sx, sy);
    std::vector<bool> queued(size_t(across) * size_t(down), false);
    std::deque<std::pair<int32_t, int32_t>> queue{{sx, sy}};
    // Points are marked when queued, not when drained, so two neighbours can't queue the same one
    // twice.
    queued[size_t(sy) * size_t(across) + size_t(sx)] = true;
    Bounds box;
    int32_t count = 0;
    while (!queue.empty()) {
        const auto [x, y] = queue.front();
        queue.pop_front();
        if (at(x, y) == 0)
            continue;
        at(x, y) = 0;
        box.Add(x, y);
        ++count;
        for (const auto& side : {std::pair{1, 0}, {0, 1}, {-1, 0}, {0, -1}}) {
            const int32_t nx = x + side.first, ny = y + side.second;
            // For a neighbour off the grid this wraps round to a meaningless index, so within()
            // has to come first in the condition below.
            const size_t index = size_t(ny) * size_t(across) + size_t(nx);
            if (within(nx, ny) && !queued[index] && at(nx, ny) == level) {
                queued[index] = true;
                queue.emplace_back(nx, ny);
            }
        }
    }
    return {count, box.World()};
}

// Rolling ground with basins, a little noise, and water standing in blocks of a few levels, so
// floods meet shores and old water, and drains meet neighbouring bodies at other levels.
void Seed(Terrain& terrain, int32_t across, int32_t down, std::mt19937& random)
{
    // Sizing comes first, as it provides the grids filled below.
    terrain.SetSize(across, down);
    std::uniform_int_distribution<int> noise(0, 120);
    // Every draw moves the generator on, so adding or reordering one changes the terrain and all
    // the steps that follow it.
    const double fx = 0.05 + 0.1 * std::uniform_real_distribution<double>(0, 1)(random);
    const double fy = 0.05 + 0.1 * std::uniform_real_distribution<double>(0, 1)(random);
    for (int32_t j = 0; j < down; ++j)
        for (int32_t i = 0; i < across; ++i)
            terrain.VisibleHeights()[size_t(j) * size_t(across) + size_t(i)] =
                uint16_t(1000 + 600 * std::sin(i * fx) * std::cos(j * fy) + noise(random));
    std::copy(terrain.VisibleHeights(), terrain.VisibleHeights() + terrain.HeightCount(), terrain.Heights());
    const int32_t waterAcross = terrain.WaterPointsAcross();
    for (size_t k = 0; k < terrain.WaterCount(); ++k) {
        const int32_t x = int32_t(k % size_t(waterAcross)), y = int32_t(k / size_t(waterAcross));
        // Blocks 3 points wide and 4 high at levels 0, 300, 600 and 900: point (3, 4) gives (1 +
        // 1) % 4 = 2, so 600. Blocks that share a side differ in level.
        terrain.Water()[k] = uint16_t(((x / 3 + y / 4) % 4) * 300);
    }
}

struct Case {
    int32_t across, down;
    unsigned seed;
};

TEST(TerrainWaterReference, FloodsAndDrainsMatchThePlainRulesOnSeededTerrains)
{
    // Sizes whose water points do and do not reach past the far edges of the heights.
    const Case cases[] = {{33, 33, 1}, {37, 29, 2}, {50, 45, 3}, {41, 66, 4}, {33, 33, 5}};
    for (const Case& c : cases) {
        Terrain terrain;
        std::mt19937 random(c.seed);
        Seed(terrain, c.across, c.down, random);
        // The reference starts from the same water and then keeps its own grid through all the
        // steps, so each operation meets what the earlier ones left.
        std::vector<uint16_t> expected(terrain.Water(), terrain.Water() + terrain.WaterCount());
        const int32_t width = terrain.Width(), height = terrain.Height();
        // Starts reach more than a cell past each edge, so some truncate onto the map and others
        // fall wholly outside it.
        std::uniform_int_distribution<int32_t> px(-900, width + 900), py(-900, height + 900);
        std::uniform_int_distribution<int> kind(0, 9), pick(0, 4);
        // The ground runs from about 400 to 1720, so levels fall below, within and above it.
        std::uniform_int_distribution<int32_t> level(0, 2000);
        const int32_t limits[] = {1, 2, 5, 40, int32_t(terrain.WaterCount())};
        for (int step = 0; step < 400; ++step) {
            const Point at(px(random), py(random));
            // A box no operation should report, so a call that leaves it unwritten fails the
            // comparison.
            Box changed(Point(-1, -1), Point(-1, -1));
            Result wanted{};
            int32_t got = 0;
            if (kind(random) < 6) {
                const int32_t limit = limits[pick(random)];
                const auto water = uint16_t(level(random));
                wanted = ReferenceFlood(terrain, expected, at, limit, water);
                got = terrain.FloodFillWater(at, changed, limit, water);
            } else {
                Box limit;
                // Two picks in five keep the default box and drain without a limit.
                if (pick(random) > 1)
                    limit = Box(Point(px(random), py(random)), Point(px(random), py(random)));
                wanted = ReferenceDrain(terrain, expected, at, limit);
                got = terrain.DrainWater(at, changed, limit);
            }
            SCOPED_TRACE(testing::Message()
                         << c.across << " x " << c.down << " step " << step << " at " << at.x << ", " << at.y);
            // These stop the test at the first mismatch: once the grids differ, the later steps
            // would fail for that reason alone.
            ASSERT_EQ(got, wanted.count);
            ASSERT_EQ(changed, wanted.changed);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), terrain.Water()));
        }
    }
}

// A fold of every count, changed box and water grid of a long mixed sequence on a larger map than
// the plain reading can afford, recorded once: starts on dry ground, in basins, on and past the
// edges, with limits that stop the flood early and limits it never reaches.
TEST(TerrainWaterReference, FloodsAndDrainsKeepTheirRecordedDigest)
{
    Terrain terrain;
    std::mt19937 random(11);
    Seed(terrain, 257, 243, random);
    uint64_t digest = 1469598103934665603ull;
    // Multiplying after each exclusive or makes the result depend on the order of the values, not
    // only on which ones occur.
    const auto fold = [&](int64_t value) {
        digest ^= uint64_t(value);
        digest *= 1099511628211ull;
    };
    const int32_t width = terrain.Width(), height = terrain.Height();
    std::uniform_int_distribution<int32_t> px(-900, width + 900), py(-900, height + 900);
    std::uniform_int_distribution<int> kind(0, 9), pick(0, 5);
    std::uniform_int_distribution<int32_t> level(0, 2200);
    const int32_t limits[] = {1, 3, 40, 700, int32_t(terrain.WaterCount()), int32_t(terrain.HeightCount())};
    for (int step = 0; step < 600; ++step) {
        const Point at(px(random), py(random));
        Box changed(Point(-1, -1), Point(-1, -1));
        if (kind(random) < 6) {
            const int32_t limit = limits[pick(random)];
            fold(terrain.FloodFillWater(at, changed, limit, uint16_t(level(random))));
        } else {
            Box limit;
            if (pick(random) > 1)
                limit = Box(Point(px(random), py(random)), Point(px(random), py(random)));
            fold(terrain.DrainWater(at, changed, limit));
        }
        for (const int32_t v :
             {changed.min.x, changed.min.y, changed.min.z, changed.max.x, changed.max.y, changed.max.z})
            fold(v);
        // The whole grid goes in after every tenth step, the last of the 600 included; counts and
        // boxes go in after each one.
        if (step % 10 == 9)
            for (size_t k = 0; k < terrain.WaterCount(); ++k)
                fold(terrain.Water()[k]);
    }
    // Holds only for this exact sequence of draws and folds: a change to Seed, the ranges, the
    // limits or the fold order needs a new recording.
    EXPECT_EQ(digest, 5763184174509062398ull);
}

} // namespace
