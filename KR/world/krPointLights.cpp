#include "KR/world/krPointLights.h"

#include <atomic>

namespace KR {

namespace {
std::atomic<uint32_t> s_stamp{0};
} // namespace

void AdvanceLightUpdateStamp()
{
    s_stamp += 1;
}

uint32_t GetLightUpdateStamp()
{
    return s_stamp;
}

} // namespace KR
