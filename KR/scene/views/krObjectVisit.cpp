// The game objects of a view: faded by distance, culled, given a render object when they have
// none, and their render object's operations submitted to the view's queues with a layer mask that
// selects shader variants.
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/materials/krMaterialManager.h"
#include "KR/dev/models/krGrannyRenderObj.h"
#include "KR/dev/shaders/krWaterBumpSource.h"
#include "KR/scene/entity/krEntity.h"
#include "KR/scene/frame/krDeferredWork.h"
#include "KR/scene/engine/krDeviceScript.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/scene/trails/krObjectTrails.h"
#include "KR/scene/shadows/krShadowmap.h"
#include "KR/terrain/trObjectVisitor.h"
#include "KR/terrain/trTerrain.h"
#include "KR/terrain/trTerrainPatchGrid.h"
#include "KR/terrain/trTerrainRenderer.h"
#include "KR/world/renderobjects/krGameRenderObj.h"
#include "KR/world/renderobjects/krStateRender.h"
#include "KR/world/picking/krPreciseSelection.h"
#include "KR/world/renderobjects/krRenderObjGC.h"
#include "KR/world/particles/parParticles.h"

#include <cmath>
#include <memory>

namespace KR {

namespace {

// View-flag and layer-mask bits.
constexpr uint32_t kViewCulled = 0x40;
// Bits decided anew at each submission: SubmitRenderObj clears these in the object's mask before
// setting them again, while other bits carry over from earlier passes.
constexpr uint32_t kLayerPassBits = 0x1 | 0x2 | 0x4 | 0x4000;
constexpr uint32_t kLayerShadowCaster = 0x4;
constexpr uint32_t kLayerMirrored = 0x4000;
constexpr uint32_t kLayerGameSpecific = 0x40000;
constexpr uint32_t kLayerShadowReceiverClass = 0x20;
constexpr uint32_t kLayerBeyondNormalMaps = 0x10000;
constexpr float kParticleRadius = 30.0f;

// Render kinds of the extension record.
enum RenderKind : int { kOrdinary = 0, kParticles = 1, kCodeRenderable = 3 };

int RenderKindOf(const KGE::GameObject& object)
{
    return object.ex ? int(object.ex->visualClass) : int(kOrdinary);
}

int32_t ClassRadius(const KGE::GameObject& object)
{
    return object.classInfo ? object.classInfo->radius : 0;
}

uint32_t ClassFlags(const KGE::GameObject& object)
{
    return object.classInfo ? object.classInfo->classFlags : 0;
}

bool Outside(const float sphere[4], const FrustumPlanes& planes)
{
    return Camera::CullSphere(sphere, planes) == kOutsideFrustum;
}

// The engine, seen by the terrain's object pass.
class EngineObjectVisitor final : public IObjectVisitor {
public:
    // Debug display, shadow and depth flags go only to a view whose pass bits are 0; a view of
    // another pass gets its pass bits alone, so SubmitRenderObj adds no shadow casters and fills
    // no depth queue for it.
    uint32_t GetVisitFlags(const void* visited, bool& reflection) override
    {
        const auto* view = static_cast<const FrameData*>(visited);
        reflection = view->m_bReflection;
        uint32_t flags = uint32_t(view->m_nPass) & VisitFlags::kPassMask;
        if (flags == 0) {
            if (cv::kr_ShowSurfaces || cv::kr_ShowCollisions || cv::kr_ShowBuildSurfaces || cv::kr_ShowBlockPass ||
                cv::kr_ShowSelectionCollisions || cv::kr_RenderBSpheres || cv::kr_RenderOBBs)
                flags |= VisitFlags::kDebugDisplay;
            if (g_RenderSwitches.shadowmap != 0)
                flags |= VisitFlags::kShadows;
            if (cv::kr_ZPass && cv::kr_EnableZPass)
                flags |= VisitFlags::kZPass;
        }
        return flags;
    }
    uint32_t GetVisitStamp() override { return g_pEngine->m_nVisitStamp; }
    TerrainView GetTerrainView(const void* visited) override
    {
        return const_cast<FrameData*>(static_cast<const FrameData*>(visited))->MakeTerrainView(0.0f);
    }
    void SetCullPlanes(const void* visited, uint32_t clipMask) override
    {
        auto* view = const_cast<FrameData*>(static_cast<const FrameData*>(visited));
        Camera::CopyFrustumPlanes(view->m_ObjectFrustum, view->m_ViewFrustum, clipMask);
    }
    float GetSteepness() override
    {
        const Camera* camera = g_pEngine->m_pCamera;
        return camera && std::isfinite(camera->pitchFactor) ? camera->pitchFactor : 1.0f;
    }
    bool VisitObject(KGE::GameObject* object, uint32_t viewFlags, uint32_t stamp, int fadeStart, int fadeEnd,
                     uint32_t visitFlags) override
    {
        return g_pEngine->VisitObject(object, viewFlags, stamp, fadeStart, fadeEnd, visitFlags);
    }
    bool SubmitRenderObj(IRenderObj* object, uint32_t visitFlags) override
    {
        return g_pEngine->SubmitRenderObj(object, 0, 0, visitFlags);
    }
    // A visit brings the render object up to date and queues it, reading most of a game render
    // object and the first lines of its mesh's render object, through which it draws.
    void ReadAhead(const KGE::GameObject* first, const KGE::GameObject* second) override
    {
        // The type is not checked here: a prefetch beyond the end of a smaller object does not
        // fault.
        if (auto* render =
                first ? static_cast<IRenderObj*>(first->renderObj.load(std::memory_order_relaxed)) : nullptr) {
            const char* bytes = reinterpret_cast<const char*>(render);
            for (size_t offset = 0; offset < sizeof(GameRenderObj); offset += 64)
                __builtin_prefetch(bytes + offset);
            // An object that is not aligned to 64 bytes can end one line further than the loop
            // reaches: 100 bytes starting at byte 60 of a line touch three lines, and the loop
            // hits two.
            __builtin_prefetch(bytes + sizeof(GameRenderObj) - 1);
        }
        auto* render = second ? static_cast<IRenderObj*>(second->renderObj.load(std::memory_order_relaxed)) : nullptr;
        if (render && render->GetTypeID() == GameRenderObj::kTypeID)
            if (const IRenderObj* inner = static_cast<GameRenderObj*>(render)->GetInner())
                for (size_t offset = 0; offset < kInnerBytes; offset += 64)
                    __builtin_prefetch(reinterpret_cast<const char*>(inner) + offset);
    }

private:
    static constexpr size_t kInnerBytes = 512;
};

EngineObjectVisitor s_visitor;

// The game render objects' view of a state's levels: copied from the data's rows until every mesh
// and material has arrived, then kept.
struct StateRenderView final : StateRenderData::View {
    StateRender render;
    bool complete = false;
};

// Returns the copy stored in the data, made on first use. The flag starts as true and is cleared
// by a null mesh or material, so a partly arrived state is copied again at the next call, and data
// without rows is complete at once. Once complete, later changes to the rows or the animation no
// longer reach the view.
StateRender& ViewOf(StateRenderData& data)
{
    if (!data.view)
        data.view = std::make_unique<StateRenderView>();
    auto& view = static_cast<StateRenderView&>(*data.view);
    if (view.complete)
        return view.render;
    view.complete = true;
    view.render.lods.resize(data.rows.size());
    for (size_t i = 0; i < data.rows.size(); ++i) {
        StateRender::Lod& lod = view.render.lods[i];
        lod.mesh = data.rows[i].mesh;
        view.complete &= bool(lod.mesh);
        // The materials are refilled from nothing on each copy, or a repeated copy would append
        // them twice.
        lod.materials.clear();
        for (const StateRenderData::MaterialEntry& entry : data.rows[i].materials) {
            lod.materials.emplace_back(entry.slot, entry.material);
            view.complete &= entry.material != nullptr;
        }
    }
    view.render.animated = bool(data.anim);
    view.render.anim = data.anim;
    return view.render;
}

// What a game render object reads of its state's render data; without `load` only data that is
// there already.
StateRender* StateRenderOf(KGE::Entity* entity, int32_t state, bool load)
{
    if (!load && !IsStateRenderDataReady(state, entity))
        return nullptr;
    StateRenderData* data = GetStateRenderData(entity, state, false);
    return data ? &ViewOf(*data) : nullptr;
}


} // namespace

// Hands other modules their entry points into the engine, or takes them back by setting null. The
// lambdas capture nothing, so they convert to plain function pointers and find the engine through
// g_pEngine when called; it has to exist as long as they are registered.
void Engine::RegisterObjectVisits(bool on)
{
    SetObjectVisitor(on ? &s_visitor : nullptr);
    SetStateRenderSource(on ? &StateRenderOf : nullptr);
    // The collector destroys a game render object once its object is gone.
    KGE::SetRenderObjectDetacher(on ? +[](KGE::IRenderObj* object) {
        if (auto* render = dynamic_cast<GameRenderObj*>(object))
            render->DetachObject();
    }
                                    : nullptr);
    // An object kept in view after it goes is put back at the place it was seen last.
    KGE::SetRenderObjectUpdater(
        on ? +[](KGE::GameObject* object, bool resetAnimation,
                 int rebindOnly) { g_pEngine->RefreshRenderObj(object, resetAnimation, rebindOnly != 0); }
           : nullptr);
    // The op's value is not a material on this platform: the render thread chooses the shaders of
    // the material the op holds.
    g_RenderObjDeferrals.shaderSelect =
        on ? +[](uint32_t, IRenderObj* owner) { g_pEngine->QueueShaderSelect(owner); } : nullptr;
    g_RenderObjDeferrals.layerMask =
        on ? +[](IRenderObj* object, uint32_t mask) { g_pEngine->QueueLayerMask(object, mask); } : nullptr;
    // Water materials of objects are bumped by the terrain's animated water.
    SetWaterBumpSource(on ? &TerrainRenderer::GetAnimatedWaterTexture : nullptr);
    g_RenderObjDeferrals.worldMatrix =
        on ? +[](IRenderObj* object) { g_pEngine->QueueTransformUpdate(object); } : nullptr;
    g_RenderObjDeferrals.opChange =
        on ? +[](std::function<void()> change) { g_pEngine->QueueOpChange(std::move(change)); } : nullptr;
}

// An object runs on one of two clocks. Its position, opacity and render time have to be asked for
// with the same one, or it could be culled at one place and drawn at another.
int32_t Engine::ObjectTime(const KGE::GameObject& object) const
{
    return (object.flags & KGE::gofRealTimeAnim) ? m_nAnimClock.load() : m_nSceneTime.load();
}

// Gives the object's own opacity, lowered with horizontal distance between fadeStart and fadeEnd;
// both limits are stretched by the camera's pitch factor, and height difference plays no part.
// With limits 80 and 100, factor 1 and distance 90, the result is half the opacity; with factor
// 1.5 the limits become 120 and 150, and it is the full opacity. A fadeEnd of 0 or less turns
// distance fading off.
float Engine::DistanceFade(int fadeEnd, KGE::GameObject* object, int fadeStart, FrameData* view)
{
    const float opacity = float(object->GetOpacityAt(ObjectTime(*object))) * 0.01f;
    if (fadeEnd <= 0)
        return opacity;
    const float dx = float(object->pos.x) * 0.01f - view->m_vCameraPos[0];
    const float dy = float(object->pos.y) * 0.01f - view->m_vCameraPos[1];
    const float d = std::sqrt(dx * dx + dy * dy);
    const float factor = view->m_Camera.pitchFactor;
    // Tested first, so that equal limits never reach the division by their difference below.
    if (d >= float(fadeEnd) * factor)
        return 0.0f;
    if (d >= float(fadeStart) * factor)
        return std::max(0.0f, (float(fadeEnd) * factor - d) / (float(fadeEnd - fadeStart) * factor)) * opacity;
    return opacity;
}

bool Engine::IsOnTerrain(const KSL::Point& point) const
{
    // A terrain without a patch grid has no tiles to hold the point against.
    const TerrainPatchGrid* grid = m_pTerrain ? m_pTerrain->GetPatchGrid() : nullptr;
    if (!grid)
        return true;
    const int32_t tile = TerrainPatchGrid::kTile;
    return point.x >= 0 && point.y >= 0 && point.x < grid->TileColumns() * tile && point.y < grid->TileRows() * tile;
}

// Takes one object through early culling, its parent's visit, creation and update of its render
// object, and submission. Returns true when it was submitted, or when it is code-drawn and has a
// render object. It needs m_pFillView and handles an object at most once per stamp.
bool Engine::VisitObject(KGE::GameObject* object, uint32_t viewFlags, uint32_t stamp, int fadeStart, int fadeEnd,
                         uint32_t passInfo)
{
    FrameData* view = m_pFillView;
    if (!view || object->lastFrame.load(std::memory_order_relaxed) == stamp)
        return false;
    // Stamped before the tests, so a rejected object is not tried again under this stamp and a
    // parent shared by several children is handled once.
    object->lastFrame.store(stamp, std::memory_order_relaxed);
    float opacity = DistanceFade(fadeEnd, object, fadeStart, view);
    KGE::Entity* entity = object->GetEntity();
    const int kind = RenderKindOf(*object);

    // An early frustum test, so that objects out of view cause no creation or update. kViewCulled
    // means that the question is settled and no sphere is tested.
    if (entity && !(viewFlags & kViewCulled)) {
        IRenderObj* existing = static_cast<IRenderObj*>(object->renderObj.load());
        // An unchanged object's world sphere still holds, so this test is final and
        // SubmitRenderObj need not repeat it.
        if (existing && !(object->flags & KGE::kGofChangedOrMoving)) {
            if (Outside(existing->m_vWorldSphere, view->m_ObjectFrustum))
                return false;
            viewFlags |= kViewCulled;
        } else if (kind == kOrdinary) {
            float sphere[4];
            bool test = true;
            const int32_t groundZ = object->groundZ;
            if (!object->GetParent() && !(object->flags & (KGE::kGofTurning | KGE::kGofMoving)) &&
                groundZ != KSL::Point::NoHeight) {
                sphere[0] = float(object->pos.x) * 0.01f;
                sphere[1] = float(object->pos.y) * 0.01f;
                sphere[2] = float(groundZ) * 0.01f;
                // Scale is in percent and the radius in centimetres: scale 100 and radius 250 give
                // 100 x 250 x 0.0001 = 2.5 metres.
                sphere[3] = float(object->scale) * float(ClassRadius(*object)) * 0.0001f;
            } else if (!(object->flags & KGE::kGofAttachedAtBone)) {
                const KSL::Point p = object->GetVisualPos(ObjectTime(*object));
                sphere[0] = float(p.x) * 0.01f;
                sphere[1] = float(p.y) * 0.01f;
                sphere[2] = p.HasHeight() ? float(p.z) * 0.01f : 0.0f;
                sphere[3] = float(object->GetWorldScale()) * float(ClassRadius(*object)) * 0.0001f;
            } else {
                // An object on a bone gets no early test; it is left to SubmitRenderObj, which has
                // the sphere of the render object after UpdateBounds.
                test = false;
            }
            if (test && Outside(sphere, view->m_ObjectFrustum))
                return false;
        }
    }
    if ((passInfo & VisitFlags::kPassMask) == QueuePass::Reflection &&
        !IsOnTerrain(object->GetVisualPos(ObjectTime(*object))))
        return false;
    // The parent is visited before the child's render object is touched, and its result does not
    // decide the child's. Bit 25 of the child's flags moves down to 0x40 and so settles culling
    // for the parent. fadeDistances packs the far limit above a 6-bit fade width: 6420 gives 100
    // and 20, so fading runs from 80 to 100.
    if (KGE::GameObject* parent = object->GetParent()) {
        const int far = parent->fadeDistances >> 6;
        VisitObject(parent, (object->flags >> 19) & kViewCulled, stamp, far - (parent->fadeDistances & 63), far,
                    passInfo);
    }

    IRenderObj* render = static_cast<IRenderObj*>(object->renderObj.load());
    if (render) {
        render->UpdateLOD();
        // Read again, in case UpdateLOD changed which render object is installed.
        render = static_cast<IRenderObj*>(object->renderObj.load());
    }
    if (!render) {
        // Without an entity or ready state data the creation is queued and this visit ends; a
        // later visit can find the result.
        if (!entity || !IsStateRenderDataReady(object->state, entity)) {
            QueueRenderObjCreation(object);
            return false;
        }
        // EnsureRenderObj may only queue the creation, or find the object out of view, so the
        // pointer can still be null afterwards.
        EnsureRenderObj(object);
        render = static_cast<IRenderObj*>(object->renderObj.load());
        if (!render)
            return false;
    }

    bool submitted = true;
    // Code-drawn objects are not submitted here; they only get the frame tag below.
    if (kind != kCodeRenderable) {
        render->SetTime(ObjectTime(*object));
        render->UpdateBounds();
        if (object->flags & KGE::gofRedColored)
            viewFlags |= 2;
        if (ClassFlags(*object) & KGE::cfNoCulling)
            viewFlags |= kViewCulled;
        // What is fixed to the camera ignores both distance fading and its own opacity.
        if (object->flags & KGE::gofAttachedToCamera)
            opacity = 1.0f;
        render->SetOpacity(opacity);
        submitted = SubmitRenderObj(render, object->flags, viewFlags, passInfo);
        // The trail goes into the same queue, and only in the scene pass, so other passes neither
        // sample nor draw it from here.
        if (submitted && (ClassFlags(*object) & KGE::cfTrail) &&
            (passInfo & VisitFlags::kPassMask) == QueuePass::Scene && render->GetTypeID() == GameRenderObj::kTypeID)
            QueueObjectTrail(*object, *static_cast<GameRenderObj*>(render), ObjectTime(*object), view->m_pQueue.get());
    }
    if (submitted)
        render->m_nFrameTag = int32_t(view->m_nFrameStamp);
    return submitted;
}

// Puts a render object into the filled view's queues, at most once per visit stamp. The order
// matters: the visibility checks come first, and the layer mask is complete before AddToQueue,
// because it selects the shader variants of what is queued. Returns false when the object was left
// out of the main queue.
bool Engine::SubmitRenderObj(IRenderObj* object, uint32_t objectFlags, uint32_t viewFlags, uint32_t passInfo)
{
    FrameData* view = m_pFillView;
    if (!view || (object->m_nLayerMask & kLayerMaskHidden) || object->m_nVisitStamp == int32_t(m_nVisitStamp))
        return false;
    object->m_nVisitStamp = int32_t(m_nVisitStamp);
    if (!(viewFlags & kViewCulled) && Outside(object->m_vWorldSphere, view->m_ObjectFrustum))
        return false;
    const float opacity = object->GetEffectiveOpacity();
    if (opacity == 0.0f)
        return false;

    // A mask no pass has chosen yet carries no bits to keep.
    const uint32_t current = object->m_nLayerMask;
    const uint32_t previous = current == kNoLayerMask ? 0 : current;
    // Old pass bits go out and the caller's flags come in, without the culling bit: mask 0x24 with
    // flags 0x42 gives 0x20 | 0x02 = 0x22.
    uint32_t mask = (previous & ~kLayerPassBits) | (viewFlags & ~kViewCulled);
    if (!(viewFlags & 3) && (objectFlags & KGE::gofEditorCursorObj))
        mask |= 1;
    if (objectFlags & KGE::kGofMirrored)
        mask |= kLayerMirrored;
    if (objectFlags & KGE::gofGameSpecificFlag0)
        mask |= kLayerGameSpecific;
    if (m_fShadowRange > object->m_fCameraDistance) {
        if (opacity > 0.6f)
            mask |= kLayerShadowCaster;
        if ((passInfo & VisitFlags::kShadows) && (mask & kLayerShadowReceiverClass) && m_pShadowmap) {
            // The squared ratio stays below 1 inside the range: distance 30 of 60 gives 0.25.
            const float ratio = object->m_fCameraDistance / m_fShadowRange;
            object->m_fScreenFactor = ratio * ratio;
            m_pShadowmap->AddCaster(object);
        }
    }
    const uint32_t pass = passInfo & VisitFlags::kPassMask;
    if (pass == QueuePass::Scene) {
        // Only the scene pass decides this bit; other passes keep what the last scene pass left in
        // the mask.
        mask &= ~kLayerBeyondNormalMaps;
        if (object->m_fCameraDistance > m_fNormalmapRange)
            mask |= kLayerBeyondNormalMaps;
    }
    object->SetLayerMask(mask);
    if (pass == QueuePass::Scene && object->GetTypeID() == GameRenderObj::kTypeID) {
        KGE::GameObject* owner = static_cast<GameRenderObj*>(object)->GetObject();
        if (owner && (owner->enumFlags & KGE::efSelectable))
            PreciseSelection::AssignId(*object->GetStencilRefPtr(), owner, object->m_vWorldSphere);
    } else if (pass == QueuePass::Shadow && (!(mask & kLayerShadowCaster) || object->CastsNoShadow())) {
        return false;
    }
    const bool ok = object->AddToQueue(view->m_pQueue.get());
    // Only fully opaque objects go into the depth queue: one that blends would hide what lies
    // behind it.
    if ((passInfo & VisitFlags::kZPass) && view->m_pZPassQueue && !object->IsTransparent() && opacity == 1.0f)
        object->AddToQueue(view->m_pZPassQueue.get());
    if (!ok)
        return false;
    object->UpdateOpacity();
    object->m_nFrameTag = int32_t(view->m_nFrameStamp);
    return true;
}

// Creates at once on the render thread, and on the thread filling the view except for particles;
// other threads queue the creation. After it returns the object can still be without a render
// object.
void Engine::EnsureRenderObj(KGE::GameObject* object)
{
    if (object->renderObj.load())
        return;
    const bool fillingView = m_fillingThread.load() == std::this_thread::get_id();
    if (!RenderDevice::IsRenderThread() && (!fillingView || RenderKindOf(*object) == kParticles)) {
        QueueRenderObjCreation(object);
        return;
    }
    InstallRenderObj(object);
}

void Engine::InstallRenderObj(KGE::GameObject* object)
{
    GameRenderObj* created = CreateGameRenderObj(object);
    // Two threads may create one for the same object: the first installed stays, the other goes.
    if (created && !object->ExchangeRenderObject(created, nullptr))
        delete created;
}

// Returns null when the object cannot or need not have a render object yet: before the first
// present, while the game camera has no position, with no view to test against, or out of sight.
// The caller owns the result until it is installed.
GameRenderObj* Engine::CreateGameRenderObj(KGE::GameObject* object)
{
    if (g_PresentCount.load() < 1 || (m_pGameCamera && !m_pGameCamera->HasPosition()))
        return nullptr;
    FrameData* view = m_pFillView;
    if (!view) {
        FrameSlot* slot = m_pBuildSlot;
        view = slot ? slot->MainView() : nullptr;
    }
    if (!view)
        return nullptr;
    const int32_t time = ObjectTime(*object);
    const KSL::Point p = object->GetVisualPos(time);
    auto inView = [&](float radius) {
        const float sphere[4] = {float(p.x) * 0.01f, float(p.y) * 0.01f, p.HasHeight() ? float(p.z) * 0.01f : 0.0f,
                                 radius};
        return (ClassFlags(*object) & KGE::cfNoCulling) ||
               (object->flags & (KGE::gofAlwaysRenderable | KGE::gofAttachedToCamera)) ||
               Camera::ClipSphere(view->m_ObjectFrustum, sphere, 0xFFFFFFFFu) != kOutsideFrustum;
    };
    switch (RenderKindOf(*object)) {
    case kOrdinary: {
        if (!object->GetEntity() || !inView(float(ClassRadius(*object)) * float(object->GetWorldScale()) * 0.0001f))
            return nullptr;
        break;
    }
    case kParticles: {
        if (!inView(kParticleRadius) || !object->ex || object->ex->idParFile == KSL::g_EmptyStrID ||
            !Particles::HasParticleSystem(object->ex->idParFile))
            return nullptr;
        // The collector destroys particle objects under its lock, which then take the particle lock:
        // registering the new object takes them in that order too.
        std::lock_guard<std::recursive_mutex> collector(g_RenderObjLock);
        KSL::ScopedLock lock(g_ParticleLock);
        return new GameRenderObj(object, time);
    }
    case kCodeRenderable:
        if (!inView(kParticleRadius))
            return nullptr;
        break;
    // These kinds are made without a view test; kinds not listed get nothing.
    case 4:
    case 5: break;
    default: return nullptr;
    }
    return new GameRenderObj(object, time);
}

// Brings a render object in line with its game object in one of two ways. With rebindOnly it
// stays, and its inner object is entered in the terrain again at the present position; otherwise
// it is detached, so that a later visit builds a new one. Without a terrain nothing happens.
void Engine::RefreshRenderObj(KGE::GameObject* object, bool resetAnimation, bool rebindOnly)
{
    if (!m_pTerrain)
        return;
    if (!object->renderObj.load() && RenderDevice::IsRenderThread())
        InstallRenderObj(object);
    auto* render = static_cast<GameRenderObj*>(static_cast<IRenderObj*>(object->renderObj.load()));
    IRenderObj* inner = render ? render->GetInner() : nullptr;
    if (!inner)
        return;
    if (resetAnimation && inner->GetTypeID() == GrannyRenderObj::kTypeID)
        static_cast<GrannyRenderObj*>(inner)->ResetAnimation();
    if (rebindOnly) {
        const KSL::Point p = object->GetVisualPos(ObjectTime(*object));
        const float position[2] = {float(p.x) * 0.01f, float(p.y) * 0.01f};
        m_pTerrain->AddObject(inner, position);
        QueueRenderObjRefresh(object);
        return;
    }
    // The wrapper's user value is copied first, since the inner object's value decides the removal
    // from the terrain.
    inner->SetUserValue(render->GetUserValue());
    if (inner->GetUserValue() == -1)
        m_pTerrain->RemoveObject(inner);
    inner->SetOpsCallback(nullptr);
    // The collector frees the detached render object, and its mesh's object with it, once no frame
    // in flight can draw it; the next visit makes a new one.
    if (object->ExchangeRenderObject(nullptr, render))
        render->DetachObject();
}

int Engine::GetObjectTriangleCount(KGE::GameObject* object)
{
    // The creation may only have been queued; the count is looked up by entity and state, so no
    // render object is read here.
    EnsureRenderObj(object);
    return GetStateMeshCounts(object->GetEntity(), object->state).triangles;
}

int Engine::GetObjectVertexCount(KGE::GameObject* object)
{
    EnsureRenderObj(object);
    return GetStateMeshCounts(object->GetEntity(), object->state).vertices;
}

Material* Engine::FindMaterial(const char* name)
{
    return m_pMaterials ? m_pMaterials->FindMaterial(name) : nullptr;
}

void Engine::StoreParticleViewMatrices()
{
    // The old matrix is saved before the new one replaces it, so this belongs once in a frame: a
    // second call with the camera unmoved would make both equal. Without a game camera they become
    // equal too.
    m_mPrevView = m_mView;
    if (m_pGameCamera)
        m_mView = m_pGameCamera->view;
}

} // namespace KR
