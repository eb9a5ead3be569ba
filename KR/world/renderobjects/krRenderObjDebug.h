#pragma once
// Debug drawing of game objects' render data, and the count of live game render objects. Scripts
// ask to see an object's surfaces of one type as outlines or filled, or the collision boxes and
// spheres of its current state with its type-1 surfaces; what they ask for is read from the object
// there and then, on the script thread, and stays shown until they clear it, so that no frame the
// device thread draws in between misses it. The device thread draws what is shown at the end of
// each frame, through the drawing the scene renderer installs at start.
#include "KR/dev/materials/krTransform.h"
#include "KR/dev/shaders/krShaderParams.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KGE {
class GameObject;
}

namespace KR {

struct FrameData;

// The immediate and delayed drawing the debug shapes use (metres).
class IDebugShapes {
public:
    virtual ~IDebugShapes() = default;
    // Line segments: pairs of points.
    virtual void DrawLines(const std::vector<Vec3F>& points, uint32_t colour) = 0;
    // Filled triangles: threes of points, with the depth test on or off, drawn with a depth bias of
    // 0.000003 and a slope-scaled depth bias of 1.0 that are reset afterwards.
    virtual void DrawTriangles(const std::vector<Vec3F>& points, uint32_t colour, bool depthTest) = 0;
    // Outlines of the unit box from -0.5 to 0.5 through a matrix, and of a sphere (centre and
    // radius), in the debug renderer's red.
    virtual void DrawBox(const Matrix4& matrix) = 0;
    virtual void DrawSphere(const float sphere[4]) = 0;
};
void SetDebugShapes(IDebugShapes* shapes);

enum class RenderObjDebugKind : int32_t { kSurfaceOutlines = 0, kSurfacesFilled = 1, kCollision = 2 };

// The most requests shown at once: each is drawn in every frame until the scripts clear them.
constexpr size_t kMostShownDebugDrawings = 4096;
// Script thread, under the game lock: shows the object's shapes from the next drawn frame on, as
// they are now. `depthTest` is used by filled surfaces only. False, and nothing more shown, while
// kMostShownDebugDrawings requests are shown.
bool QueueRenderObjDebug(RenderObjDebugKind kind, KGE::GameObject* object, int32_t surfaceType, bool depthTest);
// Script thread: shows none any more.
void ClearRenderObjDebug();
// The colour of a surface type's outlines.
uint32_t SurfaceTypeColour(int32_t type);

// Render thread, at the start of each drawn frame.
void FlipRenderObjDebugParity();
int GetRenderObjDebugParity();
// Render thread, at the end of each frame: draws what is shown.
void DrawRenderObjDebug(FrameData* view);
int GetGameRenderObjCount();

} // namespace KR
