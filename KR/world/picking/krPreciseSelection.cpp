/*
 * Identifies the object whose pixel lies under the cursor by reading an id back from the stencil
 * buffer. AssignId gives even ids to objects whose sphere meets the cursor's ray and records their
 * handles; Render gathers the stencil bits at the cursor into an alpha byte and stores it, and
 * GetObject turns that byte back into an object. Two lists alternate: AssignId fills the one
 * s_current does not name, while the read-back and GetObject use the one it names. CompleteFrame
 * must therefore run between filling a list and reading back the ids that refer to it.
 */
#include "KR/world/picking/krPreciseSelection.h"

#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/handles/objHandleManager.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/world/cameras/krCameraHost.h"
#include "KR/world/picking/krCursorState.h"
#include "KSL/term/crTerminal.h"

#include <atomic>
#include <cmath>
#include <iterator>

namespace KR::PreciseSelection {

namespace {

// Handles, not pointers: the script thread reads a list a frame later, when its objects may be gone.
struct ObjectList {
    // Entry i has the id 2 * i + 2, which must fit in a byte. Index 126 gives 254 and index 127
    // would wrap to 0, so kMaxObjects must not exceed 127.
    KGE::Handle objects[kMaxObjects] = {};
    std::atomic<int> count{0};
    // The id found under the cursor, kept beside the list it indexes; the initial 0 means no
    // object.
    std::atomic<uint8_t> readBackId{0};
};

std::atomic<bool> s_initialised{false};
// The list the last finished frame filled; the builder fills the other one.
std::atomic<int> s_current{0};
ObjectList s_lists[2];
// Set at the start and by each CompleteFrame: the next AssignId then takes a new ray and empties
// its list, so all objects of a frame are tested against the same ray.
bool s_rayRequested = true;
float s_rayOrigin[3] = {0, 0, 0}, s_rayDirection[3] = {0, 0, 1};
std::atomic<int32_t> s_filter{0};

// The device side: the id pass's effect and vertex layout, the one-pixel copy of the target (a
// default-pool target, made again after a reset) and the memory surface it is read into.
struct Device {
    KSL::RCPtr<Shader> effect;
    plat::GfxVertexDecl* declaration = nullptr;
    plat::GfxSurface* pixel = nullptr;
    plat::GfxSurface* readBack = nullptr;
    int lastBoundTarget = -1;
};
Device s_device;

// Two pairs of floats, matching the vertex declaration made in Init. The position is in clip
// space, and u carries the value a pass adds.
struct PointVertex {
    float x, y, u, v;
};

void ReleasePixelTarget()
{
    // This runs on device loss, before each creation and in Done, so it has to cope with a target
    // that is already gone.
    if (s_device.pixel) {
        s_device.pixel->Release();
        s_device.pixel = nullptr;
    }
}

bool CreatePixelTarget()
{
    ReleasePixelTarget();
    return s_pDevice && plat::GfxOk(s_pDevice->CreateRenderTarget(
                            1, 1, plat::GfxFormat::A8R8G8B8, plat::GfxMultiSample::None, 0, false, &s_device.pixel));
}

// The surface bound as colour target 0 now.
plat::GfxSurface* CurrentColourSurface()
{
    plat::GfxSurface* surface = nullptr;
    s_pDevice->GetRenderTarget(0, &surface);
    // The reference taken by GetRenderTarget is given back at once. The pointer is only borrowed
    // while the surface stays bound, and callers must not release it.
    if (surface)
        surface->Release();
    return surface;
}

// The ray from the current controller's eye through the cursor, with the game camera.
void ComputeCursorRay()
{
    CameraHost* host = GetCameraHost();
    const FrameController* controller = host ? host->GetController() : nullptr;
    const CameraFrame* frame = controller ? controller->GetFrame() : nullptr;
    Camera camera;
    // With no controller, frame or camera the previous ray stays in use.
    if (!frame || !host->CopyGameCamera(camera))
        return;
    float u = 0, v = 0;
    KSL::Terminal::GetMousePosNorm(u, v);
    double ray[3];
    PixelRay(*frame, camera, u, v, ray);
    // The direction must have unit length, because RayHitsSphere reads its dot product as a
    // distance.
    const double length = std::sqrt(ray[0] * ray[0] + ray[1] * ray[1] + ray[2] * ray[2]);
    if (length <= 0)
        return;
    for (int i = 0; i < 3; ++i)
        s_rayDirection[i] = float(ray[i] / length);
    // The origin stays in the frame's metres, so the spheres passed to AssignId have to be in
    // metres too.
    s_rayOrigin[0] = frame->position.x;
    s_rayOrigin[1] = frame->position.y;
    s_rayOrigin[2] = frame->position.z;
}

} // namespace

void Init()
{
    RenderTrace::Step("PreciseSelection::Init");
    // This is set even without a device. The lists work without one, and Render checks each device
    // resource itself.
    s_initialised = true;
    if (!s_pDevice)
        return;
    if (g_pShaderCache)
        g_pShaderCache->GetShader(s_device.effect, "shaders/KR/preciseselection.fx", ShaderVariant(), true);
    const plat::GfxVertexElement elements[] = {
        {0, 0, plat::GfxDeclType::Float2, 0, plat::GfxDeclUsage::Position, 0},
        {0, 8, plat::GfxDeclType::Float2, 0, plat::GfxDeclUsage::TexCoord, 0},
        plat::GfxDeclEnd,
    };
    if (plat::GfxFailed(s_pDevice->CreateVertexDeclaration(elements, &s_device.declaration)))
        s_device.declaration = nullptr;
    // The CPU cannot lock the default-pool target directly, so its pixel is copied into this
    // system-memory surface.
    if (plat::GfxFailed(s_pDevice->CreateOffscreenPlainSurface(1, 1, plat::GfxFormat::A8R8G8B8,
                                                               plat::GfxPool::SystemMem, &s_device.readBack)))
        s_device.readBack = nullptr;
    CreatePixelTarget();
    // A device reset requires default-pool resources to be released first, hence the pair of
    // callbacks.
    RenderDevice::AddLostCallback(ReleasePixelTarget);
    RenderDevice::AddResetCallback(CreatePixelTarget);
    s_device.lastBoundTarget = -1;
}

void Done()
{
    RenderTrace::Step("PreciseSelection::Done");
    s_initialised = false;
    // The callbacks go first, so that no reset can create the pixel target again after it is
    // released.
    RenderDevice::RemoveLostCallback(ReleasePixelTarget);
    RenderDevice::RemoveResetCallback(CreatePixelTarget);
    ReleasePixelTarget();
    if (s_device.readBack)
        s_device.readBack->Release();
    if (s_device.declaration)
        s_device.declaration->Release();
    // Assigning a fresh Device drops the shader reference and clears the released pointers.
    s_device = Device();
}

bool IsInitialised()
{
    return s_initialised;
}

void AssignId(uint8_t& id, KGE::GameObject* object, const float sphere[4])
{
    if (int(cv::kr_EnablePreciseSelection) == 0)
        return;
    // The exclusive or with 1 picks the list that readers are not using.
    ObjectList& list = s_lists[s_current.load() ^ 1];
    if (s_rayRequested) {
        ComputeCursorRay();
        list.count = 0;
        s_rayRequested = false;
    }
    const int count = list.count.load();
    // Submitted again in the same frame (another view of it): the id stays.
    const int index = id / 2 - 1;
    // The id may date from an earlier frame, when its slot belonged to something else, so the
    // handle is compared too. An id of 4 points at index 1, and an id of 0 gives -1 and fails the
    // range test.
    if (id != kMissed && index >= 0 && index < count && list.objects[index] == object->handle)
        return;
    if (count == kMaxObjects) {
        // Once the list is full, further objects get this shared id without a ray test and cannot
        // be told apart.
        id = kListFull;
    } else if (RayHitsSphere(s_rayOrigin, s_rayDirection, sphere, sphere[3])) {
        // The handle is written before the count is raised, so a reader that sees the new count
        // finds the entry filled. The first object gets id 2, the sixth 12; bit 0 stays clear, as
        // Render gathers only bits 1 to 7.
        list.objects[count] = object->handle;
        list.count = count + 1;
        id = uint8_t(2 * count + 2);
    } else {
        id = kMissed;
    }
}

void CompleteFrame()
{
    // The list just filled becomes the readable one, and the older one is free to be refilled.
    s_current = s_current.load() ^ 1;
    s_rayRequested = true;
}

int GetFrameParity()
{
    return s_current;
}

void Render()
{
    // Leaving early here or further down keeps the id of the previous read-back in place.
    if (!s_device.readBack || !s_device.pixel || !s_device.effect || !s_device.declaration ||
        int(cv::kr_EnablePreciseSelection) == 0)
        return;
    const int index = g_CurrentRenderTarget;
    RenderTarget* target = index >= 0 && index < int(g_RenderTargets.size()) ? g_RenderTargets[size_t(index)] : nullptr;
    if (!target)
        return;
    if (index != s_device.lastBoundTarget) {
        target->Bind();
        s_device.lastBoundTarget = index;
    }
    const int w = target->width, h = target->height;
    float u = 0, v = 0;
    KSL::Terminal::GetMousePosNorm(u, v);
    // The cursor's -1 to 1 is mapped onto the pixel indices: with a width of 1001, u = 0 gives
    // 1000 * 1 / 2 = 500.
    const int px = int(float(w - 1) * (u + 1.0f) / 2.0f), py = int(float(h - 1) * (v + 1.0f) / 2.0f);
    // The pixel and its right and lower neighbours must lie inside.
    if (px < 0 || py < 0 || px + 1 >= w || py + 1 >= h)
        return;

    plat::GfxDevice& device = *s_pDevice;
    // The scene's own states come back after the pass, so that nothing drawn later meets them.
    const uint32_t touched[] = {plat::GfxRS::StencilFunc,      plat::GfxRS::StencilMask,
                                plat::GfxRS::AlphaBlendEnable, plat::GfxRS::SeparateAlphaBlendEnable,
                                plat::GfxRS::PointScaleEnable, plat::GfxRS::PointSpriteEnable,
                                plat::GfxRS::PointSize};
    uint32_t saved[std::size(touched)];
    for (size_t i = 0; i < std::size(touched); ++i)
        device.GetRenderState(touched[i], &saved[i]);
    // The point is drawn three pixels wide so that rounding cannot miss the cursor's pixel, and
    // the scissor rectangle cuts it down to that one pixel.
    device.SetScissorRect({px, py, px + 1, py + 1});
    device.SetRenderState(plat::GfxRS::SeparateAlphaBlendEnable, 0);
    device.SetRenderState(plat::GfxRS::ScissorTestEnable, 1);
    device.SetRenderState(plat::GfxRS::PointScaleEnable, 0);
    device.SetRenderState(plat::GfxRS::PointSpriteEnable, 0);
    device.SetRenderState(plat::GfxRS::PointSize, plat::GfxFloatBits(3.0f));
    device.SetVertexDeclaration(s_device.declaration);
    Shader& effect = *s_device.effect;
    effect.BeginShader();
    const bool pass = effect.GetPassCount() > 0;
    if (pass)
        effect.BeginPass(0);
    // Pixels become clip coordinates with y turned over, as rows count downwards: px = 250 of 1000
    // gives x = -0.5.
    PointVertex point{2.0f * float(px) / float(w) - 1.0f, 1.0f - 2.0f * float(py) / float(h), 0.0f, 0.0f};
    // First the pixel's alpha is cleared, then each stencil bit from 1 to 7 adds its value.
    device.SetRenderState(plat::GfxRS::StencilFunc, plat::GfxCmp::Always);
    device.SetRenderState(plat::GfxRS::AlphaBlendEnable, 0);
    device.DrawPrimitiveUP(plat::GfxPrimitive::PointList, 1, &point, sizeof(point));
    device.SetRenderState(plat::GfxRS::StencilFunc, plat::GfxCmp::Equal);
    device.SetRenderState(plat::GfxRS::AlphaBlendEnable, 1);
    // Each pass tests a single stencil bit and adds that bit's share of 255. For an id of 6 the
    // passes for 2 and 4 add 2/255 and 4/255, and the alpha byte reads 6.
    for (uint32_t bit = 2; bit <= 128; bit <<= 1) {
        device.SetRenderState(plat::GfxRS::StencilMask, bit);
        point.u = float(bit) / 255.0f;
        device.DrawPrimitiveUP(plat::GfxPrimitive::PointList, 1, &point, sizeof(point));
    }
    if (pass)
        effect.EndPass();
    effect.EndShader();
    // Scissoring and colour writes are not among the saved states: they end at fixed values, off
    // and all channels.
    device.SetRenderState(plat::GfxRS::ScissorTestEnable, 0);
    device.SetRenderState(plat::GfxRS::ColorWriteEnable, plat::GfxColorWrite::All);
    for (size_t i = 0; i < std::size(touched); ++i)
        device.SetRenderState(touched[i], saved[i]);

    plat::GfxSurface* source = CurrentColourSurface();
    // Copying the single pixel into a target of its own first keeps the transfer to system memory
    // at one pixel, since GetRenderTargetData copies a whole surface of matching size and format.
    const plat::GfxRect pixel{px, py, px + 1, py + 1};
    if (!source ||
        plat::GfxFailed(device.StretchRect(source, &pixel, s_device.pixel, nullptr, plat::GfxTextureFilter::None)) ||
        plat::GfxFailed(device.GetRenderTargetData(s_device.pixel, s_device.readBack)))
        return;
    plat::GfxLockedRect locked;
    if (plat::GfxFailed(s_device.readBack->LockRect(&locked, nullptr, plat::GfxLock::ReadOnly)))
        return;
    // The alpha byte of the A8R8G8B8 pixel.
    const uint8_t id = static_cast<const uint8_t*>(locked.bits)[3];
    s_device.readBack->UnlockRect();
    StoreReadBackId(id);
}

void StoreReadBackId(uint8_t id)
{
    // The id goes to the list s_current names, whose handles were recorded for the frame that has
    // been built, not to the one being filled.
    if (int(cv::kr_EnablePreciseSelection) != 0)
        s_lists[s_current.load()].readBackId = id;
}

KGE::GameObject* GetObject()
{
    if (int(cv::kr_EnablePreciseSelection) == 0)
        return nullptr;
    const ObjectList& list = s_lists[s_current.load()];
    const uint8_t id = list.readBackId;
    // Ids 0 and 1 name no list entry. An id of 4 means index 1 and needs a count of at least 2;
    // larger ids, such as one for a full list, must fail the same test.
    if (id <= 1 || id / 2 - 1 >= list.count.load())
        return nullptr;
    KGE::Handle handle = list.objects[id / 2 - 1];
    KGE::GameObject* object = KGE::g_pHandleManager ? KGE::g_pHandleManager->Resolve(handle) : nullptr;
    // An object waiting for garbage collection still resolves, but is treated as gone.
    return object && !(object->flags & KGE::gofWaitingGC) ? object : nullptr;
}

bool RayHitsSphere(const float origin[3], const float direction[3], const float centre[3], float radius)
{
    const float toCentre[3] = {centre[0] - origin[0], centre[1] - origin[1], centre[2] - origin[2]};
    // This is the distance along the unit direction to the point nearest the centre. From the
    // origin along z, a centre of (3, 0, 10) gives t = 10 and a squared distance of 9, so a radius
    // of 5 is hit (25 >= 9).
    const float t = toCentre[0] * direction[0] + toCentre[1] * direction[1] + toCentre[2] * direction[2];
    // A centre behind the origin by no more than the radius is still tested, because the sphere
    // may enclose the origin.
    if (t < -radius)
        return false;
    float distance = 0;
    for (int i = 0; i < 3; ++i) {
        const float d = origin[i] + direction[i] * t - centre[i];
        distance += d * d;
    }
    // Comparing squares avoids a square root, and a ray that just touches the sphere counts as a
    // hit.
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
