// The horizon occlusion buffer: its camera set-up (usable only for cameras near level, the upright
// rows divided by their squared length), near clipping, and the column walk that tests and raises it.
#include "KR/terrain/trHorizonBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using KR::HorizonBuffer;
using KR::Matrix4;

// A camera at the origin looking along +y with +z up: view space x = world x, y = world z,
// z = world y.
Matrix4 LevelView()
{
    Matrix4 m{};
    m.m[0] = 1, m.m[6] = 1, m.m[9] = 1, m.m[15] = 1;
    return m;
}

// A horizontal rim around `centre`: its points in eight directions.
void RimPoints(const float centre[3], float radius, float rim[8][3])
{
    for (int k = 0; k < 8; ++k) {
        const float angle = float(k) * 0.785398f;
        rim[k][0] = centre[0] + radius * std::cos(angle);
        rim[k][1] = centre[1] + radius * std::sin(angle);
        rim[k][2] = centre[2];
    }
}

// Scales 1 and a near distance of 1.
Matrix4 Projection()
{
    constexpr float n = 1, f = 1000;
    Matrix4 m{};
    m.m[0] = 1, m.m[5] = 1, m.m[10] = f / (f - n), m.m[11] = 1, m.m[14] = -n * f / (f - n);
    return m;
}

class Horizon : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(horizon.Setup(LevelView(), Projection(), false)); }
    int Test(const float a[3], const float b[3]) { return horizon.Segment(a, b, 0); }
    int Raise(const float a[3], const float b[3]) { return horizon.Segment(a, b, HorizonBuffer::kUpdate); }
    // The footprint of one cylinder, placed in every lane: each lane must give the same.
    HorizonBuffer::Footprint FootprintOf(const float centre[3], float radius, float halfHeight)
    {
        HorizonBuffer::Cylinders lanes;
        for (int lane = 0; lane < HorizonBuffer::kCylinderLanes; ++lane) {
            lanes.x[lane] = centre[0], lanes.y[lane] = centre[1], lanes.z[lane] = centre[2];
            lanes.radius[lane] = radius;
        }
        HorizonBuffer::Footprint out[HorizonBuffer::kCylinderLanes];
        horizon.CylinderFootprints(lanes, halfHeight, out);
        for (int lane = 1; lane < HorizonBuffer::kCylinderLanes; ++lane) {
            EXPECT_EQ(out[lane].firstBlock, out[0].firstBlock);
            EXPECT_EQ(out[lane].lastBlock, out[0].lastBlock);
            EXPECT_TRUE(out[lane].lowest == out[0].lowest ||
                        (std::isnan(out[lane].lowest) && std::isnan(out[0].lowest)));
        }
        return out[0];
    }

    HorizonBuffer horizon;
};

TEST_F(Horizon, ASegmentIsHiddenOnlyBelowWhatWasRaised)
{
    const float a[3] = {-1, 10, 0}, b[3] = {1, 10, 0};
    EXPECT_EQ(Test(a, b), HorizonBuffer::kVisible) << "a cleared horizon hides nothing";
    EXPECT_EQ(Raise(a, b), HorizonBuffer::kVisible);
    EXPECT_EQ(Test(a, b), HorizonBuffer::kHidden) << "a height must be strictly above the horizon";
    EXPECT_EQ(Raise(a, b), HorizonBuffer::kHidden) << "nothing left to raise";
    const float lowA[3] = {-1, 10, -1}, lowB[3] = {1, 10, -1};
    const float highA[3] = {-1, 10, 1}, highB[3] = {1, 10, 1};
    EXPECT_EQ(Test(lowA, lowB), HorizonBuffer::kHidden);
    EXPECT_EQ(Test(highA, highB), HorizonBuffer::kVisible);
    EXPECT_EQ(horizon.Tests(), 6u);
    EXPECT_EQ(horizon.Updates(), 2u);
}

