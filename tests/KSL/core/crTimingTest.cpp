/*
 * Measures code with a scope timer and with named hooks, reads the results from a captured log,
 * and drives a progressive load from start to end. A hook adds up time for outermost calls, which
 * the recursive helper shows by entering its own hook again. The load under test records the calls
 * it receives, so their order can be compared as a list.
 */
#include "KSL/core/crTiming.h"

#include "KSL/core/crProgressiveLoad.h"
#include "platform/sys/sysThread.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using namespace KSL;

namespace {

int Recurse(int depth)
{
    // The hook is entered again at each level before the outer one is left, and each level sleeps,
    // so Recurse(2) spends at least 3 ms in three nested entries.
    KSL_TIMING_HOOK("test :: Recurse");
    plat::SleepMs(1);
    return depth ? Recurse(depth - 1) + 1 : 0;
}

} // namespace

TEST(Timing, ScopeTimerLogsMilliseconds)
{
    testsupport::LogCapture log("scope-timer");
    {
        // The timer writes its line when this inner block ends, so the log is read after it.
        ScopeTimer timer("boot step");
        plat::SleepMs(5);
    }
    std::smatch match;
    const std::string text = log.Text();
    ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(boot step: (\d+\.\d{5}) ms\n)"))) << text;
    EXPECT_GE(std::stod(match[1]), 5.0);
}

TEST(Timing, NestedCallsCountOnceWithTheOuterTime)
{
    testsupport::LogCapture log("hooks");
    EXPECT_EQ(Recurse(2), 2);
    TimingHook* hook = FindTimingHook("test :: Recurse");
    ASSERT_NE(hook, nullptr);
    // Three nested entries make one call, and depth is back at zero once the outermost has
    // returned.
    EXPECT_EQ(hook->calls, 1u);
    EXPECT_EQ(hook->depth, 0u);
    EXPECT_GE(hook->total, 300u);
    Recurse(0);
    EXPECT_EQ(hook->calls, 2u);

    // Constructing a hook is enough to make it findable by name. With no calls its average is
    // reported as zero instead of a division by zero.
    static TimingHook idle("test :: Idle");
    Debug::ReportHook("test :: Idle");
    Debug::ReportHook("never used");
    Debug::ReportHook("test :: Recurse");
    const std::string text = log.Text();
    EXPECT_NE(text.find("test :: Idle: 0.00000 ms in 0 calls, 0.00000 per call\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Hook 'never used' not found!\n"), std::string::npos);
    EXPECT_TRUE(
        std::regex_search(text, std::regex(R"(test :: Recurse: \d+\.\d{5} ms in 2 calls, \d+\.\d{5} per call\n)")));

    // The single reports above already put both names and a "not found" into the log, so the
    // checks look just at the text added after this point.
    const size_t before = log.Text().size();
    Debug::ReportHooks();
    const std::string all = log.Text().substr(before);
    EXPECT_NE(all.find("test :: Idle: "), std::string::npos) << all;
    EXPECT_NE(all.find("test :: Recurse: "), std::string::npos);
    EXPECT_EQ(all.find("not found"), std::string::npos);
}

namespace {

class CountingLoad : public IProgressiveLoad {
public:
    explicit CountingLoad(int items) : m_left(items) {}
    void Begin() override { calls.push_back("Begin"); }
    bool Step() override
    {
        calls.push_back("Step");
        --m_left;
        return true;
    }
    // With zero items this is true before the first Step; a step taken regardless would make
    // m_left -1, and the test for zero would be missed.
    bool IsDone() override { return m_left == 0; }
    void End() override { calls.push_back("End"); }
    std::vector<std::string> calls;

private:
    int m_left;
};

} // namespace

TEST(ProgressiveLoad, DrivesBeginStepsEnd)
{
    CountingLoad none(0), three(3);
    RunProgressiveLoad(none);
    RunProgressiveLoad(three);
    EXPECT_EQ(none.calls, (std::vector<std::string>{"Begin", "End"}));
    EXPECT_EQ(three.calls, (std::vector<std::string>{"Begin", "Step", "Step", "Step", "End"}));
}
