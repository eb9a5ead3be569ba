/*
 * Reads the water's time from the wind clock and turns it into a repeating phase.
 */
#include "KR/terrain/trWaterTime.h"

#include "KR/world/renderobjects/krWind.h"

namespace KR {

namespace {
constexpr int32_t kWaterCycleMs = 45000;
} // namespace

int32_t WaterTimeMs()
{
    return GetWindClockMs();
}

float WaterPhase(int32_t timeMs)
{
    // At 60000 ms the remainder is 15000, giving about 0.333.
    return float(timeMs % kWaterCycleMs) * (1.0f / float(kWaterCycleMs));
}

} // namespace KR
