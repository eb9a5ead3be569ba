#pragma once
// One visible patch (or coarse block of patches) of a view, and what the patch walk needs to know
// of the view it collects for.
#include <cstdint>
#include <vector>

namespace KR {

struct Camera;
struct FrustumPlanes;

struct TerrainPatchRecord {
    int32_t x = 0, y = 0;
    float lowest = 0, highest = 0;
    // Square metres from the camera to the block; 0 when the camera is above it.
    float distanceSq = 0;
    // The frustum planes the block straddles; 0x0fffffff when untested.
    uint32_t clipMask = 0x0fffffff;
    // The block's side in patches: 1, 2, 4, 8 or 16.
    int32_t size = 1;
    // The point lights reaching the block, strongest first.
    std::vector<int32_t> lights;
    uint8_t flags = 0;
    // The lights' shader values (per light its position, then its parameters) as they were when the
    // list was made: the device thread draws with these, away from the list the builder changes.
    std::vector<float> lightParams;

    static constexpr uint8_t kSelected = 1, kInShadowRange = 2;
    bool IsSelected() const { return (flags & kSelected) != 0; }
};

struct TerrainView {
    const Camera* camera = nullptr;
    const FrustumPlanes* frustum = nullptr;
    float cameraPos[3] = {};
    bool reflection = false, shadow = false;
    // Whether the view sees water (the terrain's reflection height is not 0).
    bool hasWater = false;
    // Whether the sun's shadow map is drawn (kr.Shadowmap where the render path allows it).
    bool shadowmap = false;
    float shadowRange = 0;
    // The receiver bias of the terrain's shadow-bias set, for culled materials.
    float shadowReceiverBias = 0;
    std::vector<TerrainPatchRecord>* records = nullptr;
};

} // namespace KR
