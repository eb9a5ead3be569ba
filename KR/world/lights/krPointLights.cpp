/*
 * Keeps the object lights in one global vector and picks the strongest for a place.
 * AdvanceLightUpdateStamp refreshes the records from their objects, then animates their colours.
 * The queries collect the lights in reach with a weight, and Choose sorts them and gives their
 * indexes. Allocation, release and refresh all move the epoch, by which users know that an earlier
 * choice may be stale. The candidate list is shared by the queries, so they must not run at the
 * same time.
 */
#include "KR/world/lights/krPointLights.h"

#include "KGE/map/realms/geSceneParams.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objMap.h"
#include "KGE/obj/realm/objRealm.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/world/renderobjects/krGameRenderObj.h"
#include "KR/world/lights/krRandomTable.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace KR {

// Users hold indexes, not pointers: an insertion may move the whole vector, while a release leaves
// its record in place for reuse.
std::vector<PointLight> g_ObjectLights;
int64_t g_ObjectLightEpoch = 0;

namespace {

constexpr int64_t kEpochStep = 100;

// Candidates of the queries, kept between calls.
std::vector<std::pair<float, int32_t>> s_candidates;

// The stable sort keeps lights of equal weight in record order, so that the choice doesn't flip
// between frames. A count of 0 or less chooses nothing.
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

// How far v lies outside the range, 0 within it: 7 against 2 to 5 gives 2.
float DistanceToRange(float v, float lo, float hi)
{
    return v < lo ? lo - v : v > hi ? v - hi : 0.0f;
}

// A 0xRRGGBB colour scaled by a percentage.
void LightColour(uint32_t rgb, int32_t percent, bool linear, float out[3])
{
    for (int c = 0; c < 3; ++c) {
        // Shifts of 16, 8 and 0 take red, green and blue. 25500 is 255 times 100 percent, so a
        // full byte at 50 percent gives 0.5, or about 0.22 after the linear power.
        out[c] = float((rgb >> (16 - 8 * c)) & 0xFF) * float(percent) / 25500.0f;
        if (linear)
            out[c] = std::pow(out[c], 2.2f);
    }
}

float Luminance(const float c[3])
{
    return std::fabs(0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]);
}

// A tint of the realm's scene at `time`, two per channel at full byte; absent (false) when too
// dark to count.
bool EvalTint(const KGE::SceneParams::Colour& range, int32_t time, bool linear, float out[3])
{
    const uint32_t rgb = KSL::LerpRange::EvalColor(time, range, linear);
    // A byte of 255 gives 2, so a tint can brighten as well as darken. The three bytes must add up
    // to at least 7 for the tint to count: 7 gives about 0.055, 6 only 0.047.
    for (int c = 0; c < 3; ++c)
        out[c] = float((rgb >> (16 - 8 * c)) & 0xFF) * 2.0f / 255.0f;
    return out[0] + out[1] + out[2] >= 0.05f;
}

} // namespace

int PointLight::UpdateFromObject()
{
    KGE::GameObject* object = owner ? owner->GetObject() : nullptr;
    // A released record, or one whose owner has no object, stays as it is and reports no switch.
    if (releaseStamp != kInUse || !object)
        return 0;
    if (!(object->enumFlags & KGE::efVisible) || (object->enumFlags & KGE::efTemplate)) {
        // Only a light that was on reports a switch, so one that stays hidden doesn't move the
        // epoch further each frame.
        const int switched = state == 0 ? 1 : 0;
        state = 1;
        radius = kNoReach;
        luminance = 0;
        return switched;
    }
    const int switched = state != 0 ? 1 : 0;
    state = 0;
    KSL::Point at = object->GetRenderTimePos();
    if (!at.HasHeight())
        at.z = 0;
    // The height is filled in before the comparison, so an object without one counts as still
    // while x and y stay the same.
    moved = at == lastPos ? 0 : 1;
    lastPos = at;
    position[0] = float(at.x) * 0.01f;
    position[1] = float(at.y) * 0.01f;
    position[2] = float(at.z) * 0.01f;
    gameTime = (object->flags & KGE::gofRealTimeAnim) && cv::kr_AnimationInGameTime == 0 ? 0 : 1;

    const KGE::ClassInfo::Light data = object->classInfo ? object->classInfo->light : KGE::ClassInfo::Light();
    fullDistance = float(data.innerRadius) * 0.01f;
    radius = float(data.outerRadius) * 0.01f;
    const float span = radius - fullDistance;
    // The light falls from full to nothing between the two radii, and this is the fall per metre:
    // radii of 2 m and 6 m give 0.25. A span of 1 cm or less, or a negative one, takes 100 instead
    // of a division by almost nothing.
    intensity = span > 0.01f ? 1.0f / span : 100.0f;
    const bool linear = cv::kr_UseLinearColor != 0;
    // The high half holds the percentage of the first colour, the low half that of the second,
    // both signed: 0x0064FFCE reads as 100 and -50.
    LightColour(data.colourA, int16_t(data.intensities >> 16), linear, colourA);
    LightColour(data.colourB, int16_t(data.intensities & 0xFFFF), linear, colourB);
    // This must come before the second colour is turned into a difference below, or the strength
    // would be that of the difference.
    luminance = std::max(Luminance(colourB), Luminance(colourA));
    timeA = data.timeA;
    timeB = data.timeB;
    mode = int32_t(data.mode >> 16);
    boxWeight = (data.mode & 0xFFFF) ? 1000.0f : 1.0f;
    weight = luminance * boxWeight;
    // With two usable times, the second colour becomes its difference from the first, so that
    // Animate needs one multiply and add per channel. Equal times would divide by zero; Animate
    // tests the same condition and then keeps to the first colour.
    if (timeA != -1 && timeB != -1 && timeA != timeB) {
        timeFactor = 1.0f / float(timeB - timeA);
        for (int c = 0; c < 3; ++c)
            colourB[c] -= colourA[c];
    }
    return switched;
}

