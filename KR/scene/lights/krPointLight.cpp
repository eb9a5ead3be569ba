/*
 * Refreshes point light records from their owning game objects, animates their colours and packs
 * them into shader vectors. UpdateFromObject has to run before Animate: for a timed light it turns
 * colourB into a difference from colourA, which Animate scales and adds back. GetShaderParams then
 * reads the position and the colour these two left in the record. The wave mode also depends on
 * one curve shared by all lights, which SetLightWaveCurve replaces.
 */
#include "KR/scene/lights/krPointLight.h"

#include "KGE/obj/objClassInfo.h"
#include "KGE/obj/objGameObject.h"
#include "KR/dev/device/krConfigVars.h"

#include <algorithm>
#include <cmath>

namespace KR {

std::vector<PointLight> g_PointLights;

namespace {

// Object flags: the light shines only with the first and without the second.
constexpr uint32_t kLightOn = 0x8;
constexpr uint32_t kLightHidden = 0x80000;

LightWaveCurve s_wave;

// Intensity is a percentage: byte 255 at 100 gives 255 * 100 / 25500 = 1.0, and at 200 gives 2.0,
// so results can exceed 1.
void LightColour(uint32_t rgb, int32_t intensity, bool linear, float out[3])
{
    for (int c = 0; c < 3; ++c) {
        const uint32_t byte = (rgb >> (16 - 8 * c)) & 0xFF;
        out[c] = float(byte) * float(intensity) / 25500.0f;
        if (linear)
            out[c] = std::pow(out[c], 2.2f);
    }
}

float Luminance(const float c[3])
{
    return std::fabs(0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]);
}

} // namespace

// Copies the struct but not the arrays behind it, so bases and slopes must stay alive while lights
// are animated.
void SetLightWaveCurve(const LightWaveCurve& curve)
{
    s_wave = curve;
}

int GetPointLightCount()
{
    return int(g_PointLights.size());
}

// A released or ownerless record is left untouched and reports no switch.
int PointLight::UpdateFromObject(PointLight& light)
{
    KGE::GameObject* object = light.owner;
    if (light.releaseStamp != kInUse || !object)
        return 0;
    const int32_t wasOff = light.off;
    if (!(object->flags & kLightOn) || (object->flags & kLightHidden)) {
        light.outerRadius = 0.0001f;
        light.luminance = 0;
        light.off = 1;
        return wasOff ? 0 : 1;
    }
    light.off = 0;
    const KSL::Point p = object->GetVisualPos();
    // A position without a height counts as z = 0, both for the movement test and for the shader
    // position.
    const int32_t z = p.HasHeight() ? p.z : 0;
    light.moved = p.x != light.lastPosition[0] || p.y != light.lastPosition[1] || z != light.lastPosition[2];
    light.lastPosition[0] = p.x, light.lastPosition[1] = p.y, light.lastPosition[2] = z;
    light.position[0] = float(p.x) * 0.01f;
    light.position[1] = float(p.y) * 0.01f;
    light.position[2] = float(z) * 0.01f;
    light.fourth = 0;
    light.gameTime = (object->flags & KGE::gofRealTimeAnim) && cv::kr_AnimationInGameTime == 0 ? 0 : 1;

    const KGE::ClassInfo::Light& data = object->classInfo ? object->classInfo->light : KGE::ClassInfo::Light();
    light.innerRadius = float(data.innerRadius) * 0.01f;
    light.outerRadius = float(data.outerRadius) * 0.01f;
    const float span = light.outerRadius - light.innerRadius;
    // Radii of 200 and 700 world units become 2 and 7, a span of 5 and an attenuation of 0.2.
    light.attenuation = span > 0.01f ? 1.0f / span : 100.0f;
    const bool linear = cv::kr_UseLinearColor != 0;
    // One 32-bit value packs both intensities, A in the high half and B in the low; the int16_t
    // casts keep their signs.
    LightColour(data.colourA, int16_t(data.intensities >> 16), linear, light.colourA);
    LightColour(data.colourB, int16_t(data.intensities & 0xFFFF), linear, light.colourB);
    // Must come before the subtraction below, while colourB still holds a colour and not a
    // difference.
    light.luminance = std::max(Luminance(light.colourB), Luminance(light.colourA));
    light.timeA = data.timeA;
    light.timeB = data.timeB;
    light.mode = int32_t(data.mode >> 16);
    light.intensityScale = (data.mode & 0xFFFF) ? 1000.0f : 1.0f;
    light.strength = light.luminance * light.intensityScale;
    // A time of -1 means unset, and equal times would divide by zero here.
    if (light.timeA != -1 && light.timeB != -1 && light.timeA != light.timeB) {
        light.timeFactor = 1.0f / float(light.timeB - light.timeA);
        for (int c = 0; c < 3; ++c)
            light.colourB[c] -= light.colourA[c];
    }
    return wasOff ? 1 : 0;
}

