// Terrain ray intersection against a fine brute-force walk along the ray over seeded terrains.
#include "KGE/map/terrain/geTerrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

using KGE::Terrain;

// Seeded fields of 33 x 33 height points: gentle, rough over the whole 16-bit range, flat with
// narrow spikes, and gentle under lakes of random depth.
enum class Kind { Gentle, Rough, Spikes, Lakes };

struct Field {
    Terrain terrain;
    Field(Kind kind, uint32_t seed)
    {
        terrain.SetSize(33, 33);
        std::mt19937 random(seed);
        for (size_t k = 0; k < terrain.HeightCount(); ++k) {
            uint32_t h = 500 + random() % 400;
            if (kind == Kind::Rough)
                h = random() % 60000;
            if (kind == Kind::Spikes)
                h = random() % 20 == 0 ? 20000 + random() % 40000 : 500;
            terrain.Heights()[k] = terrain.VisibleHeights()[k] = static_cast<uint16_t>(h);
        }
        for (size_t k = 0; k < terrain.WaterCount(); ++k)
            terrain.Water()[k] = kind == Kind::Lakes && random() % 2 ? static_cast<uint16_t>(700 + random() % 600) : 0;
    }
};

// The height sources of the three ray forms, read as the rays read them.
uint16_t Height(const Terrain& t, uint32_t flags, int32_t x, int32_t y)
{
    if (flags == 4) {
        const int32_t column = std::clamp(x + 100, 0, t.Width()) / 200, row = std::clamp(y + 100, 0, t.Height()) / 200;
        return const_cast<Terrain&>(t).Heights()[size_t(row) * size_t(t.PointsAcross()) + size_t(column)];
    }
    return flags == 3 ? t.GetSurfaceHeight(KSL::Point(x, y)) : t.GetHeight(KSL::Point(x, y));
}

// The first crossing along the ray (in 0.25-unit steps) from a point above the ground to one below
// it, inside the map, and how deep the ray goes under the ground before it comes out again.
struct Crossing {
    bool found = false;
    double distance = 0, depth = 0;
};

struct Ray {
    float o[3], v[3];
    // Whether the ray's point `distance` along it lies under the source.
    bool Under(const Terrain& t, uint32_t flags, double distance) const
    {
        const double length = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
        double p[3];
        for (int c = 0; c < 3; ++c)
            p[c] = o[c] + v[c] / length * distance;
        const int32_t x = int32_t(std::clamp(p[0], 0.0, double(t.Width())));
        const int32_t y = int32_t(std::clamp(p[1], 0.0, double(t.Height())));
        return p[2] < Height(t, flags, x, y);
    }
    bool Inside(const Terrain& t, double distance) const
    {
        const double length = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
        const double x = o[0] + v[0] / length * distance, y = o[1] + v[1] / length * distance;
        return x >= 0 && y >= 0 && x < t.Width() && y < t.Height();
    }
};

Crossing BruteForce(const Terrain& t, uint32_t flags, const Ray& ray)
{
    const double length = std::sqrt(double(ray.v[0]) * ray.v[0] + double(ray.v[1]) * ray.v[1] +
                                    double(ray.v[2]) * ray.v[2]);
    Crossing crossing;
    bool above = false;
    for (double d = 0; d < 40000 && ray.Inside(t, d) && ray.o[2] + ray.v[2] / length * d < 70000; d += 0.25) {
        const double z = ray.o[2] + ray.v[2] / length * d;
        const double x = ray.o[0] + ray.v[0] / length * d, y = ray.o[1] + ray.v[1] / length * d;
        const double under = Height(t, flags, int32_t(x), int32_t(y)) - z;
        if (crossing.found) {
            if (under <= 0)
                return crossing;
            crossing.depth = std::max(crossing.depth, under);
        } else if (under > 0 && above) {
            crossing = {true, d, under};
        }
        above = above || under <= 0;
    }
    return crossing;
}

} // namespace

