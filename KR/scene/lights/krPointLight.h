#pragma once
// The point lights of game objects whose class describes a light: each record is refreshed from
// its object once per frame, animates its colour between two colours or from a global one, and
// hands the shaders a position and attenuation. Positions are renderer units (world units x 0.01).
// The world visuals keep the records in the global list and choose the lights of each object.
#include <cstdint>
#include <vector>

namespace KGE {
struct GameObject;
}

namespace KR {

struct PointLight {
    enum Mode : int32_t { kNone = 0, kRamp = 1, kWave = 2, kFirstGlobal = 3, kSecondGlobal = 4 };
    static constexpr int32_t kInUse = 0x7fffffff;

    // 1 when the light gives no light this frame.
    int32_t off = 1;
    float outerRadius = 0, position[3] = {}, fourth = 0;
    float innerRadius = 0;
    // 1 / (outer - inner), 100 when they are 0.01 or less apart.
    float attenuation = 100.0f;
    float strength = 0;
    int32_t lastPosition[3] = {0, 0, 0x7fffffff};
    float colourA[3] = {}, colourB[3] = {};
    float current[3] = {};
    KGE::GameObject* owner = nullptr;
    int32_t timeA = -1, timeB = -1;
    float timeFactor = 0;
    float luminance = 0;
    float intensityScale = 1.0f;
    // kInUse while the record is used; the list stores its release counter here when it lets go.
    int32_t releaseStamp = kInUse;
    int32_t mode = kNone;
    int32_t gameTime = 1;
    int32_t moved = 0;

    // Refreshes the record from its object; 1 when the light switched between off and on.
    static int UpdateFromObject(PointLight& light);
    // The current colour at the clock the light follows; the global colours may be null.
    static void Animate(PointLight& light, int32_t gameTimeMs, int32_t realTimeMs, const float* firstColour,
                        const float* secondColour);
    // The shaders' "LightPos" and "LightParams".
    static void GetShaderParams(const PointLight& light, float lightPos[4], float lightParams[4]);
};

// The curve the wave mode follows: `segments` pieces, each f = (h - i) x slope[i] + base[i].
struct LightWaveCurve {
    int segments = 0;
    const float* bases = nullptr;
    const float* slopes = nullptr;
};
// Set by the world visuals, which own the curve.
void SetLightWaveCurve(const LightWaveCurve& curve);

// The lights of the world, one record per light object.
extern std::vector<PointLight> g_PointLights;
int GetPointLightCount();

// A float property of a renderer object whose changes are announced.
struct NotifiedFloat {
    using Callback = void (*)(float value, float previous, void* extra);
    float value = 0;
    bool changed = false;
    Callback callback = nullptr;
};
void SetNotifiedFloat(NotifiedFloat& property, float value, void* extra);

} // namespace KR