void PointLight::Animate(PointLight& light, int32_t gameTimeMs, int32_t realTimeMs, const float* firstColour,
                         const float* secondColour)
{
    const int32_t t = light.gameTime ? gameTimeMs : realTimeMs;
    // These modes decide `off` by whether the global colour exists; without one, `current` keeps
    // its last value.
    if (light.mode == kFirstGlobal || light.mode == kSecondGlobal) {
        const float* global = light.mode == kFirstGlobal ? firstColour : secondColour;
        light.off = global ? 0 : 1;
        if (global)
            for (int c = 0; c < 3; ++c)
                light.current[c] = light.colourA[c] * global[c];
        return;
    }
    float f = 0.0f;
    if (light.timeA != -1 && light.timeB != -1 && light.timeA != light.timeB) {
        if (light.mode == kRamp) {
            // With times 1000 and 3000, t = 2000 gives 1000 / 2000 = 0.5, and from 3000 on f stays
            // at 1.
            f = t < light.timeA ? 0.0f : float(std::min(t, light.timeB) - light.timeA) * light.timeFactor;
        } else if (light.mode == kWave && s_wave.segments > 0) {
            // The wave repeats with the period timeB - timeA. With 4 segments and a period of
            // 1000, d = 600 gives h = 2.4: segment 2, 0.4 of the way in.
            const int32_t d = (t - light.timeA) % (light.timeB - light.timeA);
            const float h = light.timeFactor * float(s_wave.segments) * float(std::abs(d));
            // Rounding could lift h to the segment count itself, which would index past the
            // arrays.
            const int i = std::min(int(std::floor(h)), s_wave.segments - 1);
            f = (h - float(i)) * s_wave.slopes[i] + s_wave.bases[i];
        }
    }
    for (int c = 0; c < 3; ++c)
        light.current[c] = light.colourA[c] + light.colourB[c] * f;
}

void PointLight::GetShaderParams(const PointLight& light, float lightPos[4], float lightParams[4])
{
    lightPos[0] = light.position[0];
    lightPos[1] = light.position[1];
    lightPos[2] = light.position[2];
    // At distance d, lightPos[3] + d * lightParams[3] equals (outer - d) * attenuation. For radii
    // 2 and 7 that is 1.4 - 0.2d: 1 at the inner radius, 0 at the outer.
    lightPos[3] = light.outerRadius * light.attenuation;
    lightParams[0] = light.current[0];
    lightParams[1] = light.current[1];
    lightParams[2] = light.current[2];
    lightParams[3] = -light.attenuation;
}

void SetNotifiedFloat(NotifiedFloat& property, float value, void* extra)
{
    const float previous = property.value;
    // Stored before the callback runs, so a callback that reads the property sees the new value.
    property.value = value;
    if (value == previous)
        return;
    property.changed = true;
    if (property.callback)
        property.callback(value, previous, extra);
}

} // namespace KR
