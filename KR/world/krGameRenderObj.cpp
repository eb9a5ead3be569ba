/*
 * Keeps what is drawn for a game object in step with that object. The constructor picks a level of
 * detail and a mesh for the object's state, and BindObjectConstants then runs the first Update.
 * Later calls of Update compare the remembered entity, state, colours, material and scale with the
 * object's and redo what differs. The mesh's own render object, m_pInner, receives the results and
 * is replaced when the mesh changes. SetFrame must supply the eye and the frame number beforehand,
 * because the distances and the repeat-visit checks read them.
 */
#include "KR/world/krGameRenderObj.h"

#include "KGE/obj/objEntity.h"
#include "KGE/obj/objGameObject.h"
#include "KGE/obj/objGameObjectEx.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/world/krRenderObjGC.h"
#include "platform/image/imgMatrix.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

namespace KR {

namespace {

std::unique_ptr<KSL::FixedSizeAllocator> s_allocator;
std::atomic<int> s_liveCount{0};
GameRenderFrame s_frame;
StateRenderSource s_stateSource = nullptr;
CodeRenderableFactory s_codeRenderables = nullptr;

// Shares bit 0x10000000 with kFollowsRotation and kMirrorTriggers, so the first Update of an
// object with a mesh takes over the rotation and, when mirrored, the flip.
constexpr uint32_t kRenderDirtyOnCreate = 0x38000000;
constexpr uint32_t kFollowsPosition = KGE::kGofPositionChanged | KGE::kGofMoving;
constexpr uint32_t kFollowsRotation = 0x10000000 | KGE::kGofTurning;
constexpr uint32_t kMirrorTriggers = 0x30400000;
constexpr float kDegToRad = 3.14159265358979f / 180.0f;
constexpr uint8_t kCodeRenderableClass = 3;

const KSL::StrID& ColorModifierName()
{
    static const KSL::StrID name("ColorModifier");
    return name;
}
const KSL::StrID& ColorName()
{
    static const KSL::StrID name("Color");
    return name;
}
const KSL::StrID& MiscParamsName()
{
    static const KSL::StrID name("MiscInstancedParams");
    return name;
}

// Takes one byte of a packed colour to 0..1. Byte 0x80 gives 128 / 255 = 0.502, or about 0.22 once
// raised to 2.2 for linear colour.
float ChannelToFloat(uint32_t value, int shift, bool linear)
{
    const float v = float((value >> shift) & 0xFF) / 255.0f;
    return linear ? std::pow(v, 2.2f) : v;
}

// Rotation about a packed axis (4096 = 1.0) by whole degrees, as a row-vector matrix.
plat::Matrix AxisRotation(const KSL::Point& axis, int32_t degrees)
{
    plat::Vec3 v{float(axis.x), float(axis.y), float(axis.z)};
    // A zero axis has no direction to turn about, so z takes its place.
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length <= 0.0f)
        v = {0, 0, 1};
    return plat::MatrixRotationAxis(v, float(degrees) * kDegToRad);
}

} // namespace

// The visual angle is divided by 60 and cut to whole degrees, so 5430 turns by 90. The world scale
// is a percentage: 100 becomes 1.0.
Matrix4 CalcGameObjectMatrix(KGE::GameObject* object, int32_t time)
{
    float pos[3];
    object->GetVisualPosPrecise(time, pos);
    const plat::Matrix rotation =
        AxisRotation(object->GetWorldVisualAxis(time), object->GetWorldVisualAngle(time) / 60);
    Transform transform;
    for (int r = 0; r < 3; ++r)
        transform.rows[r] = {rotation.m[r][0], rotation.m[r][1], rotation.m[r][2]};
    transform.SetPosition({pos[0], pos[1], pos[2]});
    transform.SetScale(float(object->GetWorldScale()) * 0.01f);
    return transform.ToMatrix();
}

void SetCodeRenderableFactory(CodeRenderableFactory factory)
{
    s_codeRenderables = factory;
}

void SetStateRenderSource(StateRenderSource source)
{
    s_stateSource = source;
}