TEST_F(Horizon, OnlyACylinderAboveEveryColumnItMayCoverIsSurelySeen)
{
    const float a[3] = {-1, 10, 0}, b[3] = {1, 10, 0};
    Raise(a, b);
    const struct {
        float centre[3], radius, halfHeight;
        bool above;
    } cases[] = {
        {{0, 20, 5}, 1, 1, true},       // its lowest point stands above the raised ground
        {{0, 20, 0.5f}, 1, 1, false},   // it reaches below it
        {{0, 20, 0.5f}, 3, 0.1f, true}, // a wide flat disc stays above it
        {{0, 20, -5}, 1, 1, false},     // it stands below it
        {{12, 20, -5}, 1, 1, true},     // beside what was raised, the horizon is still cleared
        {{0, 1.5f, 5}, 1, 1, false},    // it reaches past the near plane
        {{0, 20, 5}, -1, 1, false},     // no shape at all
    };
    for (const auto& c : cases)
        EXPECT_EQ(horizon.Above(FootprintOf(c.centre, c.radius, c.halfHeight)), c.above)
            << c.centre[0] << " " << c.centre[2] << " " << c.radius;
}

// A footprint is above the horizon exactly when each block of columns it names is, however many it
// names and wherever they lie: over a horizon raised unevenly across the screen, every span of blocks
// is checked against its blocks one by one, at heights between, on and beside those raised.
TEST_F(Horizon, AFootprintIsAboveWhenEachOfItsBlocksIs)
{
    for (int i = 0; i < 24; ++i) {
        const float x = float(i) * 2.0f - 24.0f, h = float(i % 5) * 0.4f - 1.0f;
        const float a[3] = {x, 10, h}, b[3] = {x + 0.9f, 10, h + 0.2f * float(i % 3)};
        Raise(a, b);
    }
    constexpr uint16_t kBlocks = HorizonBuffer::kWidth / HorizonBuffer::kBlockColumns;
    uint32_t mixed = 0;
    for (const float lowest : {-0.15f, -0.05f, 0.0f, 0.05f, 0.12f, 1.0f}) {
        for (uint16_t first = 0; first < kBlocks; ++first) {
            bool each = true, some = false;
            for (uint16_t last = first; last < kBlocks; ++last) {
                const bool alone = horizon.Above({lowest, last, last});
                each = each && alone;
                some = some || alone;
                ASSERT_EQ(horizon.Above({lowest, first, last}), each) << lowest << " " << first << " " << last;
                mixed += some && !each;
            }
        }
        EXPECT_FALSE(horizon.Above({lowest, 1, 0})) << "a footprint that names no block";
    }
    EXPECT_GT(mixed, 1000u) << "spans over blocks above and below the heights";
}

// A cylinder wholly beside the screen is seen however low it stands behind a horizon raised across
// the whole screen: none of its segments is on screen to be hidden. One that reaches onto the
// screen is not.
TEST_F(Horizon, ACylinderWhollyBesideTheScreenIsSeenAtAnyHeight)
{
    const float a[3] = {-40, 10, 5}, b[3] = {40, 10, 5};
    Raise(a, b);
    const struct {
        float x, radius;
        bool above;
    } cases[] = {{-90, 1, true}, {90, 1, true}, {-90, 50, false}, {0, 1, false}};
    for (const auto& c : cases) {
        const float centre[3] = {c.x, 30, -5};
        EXPECT_EQ(horizon.Above(FootprintOf(centre, c.radius, 0.1f)), c.above) << c.x << " " << c.radius;
        if (!c.above)
            continue;
        for (int j = 0; j < 8; ++j)
            for (int k = j + 1; k < 8; ++k) {
                const float from[3] = {c.x + c.radius * std::cos(float(j) * 0.785398f),
                                       30 + c.radius * std::sin(float(j) * 0.785398f), -5};
                const float to[3] = {c.x + c.radius * std::cos(float(k) * 0.785398f),
                                     30 + c.radius * std::sin(float(k) * 0.785398f), -5};
                EXPECT_EQ(Test(from, to), HorizonBuffer::kOutside) << c.x << " " << j << " " << k;
            }
    }
}

