#pragma once
// Where the mouse cursor points in the shown realm: the ground under the cursor and under the
// screen centre, refreshed once per rendered frame, and the debug drawing around it.
#include "KR/world/cameras/krCamera.h"
#include "KSL/math/crPoint.h"

#include <cstdint>

namespace KGE {
class Realm;
class GameObject;
class IRenderObj;
} // namespace KGE

namespace KR {

struct CursorState {
    KGE::Realm* realm = nullptr;
    // The realm's KGE::Terrain; null before a realm starts.
    void* terrain = nullptr;
    // All three coordinates kOffScreen while the game window is inactive.
    KSL::Point cursorPoint;
    // Also the game controller's cursor: a player on a game controller moves the view, not a
    // cursor, and aims at the ground under the screen centre.
    KSL::Point centrePoint;
    KSL::Point eye;
    // From the eye to the cursor's point on the near plane, times 500, in world units.
    KSL::Point cursorRay;

    static constexpr int32_t kOffScreen = 0x7FFFFFFF;
};

// From the eye to the near plane of `camera` seen through `frame`, in metres, at (u, v): the
// position on screen from -1 to 1 across, left to right and top to bottom.
void PixelRay(const CameraFrame& frame, const Camera& camera, double u, double v, double out[3]);
// The ground point (walk surfaces or ground, water included) under pixel (x, y) seen through
// `frame` and `camera`; writes the pixel's ray times 500 into `ray`. Always gives a point: past
// the walk surfaces it takes the map edge nearest to the pixel on screen, then where the view's
// centre line leaves the map.
void GetTerrainPointAtScreenPos(KSL::Point& ray, const CameraFrame& frame, const CursorState& state, int x, int y,
                                const Camera& camera, KSL::Point& out);
// Render thread, at the start of a frame: the eye, the ground under the cursor and under the
// screen centre. Does nothing before a realm starts.
void UpdateCursorState(CursorState& state, const CameraFrame& frame, const Camera& camera);

// Draws a wire sphere (centre x, y, z and radius, metres) in a colour (ARGB). The scene renderer,
// which owns immediate drawing, installs it at start; until then the marker is not drawn.
using WireSphereDrawer = void (*)(const float sphere[4], uint32_t colour);
void SetWireSphereDrawer(WireSphereDrawer drawer);

// Render thread, after the main view: a white wire sphere of 1.2 m at the terrain point under the
// cursor, when it has a height.
void DrawCursorMarker(const CursorState& state);
// Render thread, after the main view: a red wire sphere round the world bounds of a picked object's
// render object in the frame being drawn; nothing without one.
void DrawPickedObjectMarker(KGE::IRenderObj* object);
// The object under the last mouse position, or null (krPicking.cpp).
KGE::GameObject* PickObjectUnderCursor(const CursorState& state);

} // namespace KR
