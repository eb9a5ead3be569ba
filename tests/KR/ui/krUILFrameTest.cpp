// Nine-slice frames: the slices a frame image is recorded as, stretched, tiled and hollow, and the
// centre rectangle read from marker pixels.
#include "InterfaceFixture.h"

#include <algorithm>

namespace {

using namespace KR::UIL;

// Checks frames by their records alone: DrawFrame splits the image into slices at once, so no test
// here needs Frame().
class Frames : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        uitest::WriteImage("ui/frame.tga", 32, 32, 0xFF445566u);
    }
    // The targets of the slices recorded, in order.
    std::vector<KSL::Box> Targets()
    {
        std::vector<KSL::Box> boxes;
        for (const DrawRecord& record : State().records)
            boxes.push_back(record.box);
        return boxes;
    }
    // Looks for an exact box at any position, so the tests do not depend on the order of the
    // slices.
    bool Has(const KSL::Box& box)
    {
        const std::vector<KSL::Box> targets = Targets();
        return std::find(targets.begin(), targets.end(), box) != targets.end();
    }
    // In the 32 x 32 image this leaves borders of 8 on each side and a centre of 16 x 16.
    const KSL::Box kCentre{{8, 8}, {24, 24}};
    const KSL::Box kTarget{{0, 0}, {100, 50}};
};

TEST_F(Frames, StretchedCornersKeepTheirSizeAndTheRestSpansTheBox)
{
    DrawFrame("ui/frame.tga", kTarget, kCentre, true, false);
    EXPECT_EQ(State().records.size(), 9u);
    // Corners stay 8 x 8, so the far ones start at 100 - 8 = 92 and 50 - 8 = 42.
    for (const KSL::Box& corner : {KSL::Box{{0, 0}, {8, 8}}, KSL::Box{{92, 0}, {100, 8}}, KSL::Box{{0, 42}, {8, 50}},
                                   KSL::Box{{92, 42}, {100, 50}}})
        EXPECT_TRUE(Has(corner)) << corner.min.x << "," << corner.min.y;
    EXPECT_TRUE(Has({{8, 0}, {92, 8}})) << "top edge";
    EXPECT_TRUE(Has({{8, 8}, {92, 42}})) << "centre";
    // The middle one of the nine records, whether they run by rows or by columns.
    EXPECT_EQ(State().records[4].source, kCentre);

    State().records.clear();
    DrawFrame("ui/frame.tga", kTarget, kCentre, true, true);
    EXPECT_EQ(State().records.size(), 8u) << "hollow leaves the centre out";
    EXPECT_FALSE(Has({{8, 8}, {92, 42}}));
}

TEST_F(Frames, TiledCentresRepeatAndEndInAPartTile)
{
    DrawFrame("ui/frame.tga", kTarget, kCentre, false, false);
    // The middle of the target is 84 x 34. Tiles of 16 fit five times across with 4 left over, and
    // twice down with 2 left over.
    for (int x : {8, 24, 40, 56, 72})
        for (int y : {8, 24})
            EXPECT_TRUE(Has({{x, y}, {x + 16, y + 16}})) << x << "," << y;
    EXPECT_TRUE(Has({{88, 8}, {92, 24}})) << "a last column of width 4";
    EXPECT_TRUE(Has({{8, 40}, {24, 42}})) << "a last row of height 2";
    // Where the part column meets the part row the tile is cut both ways, to 4 x 2.
    EXPECT_TRUE(Has({{88, 40}, {92, 42}}));
}

TEST_F(Frames, WithoutACentreTheWholeImageIsTheCentre)
{
    // A far corner of -1 means that no centre is given. The borders then have no width, so edge
    // slices may still be recorded but cover nothing.
    DrawFrame("ui/frame.tga", kTarget, {{0, 0}, {-1, -1}}, true, false);
    ASSERT_TRUE(Has(kTarget));
    for (const DrawRecord& record : State().records)
        if (record.box != kTarget)
            EXPECT_TRUE(record.box.Size().x == 0 || record.box.Size().y == 0) << "edges of no size";
    State().records.clear();
    DrawFrame("ui/missing.tga", kTarget, kCentre, true, false);
    EXPECT_TRUE(State().records.empty());
}

TEST_F(Frames, MarkerPixelsInTheFirstRowAndColumnGiveTheCentre)
{
    std::vector<uint32_t> pixels(32 * 24, 0xFF000000u);
    // Columns 5 and 27 of the first row; the next line marks rows 6 and 20 of the first column.
    // The row gives the x values of the centre and the column its y values.
    pixels[5] = pixels[27] = 0xFF00FF00u;
    pixels[6 * 32] = pixels[20 * 32] = 0xFFFF0000u;
    uitest::WriteImage("ui/marked.tga", 32, 24, pixels);
    EXPECT_EQ(GetCenterRectangle("ui/marked.tga"), (KSL::Box{{5, 6}, {27, 20}}));
    uitest::WriteImage("ui/plain.tga", 10, 12, 0xFF000000u);
    // The far corner is the last pixel, size minus one: 10 x 12 gives (9, 11).
    EXPECT_EQ(GetCenterRectangle("ui/plain.tga"), (KSL::Box{{0, 0}, {9, 11}})) << "no markers";
    // An image that cannot be found gives the same box that DrawFrame takes as "no centre".
    EXPECT_EQ(GetCenterRectangle("ui/none.tga"), (KSL::Box{{0, 0}, {-1, -1}}));
    EXPECT_EQ(GetCenterRectangle(""), (KSL::Box{{0, 0}, {-1, -1}}));
}

} // namespace