// Whatever a surely seen footprint holds is seen when walked: every segment between two of its
// points, across a buffer raised in steps, in every place the footprint is decided.
TEST_F(Horizon, EverySegmentWithinASurelySeenFootprintIsSeen)
{
    for (int i = 0; i < 64; ++i) {
        const float x = float(i % 8) * 1.5f - 6.0f, h = float(i / 8) * 0.15f - 0.6f;
        const float a[3] = {x - 0.7f, 12, h}, b[3] = {x + 0.7f, 12, h + 0.3f * float(i % 3 - 1)};
        Raise(a, b);
    }
    // Placed a batch of lanes at a time, each lane a different cylinder.
    constexpr int kCylinders = 400, kLanes = HorizonBuffer::kCylinderLanes;
    HorizonBuffer::Cylinders batch;
    HorizonBuffer::Footprint footprints[kCylinders / kLanes][kLanes];
    for (int i = 0; i < kCylinders; ++i) {
        batch.x[i % kLanes] = float(i % 20) * 0.8f - 8.0f;
        batch.y[i % kLanes] = 14.0f + float(i % 7);
        batch.z[i % kLanes] = float(i / 20) * 0.12f - 0.8f;
        batch.radius[i % kLanes] = 0.2f + float(i % 5) * 0.3f;
        if (i % kLanes == kLanes - 1)
            horizon.CylinderFootprints(batch, 0, footprints[i / kLanes]);
    }
    uint32_t decided = 0;
    for (int i = 0; i < kCylinders; ++i) {
        const float centre[3] = {float(i % 20) * 0.8f - 8.0f, 14.0f + float(i % 7), float(i / 20) * 0.12f - 0.8f};
        const float radius = 0.2f + float(i % 5) * 0.3f;
        if (!horizon.Above(footprints[i / kLanes][i % kLanes]))
            continue;
        ++decided;
        // The rim's points in eight directions, joined in every pair.
        float rim[8][3];
        RimPoints(centre, radius, rim);
        for (int j = 0; j < 8; ++j)
            for (int k = j + 1; k < 8; ++k)
                EXPECT_NE(Test(rim[j], rim[k]), HorizonBuffer::kHidden) << i << " " << j << " " << k;
    }
    EXPECT_GT(decided, 40u);
    EXPECT_LT(decided, 400u);
}

// A footprint wholly on screen is below the horizon when every column it may cover is at or above
// its highest point, raises not yet walked included; then every segment within it that covers more
// than a column is hidden. One reaching above the horizon, beside the screen or past the near
// plane is not.
TEST_F(Horizon, OnlyAFootprintUnderEveryColumnItMayCoverIsSurelyBelow)
{
    const float a[3] = {-30, 10, 2}, b[3] = {30, 10, 2};
    horizon.Raise(a, b, 0);
    const struct {
        float centre[3], radius;
        bool below;
    } cases[] = {
        {{0, 20, 1}, 1, true},       // under the raised line of sight (which rises to 4 at this depth)
        {{0, 20, 4.5f}, 1, false},   // reaching over it
        {{-3, 40, 6}, 2, true},      // farther, where the line of sight rises to 8
        {{-40, 20, 1}, 1, false},    // beside the screen
        {{-29.5f, 20, 1}, 1, false}, // reaching beside it
        {{0, 1.5f, 0}, 1, false},    // past the near plane
    };
    for (const auto& c : cases) {
        const HorizonBuffer::Footprint footprint = FootprintOf(c.centre, c.radius, 0.1f);
        ASSERT_EQ(horizon.Below(footprint), c.below) << c.centre[0] << " " << c.centre[2];
        if (!c.below)
            continue;
        // Across the line of sight, where each covers more than a column.
        for (const float angle : {0.0f, 0.785398f, 2.356194f}) {
            const float from[3] = {c.centre[0] - c.radius * std::cos(angle), c.centre[1] - c.radius * std::sin(angle),
                                   c.centre[2] + 0.1f};
            const float to[3] = {c.centre[0] + c.radius * std::cos(angle), c.centre[1] + c.radius * std::sin(angle),
                                 c.centre[2] - 0.1f};
            EXPECT_EQ(Test(from, to), HorizonBuffer::kHidden) << c.centre[0] << " " << angle;
        }
    }
}

