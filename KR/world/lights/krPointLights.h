#pragma once
// The point lights of game objects: each game render object of a light class owns one record of a
// global list, refreshed from its object every built frame, and lit things choose the few
// strongest lights that reach them. An epoch tells the users when the list changed, so that they
// choose again only then. Everything runs on the frame-building thread.
#include "KSL/math/crPoint.h"

#include <cstdint>
#include <vector>

namespace KR {

class GameRenderObj;

struct PointLight {
    enum Mode : int32_t { kNone = 0, kRamp = 1, kWave = 2, kFirstGlobal = 3, kSecondGlobal = 4 };
    static constexpr int32_t kInUse = 0x7fffffff;
    static constexpr float kNoReach = 0.0001f;

    // Refreshes the record from its object and the object's class light; 1 when the light went on
    // or off.
    int UpdateFromObject();
    // The current colour at the clock the light follows; the global colours may be null (absent).
    void Animate(int32_t gameTime, int32_t realTime, const float* firstColour, const float* secondColour);
    // The shaders' "LightPos" (x, y, z, radius x intensity) and "LightParams" (colour, -intensity):
    // the attenuation LightPos.w + distance x LightParams.w falls from 1 at the inner radius to 0
    // at the outer one.
    void GetShaderParams(float position[4], float params[4]) const;

    int32_t state = 1;       // 0 counts in queries; 1 switched off
    float radius = kNoReach; // the outer radius, metres
    float position[3] = {0, 0, 0};
    float fullDistance = 0; // the inner radius, metres
    float intensity = 0;    // 1 / (outer - inner), 100 when they are 0.01 or less apart
    float weight = 0;       // luminance x boxWeight
    KSL::Point lastPos{0, 0, KSL::Point::NoHeight};
    // Colour B holds B - A while the light animates between two times.
    float colourA[3] = {0, 0, 0}, colourB[3] = {0, 0, 0};
    float current[3] = {0, 0, 0};
    GameRenderObj* owner = nullptr;
    int32_t timeA = -1, timeB = -1;
    float timeFactor = 0; // 1 / (time B - time A)
    float luminance = 0;
    float boxWeight = 1; // the intensity scale, 1 or 1000
    int64_t releaseStamp = kInUse;
    int32_t mode = kNone;
    int32_t gameTime = 1; // 1 animates on the game clock, 0 on the real-time one
    int32_t moved = 0;
};

extern std::vector<PointLight> g_ObjectLights;
// Wide enough never to wrap in a session.
extern int64_t g_ObjectLightEpoch;

// The index of a record for `owner`: the first released one, else a new one.
int32_t AllocObjectLight(GameRenderObj* owner);
// The records of the list, released ones included.
int32_t GetPointLightCount();
void ReleaseObjectLight(int32_t index);
// Refreshes every record from its object and animates it with the realm's two light tints; the
// number that went on or off.
int32_t UpdateObjectLightList(int32_t gameTime, int32_t animTime);
// Up to `count` lights, strongest first, into `out`; each answers the sum of the chosen lights'
// moved flags. Box corners in world units; the others in metres.
int32_t GetObjectLightsForBox(const KSL::Point& min, const KSL::Point& max, int count, std::vector<int32_t>& out);
int32_t GetObjectLightsForPoint(const float centre[2], int count, std::vector<int32_t>& out, float halfSize);
int32_t GetObjectLightsForSphere(const float centre[3], int count, std::vector<int32_t>& out, float radius);
void GetObjectLightShaderParams(int32_t index, float position[4], float params[4]);

// Once per built main view while lights are updated: the list is refreshed; the epoch moves by 1,
// and by 100 more when a light went on or off.
void AdvanceLightUpdateStamp(int32_t gameTime, int32_t animTime);
int64_t GetLightUpdateStamp();

} // namespace KR
