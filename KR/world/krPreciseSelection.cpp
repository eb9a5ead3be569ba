/*
 * Finds the game object under the cursor through small ids. During a build, AssignId tests
 * submitted objects' spheres against the cursor ray and stores the handles of those it hits in the
 * list being filled. CompleteFrame swaps the two lists, so that StoreReadBackId and GetObject work
 * on the finished one while the next frame fills the other. An id leads back to its object only
 * through the list it was given in, so the swap must come after the frame's last AssignId.
 */
#include "KR/world/krPreciseSelection.h"

#include "KGE/obj/objGameObject.h"
#include "KGE/obj/objHandleManager.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/world/krCameraHost.h"
#include "KR/world/krCursorState.h"
#include "KSL/term/crTerminal.h"

#include <atomic>
#include <cmath>

namespace KR::PreciseSelection {

namespace {

// Handles, not pointers: the script thread reads a list a frame later, when its objects may be gone.
struct ObjectList {
    KGE::Handle objects[kMaxObjects] = {};
    std::atomic<int> count{0};
    std::atomic<uint8_t> readBackId{0};
};

std::atomic<bool> s_initialised{false};
// The list the last finished frame filled; the builder fills the other one.
std::atomic<int> s_current{0};
ObjectList s_lists[2];
bool s_rayRequested = true;
float s_rayOrigin[3] = {0, 0, 0}, s_rayDirection[3] = {0, 0, 1};
std::atomic<int32_t> s_filter{0};

// The ray from the current controller's eye through the cursor, with the game camera.
void ComputeCursorRay()
{
    // Without a controller frame or a game camera, the ray of the last successful call stays in
    // use.
    CameraHost* host = GetCameraHost();
    const FrameController* controller = host ? host->GetController() : nullptr;
    const CameraFrame* frame = controller ? controller->GetFrame() : nullptr;
    const Camera* camera = host ? host->GetGameCamera() : nullptr;
    if (!frame || !camera)
        return;
    float u = 0, v = 0;
    KSL::Terminal::GetMousePosNorm(u, v);
    double ray[3];
    PixelRay(*frame, *camera, u, v, ray);
    // RayHitsSphere needs a unit direction; a ray of no length cannot be scaled to one, so the old
    // ray stays then too.
    const double length = std::sqrt(ray[0] * ray[0] + ray[1] * ray[1] + ray[2] * ray[2]);
    if (length <= 0)
        return;
    for (int i = 0; i < 3; ++i)
        s_rayDirection[i] = float(ray[i] / length);
    s_rayOrigin[0] = frame->position.x;
    s_rayOrigin[1] = frame->position.y;
    s_rayOrigin[2] = frame->position.z;
}

} // namespace

void Init()
{
    RenderTrace::Step("PreciseSelection::Init");
    s_initialised = true;
}

void Done()
{
    RenderTrace::Step("PreciseSelection::Done");
    s_initialised = false;
}

bool IsInitialised()
{
    return s_initialised;
}

void AssignId(uint8_t& id, KGE::GameObject* object, const float sphere[4])
{
    if (int(cv::kr_EnablePreciseSelection) == 0)
        return;
    ObjectList& list = s_lists[s_current.load() ^ 1];
    // The first object after a swap makes the ray and empties the list, which still holds the
    // entries of two frames ago.
    if (s_rayRequested) {
        ComputeCursorRay();
        list.count = 0;
        s_rayRequested = false;
    }
    const int count = list.count.load();
    // Submitted again in the same frame (another view of it): the id stays.
    const int index = id / 2 - 1;
    if (id != kMissed && index >= 0 && index < count && list.objects[index] == object->handle)
        return;
    if (count == kMaxObjects) {
        id = kListFull;
    } else if (RayHitsSphere(s_rayOrigin, s_rayDirection, sphere, sphere[3])) {
        // The handle goes in before the count rises, as the count bounds what GetObject may read.
        // Slot 0 gives id 2 and slot 1 gives id 4; id / 2 - 1 leads back to the slot.
        list.objects[count] = object->handle;
        list.count = count + 1;
        id = uint8_t(2 * count + 2);
    } else {
        id = kMissed;
    }
}

void CompleteFrame()
{
    s_current = s_current.load() ^ 1;
    s_rayRequested = true;
}

int GetFrameParity()
{
    return s_current;
}

void Render() {}

void StoreReadBackId(uint8_t id)
{
    if (int(cv::kr_EnablePreciseSelection) != 0)
        s_lists[s_current.load()].readBackId = id;
}

KGE::GameObject* GetObject()
{
    if (int(cv::kr_EnablePreciseSelection) == 0)
        return nullptr;
    const ObjectList& list = s_lists[s_current.load()];
    const uint8_t id = list.readBackId;
    // Ids 0 and 1 name no slot, and the slot must lie within the list: with 3 entries, id 6 gives
    // slot 2 and id 8 is refused.
    if (id <= 1 || id / 2 - 1 >= list.count.load())
        return nullptr;
    KGE::Handle handle = list.objects[id / 2 - 1];
    KGE::GameObject* object = KGE::g_pHandleManager ? KGE::g_pHandleManager->Resolve(handle) : nullptr;
    return object && !(object->flags & KGE::gofWaitingGC) ? object : nullptr;
}

// Projects the centre onto the ray and compares the squared distance at that point with the
// squared radius. From the origin along z, a sphere at (1, 0, 5) of radius 2 gives t = 5 and 1 <=
// 4, a hit. A sphere wholly behind the origin is refused early.
bool RayHitsSphere(const float origin[3], const float direction[3], const float centre[3], float radius)
{
    const float toCentre[3] = {centre[0] - origin[0], centre[1] - origin[1], centre[2] - origin[2]};
    const float t = toCentre[0] * direction[0] + toCentre[1] * direction[1] + toCentre[2] * direction[2];
    if (t < -radius)
        return false;
    float distance = 0;
    for (int i = 0; i < 3; ++i) {
        const float d = origin[i] + direction[i] * t - centre[i];
        distance += d * d;
    }
    return radius * radius >= distance;
}

void SetFilter(int32_t filter)
{
    s_filter = filter;
}

int32_t GetFilter()
{
    return s_filter;
}

} // namespace KR::PreciseSelection