// Null without an installed source or an entity, so callers test the result before using it.
StateRender* GetStateRender(KGE::Entity* entity, int32_t state, bool load)
{
    return s_stateSource && entity ? s_stateSource(entity, state, load) : nullptr;
}

size_t GameRenderObj::BlockSize()
{
    return sizeof(GameRenderObj) < KSL::FixedSizeAllocator::kMinBlockSize ? KSL::FixedSizeAllocator::kMinBlockSize
                                                                          : sizeof(GameRenderObj);
}

void GameRenderObj::InitAllocator(uint32_t count, void* storage)
{
    s_allocator = std::make_unique<KSL::FixedSizeAllocator>(uint32_t(BlockSize()), count, storage, "GameRenderObj");
}

// Objects should be gone by now: one deleted later still runs its destructor, but operator delete
// then finds no allocator and leaves the block alone.
void GameRenderObj::DoneAllocator()
{
    s_allocator.reset();
}

KSL::FixedSizeAllocator* GameRenderObj::GetAllocator()
{
    return s_allocator.get();
}

int GameRenderObj::GetLiveCount()
{
    return s_liveCount.load();
}

void GameRenderObj::SetFrame(const GameRenderFrame& frame)
{
    s_frame = frame;
}

const GameRenderFrame& GameRenderObj::GetFrame()
{
    return s_frame;
}

// Being noexcept, a null here makes the new expression yield null without running the constructor,
// so callers must test it. The requested size is ignored, so a larger derived class would not fit
// its block.
void* GameRenderObj::operator new(size_t) noexcept
{
    return s_allocator ? s_allocator->Alloc(sizeof(GameRenderObj)) : nullptr;
}

void GameRenderObj::operator delete(void* block)
{
    if (block && s_allocator)
        s_allocator->Free(block);
}

GameRenderObj::GameRenderObj(KGE::GameObject* object, int32_t time) : m_pObject(object), m_nTime(time)
{
    m_pEntity = object->GetEntity();
    m_nState = object->state;
    switch (object->ex->visualClass) {
    case 0:
        if (StateRender* render = GetStateRender(m_pEntity, m_nState, true)) {
            const KGE::Entity::State* own = m_pEntity->GetState(true, m_nState);
            if (own && !own->lods.empty() && !render->lods.empty()) {
                m_nLod = ChooseInitialLod(m_pEntity, m_nState);
                // The level was chosen from the entity's own record, which may list more levels
                // than the render data: choice 3 with two render levels becomes 1.
                m_nLod = std::min<int32_t>(m_nLod, int32_t(render->lods.size()) - 1);
                if (render->lods[m_nLod].mesh) {
                    // The mesh comes first, because ApplyVariantMaterial returns without doing
                    // anything while there is no inner object.
                    SetMesh(render->lods[m_nLod].mesh);
                    ApplyVariantMaterial();
                    m_bAnimated = render->animated;
                }
            }
        }
        break;
    case kCodeRenderableClass:
        if (s_codeRenderables)
            m_pCodeRenderable = s_codeRenderables(object);
        break;
    default:
        // Particle systems and roads get their inner objects from their own renderers; kinds 2
        // and 4 draw nothing.
        break;
    }
    BindObjectConstants();
    RenderObjGC::Register(this);
    m_nFrameTag = int32_t(g_PresentCount.load() - 1);
    ++s_liveCount;
}

GameRenderObj::~GameRenderObj()
{
    // Skipped after DetachObject, when the game object may no longer be touched.
    if (m_pObject)
        m_pObject->ExchangeRenderObject(nullptr, this);
    delete m_pCodeRenderable;
    delete m_pInner;
    m_pInner = nullptr;
    --s_liveCount;
    m_pObject = nullptr;
}

// Cuts the tie to the game object: Update then returns at once and the destructor leaves the
// object alone. DistanceToCamera and UpdateColors use the pointer unchecked and must not be called
// afterwards.
void GameRenderObj::DetachObject()
{
    m_pObject = nullptr;
}

