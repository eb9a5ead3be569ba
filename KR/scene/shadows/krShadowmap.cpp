/*
 * Fits the sun's shadow map to what the main view can see, then draws it. A frame runs in order:
 * BeginFrame records the view and gathers world-space points from terrain, AddCaster adds points
 * from objects, EndFrame turns them into the light's view, projection and caster planes, and
 * Render draws into the target and binds its texture. The point list and m_view carry state
 * between the first three, and AddCaster adds nothing outside the BeginFrame to EndFrame span
 * because m_view is null there. The format picked from what the device accepts sets m_mode, which
 * decides what is cleared, which texture is bound and what the shader cache is told.
 */
#include "KR/scene/shadows/krShadowmap.h"

#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krGpuClass.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/materials/krRenderObj.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/scene/billboards/krBillboardObjects.h"
#include "KR/scene/engine/krDeviceScript.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/scene/frame/krFrameSlot.h"
#include "KR/scene/shadows/krShadowBias.h"
#include "KR/terrain/trTerrainRenderer.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crGameLock.h"
#include "KSL/core/crLockOrder.h"
#include "KSL/core/crSync.h"
#include "platform/gfx/gfxSystem.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace KR {

// Held by Init, BeginFrame, AddCaster and EndFrame for their whole run, so a remake of the target
// cannot fall inside one step of the fit.
KSL::CriticalSection g_ShadowLock;
[[maybe_unused]] static const bool s_shadowLockRanked = KSL::RankLock(g_ShadowLock, KSL::LockRank::kShadow, "shadow");