// Whatever a surely hidden footprint holds is hidden, walked or within one column: every segment
// between two points of a cylinder's rim, across a buffer raised unevenly, some of the raises walked
// and some not.
TEST_F(Horizon, EverySegmentWithinASurelyHiddenFootprintIsHidden)
{
    for (int i = 0; i < 64; ++i) {
        const float x = float(i % 8) * 1.5f - 6.0f, h = float(i / 8) * 0.3f - 0.2f;
        const float a[3] = {x - 0.9f, 10, h}, b[3] = {x + 0.9f, 10, h + 0.6f * float(i % 3 - 1)};
        if (i % 2)
            horizon.Raise(a, b, 0);
        else
            Raise(a, b);
    }
    constexpr int kCylinders = 800, kLanes = HorizonBuffer::kCylinderLanes;
    HorizonBuffer::Cylinders batch;
    const auto cylinder = [](int i, float(&centre)[3], float& radius) {
        centre[0] = float(i % 20) * 0.6f - 6.0f, centre[1] = 14.0f + float(i % 7);
        centre[2] = float(i / 20) * 0.15f - 2.0f;
        radius = 0.1f + float(i % 5) * 0.25f;
    };
    uint32_t decided = 0;
    for (int first = 0; first < kCylinders; first += kLanes) {
        for (int lane = 0; lane < kLanes; ++lane) {
            float centre[3], radius;
            cylinder(first + lane, centre, radius);
            batch.x[lane] = centre[0], batch.y[lane] = centre[1], batch.z[lane] = centre[2];
            batch.radius[lane] = radius;
        }
        HorizonBuffer::Footprint footprints[kLanes];
        horizon.CylinderFootprints(batch, 0, footprints);
        for (int lane = 0; lane < kLanes; ++lane) {
            if (!horizon.Below(footprints[lane]))
                continue;
            ++decided;
            float centre[3], radius, rim[8][3];
            cylinder(first + lane, centre, radius);
            RimPoints(centre, radius, rim);
            for (int j = 0; j < 8; ++j)
                for (int k = j + 1; k < 8; ++k)
                    EXPECT_EQ(Test(rim[j], rim[k]), HorizonBuffer::kHidden) << first + lane << " " << j << " " << k;
        }
    }
    EXPECT_GT(decided, 40u);
    EXPECT_LT(decided, 760u);
}

// A raise whose answer nobody reads is walked when a test or a read needs it: tests between raises,
// and the columns at the end, are what raising at once gives, and no block of columns seems lower
// meanwhile.
TEST(HorizonRaise, RaisesWalkedLaterHideAndReadAsRaisesWalkedAtOnce)
{
    HorizonBuffer now, later;
    now.Setup(LevelView(), Projection(), false);
    later.Setup(LevelView(), Projection(), false);
    uint32_t seed = 11;
    const auto next = [&seed](float range) {
        seed = seed * 1664525u + 1013904223u;
        return (float(seed >> 8) / 16777216.0f - 0.5f) * range;
    };
    for (int i = 0; i < 300; ++i) {
        const float a[3] = {next(40), 2 + std::fabs(next(40)), next(6)},
                    b[3] = {next(40), 2 + std::fabs(next(40)), next(6)};
        if (i % 3 == 2) {
            EXPECT_EQ(later.Segment(a, b, 0), now.Segment(a, b, 0)) << i;
            continue;
        }
        now.Segment(a, b, HorizonBuffer::kUpdate);
        later.Raise(a, b, 0);
        // No block of columns seems lower than its highest column is.
        constexpr int32_t kBlock = HorizonBuffer::kBlockColumns;
        for (uint16_t block = 0; block < HorizonBuffer::kWidth / kBlock; ++block) {
            const auto first = now.Columns().begin() + block * kBlock;
            EXPECT_FALSE(later.Above({*std::max_element(first, first + kBlock), block, block})) << i << " " << block;
        }
    }
    EXPECT_EQ(later.Updates(), now.Updates());
    EXPECT_EQ(later.Columns(), now.Columns());
    const float behind[3] = {-1, 0.5f, 0}, alsoBehind[3] = {1, 0.5f, 0};
    later.Raise(behind, alsoBehind, 0);
    EXPECT_EQ(later.Columns(), now.Columns()) << "wholly behind the near plane, nothing is raised";
}

