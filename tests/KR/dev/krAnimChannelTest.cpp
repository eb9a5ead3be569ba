// The animation phase of a channel from its start, speed ramp and flags, without frames.
#include "KR/dev/materials/krAnimChannel.h"
#include "support/PersistBytes.h"

#include <gtest/gtest.h>

namespace {

using KGE::AnimChannel;

// Speeds are percentages: 100 advances one phase per unit of time. `change` is added to `speed`
// gradually over `rampTime`.
AnimChannel Channel(int16_t speed, int16_t change, int32_t rampTime, int16_t flags = 0)
{
    AnimChannel c;
    c.state = 0;
    c.speed[0] = speed;
    c.speed[1] = change;
    c.tSpeed[1] = rampTime;
    c.flags = flags;
    return c;
}

TEST(AnimChannel, PhaseFollowsTheAreaUnderTheSpeedRamp)
{
    // The ramp from 100 to 300 averages 200 over its 1000 units, giving 2000 phases; another 100
    // units at 300 add 300, hence 2300. The last case needs 64-bit arithmetic, since 30000000 *
    // 255 is already beyond 32 bits.
    const struct {
        const char* what;
        AnimChannel channel;
        int32_t time;
        int32_t phases;
        int32_t modifier;
        int32_t phase;
    } cases[] = {
        {"speed 100, half way", Channel(100, 0, 0), 500, 1000, 100, 500},
        {"speed 100, wraps", Channel(100, 0, 0), 1000, 1000, 100, 0},
        {"speed 200 wraps after 500", Channel(200, 0, 0), 500, 1000, 100, 0},
        {"ramp 100 to 300 over 1000: 2000", Channel(100, 200, 1000), 1000, 100000, 100, 2000},
        {"then 3 per unit", Channel(100, 200, 1000), 1100, 100000, 100, 2300},
        {"a modifier of 50 halves it", Channel(100, 0, 0), 600, 1000, 50, 300},
        {"no phases", Channel(100, 0, 0), 600, 0, 100, 0},
        {"not looping stays on its last phase", Channel(100, 0, 0, KGE::kAnimNotLooping), 1500, 1000, 100, 999},
        {"hours of clock at full speed", Channel(255, 0, 0), 30000000, 1000, 255,
         (30000000LL * 255 / 100 * 255 / 100) % 1000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.channel.GetPhase(c.time, c.phases, c.modifier), c.phase) << c.what;
}

TEST(AnimChannel, ReversedChannelsCountFromTheEnd)
{
    // The number of phases comes first here and the time second, unlike GetPhase: 250 phases back
    // from 1000 is 750.
    EXPECT_EQ(Channel(100, 0, 0, KGE::eReverse).GetDirectedPhase(1000, 250, 100), 750);
    // A reversed channel that does not loop stays at 0.
    EXPECT_EQ(Channel(100, 0, 0, KGE::eReverse | KGE::kAnimNotLooping).GetDirectedPhase(1000, 5000, 100), 0);
}

TEST(AnimChannel, RampsAndTheSavedRecord)
{
    AnimChannel c = Channel(100, 200, 1000);
    // The ramp now runs from 1000 to 2000. At 1500 half of the change has been added, 100 + 100,
    // and after the end the speed stays at 300.
    c.tSpeed[0] = 1000;
    EXPECT_EQ(c.GetSpeed(500), 100); // before the ramp
    EXPECT_EQ(c.GetSpeed(1500), 200);
    EXPECT_EQ(c.GetSpeed(9000), 300);
    // Any value but 0 would do; it shows below that loading does not bring the phase back.
    c.startPhase = 77;
    const std::string bytes =
        testsupport::PersistedBytes([&](KSL::IPersistStream* s) { EXPECT_EQ(c.Persist(s), nullptr); });
    // Pins the size of the saved record, so that a change of its layout is noticed.
    EXPECT_EQ(bytes.size(), 32u);
    AnimChannel read;
    // The same Persist call reads or writes depending on the stream. The temporary reader lives
    // until the end of the full expression, so it outlasts the call.
    ASSERT_EQ(read.Persist(testsupport::PersistReader(bytes).Get()), nullptr);
    // A speed halfway up the ramp comes out right only if both speeds and both ramp times were
    // restored.
    EXPECT_EQ(read.GetSpeed(1500), 200);
    EXPECT_EQ(read.startPhase, 0); // a loaded phase counts from 0
}

} // namespace
