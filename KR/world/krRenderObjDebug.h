#pragma once
// Debug drawing of game objects' render data, and the count of live game render objects. A request
// names an object and what to show of it: its surfaces of one type as outlines or filled, or the
// collision boxes and spheres of its current state with its type-1 surfaces. Scripts ask on the
// script thread, where the objects' geometry is read and the collision shapes go to the delayed
// debug renderer; the device thread draws the surfaces asked for at the end of the next frame,
// through the drawing the scene renderer installs at start.
#include "KR/dev/materials/krTransform.h"
#include "KR/dev/shaders/krShaderParams.h"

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
    // Shapes of the delayed debug renderer: the unit box from -0.5 to 0.5 through a matrix, a sphere
    // (centre and radius).
    virtual void QueueBox(const Matrix4& matrix) = 0;
    virtual void QueueSphere(const float sphere[4]) = 0;
};
void SetDebugShapes(IDebugShapes* shapes);

enum class RenderObjDebugKind : int32_t { kSurfaceOutlines = 0, kSurfacesFilled = 1, kCollision = 2 };

// Script thread, under the game lock: shows the object's shapes in the next drawn frame.
// `depthTest` is used by filled surfaces only.
void QueueRenderObjDebug(RenderObjDebugKind kind, KGE::GameObject* object, int32_t surfaceType, bool depthTest);
// The colour of a surface type's outlines.
uint32_t SurfaceTypeColour(int32_t type);

// Render thread, at the start of each drawn frame.
void FlipRenderObjDebugParity();
int GetRenderObjDebugParity();
// Render thread, at the end of each frame: draws and forgets the current list of requests.
void DrawRenderObjDebug(FrameData* view);
int GetGameRenderObjCount();

} // namespace KR
