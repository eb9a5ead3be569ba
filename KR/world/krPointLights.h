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
    static constexpr int32_t kInUse = 0x7fffffff;
    static constexpr float kNoReach = 0.0001f;

    // Whether the owner's object is visible and where it stands; 1 when the light went on or off.
    int UpdateFromObject();
    // (x, y, z, radius x intensity) and (colour, -intensity) for the shaders.
    void GetShaderParams(float position[4], float params[4]) const;

    int32_t state = 1; // 0 counts in queries; 1 switched off
    float radius = kNoReach;
    float position[3] = {0, 0, 0};
    float fullDistance = 0;
    float intensity = 0;
    float weight = 0;
    KSL::Point lastPos{0, 0, KSL::Point::NoHeight};
    float colour[3] = {0, 0, 0};
    GameRenderObj* owner = nullptr;
    float luminance = 0;
    float boxWeight = 1;
    int64_t releaseStamp = kInUse;
    int32_t moved = 0;
};

extern std::vector<PointLight> g_ObjectLights;
// Wide enough never to wrap in a session.
extern int64_t g_ObjectLightEpoch;

// The index of a record for `owner`: the first released one, else a new one.
int32_t AllocObjectLight(GameRenderObj* owner);
void ReleaseObjectLight(int32_t index);
// Refreshes every record from its object; the number that went on or off.
int32_t UpdateObjectLightList();
// Up to `count` lights, strongest first, into `out`; each answers the sum of the chosen lights'
// moved flags. Box corners in world units; the others in metres.
int32_t GetObjectLightsForBox(const KSL::Point& min, const KSL::Point& max, int count, std::vector<int32_t>& out);
int32_t GetObjectLightsForPoint(const float centre[2], int count, std::vector<int32_t>& out, float halfSize);
int32_t GetObjectLightsForSphere(const float centre[3], int count, std::vector<int32_t>& out, float radius);
void GetObjectLightShaderParams(int32_t index, float position[4], float params[4]);

// Once per built main view while lights are updated: the list is refreshed; the epoch moves by 1,
// and by 100 more when a light went on or off.
void AdvanceLightUpdateStamp();
int64_t GetLightUpdateStamp();

} // namespace KR
