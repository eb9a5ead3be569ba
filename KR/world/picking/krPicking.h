#pragma once
// The game object under a pixel of the game window: the objects near the ground point under the
// pixel are tested against the pixel's ray, and the nearest one hit before the terrain wins, unless
// precise selection saw the pixels of an object under the cursor. Script thread (under the game
// lock) and the render hook.
#include "KGE/obj/realm/objMap.h"
#include "KSL/math/crPoint.h"

#include <vector>

namespace KGE {
class GameObject;
}

namespace KR {

struct CursorState;

struct PickRequest {
    // Only objects that can be selected (efSelectable, through their attach parents), no lights.
    bool selectableOnly = false;
    // Walk surfaces only.
    bool surfaces = false;
    // Every object hit and where, when given.
    std::vector<KGE::GameObject*>* hits = nullptr;
    std::vector<KSL::Point>* hitPoints = nullptr;
};

struct PickResult {
    KGE::GameObject* object = nullptr;
    // The nearest hit that is in the editor's selection.
    KGE::GameObject* selected = nullptr;
    // Where the ray meets the object; (0, 0, no height) for an object taken from precise selection.
    KSL::Point hitPoint;
};

// Pixel (x, y) of the current controller's view; refreshes the cursor state's ray. Nothing before
// a realm's terrain is shown.
PickResult PickObjectAt(CursorState& state, int x, int y, const PickRequest& request);
// `ray` runs from `eye` through the pixel (world units, any length); `ground` is the ground point
// under the pixel, the hit point when no object is hit. `terrain` (a KGE::Terrain) may be null.
PickResult PickCandidates(const KSL::Point& eye, const KSL::Point& ray, const KSL::Point& ground,
                          const KGE::ObjectVector& candidates, const void* terrain, const PickRequest& request);

} // namespace KR