TEST_F(Horizon, SegmentsAreClippedAtTheNearPlaneAndTheBufferEdges)
{
    const float behindA[3] = {-1, 0.5f, 0}, behindB[3] = {1, 0.5f, 0};
    EXPECT_EQ(Test(behindA, behindB), HorizonBuffer::kOutside);
    const float far[3] = {1, 10, 0};
    EXPECT_EQ(Raise(behindA, far), HorizonBuffer::kVisible) << "the near end moves onto the near plane";

    const float offLeft[3] = {5000, 10, 0}, offRight[3] = {6000, 10, 0};
    EXPECT_EQ(Test(offLeft, offRight), HorizonBuffer::kOutside);
    const float below[3] = {-1, 1, -400}, belowToo[3] = {1, 1, -400};
    EXPECT_EQ(Test(below, belowToo), HorizonBuffer::kOutside);

    // From u = -2.83 (height -5) to u = 0.5 (height 0.5): cut at the left edge, walked from column 0.
    HorizonBuffer fresh;
    fresh.Setup(LevelView(), Projection(), false);
    const float left[3] = {-100, 10, -50}, centre[3] = {0, 10, 5};
    EXPECT_EQ(fresh.Segment(left, centre, HorizonBuffer::kUpdate), HorizonBuffer::kVisible);
    EXPECT_NEAR(fresh.Columns()[0], -5.0f + 5.5f * (2.8333333f / 3.3333333f), 1e-3f);
    EXPECT_NEAR(fresh.Columns()[1024], 0.5f, 1e-3f);
    EXPECT_EQ(fresh.Columns()[1025], HorizonBuffer::kCleared);
}

// An end far past the right side, however far, is cut at the buffer's last column; one that is not
// a number, or stands at an infinite height, raises nothing and is never hidden.
TEST_F(Horizon, EndsBeyondMeasureAreHeldToTheBuffer)
{
    constexpr float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const uint32_t viewRaise = HorizonBuffer::kInViewSpace | HorizonBuffer::kUpdate;
    for (float farX : {3.2e7f, 1e30f, inf}) {
        SCOPED_TRACE(farX);
        HorizonBuffer fresh;
        fresh.Setup(LevelView(), Projection(), false);
        // Height 0.5 on screen from the middle to the right edge.
        const float middle[3] = {0, 5, 10}, right[3] = {farX, 5, 10};
        EXPECT_EQ(fresh.Segment(middle, right, viewRaise), HorizonBuffer::kVisible);
        EXPECT_FLOAT_EQ(fresh.Columns()[2047], 0.5f);
        EXPECT_EQ(fresh.Columns()[1023], HorizonBuffer::kCleared);
        EXPECT_EQ(fresh.Segment(middle, right, HorizonBuffer::kInViewSpace), HorizonBuffer::kHidden);
    }
    const float wideA[3] = {-100, 10, 1000}, wideB[3] = {100, 10, 1000};
    Raise(wideA, wideB);
    const std::vector<float> raised = horizon.Columns();
    const float low[3] = {0, -5, 10};
    for (const auto& end : {std::array<float, 3>{nan, -5, 10},
                            {0.5f, nan, 10},
                            {-inf, -5, 10},
                            {-0.5f, inf, 10},
                            {-0.5f, -inf, 10},
                            {0.5f, inf, 10},
                            {0.5f, -inf, 10}}) {
        SCOPED_TRACE(testing::Message() << end[0] << ", " << end[1]);
        // Opposite infinities leave no height: from -inf to +inf.
        const float start[3] = {end[0] == -inf ? inf : low[0], low[1], low[2]};
        EXPECT_EQ(horizon.Segment(start, end.data(), HorizonBuffer::kInViewSpace), HorizonBuffer::kVisible);
        EXPECT_EQ(horizon.Segment(start, end.data(), viewRaise), HorizonBuffer::kHidden);
        EXPECT_EQ(horizon.Columns(), raised);
    }
}

