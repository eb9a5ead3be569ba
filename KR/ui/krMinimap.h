#pragma once
// The minimap: the lit terrain colour and over it the objects layer, the optional influence grid
// and the outline of the camera's view on the ground, drawn into a rectangle of the interface,
// turned and shaped by a mask. The objects layer is the render target "minimap_objects", redrawn
// only where the map changed. What it shows comes from the world through IMinimapWorld.
//
// The map's orientation on the minimap: world (x, y) lies at (1 - x / width, 1 - y / height) of
// the minimap quad, so map column 0 is at the right and row 0 at the bottom; the terrain's colour
// texture is sampled in those coordinates. The objects target holds world (x, y) at texel
// (x * size / width, y * size / height).
#include "KR/dev/textures/krTextureTypes.h"
#include "KSL/math/crBox.h"

#include <cstdint>
#include <vector>

namespace plat {
class GfxTexture;
}

namespace KR {

struct MinimapObject {
    int32_t layer = 0; // drawing order, ascending
    int32_t x = 0, y = 0;
    int32_t halfSize = 0; // world units
    uint32_t color = 0;
};

struct MinimapView {
    float cameraPosition[3] = {}; // metres
    // The scene camera's frustum planes: left, right, bottom, top.
    float planes[4][4] = {};
    float cameraDistance = 0;
    float sunDirection[3] = {};
    float heightFog[4] = {};
};

// What the minimap needs of the realm, its terrain and the scene; the world side registers it.
class IMinimapWorld {
public:
    virtual ~IMinimapWorld() = default;
    // The realm's box in world units; false without a realm map.
    virtual bool GetRealmBox(KSL::Box& box) = 0;
    // The terrain's change counter; false without terrain.
    virtual bool GetTerrainChangeCounter(uint32_t& counter) = 0;
    // The map's changed areas, one by one, and dropping them all.
    virtual bool NextChangedArea(KSL::Box& area) = 0;
    virtual void DrainChangedAreas() = 0;
    // The objects of the area that the minimap shows (map flag 64).
    virtual void CollectObjects(const KSL::Box& area, std::vector<MinimapObject>& out) = 0;
    // The terrain's minimap colour texture and its normal map; false without terrain.
    virtual bool GetTerrainTextures(plat::GfxTexture*& colour, plat::GfxTexture*& normals) = 0;
    // The influence grid, its palette and the ratio of its sizes; false when there is none.
    virtual bool GetInfluence(plat::GfxTexture*& map, plat::GfxTexture*& palette, float& scale) = 0;
    // False without a scene camera.
    virtual bool GetView(MinimapView& view) = 0;
    // The terrain's height at a point, world units.
    virtual int32_t GetTerrainHeight(int32_t x, int32_t y) = 0;
    // The corners of the world editor's prefab footprint in world units; false while it is hidden.
    virtual bool GetEditorFootprint(KSL::Point corners[4]) = 0;
};

namespace Minimap {

// The world the minimap shows, null for none (then it draws nothing).
void SetWorld(IMinimapWorld* world);

void Init(int size);
void Shutdown();
// The size of the objects target, 0 while there is none.
int GetSize();

// Drawing a minimap record of the interface (render thread, under the interface lock).
void SetWindow(const KSL::Box& clip, const KSL::Box& window, float rotation, TextureId mask);
void DrawTerrainLayer();
void DrawObjectLayer();

// The next world area whose objects must be redrawn, from the interface's per-frame update.
bool GetDirtyBox(KSL::Box& box);
// Collects the objects of an area for the next redraw (under the interface lock).
void UpdateObjects(const KSL::Box& box);
// Redraws the dirty part of the objects target (render thread, each drawn frame).
void RenderObjects();

// Helpers of the drawing, exposed for their callers' tests.
// The effect's "scale_rot" and "trans" for a window on a target of the given size.
void GetTransformParams(const KSL::Box& window, float rotation, float targetWidth, float targetHeight,
                        float scaleRotation[4], float translation[4]);
// Where two frustum planes meet the ground at height h, as a minimap point; false when parallel.
bool IntersectGround(const float a[4], const float b[4], float h, float mapSize, float out[2]);
// Where a minimap point of IntersectGround lies on the window's unit quad: world (x, y) at
// (1 - x / map size, 1 - y / map size), as the terrain, the objects and a click on the minimap have it.
void QuadPosition(const float point[2], float out[2]);
// A world box in texels of the objects target: left and top rounded down, right and bottom up.
KSL::Box ScaleRect(const KSL::Box& area, int size, const KSL::Point& realmSize);

} // namespace Minimap
} // namespace KR
