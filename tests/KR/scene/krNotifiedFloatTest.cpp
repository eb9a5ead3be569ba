// A followed float property: only a different value marks it and tells its listener both values.
#include "KR/scene/frame/krNotifiedFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Heard {
    float value, previous;
    void* extra;
};
// Global because the listener is a plain function without captures; the test clears it before use.
std::vector<Heard> g_heard;

void Listen(float value, float previous, void* extra)
{
    g_heard.push_back({value, previous, extra});
}

} // namespace

TEST(NotifiedFloat, OnlyAChangeIsMarkedAndHeardWithBothValues)
{
    g_heard.clear();
    KR::NotifiedFloat fade;
    int tag = 0;
    // A new property holds 0, so this is no change.
    KR::SetNotifiedFloat(fade, 0.0f, &tag);
    EXPECT_FALSE(fade.changed) << "the value it already had";
    KR::SetNotifiedFloat(fade, 0.5f, &tag);
    EXPECT_TRUE(fade.changed);
    EXPECT_EQ(fade.value, 0.5f);
    EXPECT_TRUE(g_heard.empty()) << "no listener yet";

    fade.onChange = &Listen;
    // The setter only raises the mark, so it is cleared here; otherwise the next check would still
    // see the change to 0.5.
    fade.changed = false;
    KR::SetNotifiedFloat(fade, 0.5f, &tag);
    EXPECT_FALSE(fade.changed);
    KR::SetNotifiedFloat(fade, 0.25f, &tag);
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0].value, 0.25f);
    EXPECT_EQ(g_heard[0].previous, 0.5f);
    EXPECT_EQ(g_heard[0].extra, &tag);
    // NaN compares unequal to everything, itself included, so setting it counts as a change and
    // the listener hears a second time.
    KR::SetNotifiedFloat(fade, NAN, nullptr);
    EXPECT_TRUE(std::isnan(fade.value)) << "a NaN is never the same value";
    EXPECT_EQ(g_heard.size(), 2u);
}