// A segment within one column is too small to raise the horizon, and is tested against that column
// at its higher end: hidden under it, seen above it, also where the column is the buffer's last or
// the segment is cut at the buffer's edge into its first.
TEST_F(Horizon, ASegmentNarrowerThanAColumnIsTestedAgainstItsColumn)
{
    const float wideA[3] = {-100, 10, 1}, wideB[3] = {100, 10, 1};
    Raise(wideA, wideB);
    const float a[3] = {0, 10, 0}, b[3] = {0.001f, 10, 0.5f};
    EXPECT_EQ(Raise(a, b), HorizonBuffer::kHidden);
    EXPECT_EQ(Test(a, b), HorizonBuffer::kHidden) << "raised nothing, and stays under the horizon";
    const float up[3] = {0.001f, 10, 2};
    EXPECT_EQ(Test(a, up), HorizonBuffer::kVisible) << "its higher end stands above the column";
    // u = x / depth * scale / 3 + 0.5: at x = 15 a post stands exactly at the right edge (u = 1).
    const float edgeLow[3] = {15, 10, 0}, edgeEnd[3] = {15, 10, 0.5f}, edgeHigh[3] = {15, 10, 2};
    EXPECT_EQ(Test(edgeLow, edgeEnd), HorizonBuffer::kHidden);
    EXPECT_EQ(Test(edgeLow, edgeHigh), HorizonBuffer::kVisible);
    const float cutLow[3] = {-15.2f, 10, 0}, cutEnd[3] = {-14.9995f, 10, 0}, cutHigh[3] = {-14.9995f, 10, 2};
    EXPECT_EQ(Test(cutLow, cutEnd), HorizonBuffer::kHidden);
    EXPECT_EQ(Test(cutLow, cutHigh), HorizonBuffer::kVisible);
}

TEST(HorizonSetup, OnlyCamerasNearLevelAreUsableAndTheUprightRowsKeepTheirSquaredScale)
{
    HorizonBuffer horizon;
    // Looking along (0, 0.8, -0.6) from (0, 0, 10): camera rows right, up, forward, position.
    const float right[3] = {1, 0, 0}, up[3] = {0, 0.6f, 0.8f}, forward[3] = {0, 0.8f, -0.6f};
    Matrix4 view{};
    for (int i = 0; i < 3; ++i) {
        view.m[i * 4 + 0] = right[i], view.m[i * 4 + 1] = up[i], view.m[i * 4 + 2] = forward[i];
    }
    view.m[12] = 0, view.m[13] = -up[2] * 10, view.m[14] = -forward[2] * 10, view.m[15] = 1;
    EXPECT_TRUE(horizon.Setup(view, Projection(), true));
    EXPECT_NEAR(horizon.CameraPosition()[2], 10.0f, 1e-5f);
    // Upright rows: right (-0.8, 0, 0) / 0.64, up (0, 0, 1), forward (0, 0.8, 0) - inverted, a world
    // x of 1 lands at view x -0.8 and a world y of 1 at view z 1.25.
    EXPECT_NEAR(horizon.HorizonView().m[0], -0.8f, 1e-5f);
    EXPECT_NEAR(horizon.HorizonView().m[6], 1.25f, 1e-5f);
    EXPECT_EQ(horizon.Setups(), 1u);

    // Straight down (forward (0, 0, -1)) is not usable.
    Matrix4 looking{};
    looking.m[0] = 1, looking.m[5] = 1, looking.m[10] = -1, looking.m[15] = 1;
    EXPECT_FALSE(horizon.Setup(looking, Projection(), false));
}

} // namespace
