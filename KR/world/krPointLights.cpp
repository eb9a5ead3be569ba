/*
 * Keeps a list of lights that follow the game objects of their owners, and picks the strongest
 * ones reaching a square, box or sphere. Lights are known by their index, so released slots stay
 * in the list and are reused. The queries share one candidate buffer, which Choose sorts and cuts,
 * so they must not run at the same time. The epoch grows when lights are allocated, released or
 * switched, and callers can compare it to notice changes.
 */
#include "KR/world/krPointLights.h"

#include "KGE/obj/objGameObject.h"
#include "KR/world/krGameRenderObj.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace KR {

std::vector<PointLight> g_ObjectLights;
int64_t g_ObjectLightEpoch = 0;

namespace {

constexpr int64_t kEpochStep = 100;

// Candidates of the queries, kept between calls.
std::vector<std::pair<float, int32_t>> s_candidates;

// Strongest first, with equal weights in list order: weights 0.5, 0.9 and 0.9 at indexes 0 to 2
// with a count of 2 give 1 and 2. Returns how many of the chosen lights are marked as moved.
int32_t Choose(int count, std::vector<int32_t>& out)
{
    std::stable_sort(s_candidates.begin(), s_candidates.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    out.clear();
    int32_t moved = 0;
    for (size_t i = 0; i < s_candidates.size() && int(i) < count; ++i) {
        out.push_back(s_candidates[i].second);
        moved += g_ObjectLights[size_t(s_candidates[i].second)].moved;
    }
    return moved;
}

// Zero inside the range, otherwise the gap to the nearer end: 7 against 2..5 gives 2.
float DistanceToRange(float v, float lo, float hi)
{
    return v < lo ? lo - v : v > hi ? v - hi : 0.0f;
}

} // namespace

// Returns 1 when the light switches on or off and 0 otherwise. A move is not part of the result;
// it is kept in moved, which Choose adds up.
int PointLight::UpdateFromObject()
{
    KGE::GameObject* object = owner ? owner->GetObject() : nullptr;
    if (releaseStamp != kInUse || !object)
        return 0;
    if (!(object->enumFlags & KGE::efVisible) || (object->enumFlags & KGE::efTemplate)) {
        const int switched = state == 0 ? 1 : 0;
        state = 1;
        radius = kNoReach;
        luminance = 0;
        return switched;
    }
    const int switched = state != 0 ? 1 : 0;
    state = 0;
    const KSL::Point at = object->GetVisualPos();
    moved = at == lastPos ? 0 : 1;
    lastPos = at;
    position[0] = float(at.x) * 0.01f;
    position[1] = float(at.y) * 0.01f;
    position[2] = float(at.z) * 0.01f;
    return switched;
}

void PointLight::GetShaderParams(float pos[4], float params[4]) const
{
    pos[0] = position[0];
    pos[1] = position[1];
    pos[2] = position[2];
    // Reach and strength travel in the fourth components: radius 8 at intensity 0.5 gives 4 here
    // and -0.5 in params.
    pos[3] = radius * intensity;
    params[0] = colour[0];
    params[1] = colour[1];
    params[2] = colour[2];
    params[3] = -intensity;
}

// Takes the first released slot before growing the list. Growing can move the lights in memory, so
// keep the index and not a pointer.
int32_t AllocObjectLight(GameRenderObj* owner)
{
    auto free = std::find_if(g_ObjectLights.begin(), g_ObjectLights.end(),
                             [](const PointLight& light) { return light.releaseStamp != PointLight::kInUse; });
    if (free == g_ObjectLights.end())
        free = g_ObjectLights.insert(g_ObjectLights.end(), PointLight());
    *free = PointLight();
    free->owner = owner;
    free->UpdateFromObject();
    g_ObjectLightEpoch += kEpochStep;
    return int32_t(free - g_ObjectLights.begin());
}

// The slot is not erased, which would shift the indexes of later lights. An index out of range is
// ignored.
void ReleaseObjectLight(int32_t index)
{
    if (index < 0 || size_t(index) >= g_ObjectLights.size())
        return;
    PointLight& light = g_ObjectLights[size_t(index)];
    light.releaseStamp = g_ObjectLightEpoch;
    light.radius = PointLight::kNoReach;
    light.state = 0;
    light.luminance = 0;
    light.owner = nullptr;
    g_ObjectLightEpoch += kEpochStep;
}

int32_t UpdateObjectLightList()
{
    int32_t changes = 0;
    for (PointLight& light : g_ObjectLights)
        changes += light.UpdateFromObject();
    return changes;
}

int32_t GetObjectLightsForPoint(const float centre[2], int count, std::vector<int32_t>& out, float halfSize)
{
    s_candidates.clear();
    for (size_t i = 0; i < g_ObjectLights.size(); ++i) {
        const PointLight& light = g_ObjectLights[i];
        if (light.state != 0)
            continue;
        // Height plays no part. For a centre at 0, 0 and a half size of 5, a light at 8, 9 is 3
        // and 4 outside, so it needs a radius of at least 5.
        const float dx = DistanceToRange(light.position[0], centre[0] - halfSize, centre[0] + halfSize);
        const float dy = DistanceToRange(light.position[1], centre[1] - halfSize, centre[1] + halfSize);
        if (dx * dx + dy * dy > light.radius * light.radius)
            continue;
        const float weight = light.boxWeight * light.radius;
        if (weight > 0.01f)
            s_candidates.emplace_back(weight, int32_t(i));
    }
    return Choose(count, out);
}

int32_t GetObjectLightsForBox(const KSL::Point& min, const KSL::Point& max, int count, std::vector<int32_t>& out)
{
    const float centre[2] = {float((min.x + max.x) / 2) * 0.01f, float((min.y + max.y) / 2) * 0.01f};
    // The half size comes from the x extent alone and serves both axes, so the box is treated as a
    // square.
    return GetObjectLightsForPoint(centre, count, out, float(max.x - min.x) * 0.01f * 0.5f);
}

int32_t GetObjectLightsForSphere(const float centre[3], int count, std::vector<int32_t>& out, float radius)
{
    s_candidates.clear();
    for (size_t i = 0; i < g_ObjectLights.size(); ++i) {
        const PointLight& light = g_ObjectLights[i];
        if (light.state != 0)
            continue;
        const float dx = light.position[0] - centre[0], dy = light.position[1] - centre[1],
                    dz = light.position[2] - centre[2];
        const float d2 = dx * dx + dy * dy + dz * dz, reach = light.radius + radius;
        if (d2 > reach * reach)
            continue;
        const float d = std::sqrt(d2);
        // Full weight up to fullDistance, then by the reach left over: with reach 8, distance 5,
        // weight 1 and intensity 0.5 it is 1.5.
        const float weight = d <= light.fullDistance ? light.weight : (reach - d) * light.weight * light.intensity;
        s_candidates.emplace_back(weight, int32_t(i));
    }
    return Choose(count, out);
}

// The index is not checked, so it must come from a query or AllocObjectLight.
void GetObjectLightShaderParams(int32_t index, float position[4], float params[4])
{
    g_ObjectLights[size_t(index)].GetShaderParams(position, params);
}

// Adds 1 on each call, and 101 in all when a light has switched on or off.
void AdvanceLightUpdateStamp()
{
    g_ObjectLightEpoch += 1;
    if (UpdateObjectLightList() != 0)
        g_ObjectLightEpoch += kEpochStep;
}

int64_t GetLightUpdateStamp()
{
    return g_ObjectLightEpoch;
}

} // namespace KR