// Passes load as false, so the per-frame checks and the counts work with what the source already
// has.
StateRender* GameRenderObj::CurrentRender() const
{
    return GetStateRender(m_pEntity, m_nState, false);
}

float GameRenderObj::DistanceToCamera()
{
    float pos[3];
    m_pObject->GetVisualPosPrecise(m_nTime, pos);
    const float dx = pos[0] - s_frame.eye.x, dy = pos[1] - s_frame.eye.y, dz = pos[2] - s_frame.eye.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Takes the last level whose start distance has been reached. With levels at 0, 20 and 50 and a
// scaled distance of 30, the loop stops at index 2 and the result is 1. Modifier and world scale
// are percentages whose product at 100 and 100 divides by 1; an object at scale 200 halves its
// distance to 15 and gets level 0.
int32_t GameRenderObj::ChooseInitialLod(const KGE::Entity* entity, int32_t state)
{
    const KGE::Entity::State* record = entity->GetState(true, state);
    if (!record || record->lods.size() < 2 || int(cv::kr_UseObjectLOD) == 0)
        return 0;
    const float d =
        DistanceToCamera() / (float(cv::kr_LODDistanceModifier) * float(m_pObject->GetWorldScale()) * 0.0001f);
    const uint32_t count = uint32_t(record->lods.size());
    uint32_t lod = 0;
    while (lod < count && !(float(record->lods[lod].distance) > d))
        ++lod;
    return std::max<int32_t>(int32_t(lod) - 1, 0);
}

// Moves at most one level per call, with a dead band against flicker at the border. With level 1
// at 20 and a tolerance of 5, level 0 gives way beyond 25 and level 1 gives way below 20; at 23
// either one stays.
void GameRenderObj::UpdateLOD()
{
    if (!m_pEntity || !m_pObject || !CurrentRender())
        return;
    const KGE::Entity::State* record = m_pEntity->GetState(true, m_nState);
    if (!record || record->lods.size() < 2)
        return;
    const float d =
        DistanceToCamera() / (float(cv::kr_LODDistanceModifier) * float(m_pObject->GetWorldScale()) * 0.0001f);
    const int32_t last = int32_t(record->lods.size()) - 1;
    const uint32_t tolerance = uint32_t(int32_t(cv::kr_LODToleranceObjects));
    int32_t wanted = m_nLod;
    if (m_nLod < last && d > float(uint32_t(record->lods[m_nLod + 1].distance + tolerance)))
        wanted = m_nLod + 1;
    else if (m_nLod > 0 && d < float(record->lods[m_nLod].distance))
        wanted = m_nLod - 1;
    // The scene renderer builds a new object, which chooses its level of detail afresh.
    if (wanted != m_nLod)
        m_pObject->ExchangeRenderObject(nullptr, this);
}

// The old inner object goes to RenderObjGC instead of being deleted here. The new one has neither
// the variant's material nor the shader constants yet, so the caller must apply both. A null mesh
// leaves no inner object.
void GameRenderObj::SetMesh(KSL::RCPtr<IMesh>& mesh)
{
    RenderObjGC::Add(m_pInner);
    m_pInner = mesh ? mesh->CreateRenderObj() : nullptr;
    if (m_pInner)
        m_pInner->SetMesh(mesh);
}

void GameRenderObj::SetTime(int time)
{
    m_nTime = time;
    if (m_pInner && m_bAnimated)
        m_pInner->SetTime(time);
}

void GameRenderObj::SetMaterial(Material* materials)
{
    if (!m_pInner)
        return;
    m_pInner->SetMaterial(materials);
    // The inner object's mask can change with its material, so the copy is taken afterwards.
    m_nLayerMask = m_pInner->m_nLayerMask;
}

// Samples once per time value; Update resets m_nRefreshedTime to -1 on a new frame, so a clock
// that stands still is sampled again.
void GameRenderObj::SampleAnim()
{
    if (m_pInner && m_nTime != m_nRefreshedTime) {
        m_nRefreshedTime = m_nTime;
        m_pInner->SampleAnim();
    }
}

void GameRenderObj::UpdateOpacity()
{
    m_vColorModifier[3] = m_pInner ? m_pInner->GetEffectiveOpacity() : 1.0f;
}

// True means no shadow, which is also the answer without an inner object. Bit 0 of m_nStateFlags
// is copied from the state's record by ChangeState.
bool GameRenderObj::CastsNoShadow()
{
    if (!m_pInner || !m_pInner->TestFlag200())
        return true;
    return (m_pObject && (m_pObject->flags & KGE::gofNoShadowCast)) || (m_nStateFlags & 1);
}

void GameRenderObj::SetLayerMask(uint32_t mask)
{
    // Bits 8 and 9 carry the number of chosen point lights, none yet.
    const uint32_t value = mask & ~0x300u;
    if (m_pInner)
        m_pInner->SetLayerMask(value);
    m_nLayerMask = value;
}

bool GameRenderObj::GetBoundingBox(KSL::Point& min, KSL::Point& max)
{
    return m_pInner && m_pInner->GetBoundingBox(min, max);
}

int GameRenderObj::GetVertexCount()
{
    StateRender* render = CurrentRender();
    if (!render || m_nLod >= int32_t(render->lods.size()) || !render->lods[m_nLod].mesh)
        return 0;
    return render->lods[m_nLod].mesh->GetVertexCount();
}

int GameRenderObj::GetTriangleCount()
{
    StateRender* render = CurrentRender();
    if (!render || m_nLod >= int32_t(render->lods.size()) || !render->lods[m_nLod].mesh)
        return 0;
    return render->lods[m_nLod].mesh->GetTriangleCount();
}

// The entity's sphere is in hundredths, so a radius of 250 becomes 2.5. The result points into
// this object and is overwritten by the next call.
const float* GameRenderObj::GetBoundSphere()
{
    if (m_pEntity && m_pInner) {
        KSL::Point centre;
        int32_t radius = 0;
        m_pEntity->GetBSphere(m_nState, centre, radius);
        m_vBoundSphere[0] = centre.x * 0.01f;
        m_vBoundSphere[1] = centre.y * 0.01f;
        m_vBoundSphere[2] = centre.z * 0.01f;
        m_vBoundSphere[3] = radius * 0.01f;
        return m_vBoundSphere;
    }
    return m_pInner ? m_pInner->GetBoundSphere() : IRenderObj::GetBoundSphere();
}

const float* GameRenderObj::GetBoundBox()
{
    if (m_pEntity) {
        KSL::Point min, max;
        m_pEntity->GetStateBBox(m_nState, min, max);
        const float v[6] = {float(min.x), float(min.y), float(min.z), float(max.x), float(max.y), float(max.z)};
        for (int i = 0; i < 6; ++i)
            m_vBoundBox[i] = v[i] * 0.01f;
        return m_vBoundBox;
    }
    return m_pInner ? m_pInner->GetBoundBox() : IRenderObj::GetBoundBox();
}

void GameRenderObj::BindObjectConstants()
{
    if (m_pInner) {
        m_pInner->AddShaderConstantToOps(ColorModifierName(), m_vColorModifier);
        m_pInner->AddShaderConstantToOps(ColorName(), m_vColor);
        m_pInner->AddShaderConstantToOps(MiscParamsName(), m_vMiscParams);
        m_pInner->ResolveAllConstantHandles();
    }
    // Set before Update(true), which reads these flags to decide which parts of the transform to
    // take over.
    m_pObject->SetFlags(kRenderDirtyOnCreate);
    Update(true);
    if (m_pEntity && m_pInner)
        UpdateWorldBSphere();
    // Update refreshes colours only when they differ from the remembered ones and returns early
    // without an inner object, so the first fill of the arrays is done here unconditionally.
    UpdateColors();
    UpdateOpacity();
    SampleAnim();
}

void GameRenderObj::ApplyVariantMaterial()
{
    // Remembered before the early returns, so Update does not call again for the same id unless
    // m_bRefreshMaterial is set.
    m_idMaterial = m_pObject->ex->idMaterial;
    StateRender* render = CurrentRender();
    if (!m_pEntity || !m_pInner || !render || m_nLod >= int32_t(render->lods.size()))
        return;
    const auto& pairs = render->lods[m_nLod].materials;
    if (pairs.empty())
        return;
    // The first pair is the fallback. Among ids 4, 7 and 9, material 7 picks the second pair and
    // material 5 the first; a single pair is used whatever its id.
    auto chosen = pairs.begin();
    if (pairs.size() > 1)
        for (auto it = pairs.begin(); it != pairs.end(); ++it)
            if (it->first == m_idMaterial) {
                chosen = it;
                break;
            }
    SetMaterial(chosen->second);
}

void GameRenderObj::ChangeState(int32_t state, bool entityChanged)
{
    const int32_t oldState = m_nState;
    // Stored before the material is applied, because ApplyVariantMaterial finds its render data
    // through CurrentRender and thus through m_nState.
    m_nState = state;
    const KGE::Entity::State* record = m_pEntity->GetState(true, state);
    StateRender* render = GetStateRender(m_pEntity, state, true);
    if (!record || !render || render->lods.empty())
        return;
    // The level carries over from the old state, which may have had more levels than this one.
    m_nLod = std::min<int32_t>(m_nLod, int32_t(render->lods.size()) - 1);
    // Update has already stored the new entity, so after an entity change this looks the old state
    // up in the wrong place for a comparison. That is why entityChanged alone forces a new inner
    // object below.
    StateRender* oldRender = oldState >= 0 ? GetStateRender(m_pEntity, oldState, false) : nullptr;
    const IMesh* oldMesh =
        oldRender && m_nLod < int32_t(oldRender->lods.size()) ? oldRender->lods[m_nLod].mesh.Get() : nullptr;
    KSL::RCPtr<IMesh>& mesh = render->lods[m_nLod].mesh;
    bool meshSet = false;
    if (mesh && (oldState == -1 || mesh.Get() != oldMesh || entityChanged)) {
        SetMesh(mesh);
        meshSet = true;
        ApplyVariantMaterial();
    } else if (mesh.Get() != oldMesh) {
        ApplyVariantMaterial();
    }
    if (mesh)
        m_bAnimated = render->animated;
    m_nStateFlags = (record->flags & 1) ? 1 : 0;
    if (meshSet) {
        if (m_pInner) {
            // The new inner object has its own ops, so the constants bound to the former one must
            // be bound again.
            m_pInner->AddShaderConstantToOps(ColorModifierName(), m_vColorModifier);
            m_pInner->AddShaderConstantToOps(ColorName(), m_vColor);
            m_pInner->AddShaderConstantToOps(MiscParamsName(), m_vMiscParams);
            m_pInner->ResolveAllConstantHandles();
        }
        // Update set this to the current frame before calling here. Going back to -1 lets a repeat
        // visit in the same frame run in full and sample the new mesh's animation.
        m_nUpdatedFrame = -1;
    }
}

void GameRenderObj::UpdateColors()
{
    const uint32_t modifier = m_pObject->colorModifier;
    m_nColorModifier = modifier;
    m_vColorModifier[0] = float(modifier & 0xFF) * 0.01f;
    m_vColorModifier[1] = float((modifier >> 8) & 0xFF) * 0.01f;
    m_vColorModifier[2] = float((modifier >> 16) & 0xFF) * 0.01f;
    m_nOpacityPercent = uint8_t(modifier >> 24);
    m_vMiscParams[2] = float(m_nOpacityPercent) * 0.01f;
    m_nColor = m_pObject->ex->color;
    const bool linear = int(cv::kr_UseLinearColor) != 0;
    m_vColor[0] = ChannelToFloat(m_nColor, 16, linear);
    m_vColor[1] = ChannelToFloat(m_nColor, 8, linear);
    m_vColor[2] = ChannelToFloat(m_nColor, 0, linear);
}

bool GameRenderObj::UpdateFreeTransform(float scale)
{
    KGE::GameObject& object = *m_pObject;
    bool dirty = false;
    if (object.flags & kFollowsPosition) {
        float pos[3];
        object.GetVisualPosPrecise(m_nTime, pos);
        m_Transform.SetPosition({pos[0], pos[1], pos[2]});
        dirty = true;
    }
    if (object.flags & kFollowsRotation) {
        const plat::Matrix rotation =
            AxisRotation(object.GetWorldVisualAxis(m_nTime), object.GetWorldVisualAngle(m_nTime) / 60);
        for (int r = 0; r < 3; ++r)
            m_Transform.rows[r] = {rotation.m[r][0], rotation.m[r][1], rotation.m[r][2]};
        dirty = true;
    }
    // Must follow the rotation step, which writes row 1 unflipped. Bit 0x10000000 is in both
    // masks, so a rotation rebuilt on that flag gets its flip again.
    if ((object.flags & KGE::kGofMirrored) && (object.flags & kMirrorTriggers)) {
        Vec3F& row = m_Transform.rows[1];
        row = {-row.x, -row.y, -row.z};
        dirty = true;
    }
    if (scale != m_fScale) {
        m_fScale = scale;
        m_Transform.SetScale(scale * 0.01f);
        dirty = true;
    }
    return dirty;
}

// Needs both the game object and the inner object. The render marks may be cleared here because
// UpdateFreeTransform has already read the flags. The world sphere comes last, after the inner
// object's bounds have followed the new transform.
void GameRenderObj::FinishMatrices(bool immediate)
{
    m_pObject->ClearFlags(KGE::kGofRenderMarks);
    m_pInner->m_Transform = m_Transform;
    m_pInner->UpdateBounds();
    if (immediate) {
        m_mWorld = m_Transform.ToMatrix();
        m_pInner->m_mWorld = m_mWorld;
    }
    UpdateWorldBSphere();
}

void GameRenderObj::Update(bool immediate)
{
    if (!m_pObject)
        return;
    // Further visits within one frame are skipped, unless ChangeState has reset m_nUpdatedFrame.
    if (s_frame.number == m_nUpdatedFrame && s_frame.repeatVisit)
        return;
    if (s_frame.number != m_nUpdatedFrame)
        m_nRefreshedTime = -1;
    if (!m_pInner)
        return;
    m_nUpdatedFrame = s_frame.number;
    KGE::GameObject& object = *m_pObject;
    // Read before the transform step, which evaluates position and rotation at this time.
    m_nTime = object.GetTime();

    KGE::Entity* entity = object.GetEntity();
    const bool entityChanged = entity != m_pEntity;
    if (entityChanged)
        m_pEntity = entity;
    if ((object.state != m_nState || entityChanged) && m_pEntity)
        ChangeState(object.state, entityChanged);
    // ChangeState may have replaced the inner object, and CreateRenderObj's result is not taken
    // for granted.
    if (!m_pInner)
        return;

    if (object.colorModifier != m_nColorModifier || object.ex->color != m_nColor)
        UpdateColors();
    if (object.ex->idMaterial != m_idMaterial || m_bRefreshMaterial) {
        ApplyVariantMaterial();
        m_bRefreshMaterial = false;
    }
    const float scale = float(object.GetWorldScale());
    const bool dirty = UpdateFreeTransform(scale);
    if (dirty || object.ex->visualClass != 0)
        FinishMatrices(immediate);
    else if (m_bAnimated || !m_pEntity || object.IsRenderDirtyInHierarchy())
        UpdateWorldBSphere();

    UpdateOpacity();
    const float dx = m_vWorldSphere[0] - s_frame.eye.x, dy = m_vWorldSphere[1] - s_frame.eye.y,
                dz = m_vWorldSphere[2] - s_frame.eye.z;
    // Measured to the surface of the sphere: a centre 10 away with radius 3 gives 7, and an eye
    // inside the sphere gives a negative distance.
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz) - m_vWorldSphere[3];
    SetOpsDistance(distance);
    m_pInner->SetOpsDistance(distance);
    m_pInner->SetOpsSize(m_vWorldSphere[3] * m_vWorldSphere[3]);
    if (m_bAnimated)
        SampleAnim();
}

} // namespace KR
