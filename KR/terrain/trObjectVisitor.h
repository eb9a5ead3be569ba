#pragma once
// The scene renderer's side of the terrain's object pass: the terrain finds the game objects of a
// view and hands each to the visitor the engine registers at start, with the view's visit flags,
// the engine's visit stamp and the object's fade range.
#include "KR/terrain/trTerrainPatchRecord.h"

#include <cstdint>

namespace KGE {
class GameObject;
}

namespace KR {

class IRenderObj;

// Bits of the visit flags (the pass information): the view's pass in bits 0-1, and for the main
// view whether a debug display, shadows or the z-pass are on.
namespace VisitFlags {
constexpr uint32_t kPassMask = 0x3;
constexpr uint32_t kDebugDisplay = 0x4;
constexpr uint32_t kShadows = 0x8;
constexpr uint32_t kZPass = 0x10;
} // namespace VisitFlags

class IObjectVisitor {
public:
    virtual ~IObjectVisitor() = default;
    // The visit flags of a view, and whether it is the water-reflection view.
    virtual uint32_t GetVisitFlags(const void* view, bool& reflection) = 0;
    virtual uint32_t GetVisitStamp() = 0;
    // What the pass reads of a view: its visible-patch records, its camera and its kind.
    virtual TerrainView GetTerrainView(const void* view) = 0;
    // The objects submitted next are culled only against the planes of the view's camera in the
    // mask (0x0fffffff: all of them).
    virtual void SetCullPlanes(const void* view, uint32_t clipMask) = 0;
    // The main camera's steepness factor: visibility ranges grow with it.
    virtual float GetSteepness() = 0;
    // True when the object was submitted to the view being filled.
    virtual bool VisitObject(KGE::GameObject* object, uint32_t viewFlags, uint32_t stamp, int fadeStart, int fadeEnd,
                             uint32_t visitFlags) = 0;
    // Asks from memory what visiting objects will read, some turns ahead of their visits (the
    // occlusion pass visits in the order of distance, which the objects' memory does not follow):
    // for `first` its render object, and for `second`, visited sooner, what that leads to (once
    // there). Either may be null.
    virtual void ReadAhead(const KGE::GameObject* /*first*/, const KGE::GameObject* /*second*/) {}
    // A render object of the terrain's patch cells (grass), submitted to the view being filled.
    virtual bool SubmitRenderObj(IRenderObj* /*object*/, uint32_t /*visitFlags*/) { return false; }
};

void SetObjectVisitor(IObjectVisitor* visitor);
IObjectVisitor* GetObjectVisitor();

} // namespace KR
