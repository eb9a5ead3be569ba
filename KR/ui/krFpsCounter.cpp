#include "KR/ui/krFpsCounter.h"

#include <chrono>
#include <mutex>

namespace KR::FpsCounter {

namespace {
std::mutex s_lock;
std::chrono::steady_clock::time_point s_last;
bool s_started = false;
} // namespace

uint32_t Update()
{
    std::lock_guard<std::mutex> lock(s_lock);
    const auto now = std::chrono::steady_clock::now();
    const bool first = !s_started;
    const auto elapsed = now - s_last;
    s_last = now;
    s_started = true;
    if (first)
        return 0;
    return uint32_t(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() / 10);
}

} // namespace KR::FpsCounter
