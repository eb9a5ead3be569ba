/*
 * Exercises the rectangle packer that hands out cells of a fixed area. Allocate returns a node
 * index, or -1 when the request does not fit, and GetCellBox turns that index into a placement.
 * Each test builds its own packer, so the placements follow from the calls shown.
 */
#include "KR/ui/krRectPacker.h"

#include <gtest/gtest.h>

namespace {

KR::RectPacker Atlas(int32_t width = 2048, int32_t height = 1024)
{
    return KR::RectPacker({{0, 0}, {width, height}});
}

TEST(RectPacker, TheLastRowAndColumnAreNeverAllocated)
{
    KR::RectPacker packer = Atlas();
    EXPECT_GE(packer.Allocate(2047, 1023, KR::CellOwner::Image, 0), 0);
    EXPECT_EQ(packer.GetUsage(), 100);
    // Emptied first, so that the two refusals below come from the sizes and not from a full
    // packer.
    packer.Reset();
    EXPECT_EQ(packer.Allocate(2048, 1, KR::CellOwner::Image, 0), -1);
    EXPECT_EQ(packer.Allocate(1, 1024, KR::CellOwner::Image, 0), -1);
    EXPECT_EQ(packer.GetUsage(), 0);
}

TEST(RectPacker, SplitsLeaveTheRestBelowOrBesideAndFillInOrder)
{
    KR::RectPacker packer = Atlas(100, 100); // 99 x 99 usable
    const int32_t first = packer.Allocate(30, 20, KR::CellOwner::Image, 7);
    EXPECT_EQ(packer.GetCellBox(first), (KSL::Box{{0, 0}, {30, 20}}));
    // Taller rest (79 rows) than wide rest (69 columns): the full-width strip goes below and the
    // piece beside the first cell is searched first.
    EXPECT_EQ(packer.GetCellBox(packer.Allocate(60, 20, KR::CellOwner::Text, 1)), (KSL::Box{{30, 0}, {90, 20}}));
    // The strip beside the cells has 99 - 90 = 9 columns left, too few for 20, so this goes below
    // at row 20.
    EXPECT_EQ(packer.GetCellBox(packer.Allocate(20, 10, KR::CellOwner::Text, 2)), (KSL::Box{{0, 20}, {20, 30}}));
    EXPECT_EQ(packer.Nodes()[size_t(first)].ownerKind, KR::CellOwner::Image);
    EXPECT_EQ(packer.Nodes()[size_t(first)].owner, 7);
    EXPECT_EQ(packer.Allocate(100, 1, KR::CellOwner::Text, 3), -1);
}

TEST(RectPacker, TestFitLeavesThePackerAsItWas)
{
    KR::RectPacker packer = Atlas(64, 64);
    packer.Allocate(10, 10, KR::CellOwner::Reserved, KR::RectPacker::kReservedOwner);
    const std::vector<KR::RectPacker::Node> before = packer.Nodes();
    const int32_t usage = packer.GetUsage();
    EXPECT_TRUE(packer.TestFit({{30, 30}, {20, 20}}));
    // Both boxes must fit together: 40 + 40 exceeds the 63 usable columns or rows.
    EXPECT_FALSE(packer.TestFit({{40, 40}, {40, 40}}));
    EXPECT_EQ(packer.Nodes().size(), before.size());
    EXPECT_EQ(packer.GetUsage(), usage);
    EXPECT_EQ(packer.GetCellBox(packer.Allocate(30, 30, KR::CellOwner::Image, 0)).min, KSL::Point(0, 10));
}

} // namespace