void PointLight::Animate(int32_t gameTimeMs, int32_t realTimeMs, const float* firstColour, const float* secondColour)
{
    // In these two modes the scene's tint scales the first colour, and the times play no part.
    if (mode == kFirstGlobal || mode == kSecondGlobal) {
        // Only ever switched off here: the refresh switches a visible light on each frame, and a
        // hidden or released one must stay out of the queries.
        const float* global = mode == kFirstGlobal ? firstColour : secondColour;
        if (!global) {
            state = 1;
            return;
        }
        for (int c = 0; c < 3; ++c)
            current[c] = colourA[c] * global[c];
        return;
    }
    const int32_t t = gameTime ? gameTimeMs : realTimeMs;
    float f = 0.0f;
    if (timeA != -1 && timeB != -1 && timeA != timeB) {
        if (mode == kRamp) {
            // With times of 1000 and 3000, the factor is 0 before 1000, 0.5 at 2000 and 1 from
            // 3000 on.
            f = t < timeA ? 0.0f : float(std::min(t, timeB) - timeA) * timeFactor;
        } else if (mode == kWave) {
            // The flicker table sampled with linear interpolation, once per period.
            const int32_t d = (t - timeA) % (timeB - timeA);
            // The remainder is negative before timeA, hence the absolute value. A quarter into the
            // period, h is a quarter of the table size; its whole part picks the entry and its
            // fraction blends. The clamp below keeps a value rounded up to the table size inside
            // the table.
            const float h = timeFactor * float(kRandomTableSize) * float(std::abs(d));
            const int i = std::min(int(std::floor(h)), kRandomTableSize - 1);
            f = (h - float(i)) * g_RandomTable.deltas[i] + g_RandomTable.values[i];
        }
    }
    for (int c = 0; c < 3; ++c)
        current[c] = colourA[c] + colourB[c] * f;
}

void PointLight::GetShaderParams(float pos[4], float params[4]) const
{
    pos[0] = position[0];
    pos[1] = position[1];
    pos[2] = position[2];
    // pos[3] + params[3] * d gives the linear falloff: with radii of 2 m and 6 m it is 1.5 - 0.25
    // * d, so 1 at 2 m and 0 at 6 m.
    pos[3] = radius * intensity;
    params[0] = current[0];
    params[1] = current[1];
    params[2] = current[2];
    params[3] = -intensity;
}

int32_t AllocObjectLight(GameRenderObj* owner)
{
    auto free = std::find_if(g_ObjectLights.begin(), g_ObjectLights.end(),
                             [](const PointLight& light) { return light.releaseStamp != PointLight::kInUse; });
    if (free == g_ObjectLights.end())
        free = g_ObjectLights.insert(g_ObjectLights.end(), PointLight());
    *free = PointLight();
    // The owner must be set before the refresh, which does nothing without one. The reset above
    // clears what the record's last owner left.
    free->owner = owner;
    free->UpdateFromObject();
    g_ObjectLightEpoch += kEpochStep;
    return int32_t(free - g_ObjectLights.begin());
}

// Counts released records too, so it bounds the indexes rather than the lights in use.
int32_t GetPointLightCount()
{
    return int32_t(g_ObjectLights.size());
}

void ReleaseObjectLight(int32_t index)
{
    if (index < 0 || size_t(index) >= g_ObjectLights.size())
        return;
    PointLight& light = g_ObjectLights[size_t(index)];
    // Any stamp other than kInUse marks the record as free for AllocObjectLight. As the state is
    // set to 0 here, the queries must test the stamp as well.
    light.releaseStamp = g_ObjectLightEpoch;
    light.radius = PointLight::kNoReach;
    light.state = 0;
    light.luminance = 0;
    light.owner = nullptr;
    g_ObjectLightEpoch += kEpochStep;
}

