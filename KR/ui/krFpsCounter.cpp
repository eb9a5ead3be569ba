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
    const uint32_t span = uint32_t(std::max(int32_t(cv::kr_FpsCounterSpan), 0));
    s_smoothed = (span * s_smoothed + (now - s_previous)) / (span + 1);
    s_previous = now;
    if (now - s_refreshed >= kRefreshUnits) {
        s_shown = s_smoothed;
        s_refreshed = now;
    }
    return s_shown;
}

} // namespace KR::FpsCounter
