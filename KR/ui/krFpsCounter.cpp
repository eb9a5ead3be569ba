#include "KR/ui/krFpsCounter.h"

#include "KR/dev/device/krConfigVars.h"
#include "KSL/core/crSystem.h"

#include <algorithm>
#include <mutex>

namespace KR::FpsCounter {

namespace {

// The shown value changes at most about three times a second.
constexpr uint32_t kRefreshUnits = 30001;

std::mutex s_lock;
bool s_started = false;
uint32_t s_previous = 0, s_smoothed = 0, s_shown = 0, s_refreshed = 0;

} // namespace

uint32_t Update()
{
    return UpdateAt(KSL::GetPreciseTime());
}

uint32_t UpdateAt(uint32_t now)
{
    std::lock_guard<std::mutex> lock(s_lock);
    if (!s_started) {
        s_started = true;
        s_previous = s_refreshed = now;
    }
    // In 64 bits: the weighted sum passes 32 bits with a heavy weight or a long frame. The mean of two
    // 32-bit values by weights adding to span + 1 lies between them, so it fits 32 bits again.
    const uint64_t span = static_cast<uint64_t>(std::max(int32_t(cv::kr_FpsCounterSpan), 0));
    s_smoothed = static_cast<uint32_t>((span * s_smoothed + (now - s_previous)) / (span + 1));
    s_previous = now;
    if (now - s_refreshed >= kRefreshUnits) {
        s_shown = s_smoothed;
        s_refreshed = now;
    }
    return s_shown;
}

} // namespace KR::FpsCounter