int32_t UpdateObjectLightList(int32_t gameTime, int32_t animTime)
{
    float tints[2][3];
    bool present[2] = {false, false};
    KGE::IRealm* realm = KGE::GameObject::GetRealm();
    if (KGE::SceneParams* params = realm ? realm->GetSceneParams() : nullptr) {
        const bool linear = cv::kr_UseLinearColor != 0;
        // The tints are worked out once for all lights, and this lock ends with the block, before
        // the map lock is taken, so the two are not held together here.
        std::lock_guard lock(params->lock);
        present[0] = EvalTint(params->env1Color, gameTime, linear, tints[0]);
        present[1] = EvalTint(params->env2Color, gameTime, linear, tints[1]);
    }
    int32_t changes = 0;
    // Scripts change objects' flags and move them under the map lock.
    KSL::ScopedLock objects(KGE::g_MapLock);
    for (PointLight& light : g_ObjectLights) {
        // The refresh must come first: it loads the colours and times that Animate reads, and
        // Animate may then switch the light off again for want of a tint.
        changes += light.UpdateFromObject();
        light.Animate(gameTime, animTime, present[0] ? tints[0] : nullptr, present[1] ? tints[1] : nullptr);
    }
    return changes;
}

int32_t GetObjectLightsForPoint(const float centre[2], int count, std::vector<int32_t>& out, float halfSize)
{
    s_candidates.clear();
    for (size_t i = 0; i < g_ObjectLights.size(); ++i) {
        const PointLight& light = g_ObjectLights[i];
        // A released record keeps its place and weight but gives no light.
        if (light.state != 0 || light.releaseStamp != PointLight::kInUse)
            continue;
        // Measures from the light to the nearest edge of the square, ignoring height. With a half
        // size of 5 around 0, a light at x = 8 is 3 m away and a radius of 4 reaches it.
        const float dx = DistanceToRange(light.position[0], centre[0] - halfSize, centre[0] + halfSize);
        const float dy = DistanceToRange(light.position[1], centre[1] - halfSize, centre[1] + halfSize);
        if (dx * dx + dy * dy > light.radius * light.radius)
            continue;
        // Neither distance nor brightness counts here. A light with a box weight of 1000 and a
        // radius of 1 m goes before a plain one of 30 m. The limit below drops lights with next to
        // no reach.
        const float weight = light.boxWeight * light.radius;
        if (weight > 0.01f)
            s_candidates.emplace_back(weight, int32_t(i));
    }
    return Choose(count, out);
}

int32_t GetObjectLightsForBox(const KSL::Point& min, const KSL::Point& max, int count, std::vector<int32_t>& out)
{
    // World units are centimetres: a square from (1000, 2000) to (3000, 4000) gives the centre
    // (20, 30) and a half size of 10 m.
    const float centre[2] = {float((min.x + max.x) / 2) * 0.01f, float((min.y + max.y) / 2) * 0.01f};
    return GetObjectLightsForPoint(centre, count, out, float(max.x - min.x) * 0.01f * 0.5f);
}

int32_t GetObjectLightsForSphere(const float centre[3], int count, std::vector<int32_t>& out, float radius)
{
    s_candidates.clear();
    for (size_t i = 0; i < g_ObjectLights.size(); ++i) {
        const PointLight& light = g_ObjectLights[i];
        // A released record keeps its place and weight but gives no light.
        if (light.state != 0 || light.releaseStamp != PointLight::kInUse)
            continue;
        const float dx = light.position[0] - centre[0], dy = light.position[1] - centre[1],
                    dz = light.position[2] - centre[2];
        const float d2 = dx * dx + dy * dy + dz * dz, reach = light.radius + radius;
        if (d2 > reach * reach)
            continue;
        const float d = std::sqrt(d2);
        // Full weight up to the inner radius, then less with distance. For radii of 2 m and 6 m
        // and a sphere of radius 1, the reach is 7, so at 5 m the light counts (7 - 5) * 0.25,
        // half its weight.
        const float weight = d <= light.fullDistance ? light.weight : (reach - d) * light.weight * light.intensity;
        s_candidates.emplace_back(weight, int32_t(i));
    }
    return Choose(count, out);
}

// The index isn't checked, so it must be one that a query or AllocObjectLight gave.
void GetObjectLightShaderParams(int32_t index, float position[4], float params[4])
{
    g_ObjectLights[size_t(index)].GetShaderParams(position, params);
}

void AdvanceLightUpdateStamp(int32_t gameTime, int32_t animTime)
{
    g_ObjectLightEpoch += 1;
    if (UpdateObjectLightList(gameTime, animTime) != 0)
        g_ObjectLightEpoch += kEpochStep;
}

int64_t GetLightUpdateStamp()
{
    return g_ObjectLightEpoch;
}

} // namespace KR
