/*
 * Exercises a list that hands out ranges of units by their start and keeps them as a row of used
 * and free spans. Grow adds free units at the end, Alloc takes a range from a free span, and
 * Release names a span by its start. Most tests compare the whole row as text through Layout. Bad
 * releases and leaks are checked in the captured log.
 */
#include "KSL/mem/crBWList.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using KR::BWList;

namespace {

// Spans as "u10 f5 u10", the tail marked with '|'.
std::string Layout(BWList& list)
{
    std::string text;
    list.ForEachSpan([&](BWList::SpanInfo span, bool tail) {
        if (!text.empty())
            text += ' ';
        text += (span.used ? "u" : "f") + std::to_string(span.length) + (tail ? "|" : "");
    });
    return text;
}

// used 10, free 5, used 10
void MakeUsedFreeUsed(BWList& list)
{
    uint32_t start = 0;
    // 25 is exactly 10 + 5 + 10, so no free tail remains after the last allocation.
    list.Grow(25);
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(list.Alloc(10, &start));
    ASSERT_TRUE(list.Alloc(5, &start));
    ASSERT_TRUE(list.Alloc(10, &start));
    EXPECT_EQ(start, 15u);
    list.Release(10);
    ASSERT_EQ(Layout(list), "u10 f5 u10|");
}

} // namespace

TEST(BWList, GrowAndFirstFitAllocation)
{
    BWList list;
    // Starts at a value other than kNoStart, so the check below shows that a failed Alloc writes
    // it.
    uint32_t start = 1;
    EXPECT_FALSE(list.Alloc(1, &start));
    EXPECT_EQ(start, BWList::kNoStart);
    list.Grow(8);
    EXPECT_FALSE(list.Alloc(0, &start));
    EXPECT_FALSE(list.Alloc(9, &start));
    ASSERT_TRUE(list.Alloc(8, &start));
    EXPECT_EQ(start, 0u);
    list.Grow(4);
    list.Grow(4);
    // The first growth opens a free span behind the used tail and the second lengthens it, so
    // there is one f8 and not two f4.
    EXPECT_EQ(Layout(list), "u8 f8|");
    EXPECT_EQ(list.GetFree(), 8u);
    EXPECT_EQ(list.GetTotal(), 16u);
    list.Release(0);
    EXPECT_EQ(Layout(list), "f16|");
    list.Clear();
    EXPECT_EQ(Layout(list), "");
}

TEST(BWList, ReleaseMergesFreeNeighbours)
{
    BWList list;
    MakeUsedFreeUsed(list);
    list.Release(0);
    EXPECT_EQ(Layout(list), "f15 u10|");
    EXPECT_EQ(list.GetFree(), 15u);
    EXPECT_EQ(list.GetUsedCount(), 1u);
    list.Release(15);
    EXPECT_EQ(Layout(list), "f25|");
    EXPECT_EQ(list.GetFree(), 25u);
    EXPECT_EQ(list.GetUsedCount(), 0u);
    // The merged span is the tail, so growing lengthens it.
    list.Grow(5);
    EXPECT_EQ(Layout(list), "f30|");
}

TEST(BWList, BadReleasesAreLoggedAndChangeNothing)
{
    testsupport::LogCapture log("bwlist-release");
    BWList list;
    MakeUsedFreeUsed(list);
    // Unit 3 lies inside the first span but starts none; unit 10 starts a span that is already
    // free.
    list.Release(3);
    list.Release(10);
    EXPECT_EQ(Layout(list), "u10 f5 u10|");
    const std::string text = log.Text();
    EXPECT_NE(text.find("[Core Error] BWList: can not find the item with start=3 to release!"), std::string::npos);
    EXPECT_NE(text.find("[Core Error] BWList: trying to release item that is not allocated (start=10)!"),
              std::string::npos);
}

TEST(BWList, LeakReport)
{
    testsupport::LogCapture log("bwlist-leaks");
    {
        BWList list;
        uint32_t start = 0;
        list.Grow(40);
        ASSERT_TRUE(list.Alloc(10, &start));
        // Reporting also empties the list, so the destructor finds nothing left to report.
        list.ReportLeaks();
        EXPECT_EQ(Layout(list), "");
        BWList clean;
        clean.Grow(5);
    }
    const std::string text = log.Text();
    // The counts are of spans, the percentage is of units: 10 of 40 is 25%.
    const std::string line =
        "BWList: there are items leaked in the Black-White list - (1 used, 1 free, 2 total, 25% used space)!";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line), text.rfind(line)) << "reported once, not again by the destructor";
}

// The total holds at most 2^32 - 1 units: a growth past it would wrap round to a small total and lose
// every unit, so it is refused and the list stays as it was.
TEST(BWList, GrowthPastTheLargestTotalIsRefused)
{
    BWList list;
    uint32_t start = 0;
    EXPECT_TRUE(list.Grow(UINT32_MAX - 8));
    ASSERT_TRUE(list.Alloc(UINT32_MAX - 8, &start));
    // 4294967287 + 9 is 2^32, which would wrap to 0; adding 8 lands exactly on the largest total.
    EXPECT_FALSE(list.Grow(9));
    EXPECT_TRUE(list.Grow(8));
    EXPECT_EQ(Layout(list), "u4294967287 f8|");
    EXPECT_FALSE(list.Grow(1));
    EXPECT_FALSE(list.Grow(UINT32_MAX));
    EXPECT_EQ(Layout(list), "u4294967287 f8|");
    EXPECT_EQ(list.GetTotal(), UINT32_MAX);
    EXPECT_EQ(list.GetFree(), 8u);
    ASSERT_TRUE(list.Alloc(8, &start));
    EXPECT_EQ(start, UINT32_MAX - 8);
    list.Clear();

    EXPECT_TRUE(list.Grow(UINT32_MAX));
    EXPECT_FALSE(list.Grow(1));
    EXPECT_EQ(Layout(list), "f4294967295|");
    EXPECT_EQ(list.GetFree(), UINT32_MAX);
    // Growing by nothing succeeds even when the list is at its largest total.
    EXPECT_TRUE(list.Grow(0));
    EXPECT_EQ(list.GetTotal(), UINT32_MAX);
}
