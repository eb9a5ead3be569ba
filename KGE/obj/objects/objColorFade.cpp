// Colour modifier and opacity with their fades over time, and the packed distances at which the
// renderer fades an object out.
#include "KGE/lua/luaVars.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objMap.h"
#include "KR/dev/device/krConfigVars.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>

namespace KGE {

namespace {

// Registered with the terrain renderer's settings, which draw the objects it marks.
LuaVarByName<LuaInt> s_fadeCullRadius("const.FadeCullRadius", 90);

// Times and durations come from scripts with any value, so the end and the elapsed time are taken
// in 64 bits: a fade that ends past the clock's range still runs.
bool FadeRuns(int32_t time, int32_t start, int32_t duration)
{
    return duration != 0 && time < int64_t(start) + duration;
}

uint8_t Channel(uint32_t word, int channel)
{
    return static_cast<uint8_t>(word >> (channel * 8));
}

} // namespace

uint32_t GameObject::GetColorModifier(int32_t time) const
{
    const int32_t start = ex->timeColorModifier, duration = ex->timeColorModifierDelta;
    if (!FadeRuns(time, start, duration))
        return colorModifier & 0x00FFFFFF;
    // Written out rather than with std::clamp, which needs 0 <= duration: a negative one gives it.
    const int64_t since = int64_t(time) - start;
    const int64_t elapsed = since < 0 ? 0 : since > duration ? duration : since;
    uint32_t result = 0xFF000000;
    for (int channel = 0; channel < 3; ++channel) {
        const int32_t from = ex->colorStart[channel], to = Channel(colorModifier, channel);
        const auto value = static_cast<uint8_t>(from + (to - from) * elapsed / duration);
        result |= uint32_t(value) << (channel * 8);
    }
    return result;
}

// The frame builder reads the colour, the opacity and their fades under the map lock as it stands
// the object in the view: a target and its fade record change together under it.
void GameObject::SetColorModifier(uint32_t rgb, int32_t time, int32_t duration)
{
    KSL::ScopedLock lock(g_MapLock);
    if (duration != 0) {
        if (GameObjectEx* own = GetEx()) {
            const uint32_t visible = GetColorModifier(time);
            for (int channel = 0; channel < 3; ++channel)
                own->colorStart[channel] = Channel(visible, channel);
            own->timeColorModifier = time;
            own->timeColorModifierDelta = duration;
        }
    }
    colorModifier = (colorModifier & 0xFF000000) | (rgb & 0x00FFFFFF);
}

int32_t GameObject::GetOwnOpacityAt(int32_t time) const
{
    const int32_t target = Channel(colorModifier, 3);
    const int32_t start = ex->timeOpacity, duration = ex->timeOpacityDelta;
    if (!FadeRuns(time, start, duration))
        return target;
    const int32_t from = ex->colorStart[3];
    return static_cast<uint8_t>(from + (int64_t(time) - start) * (target - from) / duration);
}

int32_t GameObject::GetOpacityAt(int32_t time) const
{
    int32_t opacity = GetOwnOpacityAt(time);
    for (const GameObject* parent = ex->parent; parent; parent = parent->ex->parent)
        opacity = opacity * parent->GetOwnOpacityAt(time) / 100;
    return opacity;
}

void GameObject::SetOpacity(int32_t opacity, int32_t time, int32_t duration)
{
    KSL::ScopedLock lock(g_MapLock);
    if (duration != 0) {
        if (GameObjectEx* own = GetEx()) {
            const int32_t visible = GetOwnOpacityAt(time);
            for (int channel = 0; channel < 3; ++channel)
                own->colorStart[channel] = Channel(colorModifier, channel);
            own->colorStart[3] = static_cast<uint8_t>(visible);
            own->timeOpacity = time;
            own->timeOpacityDelta = duration;
        }
    }
    colorModifier = (colorModifier & 0x00FFFFFF) | (uint32_t(static_cast<uint8_t>(opacity)) << 24);
}

void GameObject::UpdateFadeDistance()
{
    int32_t min = classInfo ? classInfo->fadeDistanceMin : -1;
    int32_t max = classInfo ? classInfo->fadeDistanceMax : -1;
    int32_t range = classInfo ? classInfo->fadeDistanceRange : -1;
    if (Entity* entity = GetEntity(); entity && (min < 0 || max < 0)) {
        uint32_t stateMin = 0, stateMax = 0;
        entity->GetFadeDistances(state, stateMin, stateMax);
        if (stateMin != 0 && stateMax != 0) {
            min = static_cast<int32_t>(stateMin);
            max = static_cast<int32_t>(stateMax);
            range = (max - min) / 2;
        }
    }
    bool beyondCull = false;
    int32_t start = -1, end = -1;
    if (min >= 0 && max >= 0) {
        // Each object gets its own stable distance within [min, max); the handle stands for the object.
        const int32_t distance = min == max
                                     ? min
                                     : min + static_cast<int32_t>(((static_cast<uint32_t>(handle) * 1534524522u) >> 8) %
                                                                  static_cast<uint32_t>(std::max(max - min, 1)));
        const float modifier = (enumFlags & efHasBillboard) ? KR::cv::kr_BillboardDistanceModifier.GetValue()
                                                            : KR::cv::kr_DistanceModifier.GetValue();
        // The modifier is a setting: any value at all becomes a scale the 64-bit sum below can hold.
        const int64_t s = KSL::SaturateToInt32(double(GetWorldScale()) * double(modifier));
        const int32_t half = (range >= 0 ? range : max - min) / 2;
        start = KSL::ClampToInt32((distance - half) * s / 10000);
        end = KSL::ClampToInt32((int64_t(distance) + half) * s / 10000);
    }
    const GameObject* parent = ex->parent;
    if (classInfo && (classInfo->classFlags & cfFadeWithParent) && parent && parent->fadeDistances != 0) {
        const int32_t parentEnd = parent->fadeDistances >> 6;
        const int32_t parentStart = parentEnd - (parent->fadeDistances & 63);
        if (parentStart > 0) {
            if (start < 1) {
                start = parentStart;
                end = parentEnd;
            } else {
                start = std::min(start, parentStart);
                end = std::min(end, parentEnd);
            }
        }
    }
    if (end < 0) {
        fadeDistances = 0;
        beyondCull = true;
    } else {
        end = std::min(end, 1023);
        start = std::clamp(start, end - 63, end);
        beyondCull = end > s_fadeCullRadius;
        fadeDistances = static_cast<uint16_t>((end << 6) | (end - start));
    }
    // Through the map too: the terrain's far blocks ask the map's copy of the flags.
    if (beyondCull)
        SetEnumFlags(efVisibleAfterFCR);
    else
        ClearEnumFlags(efVisibleAfterFCR);
    KSL::ScopedLock lock(g_MapLock);
    for (GameObject* child : ex->attaches)
        child->UpdateFadeDistance();
}

} // namespace KGE
