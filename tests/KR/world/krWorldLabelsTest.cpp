// World labels: ids, removal, the bound on their number and on a text's length.
#include "KR/world/labels/krWorldLabels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// The labels live in one store shared by the process: the first id is 1 only if nothing was added
// before, and the test removes all it added, including the replacement.
TEST(WorldLabels, AreShownUntilRemovedAndBoundedInNumberAndLength)
{
    KR::WorldLabel label;
    label.text = std::string(1000, 'a');
    std::vector<int32_t> ids;
    for (size_t i = 0; i < KR::kMaxWorldLabels; ++i)
        ids.push_back(KR::AddWorldLabel(label));
    // Ids start at 1 because 0 reports a full store. The same 0 is therefore never a label that
    // can be removed, as checked below.
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(KR::AddWorldLabel(label), 0) << "no room for more";
    const std::vector<KR::WorldLabel> shown = KR::CopyWorldLabels();
    ASSERT_EQ(shown.size(), KR::kMaxWorldLabels);
    EXPECT_EQ(shown[0].text.size(), KR::kMaxWorldLabelText);
    EXPECT_TRUE(KR::RemoveWorldLabel(ids[5]));
    EXPECT_FALSE(KR::RemoveWorldLabel(ids[5]));
    EXPECT_FALSE(KR::RemoveWorldLabel(0));
    const int32_t again = KR::AddWorldLabel(label);
    EXPECT_NE(again, 0) << "a removed label makes room";
    EXPECT_EQ(std::count(ids.begin(), ids.end(), again), 0) << "a new id";
    ids.push_back(again);
    for (int32_t id : ids)
        KR::RemoveWorldLabel(id);
    EXPECT_TRUE(KR::CopyWorldLabels().empty());
}

} // namespace