// Rays over every kind of field, through all three forms, from everywhere over the map down to its
// edges, some starting under the ground with a short direction, many grazing the ground: the march
// reports the first point where the ray enters the ground. Against a fine walk along the ray, it
// misses no crossing the walk finds and reports none past it; where it reports one earlier, the ray
// is under the ground just past its hit (the walk stepped over a corner of a unit square).
TEST(TerrainRay, RaysMeetTheGroundFirstWhereABruteForceWalkDoes)
{
    int compared = 0, misses = 0, late = 0, unfounded = 0;
    for (uint32_t seed = 1; seed <= 6000; ++seed) {
        const Kind kind = Kind(seed % 4);
        Field field(kind, seed % 40);
        const Terrain& t = field.terrain;
        const uint32_t flags = seed % 3 == 0 ? 3u : seed % 7 == 0 ? 4u : 0u;
        std::mt19937 random(seed * 77);
        const bool underground = seed % 5 == 0;
        const float high = kind == Kind::Rough || kind == Kind::Spikes ? 62000.0f : 3000.0f;
        Ray ray{{float(random() % 6400), float(random() % 6400),
                 underground ? 300.0f : 500.0f + float(random() % uint32_t(high - 500))},
                {}};
        const float scale = underground ? 0.2f : 1.0f;
        // Every third ray nearly level, as a camera looking toward the horizon sees the ground.
        const float fall = seed % 3 == 1 ? float(int(random() % 200) - 150) : float(int(random() % 1200) - 1000);
        ray.v[0] = scale * float(int(random() % 2001) - 1000);
        ray.v[1] = scale * float(int(random() % 2001) - 1000);
        ray.v[2] = scale * fall;
        const Crossing reference = BruteForce(t, flags, ray);
        const KGE::RayHit hit = t.IntersectRay(ray.o, ray.v, flags);
        const auto where = ::testing::Message() << "ray " << seed << " flags " << flags << " from " << ray.o[0] << " "
                                                << ray.o[1] << " " << ray.o[2] << " along " << ray.v[0] << " "
                                                << ray.v[1] << " " << ray.v[2];
        if (!hit.hit) {
            if (reference.found && ++misses <= 3)
                ADD_FAILURE() << where << " missed the crossing at " << reference.distance << ", "
                              << reference.depth << " deep";
            continue;
        }
        // How far along the ray the hit lies, from its horizontal distance or, straight down, its fall.
        const double length = std::sqrt(double(ray.v[0]) * ray.v[0] + double(ray.v[1]) * ray.v[1] +
                                        double(ray.v[2]) * ray.v[2]);
        const double horizontal = std::hypot(double(ray.v[0]), double(ray.v[1])) / length;
        const double along = horizontal > 0.01
                                 ? std::hypot(hit.point[0] - ray.o[0], hit.point[1] - ray.o[1]) / horizontal
                                 : (double(ray.o[2]) - hit.point[2]) / (-double(ray.v[2]) / length);
        if (reference.found) {
            ++compared;
            if (along > reference.distance + 0.5 && ++late <= 3)
                ADD_FAILURE() << where << ": hit at " << along << ", past the walk's crossing at "
                              << reference.distance;
        }
        // Where the ray clips the corner of a unit square, it may be under it for a few hundredths.
        bool under = false;
        for (int k = 1; k <= 40 && !under; ++k)
            under = ray.Under(t, flags, along + 0.005 * k);
        if ((!reference.found || along < reference.distance - 0.5) && !under && ++unfounded <= 3)
            ADD_FAILURE() << where << ": hit at " << along << " where the ray is not under the ground";
        EXPECT_EQ(hit.point[2], Height(t, flags, int32_t(hit.point[0]), int32_t(hit.point[1]))) << where;
    }
    EXPECT_EQ(misses, 0);
    EXPECT_EQ(late, 0);
    EXPECT_EQ(unfounded, 0);
    EXPECT_GT(compared, 2000);
}

TEST(TerrainRay, EdgeCases)
{
    Terrain t;
    t.SetSize(33, 33);
    std::fill(t.Heights(), t.Heights() + t.HeightCount(), 500);
    std::fill(t.VisibleHeights(), t.VisibleHeights() + t.HeightCount(), 500);
    std::fill(t.Water(), t.Water() + t.WaterCount(), 0);
    const float above[3] = {3000, 3000, 2000};
    const float down[3] = {0, 0, -1};
    KGE::RayHit hit = t.IntersectRay(above, down);
    ASSERT_TRUE(hit.hit);
    EXPECT_FLOAT_EQ(hit.point[2], 500);
    EXPECT_NEAR(hit.point[0], 3000, 0.01);

    const float up[3] = {100, 0, 100};
    EXPECT_FALSE(t.IntersectRay(above, up).hit);
    const float tiny[3] = {0.03f, 0, -0.04f};
    EXPECT_FALSE(t.IntersectRay(above, tiny).hit);

    // From under a raised ridge, the ray leaves it and reports the next entry.
    for (int32_t j = 0; j < 33; ++j)
        for (int32_t i = 14; i <= 16; ++i)
            t.VisibleHeights()[j * 33 + i] = 1500;
    const float under[3] = {3000, 3000, 1000};
    const float east[3] = {1000, 0, -300};
    hit = t.IntersectRay(under, east);
    ASSERT_TRUE(hit.hit);
    EXPECT_GT(hit.point[0], 3200);
    EXPECT_LT(hit.point[2], 1000);

    // Water raises the surface but not the ground; the coarse form reads base heights.
    std::fill(t.Water(), t.Water() + t.WaterCount(), 800);
    const float lake[3] = {1000, 1000, 2000};
    EXPECT_NEAR(t.IntersectRay(lake, down, 3).point[2], 800, 0.01);
    EXPECT_NEAR(t.IntersectRay(lake, down, 1).point[2], 500, 0.01);
    EXPECT_NEAR(t.IntersectRay(lake, down, 4).point[2], 500, 0.01);

    // Rays from far outside the map, as scripts and cameras may give them, are answered without an
    // undefined conversion (the sanitizers' build traps one); from below the ground nothing is met.
    const float far[3] = {3e30f, -3e30f, 2000};
    t.IntersectRay(far, down);
    const float nearlyDown[3] = {0.001f, 0, -1};
    const float farBelow[3] = {3e30f, 1000, -1e30f};
    EXPECT_FALSE(t.IntersectRay(farBelow, nearlyDown).hit);
}