namespace {

// Points to the map constructed last. LiveShadowmapMode reads it without g_ShadowLock, hence the
// atomic.
std::atomic<const Shadowmap*> s_live{nullptr};
// Copy of the cull mode from the last completed fit, so GetStats can read it without taking the
// lock.
std::atomic<int> s_lastCullMode{2};

// What the shader cache asks to choose the shadow technique of every shader.
int LiveShadowmapMode()
{
    // Loaded once, so the null test and the call use the same pointer; -1 means that no map
    // exists.
    const Shadowmap* map = s_live.load();
    return map ? map->GetMode() : -1;
}

// Without a graphics system every probe is false, and ChooseFormats then leaves mode and
// description as they were.
bool Accepted(uint32_t usage, plat::GfxFormat format)
{
    return g_pGfxSystem && plat::GfxOk(g_pGfxSystem->CheckDeviceFormat(usage, plat::GfxResourceKind::Texture, format));
}

ShadowPoint ToPoint(const Vec3F& v)
{
    return {v.x, v.y, v.z};
}

float Dot(const Vec3F& a, const Vec3F& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The ground height under a point in metres; 0 without a realm.
constexpr uint32_t kGroundWaitMs = 10;

float GroundHeight(const Vec3F& p)
{
    KGE::IRealm* realm = KGE::GameObject::GetRealm();
    if (!realm)
        return 0;
    // The realm works in whole centimetres. The 0.1 keeps a float just under a whole value from
    // losing a centimetre in the cut: 12.34 m held as 1233.95 gives 1234.05 and so 1234, not 1233.
    const KSL::Point at(int32_t(std::trunc(100 * p.x + 0.1f)), int32_t(std::trunc(100 * p.y + 0.1f)));
    return 0.01f * float(realm->GetSurfaceHeight(at));
}

} // namespace

Shadowmap::Shadowmap(RenderDevice* device) : KSL::StatsSender(300), m_device(device)
{
    RenderTrace::Step("Shadowmap::Create");
    const int capacity = cv::kr_ShadowMaxPoints.GetValue();
    // A zero or negative setting falls back to 1024 points. The same capacity is the limit for
    // each later append.
    m_capacity = size_t(capacity > 0 ? capacity : 1024);
    m_points.reserve(m_capacity);
    m_lightPoints.reserve(m_capacity);
    // These defaults stand when the depth option is off or no probed format is accepted: a colour
    // texture with no depth beside it.
    m_desc.width = m_desc.height = 0;
    m_desc.kind = TargetKind::Texture;
    m_desc.depthKind = DepthKind::None;
    m_desc.colourFormat = plat::GfxFormat::A8R8G8B8;
    m_desc.depthFormat = plat::GfxFormat::D16;
    m_desc.name = KSL::StrID("shadowmap");
    s_live = this;
    SetShadowModeSource(&LiveShadowmapMode);
    Init(true);
}

Shadowmap::~Shadowmap()
{
    RenderTrace::Step("Shadowmap::Release");
    const Shadowmap* self = this;
    // Unhooks the mode source only while this map is still the registered one. If a newer map was
    // constructed before this one goes, the exchange fails and the newer registration stays.
    if (s_live.compare_exchange_strong(self, nullptr))
        SetShadowModeSource(nullptr);
    if (m_device && m_targetSlot >= 0)
        m_device->ReleaseRenderTarget(m_targetSlot);
}

// Tries the formats in a fixed order and stops at the first accepted: D16, D24S8, DF16 or DF24
// where the setting allows them, then R16F colour. Mode 0 and mode 2 sample the depth texture,
// mode 1 samples the colour texture. With none accepted, nothing is changed.
void Shadowmap::ChooseFormats()
{
    using plat::GfxFormat;
    const bool fp = Accepted(plat::GfxUsage::RenderTarget, GfxFormat::R16F);
    // Forcing counts only if R16F is accepted; otherwise the depth formats are still tried, so the
    // setting cannot leave a capable device without a map.
    const bool forced = cv::kr_ForceFPSMap && fp;
    // The depth texture holds the result here, so the colour target is just a companion: the null
    // format where accepted, else 16-bit colour.
    const auto colourBeside = [&] {
        return Accepted(plat::GfxUsage::RenderTarget, GfxFormat::NullTarget) ? GfxFormat::NullTarget
                                                                             : GfxFormat::R5G6B5;
    };
    const GfxFormat df16 = GfxFormat(plat::GfxFourCC('D', 'F', '1', '6'));
    const GfxFormat df24 = GfxFormat(plat::GfxFourCC('D', 'F', '2', '4'));
    const auto depthTexture = [&](GfxFormat depth, const char* line) {
        m_mode = 0;
        m_desc.kind = TargetKind::Texture;
        m_desc.depthKind = DepthKind::Texture;
        m_desc.depthFormat = depth;
        m_desc.colourFormat = colourBeside();
        KSL::Debug::Printf(&g_catRender, line, m_desc.colourFormat == GfxFormat::R5G6B5 ? "16-bit" : "NULL");
    };
    if (!forced && Accepted(plat::GfxUsage::DepthStencil, GfxFormat::D16)) {
        depthTexture(GfxFormat::D16, "\tNV 16-bit depth texture, %s color texture\n");
    } else if (!forced && Accepted(plat::GfxUsage::DepthStencil, GfxFormat::D24S8)) {
        depthTexture(GfxFormat::D24S8, "\tNV 24-bit depth texture, %s color texture\n");
    } else if (!forced && cv::kr_Shadow_AllowATI &&
               (Accepted(plat::GfxUsage::DepthStencil, df16) || Accepted(plat::GfxUsage::DepthStencil, df24))) {
        // DF24 wins when both are accepted; DF16 is used only if DF24 is refused.
        const bool wide = Accepted(plat::GfxUsage::DepthStencil, df24);
        m_mode = 2;
        m_desc.kind = TargetKind::Texture;
        m_desc.depthKind = DepthKind::Texture;
        m_desc.colourFormat = GfxFormat::R5G6B5;
        m_desc.depthFormat = wide ? df24 : df16;
        KSL::Debug::Printf(&g_catRender, wide ? "\tATI 24-bit depth texture\n" : "\tATI 16-bit depth texture\n");
    } else if (fp) {
        m_mode = 1;
        m_desc.kind = TargetKind::Texture;
        m_desc.colourFormat = GfxFormat::R16F;
        // Depth is a plain surface in this mode, since shaders read the R16F colour instead.
        m_desc.depthKind = DepthKind::Surface;
        m_desc.depthFormat = GfxFormat::D16;
        KSL::Debug::Printf(&g_catRender, "\t16-bit floating point color buffer, 16-bit depth buffer\n");
        if (forced)
            KSL::Debug::Printf(&g_catRender, "\tFORCED!\n");
    }
}

// Remakes the target when the size, the depth option or the device's reset count differs from the
// last run, and returns at once otherwise, so repeated calls are cheap. Construction skips the
// comparison because there are no earlier values to compare with.
void Shadowmap::Init(bool atConstruction)
{
    // The frame builder fits the map under this lock while the device thread remakes it (a device
    // reset, a new video mode, a new size or depth option).
    KSL::ScopedLock lock(&g_ShadowLock);
    const bool depthOption = cv::kr_ShadowmapDepth != 0;
    const uint32_t resetCount = m_device ? m_device->GetResetCount() : 0;
    const int size = cv::kr_ShadowmapSize;
    if (!atConstruction && size == m_size && depthOption == m_depthOption && resetCount == m_resetCount)
        return;
    if (m_device && m_targetSlot >= 0)
        m_device->ReleaseRenderTarget(m_targetSlot);
    // Cleared right after the release, so that a size of 0, which creates no new target, leaves no
    // stale slot for Render or the destructor to use.
    m_targetSlot = -1;
    m_size = size;
    m_desc.width = m_desc.height = size;
    m_desc.antialiasingMode = 0;
    KSL::Debug::Printf(&g_catRender, "[*] Shadowmap initialization...\n");
    KSL::Debug::Printf(&g_catRender, "\t%d x %d\n", size, size);
    if (depthOption)
        ChooseFormats();
    // Raised after ChooseFormats, so m_mode already has its new value when the counter changes.
    if (!atConstruction && depthOption != m_depthOption)
        ++g_ShaderReloadCounter;
    m_resetCount = resetCount;
    m_depthOption = depthOption;
    if (m_device && size > 0)
        m_targetSlot = m_device->CreateRenderTarget(m_desc);
}

// Starts a fit: empties the point list, builds the view body out to the shadow range, and collects
// the terrain points. A null view returns before anything is touched.
void Shadowmap::BeginFrame(FrameData* view)
{
    KSL::ScopedLock lock(&g_ShadowLock);
    RenderTrace::Step("Shadowmap::BeginFrame");
    if (!view)
        return;
    const Camera& camera = view->m_Camera;
    const float range = view->m_pParams->GetScalar(ShaderScalar::ShadowmapRange);
    m_points.clear();
    m_viewBody = EdgeBody::FromFrustum(ToPoint(camera.frame.position), ToPoint(camera.frame.rows[2]),
                                       ToPoint(camera.frame.rows[0]), ToPoint(camera.frame.rows[1]), camera.fovX,
                                       camera.fovY, camera.nearZ, range);
    AddReceivers(*view);
    m_view = view;
    m_direction = ToPoint(camera.frame.rows[2]);
    m_halfFov = camera.fovY * 0.5f;
    // Height stays 0 without a device or engine. Both limits are then 0, and AddCaster neither
    // rejects nor simplifies an object for its size.
    int width = 0, height = 0;
    if (m_device && g_pEngine)
        m_device->GetRenderTargetSize(g_pEngine->m_nMainTarget, width, height);
    // Limits are scaled by target height against 768 and squared, to match the squared ratio in
    // AddCaster. At height 1536 h is 2, so a setting of 0.05 becomes 0.1 and is stored as 0.01.
    const float h = float(height) / 768.0f;
    m_cutOff = std::pow(h * cv::kr_ShadowScanObjectRadiusCutOff.GetValue(), 2.0f);
    m_simpleLimit = std::pow(h * cv::kr_ShadowScanObjectRadiusSimple.GetValue(), 2.0f);
}

// Adds the points where terrain and view overlap. A corner of the overlap of two convex bodies
// lies on an edge of one or the other, so both ways are clipped: the patch's edges by the view's
// planes, and the view's edges by the patch's box. With only the first, a patch larger than the
// view could yield no points at all.
void Shadowmap::AddReceivers(FrameData& view)
{
    const Camera& camera = view.m_Camera;
    const Vec3F& eye = camera.frame.position;
    const Vec3F& dir = camera.frame.rows[2];
    const float range = view.m_pParams->GetScalar(ShaderScalar::ShadowmapRange);
    float reach = range * 1.5f;
    // Looking down, the reach along the view ray is stretched by the horizontal share of the
    // direction. With range 100 and dir.z -0.6 it is 150 / 0.8 = 187.5. The floor of 0.01 avoids a
    // division by zero when looking straight down.
    if (dir.z < 0)
        reach /= std::max(std::sqrt(1 - dir.z * dir.z), 0.01f);
    // A copy, because the far plane is replaced below and the view's own frustum must keep its
    // own.
    FrustumPlanes planes = view.m_ViewFrustum;
    if (planes.count > 5) {
        float* far = planes.planes[5];
        // Plane 5 becomes a far plane at distance reach. Its value is reach minus the distance
        // along dir, so it is positive on the near side, as the clipping expects.
        far[0] = -dir.x, far[1] = -dir.y, far[2] = -dir.z;
        far[3] = Dot(dir, eye) + reach * Dot(dir, dir);
        const float length = std::sqrt(far[0] * far[0] + far[1] * far[1] + far[2] * far[2]);
        if (length > 0)
            for (int i = 0; i < 4; ++i)
                far[i] /= length;
    }
    const EdgeBody wide =
        EdgeBody::FromFrustum(ToPoint(eye), ToPoint(dir), ToPoint(camera.frame.rows[0]), ToPoint(camera.frame.rows[1]),
                              camera.fovX, camera.fovY, camera.nearZ, reach);
    for (const TerrainPatchRecord& patch : view.m_TerrainPatches) {
        if (!patch.IsSelected() || patch.distanceSq > reach * reach)
            continue;
        // Patch coordinates count in steps of 32 units: x 3 with size 2 spans 96 to 160.
        const ShadowPoint min{32.0f * float(patch.x), 32.0f * float(patch.y), patch.lowest};
        const ShadowPoint max{32.0f * float(patch.x + patch.size), 32.0f * float(patch.y + patch.size),
                              patch.highest - float(cv::kr_MaxVisHeight.GetValue())};
        EdgeBody body = EdgeBody::FromBox(min, max);
        // Planes whose bit is clear in the patch's mask are skipped; bit 1 is forced on, so plane
        // 1 always clips.
        if (body.ClipByPlanes(planes.planes, planes.count, patch.clipMask | 2u))
            body.AppendPoints(m_points, m_capacity);
        ShadowPlane boxPlanes[6];
        MakeBoxPlanes(min, max, boxPlanes);
        // Clipping changes the body in place, so each patch starts from a fresh copy of the full
        // view body.
        EdgeBody clipped = wide;
        if (clipped.ClipByPlanes(boxPlanes, 6, 0x3F))
            clipped.AppendPoints(m_points, m_capacity);
    }
}

// Adds an object's points, with effort that follows its apparent size: nothing when tiny, four
// corners when small, eight when wholly in view, and a two-way clip otherwise. It must run between
// BeginFrame and EndFrame.
void Shadowmap::AddCaster(IRenderObj* object)
{
    KSL::ScopedLock lock(&g_ShadowLock);
    if (!m_view || !object)
        return;
    const Vec3F& eye = m_view->m_Camera.frame.position;
    const Transform& world = object->m_Transform;
    const Vec3F offset{world.position.x - eye.x, world.position.y - eye.y, world.position.z - eye.z};
    const float d2 = Dot(offset, offset);
    const float r = object->m_vWorldSphere[3];
    // The squared ratio of radius to distance, which needs no square root: radius 2 at distance 40
    // gives 4 / 1600 = 0.0025. An object centred on the eye gets a huge value, so it is never
    // dropped as too small.
    const float e = d2 > 0 ? r * r / d2 : 1e9f;
    if (m_cutOff > e)
        return;
    const float* box = object->GetBoundBox();
    ShadowPoint corners[8];
    // Walks round the rectangle, bottom face first and then top, which is the corner order
    // FromCorners expects.
    const float xs[4] = {box[0], box[3], box[3], box[0]}, ys[4] = {box[1], box[1], box[4], box[4]};
    for (int i = 0; i < 8; ++i) {
        const Vec3F p = world.TransformPoint({xs[i % 4], ys[i % 4], i < 4 ? box[2] : box[5]});
        corners[i] = {p.x, p.y, p.z};
    }
    if (m_simpleLimit > e) {
        // Small objects give just the four corners of the local top face, unclipped. The group
        // goes in whole or not at all, so the list never exceeds its capacity.
        if (m_points.size() + 4 <= m_capacity)
            m_points.insert(m_points.end(), corners + 4, corners + 8);
        return;
    }
    const float d = std::sqrt(d2);
    const Vec3F& dir = m_view->m_Camera.frame.rows[2];
    // The angle to the centre plus the sphere's angular radius must stay under half the vertical
    // field of view. With 0.2 and r / d = 0.1 the sum is about 0.3, inside a half angle of 0.5, so
    // clipping is skipped. The clamp keeps rounding from giving acos a value outside -1..1, which
    // would yield NaN.
    if (d > 0 && m_halfFov > std::acos(std::clamp(Dot(dir, offset) / d, -1.0f, 1.0f)) + std::atan(r / d)) {
        if (m_points.size() + 8 <= m_capacity)
            m_points.insert(m_points.end(), corners, corners + 8);
        return;
    }
    EdgeBody body = EdgeBody::FromCorners(corners, box[5] - box[2] < 0.01f);
    const FrustumPlanes& planes = m_view->m_ViewFrustum;
    if (body.ClipByPlanes(planes.planes, planes.count, 0x0FFFFFFF))
        body.AppendPoints(m_points, m_capacity);
    // The view body inside the object's box: the box's planes turned into world space.
    const Matrix4 inverse = world.ToInverseMatrix(false);
    ShadowPlane local[6];
    MakeBoxPlanes({box[0], box[1], box[2]}, {box[3], box[4], box[5]}, local);
    ShadowPlane worldPlanes[6];
    // A world point reaches local space as point times inverse, so a local plane reaches world
    // space as inverse times plane: each world coefficient is one row of the inverse dotted with
    // the local plane.
    for (int i = 0; i < 6; ++i)
        for (int row = 0; row < 4; ++row)
            worldPlanes[i][row] = inverse.m[row * 4] * local[i][0] + inverse.m[row * 4 + 1] * local[i][1] +
                                  inverse.m[row * 4 + 2] * local[i][2] + inverse.m[row * 4 + 3] * local[i][3];
    // Clips a copy, since m_viewBody serves every caster of the frame. It covers the view's part
    // inside a big object, where the object's own edges may all lie outside the view.
    EdgeBody view = m_viewBody;
    if (view.ClipByPlanes(worldPlanes, 6, 0x0FFFFFFF))
        view.AppendPoints(m_points, m_capacity);
}

// Places the light's view around a point ahead of the camera and stores it in the parameters. The
// centre depends on the horizontal heading alone, so pitching the camera does not move it.
void Shadowmap::ComputeLightView(FrameData& view, ShaderParams& context)
{
    const Camera& camera = view.m_Camera;
    const float range = context.GetScalar(ShaderScalar::ShadowmapRange);
    Vec3F d{camera.frame.rows[2].x, camera.frame.rows[2].y, 0};
    // Looking almost straight up or down leaves no usable heading; the y axis stands in, which
    // also keeps the division by dl away from zero.
    if (d.x * d.x + d.y * d.y < 0.01f)
        d = {0, 1, 0};
    const float dl = std::sqrt(d.x * d.x + d.y * d.y);
    d = {d.x / dl, d.y / dl, 0};
    const Vec3F& eye = camera.frame.position;
    // With a range of 100 the centre lies 30 ahead of the eye, at eye height.
    const ShadowPoint centre{eye.x + 0.3f * range * d.x, eye.y + 0.3f * range * d.y, eye.z};
    float sun[3];
    context.GetSunDirWorld(sun);
    const float back = float(cv::kr_ShadowFrustumNearCapOffset.GetValue());
    const ShadowPoint lightEye{centre.x - back * sun[0], centre.y - back * sun[1], centre.z - back * sun[2]};
    ShadowPoint up{sun[0], sun[1], 0};
    // With the sun almost overhead its horizontal part is too short to serve as an up vector, so
    // the y axis is used.
    if (up.x * up.x + up.y * up.y < 0.01f)
        up = {0, 1, 0};
    m_lightView = ShadowLookAtLH(lightEye, centre, up);
    context.SetMatrix(ShaderMatrix::LightView, m_lightView);
}

// Ends the fit: sets the light view, projects the points into light space, wraps them in a
// trapezoid, and derives the caster planes and the light projection. With too few points it leaves
// early, after the light view has already been renewed.
void Shadowmap::EndFrame(FrameData* shadowView)
{
    KSL::ScopedLock lock(&g_ShadowLock);
    RenderTrace::Step("Shadowmap::EndFrame");
    FrameData* view = m_view;
    // Cleared before the checks, so every way out closes the span in which AddCaster may add
    // points.
    m_view = nullptr;
    if (!view)
        return;
    ShaderParams& context = *view->m_pParams;
    ComputeLightView(*view, context);
    if (m_points.size() < 4) {
        // Nothing to fit: the shadow view (not the main view) is switched off and the previous
        // projection stays.
        if (shadowView)
            shadowView->m_bEnabled = false;
        return;
    }
    const Matrix4& v = m_lightView;
    m_lightPoints.clear();
    float zmin = 0, zmax = 0;
    for (size_t i = 0; i < m_points.size() && i < m_capacity; ++i) {
        const ShadowPoint& p = m_points[i];
        m_lightPoints.push_back({p.x * v.m[0] + p.y * v.m[4] + p.z * v.m[8] + v.m[12],
                                 p.x * v.m[1] + p.y * v.m[5] + p.z * v.m[9] + v.m[13]});
        // Depth limits come from all points, before the culling: CullInterior judges x and y alone
        // and may drop the very point that is nearest or farthest from the light.
        const float depth = p.x * v.m[2] + p.y * v.m[6] + p.z * v.m[10] + v.m[14];
        zmin = i ? std::min(zmin, depth) : depth;
        zmax = i ? std::max(zmax, depth) : depth;
    }
    m_lightPoints.resize(size_t(CullInterior(m_lightPoints.data(), int(m_lightPoints.size()))));

    // The camera moved onto the ground, looking level along its forward direction.
    const Camera& camera = view->m_Camera;
    const Vec3F& eye = camera.frame.position;
    // Scripts reshape the ground and its water under the game lock. When the lock is not free soon the
    // last height read stands: a script that waits for this frame while it holds the lock must not stop it.
    if (KGE::g_GameLock.TryEnterFor(kGroundWaitMs)) {
        m_groundZ = GroundHeight(eye);
        KGE::g_GameLock.Leave();
    }
    const float groundZ = m_groundZ;
    const Vec3F& right = camera.frame.rows[0];
    const ShadowPoint groundEye{eye.x, eye.y, groundZ};
    // A horizontal vector at right angles to the camera's right axis. Unlike the forward
    // direction, it does not shrink to nothing when the camera looks straight down.
    const ShadowPoint flat{right.y, -right.x, 0};
    // w is 1 for positions and 0 for directions, which must not pick up the view's translation.
    const auto toLight = [&](const ShadowPoint& p, float w) {
        return LightPoint{p.x * v.m[0] + p.y * v.m[4] + p.z * v.m[8] + w * v.m[12],
                          p.x * v.m[1] + p.y * v.m[5] + p.z * v.m[9] + w * v.m[13]};
    };
    LightPoint centre = toLight(flat, 0);
    // A level direction that runs nearly along the light's axis has almost no image in the light's
    // plane, so the image of the world's z axis is used as the trapezoid's axis.
    if (centre.x * centre.x + centre.y * centre.y < 0.1f)
        centre = toLight({0, 0, 1}, 0);
    const float cl = std::sqrt(centre.x * centre.x + centre.y * centre.y);
    if (cl > 0)
        centre = {centre.x / cl, centre.y / cl};
    const float range = context.GetScalar(ShaderScalar::ShadowmapRange);
    LightPoint trapezoid[4];
    FitTrapezoid(m_lightPoints.data(), int(m_lightPoints.size()), centre, toLight(groundEye, 1),
                 FocusRatio(camera.fovY, ToPoint(camera.frame.rows[2]), eye.z - groundZ, range),
                 cv::kr_ShadowMovebackSteps.GetValue(), trapezoid);
    if (m_lightPoints.empty()) {
        if (shadowView)
            shadowView->m_bEnabled = false;
        return;
    }
    ShadowPlane planes[18];
    BuildCasterPlanes(m_lightPoints.data(), int(m_lightPoints.size()),
                      zmin - float(cv::kr_ShadowFrustumNearCapOffset.GetValue()), zmax, v, planes);
    m_casterPlanes.Reset();
    for (int i = 0; i < 18; ++i)
        std::copy(std::begin(planes[i]), std::end(planes[i]), m_casterPlanes.planes[i]);
    m_casterPlanes.count = 18;
    m_casterPlanes.built = 1;
    // Must come before TrapezoidToSquare, because it overwrites the corners with their moved
    // images and the square map is built from those. The product applies the two steps in the same
    // order.
    const Matrix4 n1 = NormalizeTrapezoid(trapezoid, cv::kr_snx.GetValue(), cv::kr_sny.GetValue());
    m_visiblePoints = int(m_lightPoints.size());
    m_lightProjection = Multiply(n1, TrapezoidToSquare(trapezoid));
    context.SetMatrix(ShaderMatrix::LightProjection, m_lightProjection);
    m_cullMode = ShadowCullMode(m_lightProjection);
    s_lastCullMode = m_cullMode;
}

// Copies the matrices of the last fit into another parameter set. When EndFrame left early, the
// projection is still that of an earlier frame.
void Shadowmap::ApplyToParams(ShaderParams* context)
{
    RenderTrace::Step("Shadowmap::ApplyToParams");
    if (!context)
        return;
    context->SetMatrix(ShaderMatrix::LightView, m_lightView);
    context->SetMatrix(ShaderMatrix::LightProjection, m_lightProjection);
}

void Shadowmap::Render(FrameData* shadowView, const std::function<void()>& drawGround)
{
    RenderTrace::Step("Shadowmap::Render");
    RenderTarget* target = m_device && m_targetSlot >= 0 ? m_device->GetRenderTarget(m_targetSlot) : nullptr;
    if (!target || !shadowView) {
        // The hooks run in their begin and end pair even with no target, so code hung on these
        // phases still gets both calls.
        Engine::CallRenderHooks(RenderPhase::kShadowBegin);
        Engine::CallRenderHooks(RenderPhase::kShadowEnd);
        return;
    }
    const int previous = g_CurrentRenderTarget;
    m_device->SetRenderTarget(m_targetSlot);
    // Mode 0 keeps nothing of use in its colour target and clears depth alone. The other modes
    // also fill colour with white, which in mode 1 is what shaders read where no caster was drawn.
    s_pDevice->Clear(0, nullptr,
                     m_mode == 0 ? plat::GfxClear::ZBuffer : plat::GfxClear::Target | plat::GfxClear::ZBuffer,
                     0xFFFFFFFFu, 1.0f, 0);
    Engine::CallRenderHooks(RenderPhase::kShadowBegin);
    if (drawGround)
        drawGround();
    if (shadowView->m_pQueue) {
        shadowView->m_pQueue->RenderOpaque();
        BillboardObjects::Render(shadowView);
        if (cv::kr_ShadowFromTransparent)
            shadowView->m_pQueue->RenderBlended();
    }
    Engine::CallRenderHooks(RenderPhase::kShadowEnd);
    // Both resolves come before the target is switched away and its texture is bound for sampling.
    target->Resolve();
    target->ResolveDepth();
    m_device->SetRenderTarget(previous >= 0 ? previous : 0);
    BindShadowTexture(shadowView->m_pParams.get());
}

void Shadowmap::BindShadowTexture(ShaderParams* context)
{
    RenderTrace::Step("Shadowmap::BindShadowTexture");
    if (!context)
        return;
    RenderTarget* target = m_device && m_targetSlot >= 0 ? m_device->GetRenderTarget(m_targetSlot) : nullptr;
    plat::GfxTexture* texture = nullptr;
    // The texture comes from the attachment that holds depth in this mode, and is null if the
    // target was not made with that kind. Without a target the size passed is 0 as well.
    if (target)
        texture = m_mode == 1 ? (target->kind == TargetKind::Texture ? target->colourTexture : nullptr)
                              : (target->depthKind == DepthKind::Texture ? target->depthTexture : nullptr);
    context->SetShadowMap(texture, target ? target->width : 0);
}

// Writes one line of statistics and returns its length, or 0 when there is nothing to report. The
// intersection count restarts only after a line is written, so a skipped call loses nothing.
int Shadowmap::GetStats(float elapsedSeconds, int, int detail, char* buffer, int bufferSize)
{
    // The switch the frames run with, which the device's capabilities may have turned off.
    const Camera* camera = g_pEngine ? g_pEngine->GetGameCamera() : nullptr;
    if (detail < 1 || !g_RenderSwitches.shadowmap || !camera || std::isnan(camera->frame.position.x) || !buffer ||
        bufferSize <= 0)
        return 0;
    const int mode = s_lastCullMode.load();
    const float frames = elapsedSeconds;
    // The count is divided by the elapsed value: 300 over 60 prints 5.00, and a zero elapsed value
    // prints 0.00 instead of dividing.
    const int written = std::snprintf(buffer, size_t(bufferSize), "SwMap: %0.2f int, cull: %s, VisPts: %d\n",
                                      frames > 0 ? double(m_intersections) / double(frames) : 0.0,
                                      mode == 3   ? "CCW"
                                      : mode == 2 ? "CW"
                                                  : "NONE",
                                      m_visiblePoints);
    m_intersections = 0;
    // snprintf returns the length the full text would need, which can exceed the buffer, so the
    // result is capped at its size.
    return written < bufferSize ? written : bufferSize;
}

} // namespace KR
