#include "KR/world/picking/krPicking.h"

#include "KGE/map/terrain/geGrassInfo.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objGameObjectEx.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/world/cameras/krCameraHost.h"
#include "KR/world/picking/krCursorState.h"
#include "KR/world/picking/krPreciseSelection.h"
#include "KSL/term/crTerminal.h"

#include <algorithm>

namespace KR {

namespace {

constexpr int64_t kFarAway = 999999999999999;
constexpr size_t kCandidateRoom = 16384;

// The object, or its nearest attach ancestor, that can be selected; null when none can.
KGE::GameObject* SelectableOf(KGE::GameObject* object)
{
    for (; object; object = object->ex->parent)
        if (object->enumFlags & KGE::efSelectable)
            return object;
    return nullptr;
}

bool InEditorSelection(const KGE::GameObject* object)
{
    return object && (object->flags & KGE::gofEditorSelection);
}

} // namespace

PickResult PickCandidates(const KSL::Point& eye, const KSL::Point& ray, const KSL::Point& ground,
                          const KGE::ObjectVector& candidates, const void* terrain, const PickRequest& request)
{
    PickResult result;
    result.hitPoint = KSL::Point(0, 0);
    if (!request.hits) {
        if (KGE::GameObject* precise = PreciseSelection::GetObject()) {
            result.object = request.selectableOnly ? SelectableOf(precise) : precise;
            if (InEditorSelection(result.object))
                result.selected = result.object;
            if (result.object)
                return result;
        }
    }
    // Objects count only where the ray meets them before the terrain; without a terrain hit the
    // limit lies far beyond any map.
    KSL::Point terrainHit(9999999, 9999999, 9999999);
    if (terrain) {
        const float from[3] = {float(eye.x), float(eye.y), float(eye.z)};
        const float along[3] = {float(ray.x), float(ray.y), float(ray.z)};
        const KGE::RayHit hit = static_cast<const KGE::Terrain*>(terrain)->IntersectRaySurface(from, along);
        if (hit.hit)
            terrainHit = KSL::Point(int32_t(hit.point[0]), int32_t(hit.point[1]), int32_t(hit.point[2]));
    }
    result.hitPoint = ground;
    int64_t best = kFarAway, bestSelected = kFarAway;
    for (KGE::GameObject* candidate : candidates) {
        KGE::GameObject* chosen = candidate;
        if (request.selectableOnly) {
            if (candidate->classInfo && (candidate->classInfo->classFlags & KGE::cfPointLight))
                continue;
            chosen = SelectableOf(candidate);
            if (!chosen)
                continue;
        }
        KSL::Point hit;
        if (!chosen->IntersectRay(eye, ray, hit, request.surfaces, &terrainHit))
            continue;
        if (request.hits)
            request.hits->push_back(chosen);
        if (request.hitPoints)
            request.hitPoints->push_back(hit);
        const int64_t d = KSL::Point::DistSquared(hit, eye);
        if (d < best) {
            best = d;
            result.object = chosen;
            result.hitPoint = hit;
        }
        if (d < bestSelected && InEditorSelection(chosen)) {
            bestSelected = d;
            result.selected = chosen;
        }
    }
    return result;
}

PickResult PickObjectAt(CursorState& state, int x, int y, const PickRequest& request)
{
    CameraHost* host = GetCameraHost();
    // Seen as the last rendered frame saw it: the camera's frame is the controller's as it was built.
    Camera camera;
    KGE::IMap* map = KGE::GameObject::GetMap();
    if (!state.terrain || !host || !host->CopyGameCamera(camera) || !camera.HasPosition() || !map)
        return {};
    const CameraFrame& frame = camera.frame;
    KSL::Point ground;
    GetTerrainPointAtScreenPos(state.cursorRay, frame, state, x, y, camera, ground);
    const KSL::Point eye(MetresToWorld(frame.position.x), MetresToWorld(frame.position.y),
                         MetresToWorld(frame.position.z));
    const int32_t reach = 2 * KGE::GetEntitiesMaxExtent();
    KSL::Box box(KSL::Point(std::min(ground.x - reach, eye.x), std::min(ground.y - reach, eye.y)),
                 KSL::Point(std::max(ground.x + reach + 1, eye.x + 1), std::max(ground.y + reach + 1, eye.y + 1)));
    // Decorations baked into the grass become objects first, so that the editor's selection can take
    // them; only where scripts run, never from the render hook's debug pick.
    if (!request.selectableOnly && host->SelectionAcceptsBakedClasses() && !RenderDevice::IsRenderThread())
        KGE::GrassInfo::PlaceObjectsInRect(*static_cast<KGE::Terrain*>(state.terrain), box);
    KGE::ObjectVector candidates;
    candidates.reserve(kCandidateRoom);
    const uint32_t required = request.selectableOnly ? uint32_t(KGE::efVisible) : 0u;
    map->CollectBox(box, candidates, required, 0xFFFFFFFF);
    map->CollectOutside(candidates, required, 0xFFFFFFFF);
    return PickCandidates(eye, state.cursorRay, ground, candidates, state.terrain, request);
}

KGE::GameObject* PickObjectUnderCursor(const CursorState& state)
{
    // The hook's state stays as the frame left it; the pick works on its own copy of the ray.
    CursorState copy = state;
    int x = 0, y = 0;
    KSL::Terminal::GetLastMousePoint(x, y);
    return PickObjectAt(copy, x, y, PickRequest()).object;
}

} // namespace KR
