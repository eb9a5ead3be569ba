#include "KR/world/renderobjects/krWind.h"

#include "KR/dev/device/krConfigVars.h"

#include <atomic>
#include <cmath>
#include <mutex>

namespace KR {

namespace {

std::mutex s_lock;
WindVector s_vectors[3] = {};
// The clocks of the last built frame; the render thread reads them while the next is built.
std::atomic<int32_t> s_gameTime{0}, s_animClock{0};

WindVector Compute(int period, int coefX, int coefY, int32_t t)
{
    const double phi = double(period) * double(t) / 1000.0;
    const float s = float(std::sin(phi) / 4096.0), c = float(std::cos(phi) / 4096.0);
    const float cx = float(coefX) / 1000.0f, cy = float(coefY) / 1000.0f;
    return {{cx * s, cx * c, cy * c, -cy * s}};
}

} // namespace

void UpdateWindParameters(int32_t gameTimeMs, int32_t animClockMs)
{
    s_gameTime = gameTimeMs;
    s_animClock = animClockMs;
    const int32_t t = GetWindClockMs();
    const WindVector grass = Compute(cv::kr_GrassWindPeriod, cv::kr_GrassWindCoefX, cv::kr_GrassWindCoefY, t);
    const WindVector trees = Compute(cv::kr_TreeWindPeriod, cv::kr_TreeWindCoefX, cv::kr_TreeWindCoefY, t);
    const WindVector water = Compute(cv::kr_WaterWindPeriod, cv::kr_WaterWindCoefX, cv::kr_WaterWindCoefY, t);
    std::lock_guard<std::mutex> lock(s_lock);
    s_vectors[0] = grass;
    s_vectors[1] = trees;
    s_vectors[2] = water;
}

WindVector GetWindVector(WindKind kind)
{
    // Wind kinds come from material files: anything but the three kinds has no wind.
    const int index = int(kind) - 1;
    if (index < 0 || index >= 3)
        return WindVector{};
    std::lock_guard<std::mutex> lock(s_lock);
    return s_vectors[index];
}

int32_t GetWindClockMs()
{
    return cv::kr_WindGameTime ? s_gameTime.load() : s_animClock.load();
}

} // namespace KR
