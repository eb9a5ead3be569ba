#pragma once
// The scene of the object pass benchmarks: rolling hills, 10,000 houses standing on them in front
// of the camera, and the three views of them.
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/entities/objEntity.h"
#include "KR/world/cameras/krCamera.h"

#include <cmath>
#include <cstdint>

namespace objectscene {

constexpr uint32_t kHouses = 10000;

// A house of 4 x 4 x 6 metres, outlined by its box: the entity's one state.
inline void ShapeHouse(KGE::Entity& house)
{
    house.stateMap.assign(1, 1);
    house.states.emplace_back();
    house.states.back().bboxMin = {-200, -200, 0};
    house.states.back().bboxMax = {200, 200, 600};
    house.states.back().bsphereRadius = 400;
}

// Hills of 8 m either side of 20 m.
inline void RaiseHills(KGE::Terrain& terrain, int32_t points)
{
    terrain.SetSize(points, points);
    for (int32_t j = 0; j < points; ++j)
        for (int32_t i = 0; i < points; ++i)
            terrain.Heights()[size_t(j) * size_t(points) + size_t(i)] =
                terrain.VisibleHeights()[size_t(j) * size_t(points) + size_t(i)] =
                    static_cast<uint16_t>(2000 + 800 * std::sin(i * 0.05) * std::cos(j * 0.07));
    std::fill(terrain.Water(), terrain.Water() + terrain.WaterCount(), 0);
}

inline void AimCamera(KR::Camera& camera, const KR::Vec3F& eye, const KR::Vec3F& target)
{
    camera.aspect = 4.0f / 3.0f;
    camera.frame.LookAt(target, eye, {0, 0, 1});
    camera.frame.SetPosition(eye);
    camera.UpdateMatrices();
    camera.UpdatePitchFactor();
}

// The strategy camera as the sample places it: 45 m over the ground, looking 47 m ahead and 34 m
// down, over the middle of a map this wide.
inline void AimStrategyCamera(KR::Camera& camera, float mapMetres)
{
    const float centre = mapMetres / 2;
    AimCamera(camera, {centre, centre - 47.0f, 65.0f}, {centre, centre, 31.0f});
}

enum ObjectView : int {
    kStrategyView = 0, // the strategy camera: a handful of houses behind crests
    kOpenView = 1,     // the same camera 30 m higher: nothing is hidden
    kGroundView = 2,   // an eye 2 m over the ground looking level across the hills: most are hidden
};

// A view over the middle of the map, where the houses stand.
inline void AimObjectView(KR::Camera& camera, KGE::Terrain& realm, int view)
{
    const float centre = float(realm.PointsAcross() - 1);
    if (view == kStrategyView) {
        AimStrategyCamera(camera, 2.0f * centre);
    } else if (view == kOpenView) {
        AimCamera(camera, {centre, centre - 47.0f, 95.0f}, {centre, centre, 61.0f});
    } else {
        const float ground = float(realm.GetHeight(KSL::Point(int32_t(centre * 100), int32_t(centre * 100)))) * 0.01f;
        AimCamera(camera, {centre, centre, ground + 2.0f}, {centre, centre + 47.0f, ground + 2.0f});
    }
}

// The houses' places, scattered over the 640 x 640 metres in front of the views, at the height of
// the ground under them.
template <class Place>
void ForEachHousePlace(KGE::Terrain& realm, Place place)
{
    const float centre = float(realm.PointsAcross() - 1);
    uint32_t seed = 7;
    const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (uint32_t i = 0; i < kHouses; ++i) {
        KSL::Point position(int32_t((centre - 320.0f) * 100.0f) + int32_t(next() % 64000u),
                            int32_t((centre - 40.0f) * 100.0f) + int32_t(next() % 64000u));
        position.z = realm.GetHeight(position);
        place(position);
    }
}

} // namespace objectscene
