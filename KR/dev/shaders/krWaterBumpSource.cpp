/*
 * Passes requests for a water frame to the installed callback, and gives null when there is none.
 */
#include "KR/dev/shaders/krWaterBumpSource.h"

#include <atomic>

namespace KR {

namespace {
std::atomic<WaterBumpSource> s_source{nullptr};
}

void SetWaterBumpSource(WaterBumpSource source)
{
    s_source = source;
}

plat::GfxTexture* GetWaterBumpTexture(int32_t timeMs)
{
    // Loaded once, so the null test and the call use the same pointer.
    const WaterBumpSource source = s_source.load();
    return source ? source(timeMs) : nullptr;
}

} // namespace KR
