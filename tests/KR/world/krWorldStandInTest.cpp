/*
 * Compares the wind vectors and the random table with the same formulas written out in the test.
 * Wind parameters come from config variables and are computed by UpdateWindParameters, after which
 * GetWindVector returns the result for each kind. The table is filled from the seeded runtime
 * generator, whose sequence the test repeats.
 */
#include "KR/dev/device/krConfigVars.h"
#include "KR/support/KrVars.h"
#include "KR/world/lights/krRandomTable.h"
#include "KR/world/renderobjects/krWind.h"
#include "KSL/math/crRandom.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Wind, VectorsFollowTheFormulaOnTheChosenClock)
{
    krtest::ScriptValues vars;
    vars.Set(KR::cv::kr_GrassWindPeriod, 2);
    vars.Set(KR::cv::kr_GrassWindCoefX, 500);
    vars.Set(KR::cv::kr_GrassWindCoefY, 250);
    vars.Set(KR::cv::kr_TreeWindPeriod, 1);
    vars.Set(KR::cv::kr_TreeWindCoefX, 1000);
    vars.Set(KR::cv::kr_TreeWindCoefY, 0);

    // With the clock variable at 1 the wind uses game time, otherwise animation time. For grass,
    // with a period value of 2, these are angles of 2 * 1.5 = 3 and 2 * 0.4 = 0.8 radians.
    // Coefficients are in thousandths: 500 is 0.5.
    struct Case {
        int gameTimeClock;
        int32_t gameMs, animMs, usedMs;
    } cases[] = {{1, 1500, 400, 1500}, {0, 1500, 400, 400}};
    for (const Case& c : cases) {
        vars.Set(KR::cv::kr_WindGameTime, c.gameTimeClock);
        KR::UpdateWindParameters(c.gameMs, c.animMs);
        const double phi = 2.0 * c.usedMs / 1000.0;
        const float s = float(std::sin(phi) / 4096.0), co = float(std::cos(phi) / 4096.0);
        const KR::WindVector grass = KR::GetWindVector(KR::WindKind::Grass);
        EXPECT_FLOAT_EQ(grass.v[0], 0.5f * s);
        EXPECT_FLOAT_EQ(grass.v[1], 0.5f * co);
        EXPECT_FLOAT_EQ(grass.v[2], 0.25f * co);
        EXPECT_FLOAT_EQ(grass.v[3], -0.25f * s);
        const KR::WindVector trees = KR::GetWindVector(KR::WindKind::Trees);
        EXPECT_FLOAT_EQ(trees.v[0], float(std::sin(c.usedMs / 1000.0) / 4096.0));
        EXPECT_FLOAT_EQ(trees.v[2], 0.0f);
    }
    for (int kind : {-1, 0, 4}) {
        const KR::WindVector none = KR::GetWindVector(KR::WindKind(kind));
        for (float component : none.v)
            EXPECT_EQ(component, 0.0f) << "kind " << kind << " has no wind";
    }
}

TEST(RandomTable, ValuesComeFromTheRuntimeGeneratorAndDeltasWrap)
{
    KSL::SeedCRandom(7);
    KR::InitRandomTable();
    // Seeding again with 7 replays the numbers the table was filled from, in the same order.
    KSL::SeedCRandom(7);
    for (int i = 0; i < KR::kRandomTableSize; ++i)
        EXPECT_EQ(KR::g_RandomTable.values[i], float(KSL::CRandom() % 1024) / 1024.0f) << i;
    EXPECT_FLOAT_EQ(KR::g_RandomTable.deltas[KR::kRandomTableSize - 1],
                    KR::g_RandomTable.values[0] - KR::g_RandomTable.values[KR::kRandomTableSize - 1]);
}

} // namespace