namespace {

// The first distance along the ray (direction of length 1) at which it is under a square of the
// field, found by reading every unit square the ray's track passes over inside the map, column by
// column; negative when there is none.
double FirstEntryOverEverySquare(const Terrain& t, const double o[3], const double n[3])
{
    const double inf = std::numeric_limits<double>::infinity();
    // The distances at which coordinate o + n * d lies in [low, high).
    const auto within = [&](double origin, double direction, double low, double high, double& from, double& to) {
        if (direction == 0) {
            from = origin >= low && origin < high ? -inf : inf;
            to = from < 0 ? inf : -inf;
            return;
        }
        from = (low - origin) / direction;
        to = (high - origin) / direction;
        if (from > to)
            std::swap(from, to);
    };
    double exitFrom, exitX, exitY;
    within(o[0], n[0], 0, t.Width(), exitFrom, exitX);
    within(o[1], n[1], 0, t.Height(), exitFrom, exitY);
    const double leaves = std::min(exitX, exitY);
    double first = -1;
    for (int32_t column = 0; column < t.Width(); ++column) {
        double from, to;
        within(o[0], n[0], column, column + 1, from, to);
        from = std::max(from, 0.0);
        to = std::min(to, leaves);
        if (!(from < to))
            continue;
        const double ya = o[1] + n[1] * from, yb = o[1] + n[1] * to;
        const int32_t rowLow = std::max(0, int32_t(std::floor(std::min(ya, yb))));
        const int32_t rowHigh = std::min(t.Height() - 1, int32_t(std::floor(std::max(ya, yb))));
        for (int32_t row = rowLow; row <= rowHigh; ++row) {
            double a, b;
            within(o[1], n[1], row, row + 1, a, b);
            a = std::max(a, from);
            b = std::min(b, to);
            if (!(a < b))
                continue;
            const double h = t.GetHeight(KSL::Point(column, row));
            double entry = -1;
            if (o[2] + n[2] * a < h)
                entry = a;
            else if (o[2] + n[2] * b < h)
                entry = (h - o[2]) / n[2];
            if (entry >= 0 && (first < 0 || entry < first))
                first = entry;
        }
    }
    return first;
}

} // namespace

// A stride over a whole cell carries the ray along both axes: the squares read next are those under
// the ray, so a hit is reported only where a reader of every square finds one, at the same point.
// Fields of 17 x 17 points, low with a few high and very high points, so that the march strides over
// some cells and walks through others; rays start above the ground and head down or across.
TEST(TerrainRay, StridesOverCellsReadOnlyTheSquaresUnderTheRay)
{
    Terrain t;
    t.SetSize(17, 17);
    const auto point = [&](int32_t i, int32_t j) -> uint16_t& { return t.VisibleHeights()[size_t(j) * 17 + size_t(i)]; };
    std::fill(t.VisibleHeights(), t.VisibleHeights() + t.HeightCount(), 0);
    point(3, 3) = point(4, 3) = 1000;
    point(3, 4) = 5000;
    const float from[3] = {610, 10, 500}, along[3] = {0.2f, 1, 1.5f};
    EXPECT_FALSE(t.IntersectRay(from, along).hit) << "the ray passes over the raised points";

    int hits = 0, wrong = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        for (size_t k = 0; k < t.HeightCount(); ++k)
            t.VisibleHeights()[k] = uint16_t(random() % 8 == 0 ? random() % 6000 : random() % 50);
        for (int r = 0; r < 100; ++r) {
            std::uniform_real_distribution<float> across(0, 3200), up(0, 7000), turn(-1, 1);
            const float o[3] = {across(random), across(random), up(random)};
            const float v[3] = {turn(random), turn(random), turn(random) - 0.3f};
            if (o[2] < t.GetHeight(KSL::Point(int32_t(o[0]), int32_t(o[1]))))
                continue;
            const double length = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
            if (length < 0.1)
                continue;
            const double od[3] = {o[0], o[1], o[2]}, n[3] = {v[0] / length, v[1] / length, v[2] / length};
            const double entry = FirstEntryOverEverySquare(t, od, n);
            const KGE::RayHit hit = t.IntersectRay(o, v);
            bool same = hit.hit == (entry >= 0);
            if (same && hit.hit) {
                ++hits;
                same = std::fabs(hit.point[0] - (od[0] + n[0] * entry)) < 0.01 &&
                       std::fabs(hit.point[1] - (od[1] + n[1] * entry)) < 0.01;
            }
            if (!same && ++wrong <= 5)
                ADD_FAILURE() << "field " << seed << " ray from " << o[0] << " " << o[1] << " " << o[2] << " along "
                              << v[0] << " " << v[1] << " " << v[2] << ": march " << hit.hit << " at "
                              << hit.point[0] << " " << hit.point[1] << " " << hit.point[2]
                              << ", every square: " << entry;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(hits, 5000);
}
