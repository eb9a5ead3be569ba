/*
 * Joins a game object to the inner render object that draws its mesh, particles or road. The
 * constructor picks that inner object by visual class, and Update, run for each visited object of
 * a view, carries state, material, colours, placement and lights over to it. Placement takes one
 * of two ways, under a parent or free, and FinishMatrices then passes the result on. OnRender
 * later sets the device and shader values for an op being drawn. SetFrame must come before the
 * updates of a view, since they read the shared frame, and it also empties the shared store of
 * bindings.
 */
#include "KR/world/renderobjects/krGameRenderObj.h"

#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objGameObjectEx.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/realm/objMap.h"
#include "KGE/obj/realm/objRealm.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krFrameParity.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/meshes/krSkinMeshRenderObj.h"
#include "KR/dev/meshes/krStaticMeshRenderObj.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderParams.h"
#include "KR/dev/shaders/krWaterBumpSource.h"
#include "KR/world/cameras/krCamera.h"
#include "KR/world/cameras/krCameraAttachedMoves.h"
#include "KR/world/picking/krCursorState.h"
#include "KR/world/renderobjects/krObjShaderData.h"
#include "KR/world/lights/krPointLights.h"
#include "KR/world/renderobjects/krRenderObjGC.h"
#include "KR/world/roads/krRoadRenderObj.h"
#include "KR/world/roads/krRoadSystemRendering.h"
#include "KR/world/renderobjects/krWind.h"
#include "KR/world/particles/parRenderObj.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/term/crTerminal.h"
#include "platform/image/imgMatrix.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

namespace KR {

namespace {

// Null before InitAllocator and after DoneAllocator; operator new then returns null and operator
// delete leaves the block alone.
std::unique_ptr<KSL::FixedSizeAllocator> s_allocator;
GameRenderObj::ShadowBiasSource s_shadowBiasSource = nullptr;
std::atomic<int> s_liveCount{0};
// Whether the pool has said it is full since it was made.
std::atomic<bool> s_poolFullReported{false};
// A plain struct without a lock: Update and the distance code read it directly, so it must not be
// set while objects are being updated.
GameRenderFrame s_frame;
// The frame builder sets the frame while scripts read its number.
std::atomic<int32_t> s_frameNumber{0};
StateRenderSource s_stateSource = nullptr;
CodeRenderableFactory s_codeRenderables = nullptr;

// Shares bit 0x10000000 with kFollowsRotation and two bits with kMirrorTriggers, so the first
// Update of a free object writes its rotation, and its mirroring if it has any, even when it is
// not turning.
constexpr uint32_t kRenderDirtyOnCreate = 0x38000000;
constexpr int kTerrainDecalTypeID = 699;
// Material flag of objects lit like the ground they stand on.
constexpr uint32_t kTerrainLit = 0x40;
constexpr uint32_t kFollowsPosition = KGE::kGofPositionChanged | KGE::kGofMoving;
constexpr uint32_t kFollowsRotation = 0x10000000 | KGE::kGofTurning;
// Shares 0x10000000 with kFollowsRotation: when that bit makes the rows be written anew, the
// mirroring has to be put on them again.
constexpr uint32_t kMirrorTriggers = 0x30400000;
constexpr float kDegToRad = 3.14159265358979f / 180.0f;
constexpr uint8_t kCodeRenderableClass = 3;

// A local static is built at the first call, so the name does not depend on the order in which the
// statics of different files are set up. The three functions below do the same.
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
const KSL::StrID& TcDiffName()
{
    static const KSL::StrID name("tcDiff");
    return name;
}

float ChannelToFloat(uint32_t value, int shift, bool linear)
{
    // A byte of 128 gives 0.502 as it stands and about 0.22 when raised to 2.2 for linear colour.
    const float v = float((value >> shift) & 0xFF) / 255.0f;
    return linear ? std::pow(v, 2.2f) : v;
}

// Rotation about a packed axis (4096 = 1.0) by whole degrees, as a row-vector matrix.
plat::Matrix AxisRotation(const KSL::Point& axis, int32_t degrees)
{
    plat::Vec3 v{float(axis.x), float(axis.y), float(axis.z)};
    // The length is used just to detect a zero axis, which has no direction to turn about; the
    // vertical then stands in for it.
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length <= 0.0f)
        v = {0, 0, 1};
    return plat::MatrixRotationAxis(v, float(degrees) * kDegToRad);
}

// Both matrix types are taken row by row: element 13 lands in row 3, column 1, which is the y of
// the translation.
plat::Matrix ToPlat(const Matrix4& m)
{
    plat::Matrix out;
    for (int i = 0; i < 16; ++i)
        out.m[i / 4][i % 4] = m.m[i];
    return out;
}

Matrix4 FromPlat(const plat::Matrix& m)
{
    Matrix4 out;
    for (int i = 0; i < 16; ++i)
        out.m[i] = m.m[i / 4][i % 4];
    return out;
}

// Where a parent without a render object stands: turned about the vertical by its world angle in
// whole degrees, scaled by its world scale and moved to its visual position.
plat::Matrix ParentPlacement(KGE::GameObject& parent, int32_t time)
{
    int32_t sine = 0, cosine = 0;
    KSL::SinCosDeg(parent.GetWorldVisualAngleDeg(time), sine, cosine);
    // Scale is in percent and the sine and cosine are in 4096ths. At scale 150 a sine of 4096 with
    // a cosine of 0 gives s = 1.5 and c = 0, so the x axis becomes (0, 1.5) and the y axis (-1.5,
    // 0).
    const float scale = float(parent.GetWorldScale()) * 0.01f;
    const float s = float(sine) / 4096.0f * scale, c = float(cosine) / 4096.0f * scale;
    float pos[3];
    parent.GetVisualPosPrecise(time, pos);
    plat::Matrix m = plat::MatrixIdentity();
    m.m[0][0] = c;
    m.m[0][1] = s;
    m.m[1][0] = -s;
    m.m[1][1] = c;
    m.m[2][2] = scale;
    m.m[3][0] = pos[0];
    m.m[3][1] = pos[1];
    m.m[3][2] = pos[2];
    return m;
}

// Without an entity the result is the identity, so a product with it leaves the other matrices
// unchanged.
plat::Matrix SpotMatrix(const KGE::Entity* entity, int32_t spot)
{
    plat::Matrix m = plat::MatrixIdentity();
    if (entity) {
        const float* values = entity->GetSpotMatrix(spot);
        for (int i = 0; i < 16; ++i)
            m.m[i / 4][i % 4] = values[i];
    }
    return m;
}

// The bone a spot follows; the empty id for a fixed or missing spot.
KSL::StrID SpotBone(const KGE::Entity* entity, int32_t spot)
{
    return entity ? entity->GetSpotBone(spot) : KSL::StrID();
}

// The pointer is atomic and may be null. Each caller tests the copy it loaded rather than loading
// again for the use.
IRenderObj* RenderObjectOf(KGE::GameObject& object)
{
    return static_cast<IRenderObj*>(object.renderObj.load());
}

// The pair of the object's variant among a level's materials: the one it names, else the first;
// null without any.
const std::pair<KSL::StrID, Material*>* VariantPair(const StateRender::Lod& lod, const KSL::StrID& variant)
{
    const auto& pairs = lod.materials;
    if (pairs.empty())
        return nullptr;
    // A lone pair is taken without comparing its name. Among several, a name that is not listed
    // falls through to the first pair as well.
    if (pairs.size() > 1)
        for (const auto& pair : pairs)
            if (pair.first == variant)
                return &pair;
    return &pairs.front();
}

// Fresh objects of one mesh, material and constant set are bound alike: what the first made while
// a view is filled holds once bound, and what its first layer mask chose, are taken over by the
// next ones of that view, while no shader has let its effect go. Only off the render thread, where
// a shader choice that cannot be finished is queued instead (such a first object is not kept).
struct EarlierBinding {
    // These three make the key. The first two are compared by address; the third belongs to it
    // because objects with a texture offset bind one constant more than the others.
    const IMesh* mesh = nullptr;
    const Material* material = nullptr;
    bool textureOffset = false;
    StaticMeshRenderObj::BoundState state;
    static constexpr size_t kMasks = 4;
    // Masks past the fourth are not kept, and objects that want them choose their shaders
    // themselves.
    size_t maskCount = 0;
    StaticMeshRenderObj::MaskChoice masks[kMasks];
};

// A ticket names a slot and the epoch in which it was filled. Restart raises the epoch, so a
// ticket from an earlier view finds nothing even after its slot has been filled again. One lock
// guards everything, as objects may be made on several threads.
class EarlierBindings {
public:
    using Ticket = BindingTicket;

    // Hands what is kept for the key to `use`; false when nothing is.
    template <class Taker>
    bool Take(const IMesh* mesh, const Material* material, bool textureOffset, Ticket& ticket, Taker use)
    {
        // The lock stays held while `use` runs, and it is not recursive: the callback must not
        // come back into this class. The same holds for the other callbacks below.
        std::lock_guard lock(m_lock);
        if (!Current())
            return false;
        for (size_t i = 0; i < m_count; ++i) {
            const EarlierBinding& kept = m_kept[i];
            if (kept.mesh == mesh && kept.material == material && kept.textureOffset == textureOffset) {
                use(kept.state);
                ticket = {m_epoch, uint8_t(i)};
                return true;
            }
        }
        return false;
    }
    template <class Saver>
    void Keep(const IMesh* mesh, const Material* material, bool textureOffset, Ticket& ticket, Saver save)
    {
        std::lock_guard lock(m_lock);
        // The kept states may name effects that have since been let go, so the store is emptied
        // before the new change count is taken as its own.
        if (!Current()) {
            m_generation = Shader::GetChangeCount();
            Restart();
        }
        // When the store is full the ticket stays as the caller passed it, and the object simply
        // goes unshared.
        if (m_count == kCapacity)
            return;
        EarlierBinding& kept = m_kept[m_count];
        kept.mesh = mesh;
        kept.material = material;
        kept.textureOffset = textureOffset;
        // The slot may still hold masks from an earlier view, which belong to another binding.
        kept.maskCount = 0;
        save(kept.state);
        ticket = {m_epoch, uint8_t(m_count++)};
    }
    // The choice kept for `mask` of the ticket's binding, handed to `use`; false when none is or
    // `use` refuses it.
    template <class Taker>
    bool TakeMask(const Ticket& ticket, uint32_t mask, Taker use)
    {
        std::lock_guard lock(m_lock);
        // Both tests are needed: the change count notices a shader change that has not yet led to
        // a restart, and the epoch notices a restart that has already happened.
        if (!Current() || ticket.epoch != m_epoch)
            return false;
        const EarlierBinding& kept = m_kept[ticket.slot];
        for (size_t i = 0; i < kept.maskCount; ++i)
            if (kept.masks[i].mask == mask)
                return use(kept.masks[i]);
        return false;
    }
    template <class Saver>
    void KeepMask(const Ticket& ticket, Saver save)
    {
        std::lock_guard lock(m_lock);
        if (!Current() || ticket.epoch != m_epoch)
            return;
        // No search for a duplicate: if two holders of the same ticket both missed a mask, each
        // may add it, and TakeMask then finds the first.
        EarlierBinding& kept = m_kept[ticket.slot];
        if (kept.maskCount < EarlierBinding::kMasks)
            save(kept.masks[kept.maskCount++]);
    }
    void Forget()
    {
        std::lock_guard lock(m_lock);
        Restart();
    }

private:
    // Must stay within what the ticket's 8-bit slot number can hold.
    static constexpr size_t kCapacity = 16;

    // To be called with m_lock held, like Restart, since both work on the shared members.
    bool Current() const { return m_generation == Shader::GetChangeCount(); }
    void Restart()
    {
        m_count = 0;
        // Epoch 0 marks a ticket that names no binding, so the counter steps over it when it wraps
        // from the highest value.
        if (++m_epoch == 0)
            m_epoch = 1;
    }

    std::mutex m_lock;
    uint32_t m_generation = 0;
    uint32_t m_epoch = 1;
    size_t m_count = 0;
    EarlierBinding m_kept[kCapacity];
};

EarlierBindings s_earlierBindings;

} // namespace

void SetCodeRenderableFactory(CodeRenderableFactory factory)
{
    s_codeRenderables = factory;
}

void SetStateRenderSource(StateRenderSource source)
{
    s_stateSource = source;
}

StateRender* GetStateRender(KGE::Entity* entity, int32_t state, bool load)
{
    // A missing source or entity gives null, so callers may pass an entity pointer they have not
    // tested.
    return s_stateSource && entity ? s_stateSource(entity, state, load) : nullptr;
}

// The pool cannot hand out blocks below its own minimum, so a smaller object is rounded up to it.
// Storage passed to InitAllocator has to be measured with this size, not with sizeof.
size_t GameRenderObj::BlockSize()
{
    return sizeof(GameRenderObj) < KSL::FixedSizeAllocator::kMinBlockSize ? KSL::FixedSizeAllocator::kMinBlockSize
                                                                          : sizeof(GameRenderObj);
}

void GameRenderObj::InitAllocator(uint32_t count, void* storage)
{
    // This replaces an earlier pool, so no object from that pool may still be alive: operator
    // delete would hand its block to the new one.
    s_allocator = std::make_unique<KSL::FixedSizeAllocator>(uint32_t(BlockSize()), count, storage, "GameRenderObj");
    s_poolFullReported = false;
}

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
    // The number alone is repeated in an atomic, so another thread can ask for it without touching
    // s_frame.
    s_frameNumber = frame.number;
    // Kept bindings hold mesh and material addresses, so they are dropped at each new view before
    // an address could come to mean something else.
    s_earlierBindings.Forget();
}

const GameRenderFrame& GameRenderObj::GetFrame()
{
    return s_frame;
}

int32_t GameRenderObj::GetFrameNumber()
{
    return s_frameNumber.load();
}

// Being noexcept, it makes a failed `new` expression give null without running the constructor, so
// whoever creates an object must test the result. The size asked for is ignored: a derived class
// with members of its own would not fit the block.
void* GameRenderObj::operator new(size_t) noexcept
{
    if (!s_allocator)
        return nullptr;
    void* block = s_allocator->Alloc(sizeof(GameRenderObj));
    // Objects past the pool are not drawn; said once, as it goes on every frame while the realm is full.
    if (!block && !s_poolFullReported.exchange(true))
        KSL::Debug::Printf(&g_catRender,
                           "More than %u objects to draw (config.MaxGameRenderObjCount): the others are not drawn",
                           s_allocator->GetBlockCount());
    return block;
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
    if (KGE::IRealm* realm = KGE::GameObject::GetRealm())
        m_pTerrain = realm->GetTerrain();
    // Tells whether the ops already carry this object's constants, be it from an earlier binding
    // or from BindInnerOps in the case below. If not, they are bound after the switch.
    bool bound = false;
    switch (object->ex->visualClass) {
    case 0:
        if (StateRender* render = GetStateRender(m_pEntity, m_nState, true)) {
            if (m_pEntity->GetLODCount(m_nState) > 0 && !render->lods.empty()) {
                m_nLod = ChooseInitialLod(m_pEntity, m_nState);
                // The entity may list more levels than the render data holds: with level 3 chosen
                // and two levels loaded, level 1 is used.
                m_nLod = std::min<int32_t>(m_nLod, int32_t(render->lods.size()) - 1);
                if (KSL::RCPtr<IMesh>& mesh = render->lods[m_nLod].mesh) {
                    // Success replaces three steps at once: making the inner object with SetMesh,
                    // choosing its material and binding its constants.
                    bound = TakeEarlierBinding(*mesh);
                    if (!bound) {
                        SetMesh(mesh);
                        ApplyVariantMaterial(false);
                    }
                    m_bAnimated = render->animated;
                    UpdateAnimChannels(true);
                    if (!bound) {
                        BindInnerOps();
                        // Kept only after BindInnerOps, because the saved state must contain the
                        // constants added there.
                        KeepBinding(*mesh);
                        bound = true;
                    }
                }
            }
        } else if (m_pEntity && !(m_pEntity->GetState(true, m_nState) && m_pEntity->GetLODCount(m_nState) == 0)) {
            // A state of its own without meshes draws nothing and says nothing.
            KSL_PRINTF(KSL::g_catDebug, "Failed GetStateRenderData for entity %s, state %s (%d)",
                       m_pEntity->name.c_str(), KGE::Entity::StateName(m_nState).c_str(), m_nState);
        }
        break;
    case 1: m_pInner = new ParRenderObj(object->ex->idParFile, object->ex->tBorn, object); break;
    // Such an object is given no inner render object here, so Update and the binding steps, which
    // test m_pInner, return early for it.
    case kCodeRenderableClass:
        if (s_codeRenderables)
            m_pCodeRenderable = s_codeRenderables(object);
        break;
    case KGE::kRoadObjectKind:
        // The cast gives null when there is no road system or when it is not one that can draw;
        // the road then gets no inner object.
        if (auto* roads = dynamic_cast<IRoadSystem*>(KGE::GetCurrentRoadSystem())) {
            m_pInner = roads->CreateRenderObj(object);
            // The road's material comes with its entity state's render data.
            GetStateRender(m_pEntity, m_nState, true);
            ApplyVariantMaterial(false);
        }
        break;
    default:
        // Kinds 2 and 4 draw nothing.
        break;
    }
    if (!bound)
        BindInnerOps();
    // Runs a full Update, so the mesh, material and constants have to be in place by now.
    BindObjectConstants();
    m_nFrameTag = int32_t(g_PresentCount.load() - 1);
    ++s_liveCount;
    // The light is held until the destructor releases it; an index of -1 stands for none.
    if (object->classInfo && (object->classInfo->classFlags & KGE::cfPointLight))
        m_nOwnLight = AllocObjectLight(this);
    // Last: from here the render thread's collector may age the object by its tag and destroy it.
    RenderObjGC::Register(this);
}

GameRenderObj::~GameRenderObj()
{
    if (m_nOwnLight != -1)
        ReleaseObjectLight(m_nOwnLight);
    // After DetachObject the pointer is null, and the game object, which may be gone, is not
    // touched.
    if (m_pObject)
        m_pObject->ExchangeRenderObject(nullptr, this);
    // Both are owned by this object. The inner one is deleted outright here, while SetMesh hands a
    // replaced one to the collector.
    delete m_pCodeRenderable;
    delete m_pInner;
    m_pInner = nullptr;
    --s_liveCount;
    m_pObject = nullptr;
}

void GameRenderObj::DetachObject()
{
    m_pObject = nullptr;
    // Written after the pointer is cleared and with release order: a thread that reads true with
    // acquire order also sees the null pointer.
    m_detached.store(true, std::memory_order_release);
    // The renderable lives until the collector frees this object, after its game object is gone.
    if (m_pCodeRenderable)
        m_pCodeRenderable->SetOwner(nullptr);
}

StateRender* GameRenderObj::CurrentRender() const
{
    // Asks without loading, so the answer may be null and callers have to allow for it.
    return GetStateRender(m_pEntity, m_nState, false);
}

// Measured to the object's position, not to its bounding sphere, and in metres like the eye. Needs
// a game object that is still attached.
float GameRenderObj::DistanceToCamera()
{
    float pos[3];
    m_pObject->GetVisualPosPrecise(m_nTime, pos);
    const float dx = pos[0] - s_frame.eye.x, dy = pos[1] - s_frame.eye.y, dz = pos[2] - s_frame.eye.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

int32_t GameRenderObj::ChooseInitialLod(const KGE::Entity* entity, int32_t state)
{
    const uint32_t count = entity->GetLODCount(state);
    if (count < 2 || int(cv::kr_UseObjectLOD) == 0)
        return 0;
    // Modifier and scale are both percentages, so 100 and 100 multiply to 1. With a modifier of
    // 100, an object of scale 200 at 50 metres is judged as if it stood at 25, since it looks
    // twice as large.
    const float d =
        DistanceToCamera() / (float(cv::kr_LODDistanceModifier) * float(m_pObject->GetWorldScale()) * 0.0001f);
    uint32_t lod = 0;
    // Finds the first level that starts beyond the distance and takes the one before it. With
    // starts of 0, 20 and 40 and a distance of 25 the loop stops at 2 and level 1 is chosen;
    // stopping at 0 still gives level 0.
    while (lod < count && !(float(entity->GetLODDistance(state, int32_t(lod))) > d))
        ++lod;
    return std::max<int32_t>(int32_t(lod) - 1, 0);
}

void GameRenderObj::UpdateLOD()
{
    if (!m_pEntity || !m_pObject || !CurrentRender())
        return;
    const int32_t count = int32_t(m_pEntity->GetLODCount(m_nState));
    if (count < 2)
        return;
    const float d =
        DistanceToCamera() / (float(cv::kr_LODDistanceModifier) * float(m_pObject->GetWorldScale()) * 0.0001f);
    const int32_t last = count - 1;
    const uint32_t tolerance = uint32_t(int32_t(cv::kr_LODToleranceObjects));
    int32_t wanted = m_nLod;
    // The tolerance applies only on the way to a coarser level, which keeps an object near a
    // border from switching back and forth. If level 1 starts at 20 and the tolerance is 5, it is
    // entered beyond 25 and left below 20. One call moves by one level at most.
    if (m_nLod < last && d > float(uint32_t(m_pEntity->GetLODDistance(m_nState, m_nLod + 1) + tolerance)))
        wanted = m_nLod + 1;
    else if (m_nLod > 0 && d < float(m_pEntity->GetLODDistance(m_nState, m_nLod)))
        wanted = m_nLod - 1;
    // The scene renderer builds a new object, which chooses its level of detail afresh.
    if (wanted != m_nLod)
        m_pObject->ExchangeRenderObject(nullptr, this);
}

// The new inner object starts without material or constants: the caller has to go on with
// ApplyVariantMaterial and then BindInnerOps.
void GameRenderObj::SetMesh(KSL::RCPtr<IMesh>& mesh)
{
    // The ticket describes the inner object being replaced, and SetLayerMask would cast the new
    // one by it.
    m_binding = {};
    // Handed to the collector instead of deleted, since a frame in flight may still draw it.
    RenderObjGC::Add(m_pInner);
    m_pInner = mesh ? mesh->CreateRenderObj() : nullptr;
    if (m_pInner)
        m_pInner->SetMesh(mesh);
}

void GameRenderObj::SetTime(int time)
{
    m_nTime = time;
    UpdateAnimChannels(false);
}

void GameRenderObj::UpdateAnimChannels(bool firstTime)
{
    if (!m_pInner || !m_bAnimated || !m_pObject)
        return;
    KGE::GameObjectEx& ex = *m_pObject->ex;
    const StateRender* own = CurrentRender();
    // Both speeds are percentages: a modifier of 50 on a state speed of 200 gives 100. The
    // division drops the fraction, and a state without render data counts as 100.
    m_pInner->SetAnimSpeed(int(ex.animSpeedModifier) * (own ? own->animSpeed : 100) / 100);
    m_pInner->SetTime(m_nTime);
    // The scripts change the channels meanwhile: the changed ones are copied under their lock.
    KGE::AnimChannel channels[KGE::GameObjectEx::kChannels];
    uint8_t set = 0, restarts = 0;
    {
        KSL::ScopedLock lock(KGE::g_AnimChannelLock);
        // A major change restarts its channel and a minor one does not, but both are played, so
        // `set` joins the two masks.
        set = ex.channelMajorMask | ex.channelMinorMask;
        restarts = ex.channelMajorMask;
        // A fresh inner object plays nothing yet, so the change masks do not matter: each channel
        // that has a state is started from its beginning.
        if (firstTime) {
            set = 0;
            for (int index = 0; index < KGE::GameObjectEx::kChannels; ++index)
                if (const KGE::AnimChannel* channel = ex.Channel(index); channel && channel->state != -1)
                    set |= uint8_t(1 << index);
            restarts = set;
        }
        if (!set)
            return;
        for (int index = 0; index < KGE::GameObjectEx::kChannels; ++index) {
            // A channel that does not exist loses its bit, so that the loop after the lock does
            // not read a copy that was never filled.
            const KGE::AnimChannel* channel = ex.Channel(index);
            if (!channel)
                set &= uint8_t(~(1 << index));
            else if (set & (1 << index))
                channels[index] = *channel;
        }
        // The shared default extension never has changes to clear.
        if (ex.channelMajorMask | ex.channelMinorMask)
            ex.channelMajorMask = ex.channelMinorMask = 0;
    }
    const int crossfade = std::max(0, int(cv::kr_ObjAnimDefaultCrossfadeTime));
    for (int index = 0; index < KGE::GameObjectEx::kChannels; ++index) {
        if (!(set & (1 << index)))
            continue;
        const KGE::AnimChannel& channel = channels[index];
        // Looked up after the lock is released, so that loading a state does not hold up the
        // scripts that change channels.
        const StateRender* render = channel.state == -1 ? nullptr : GetStateRender(m_pEntity, channel.state, true);
        IRenderAnim* anim = render ? render->anim.Get() : nullptr;
        // Channel 0 keeps what it plays when there is no animation for it. The other channels pass
        // the null on to PlayAnim.
        if (index == 0 && !anim)
            continue;
        m_pInner->PlayAnim(index, channel, anim, m_nTime, crossfade, (restarts & (1 << index)) != 0);
    }
}

void GameRenderObj::SetMaterial(std::span<Material> materials)
{
    if (!m_pInner)
        return;
    m_pInner->SetMaterial(materials);
    // The inner object settles its own mask when it takes a material, so the mask is read back
    // here and not assumed.
    m_nLayerMask = m_pInner->m_nLayerMask.load();
    if (!materials.empty())
        m_nMaterialFlags = materials[0].options;
}

void GameRenderObj::SampleAnim()
{
    // Samples once per clock value. Update sets the remembered time to -1 on a new frame, so that
    // an object whose clock stands still is sampled again.
    if (m_pInner && m_nTime != m_nRefreshedTime) {
        m_nRefreshedTime = m_nTime;
        m_pInner->SampleAnim();
    }
}

void GameRenderObj::UpdateOpacity()
{
    // The fourth element carries the opacity beside the three colour factors, and UpdateColors
    // leaves it alone.
    m_vColorModifier[3] = m_pInner ? m_pInner->GetEffectiveOpacity() : 1.0f;
}

bool GameRenderObj::CastsNoShadow()
{
    if (!m_pInner || !m_pInner->TestFlag200())
        return true;
    // Bit 0 of the state flags is copied from the entity's state by ChangeState. The object is
    // tested for null because it may have been detached.
    return (m_pObject && (m_pObject->flags & KGE::gofNoShadowCast)) || (m_nStateFlags & 1);
}

void GameRenderObj::SetLayerMask(uint32_t mask)
{
    // Bits 8 and 9 carry the number of chosen point lights: the shader variant that draws them.
    const uint32_t value = (uint32_t(m_nLightCount) << 8) | (mask & ~0x300u);
    if (m_pInner && !TakeEarlierMask(value)) {
        m_pInner->SetLayerMask(value);
        KeepMask(value);
    }
    // The ticket serves for the first mask after binding only; later masks are chosen by the
    // object itself.
    m_binding = {};
    m_nLayerMask = value;
}

bool GameRenderObj::TakeEarlierMask(uint32_t mask)
{
    // A ticket with an epoch is given out by TakeEarlierBinding and KeepBinding alone, both for
    // static meshes, and that is what makes the cast below valid.
    if (!m_binding.epoch || RenderDevice::IsRenderThread())
        return false;
    return s_earlierBindings.TakeMask(m_binding, mask, [&](const StaticMeshRenderObj::MaskChoice& choice) {
        return static_cast<StaticMeshRenderObj*>(m_pInner)->LoadMaskChoice(choice);
    });
}

void GameRenderObj::KeepMask(uint32_t mask)
{
    // A mask whose shaders this thread could not choose was queued for the render thread.
    if (!m_binding.epoch || RenderDevice::IsRenderThread() || m_pInner->m_nLayerMask != mask)
        return;
    s_earlierBindings.KeepMask(m_binding, [&](StaticMeshRenderObj::MaskChoice& choice) {
        static_cast<const StaticMeshRenderObj*>(m_pInner)->SaveMaskChoice(choice);
    });
}

bool GameRenderObj::GetBoundingBox(KSL::Point& min, KSL::Point& max)
{
    return m_pInner && m_pInner->GetBoundingBox(min, max);
}

int GameRenderObj::GetVertexCount()
{
    StateRender* render = CurrentRender();
    // The level is tested against the data as it is now, because it was chosen earlier and the
    // data is asked for anew. A missing level or mesh counts as 0.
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

const float* GameRenderObj::GetBoundSphere()
{
    // Terrain decals and roads are measured by their own geometry.
    if (m_pEntity && m_pInner && m_pInner->GetTypeID() != kTerrainDecalTypeID &&
        m_pInner->GetTypeID() != RoadRenderObj::kTypeID) {
        KSL::Point centre;
        int32_t radius = 0;
        m_pEntity->GetBSphere(m_nState, centre, radius);
        // Entity bounds are in hundredths of a metre: a radius of 250 becomes 2.5. The result
        // points into this object and is overwritten by the next call.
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

void GameRenderObj::BindInnerOps()
{
    if (!m_pInner)
        return;
    m_pInner->AddShaderConstantToOps(ColorModifierName(), m_vColorModifier);
    m_pInner->AddShaderConstantToOps(ColorName(), m_vColor);
    m_pInner->AddShaderConstantToOps(MiscParamsName(), m_vMiscParams);
    // The condition has to match the one used in the key of the kept bindings, or an object could
    // take over ops bound with a different set of constants.
    if (m_pEntity && m_pEntity->textureOffset)
        m_pInner->AddShaderConstantToOps(TcDiffName(), m_vTcDiff);
    // Comes after the last constant is added, so that the handles of all of them are looked up.
    m_pInner->ResolveAllConstantHandles();
    // Without an entity the callback is not set, and OnRender is then not called through it for
    // these ops.
    if (m_pEntity)
        m_pInner->SetOpsCallback(this);
}

void GameRenderObj::BindObjectConstants()
{
    // Set before Update, which reads these flags to decide what of the placement to write.
    m_pObject->SetFlags(kRenderDirtyOnCreate);
    Update(true);
    if (m_pEntity && m_pInner)
        UpdateWorldBSphere();
    // Update may have left early, as it does for a child whose bone is not found, so colours,
    // opacity and animation are brought up here in any case.
    UpdateColors();
    UpdateOpacity();
    SampleAnim();
}

const std::pair<KSL::StrID, Material*>* GameRenderObj::CurrentVariant() const
{
    StateRender* render = CurrentRender();
    if (!m_pEntity || !render || m_nLod >= int32_t(render->lods.size()))
        return nullptr;
    // The returned pair lies inside the render data, so it should be used at once and not stored.
    return VariantPair(render->lods[m_nLod], m_idMaterial);
}

void GameRenderObj::ResetTextureOffset()
{
    m_vTcDiff[0] = m_vTcDiff[1] = 0;
    m_vTcDiff[3] = 1.0f;
}

void GameRenderObj::ApplyVariantMaterial(bool drawn)
{
    m_binding = {};
    // Remembered even when no material is found. Update compares against it and would otherwise
    // try again on every frame.
    m_idMaterial = m_pObject->ex->idMaterial;
    const auto* chosen = m_pInner ? CurrentVariant() : nullptr;
    if (!chosen)
        return;
    // An entity names one material record per variant.
    Material* material = chosen->second;
    const bool textureOffset = m_pEntity->textureOffset != 0;
    if (textureOffset)
        ResetTextureOffset();
    // The inner object is kept until no frame in flight holds it, and so is this one.
    auto change = [this, inner = m_pInner, material, textureOffset] {
        // Works on the captured inner object, not on m_pInner: should the mesh be replaced before
        // a queued change runs, the change still reaches the object it was meant for.
        inner->SetMaterial(material ? std::span<Material>(material, 1) : std::span<Material>());
        m_nLayerMask = inner->m_nLayerMask.load();
        if (textureOffset) {
            inner->AddShaderConstantToOps(TcDiffName(), m_vTcDiff);
            inner->ResolveAllConstantHandles();
        }
    };
    // Set at once even when the change itself is queued, because UpdateFreeTransform reads these
    // flags later in the same Update.
    if (material)
        m_nMaterialFlags = material->options;
    // The render thread may be drawing the ops of an object already drawn: they change on it, where
    // no frame is drawn.
    if (drawn && g_RenderObjDeferrals.opChange)
        g_RenderObjDeferrals.opChange(change);
    else
        change();
}

bool GameRenderObj::TakeEarlierBinding(IMesh& mesh)
{
    if (mesh.GetType() != kMeshStatic || RenderDevice::IsRenderThread())
        return false;
    // Set before CurrentVariant is asked, which looks the material up by this name. If nothing is
    // taken, ApplyVariantMaterial sets it again.
    m_idMaterial = m_pObject->ex->idMaterial;
    const auto* chosen = CurrentVariant();
    Material* material = chosen ? chosen->second : nullptr;
    if (!material)
        return false;
    const bool textureOffset = m_pEntity->textureOffset != 0;
    return s_earlierBindings.Take(&mesh, material, textureOffset, m_binding,
                                  [&](const StaticMeshRenderObj::BoundState& state) {
                                      // The mesh kept made a static mesh object for the object that kept it.
                                      auto* inner = static_cast<StaticMeshRenderObj*>(mesh.CreateRenderObj());
                                      // Takes the place of BindInnerOps, so the callback is passed
                                      // here too. An entity is certain at this point, as
                                      // CurrentVariant gives null without one.
                                      inner->LoadBoundState(state, this, static_cast<IRenderObjCallback*>(this));
                                      m_pInner = inner;
                                      // This and the next lines set what ApplyVariantMaterial
                                      // would have set, since the constructor skips it for a
                                      // binding taken over.
                                      m_nLayerMask = inner->IRenderObj::m_nLayerMask.load();
                                      m_nMaterialFlags = material->options;
                                      if (textureOffset)
                                          ResetTextureOffset();
                                  });
}

void GameRenderObj::KeepBinding(IMesh& mesh)
{
    if (mesh.GetType() != kMeshStatic || RenderDevice::IsRenderThread() || !m_pInner ||
        m_pInner->GetTypeID() != StaticMeshRenderObj::kTypeID)
        return;
    // The inner object is checked against the chosen material as well, so that only a finished
    // binding is offered to others. The first object gets a ticket too, and through it shares its
    // first mask.
    const auto* chosen = CurrentVariant();
    Material* material = chosen ? chosen->second : nullptr;
    auto& inner = static_cast<StaticMeshRenderObj&>(*m_pInner);
    // A material whose shaders this thread could not choose was queued for the render thread.
    if (!material || inner.GetMaterial() != material || !inner.m_pShaders[0])
        return;
    s_earlierBindings.Keep(
        &mesh, material, m_pEntity->textureOffset != 0, m_binding,
        [&](StaticMeshRenderObj::BoundState& state) { inner.SaveBoundState(state, this, sizeof(*this)); });
}

void GameRenderObj::ChangeState(int32_t state, bool entityChanged)
{
    const int32_t oldState = m_nState;
    // Recorded before the checks, so a state without meshes is not tried again on each Update.
    // After such an early return the inner object of the former state stays.
    m_nState = state;
    StateRender* render = GetStateRender(m_pEntity, state, true);
    if (!m_pEntity->GetState(true, state) || !render || render->lods.empty())
        return;
    m_nLod = std::min<int32_t>(m_nLod, int32_t(render->lods.size()) - 1);
    // Looked up in the present entity, which may have just changed. Equal meshes prove nothing in
    // that case, so entityChanged forces a new inner object below.
    StateRender* oldRender = oldState >= 0 ? GetStateRender(m_pEntity, oldState, false) : nullptr;
    const IMesh* oldMesh =
        oldRender && m_nLod < int32_t(oldRender->lods.size()) ? oldRender->lods[m_nLod].mesh.Get() : nullptr;
    KSL::RCPtr<IMesh>& mesh = render->lods[m_nLod].mesh;
    bool meshSet = false;
    if (mesh && (oldState == -1 || mesh.Get() != oldMesh || entityChanged)) {
        SetMesh(mesh);
        meshSet = true;
        ApplyVariantMaterial(false);
    } else if (mesh.Get() != oldMesh) {
        ApplyVariantMaterial(true);
    }
    if (mesh) {
        if (meshSet || !oldRender || oldRender->anim.Get() != render->anim.Get())
            m_bAnimated = render->animated;
        // A new inner object needs all its channels started; a kept one takes just the changed
        // ones.
        UpdateAnimChannels(meshSet);
    }
    // Children on a bone remember its index, and an index found in the old mesh may be another
    // bone in the new one.
    if (!m_pObject->ex->attaches.empty() && mesh.Get() != oldMesh)
        ResolveAttachedBones();
    m_nStateFlags = (m_pEntity->GetStateFlags(state) & 1) ? 1 : 0;
    if (meshSet) {
        BindInnerOps();
        // Update has already stamped the frame. Undoing the stamp lets a repeated visit in the
        // same frame run in full and place the new inner object.
        m_nUpdatedFrame = -1;
    }
}

void GameRenderObj::ResolveAttachedBones()
{
    // Held while the children are walked, as each pointer in the list is followed.
    KSL::ScopedLock lock(KGE::g_MapLock);
    for (KGE::GameObject* child : m_pObject->ex->attaches)
        if (child && (child->flags & KGE::kGofAttachedAtBone))
            if (auto* render = dynamic_cast<GameRenderObj*>(RenderObjectOf(*child)))
                render->ResolveAttachBone(*m_pObject);
}

bool GameRenderObj::ResolveAttachBone(KGE::GameObject& parent)
{
    KGE::GameObject& object = *m_pObject;
    const KGE::Entity* entity = parent.GetEntity();
    const int32_t spot = object.ex->idxAttachSpot;
    const KSL::StrID bone = SpotBone(entity, spot);
    IRenderObj* parentRender = RenderObjectOf(parent);
    m_nAttachBone = parentRender && bone != KSL::StrID() ? parentRender->FindBone(&bone) : -1;
    if (m_nAttachBone != -1)
        return true;
    // From the next Update on the object is placed at the fixed spot under its parent instead of
    // on a bone, and the search and its message do not recur each frame.
    object.ClearFlags(KGE::kGofAttachedAtBone);
    // Meshes carry no names here, so the message names none.
    KSL_PRINTF(KSL::g_catDebug, "Spot '%s' for '%s'(state: '%s') can't find bone '%s' in the mesh '%s'!\n",
               entity ? entity->GetSpotName(spot).c_str() : "", entity ? entity->name.c_str() : "",
               KGE::Entity::StateName(parent.state).c_str(), bone.c_str(), "");
    return false;
}

GameRenderObj::AttachResult GameRenderObj::UpdateAttachedTransform(KGE::GameObject& parent, float scale)
{
    KGE::GameObject& object = *m_pObject;
    // A bone index belongs to one spot, so a move to another spot makes it void.
    if (object.ex->idxAttachSpot != m_nAttachSpot) {
        m_nAttachSpot = object.ex->idxAttachSpot;
        m_nAttachBone = -1;
    }
    const plat::Matrix spot = SpotMatrix(parent.GetEntity(), object.ex->idxAttachSpot);
    IRenderObj* parentRender = RenderObjectOf(parent);
    // The parent's transform is read as it stands now: for a child to follow within the same
    // frame, the parent has to be updated first.
    const plat::Matrix placement =
        parentRender ? ToPlat(parentRender->m_Transform.ToMatrix()) : ParentPlacement(parent, m_nTime);
    plat::Matrix m;
    if ((object.flags & KGE::kGofAttachedAtBone) && parentRender) {
        if (m_nAttachBone == -1 || (object.flags & KGE::kGofSpotReassigned)) {
            ResolveAttachBone(parent);
            object.ClearFlags(KGE::kGofSpotReassigned);
        }
        if (m_nAttachBone == -1)
            return AttachResult::Skip;
        Matrix4 bone;
        parentRender->GetBoneMatrix(m_nAttachBone, bone);
        // With row vectors the leftmost matrix acts first: the spot within the bone, the bone
        // within the mesh, then the mesh in the world. This is done on each Update, since the bone
        // can move while neither object does.
        m = plat::MatrixMultiply(plat::MatrixMultiply(spot, ToPlat(bone)), placement);
    } else {
        // Nothing changed from here up to the topmost parent, so the transform of the last Update
        // still holds and just the scale is noted.
        if (!object.IsRenderDirtyInHierarchy()) {
            m_fScale = scale;
            return AttachResult::Clean;
        }
        m = plat::MatrixMultiply(spot, placement);
        // Only an object on a bone moves with the parent's height; others keep their own.
        if (!(parent.flags & KGE::kGofAttachedAtBone)) {
            float pos[3];
            object.GetVisualPosPrecise(m_nTime, pos);
            m.m[3][2] = pos[2];
        }
    }
    if (!(object.flags & KGE::gofLockedOrientation)) {
        // Angles are in sixtieths of a degree: 5400 / 60 is 90 degrees. The rotation goes on the
        // left, so the object turns about its own origin before the spot moves it.
        if (const int32_t angle = object.GetVisualAngleAt(m_nTime))
            m = plat::MatrixMultiply(AxisRotation(object.GetVisualAxisAt(m_nTime), angle / 60), m);
    } else {
        // A locked orientation ignores the parent's turn. With the object at 30 degrees and the
        // parent at 90, the -60 applied here and the parent's 90 in the placement add up to 30.
        const int32_t degrees = object.GetWorldVisualAngleDeg(m_nTime) - parent.GetWorldVisualAngleDeg(m_nTime);
        m = plat::MatrixMultiply(AxisRotation({0, 0, 4096}, degrees), m);
    }
    // Only the object's own scale is applied, because the parent's is already in the placement
    // matrix.
    if (object.scale != 100) {
        const float factor = float(object.scale) * 0.01f;
        m = plat::MatrixMultiply(plat::MatrixScaling(factor, factor, factor), m);
    }
    m_Transform.FromMatrix(FromPlat(m));
    m_fScale = scale;
    return AttachResult::Dirty;
}

void GameRenderObj::SetShadowBiasSource(ShadowBiasSource source)
{
    s_shadowBiasSource = source;
}

bool GameRenderObj::IsMirroredInHierarchy() const
{
    bool mirrored = false;
    for (const KGE::GameObject* o = m_pObject; o; o = o->ex->parent)
        mirrored ^= o->IsMirrored();
    return mirrored;
}

uint32_t GameRenderObj::CullModeFor(const Material* material, bool shadowPass, const ObjectShadowBias& bias) const
{
    if (material && (material->options & MaterialOption::kTwoSided))
        return plat::GfxCull::None;
    // Mirroring turns the triangles' winding round, so the side to cull changes with it. The
    // shadow pass looks at the object's own mirroring, and otherwise takes the side that the bias
    // source names for the entity.
    if (shadowPass)
        return m_pObject && m_pObject->IsMirrored() ? plat::GfxCull::CW : bias.cullMode;
    return IsMirroredInHierarchy() ? plat::GfxCull::CW : plat::GfxCull::CCW;
}

void GameRenderObj::OnRender(Shader* shader, const Material* material)
{
    if (!shader)
        return;
    const ObjectShadowBias bias = s_shadowBiasSource && m_pEntity ? s_shadowBiasSource(m_pEntity) : ObjectShadowBias{};
    const uint32_t options = material ? material->options : 0;
    const bool twoSided = (options & MaterialOption::kTwoSided) != 0;
    const bool shadowPass = (shader->GetVariant().passFlags & MaterialDefine::kPassShadow) != 0;
    if (s_pDevice) {
        s_pDevice->SetRenderState(plat::GfxRS::CullMode, CullModeFor(material, shadowPass, bias));
        if (shadowPass) {
            // The device takes the bias as an integer state holding the bits of the float, not as
            // a rounded number.
            s_pDevice->SetRenderState(plat::GfxRS::DepthBias,
                                      plat::GfxFloatBits(twoSided ? bias.twoSidedDepth : bias.oneSidedDepth));
            s_pDevice->SetRenderState(plat::GfxRS::SlopeScaleDepthBias,
                                      plat::GfxFloatBits(twoSided ? bias.twoSidedSlope : bias.oneSidedSlope));
        } else {
            s_pDevice->SetRenderState(plat::GfxRS::ZWriteEnable, (options & MaterialOption::kDepthWrite) ? 1 : 0);
        }
    }
    if (!shadowPass) {
        // A zero handle means the shader has no such parameter.
        if (Shader::Handle handle = shader->GetScalarHandle(ShaderScalar::ShadowBias))
            shader->SetFloat(handle, twoSided ? bias.twoSidedShader : bias.oneSidedShader);
        // Read from the copy that Update left in the slot of this parity, because m_lights and its
        // values may already be changing for another frame.
        const LightSet& lights = m_drawnLights[GetFrameParity() & 1];
        if (lights.count)
            shader->SetPointLights(lights.position, lights.params, lights.count);
    }
    if (material)
        SetObjectShaderValues(*shader, *material, GetWaterBumpTexture(GetWindClockMs()));
}

void GameRenderObj::UpdateColors()
{
    // At the object's clock, so that colour and opacity fades show.
    const uint32_t modifier = m_pObject->GetColorModifier(m_nTime) & 0x00FFFFFF;
    // Stored in the packed, masked form in which Update compares it, so an unchanged colour costs
    // no conversion.
    m_nColorModifier = modifier;
    // Each byte is a percentage: 150 gives a factor of 1.5.
    m_vColorModifier[0] = float(modifier & 0xFF) * 0.01f;
    m_vColorModifier[1] = float((modifier >> 8) & 0xFF) * 0.01f;
    m_vColorModifier[2] = float((modifier >> 16) & 0xFF) * 0.01f;
    m_nOpacityPercent = uint8_t(m_pObject->GetOwnOpacityAt(m_nTime));
    m_vMiscParams[2] = float(m_nOpacityPercent) * 0.01f;
    m_nColor = m_pObject->ex->color;
    const bool linear = int(cv::kr_UseLinearColor) != 0;
    // Element 0 comes from bits 16 to 23 here, whereas the modifier above keeps its first factor
    // in the lowest byte. Without linear colour 0xFF8000 gives 1, 0.502 and 0.
    m_vColor[0] = ChannelToFloat(m_nColor, 16, linear);
    m_vColor[1] = ChannelToFloat(m_nColor, 8, linear);
    m_vColor[2] = ChannelToFloat(m_nColor, 0, linear);
}

// Returns whether the transform changed. `faced` tells the caller that the rotation has been
// written here and must not be replaced by the object's own.
bool GameRenderObj::PlaceAtCamera(bool& faced)
{
    faced = false;
    const Camera* camera = s_frame.camera;
    if (!camera || !camera->HasPosition())
        return false;
    const KGE::GameObjectEx& ex = *m_pObject->ex;
    const CameraFrame& view = camera->frame;
    const Vec3F &right = view.rows[0], &up = view.rows[1], &direction = view.rows[2];
    bool dirty = false;
    const KSL::Point& offset = ex.cameraOffset;
    // With a height the offset runs along the camera's right, up and forward axes, in hundredths
    // of a metre: (0, 0, 200) is 2 metres in front of the eye. Without one, x and y are a pixel
    // whose ground point is sought.
    if (offset.HasHeight()) {
        const float x = float(offset.x) * 0.01f, y = float(offset.y) * 0.01f, z = float(offset.z) * 0.01f;
        m_Transform.SetPosition({view.position.x + x * right.x + y * up.x + z * direction.x,
                                 view.position.y + x * right.y + y * up.y + z * direction.y,
                                 view.position.z + x * right.z + y * up.z + z * direction.z});
        dirty = true;
    } else if (m_pTerrain) {
        int px = offset.x, py = offset.y;
        // Two negative coordinates mean that the object follows the mouse.
        if (px < 0 && py < 0)
            KSL::Terminal::GetLastMousePoint(px, py);
        // At least 1, so that a screen without size does not lead to a division by zero.
        const int halfW = std::max(KSL::Terminal::GetScreenWidth() / 2, 1),
                  halfH = std::max(KSL::Terminal::GetScreenHeight() / 2, 1);
        double ray[3];
        // The pixel is turned into -1 to 1 from the centre: on a screen 1920 wide, pixel 1440
        // gives (1440 - 960) / 960 = 0.5.
        PixelRay(view, *camera, double(px - halfW) / halfW, double(py - halfH) / halfH, ray);
        const float origin[3] = {view.position.x * 100.0f, view.position.y * 100.0f, view.position.z * 100.0f};
        const float along[3] = {float(ray[0] * 50000.0), float(ray[1] * 50000.0), float(ray[2] * 50000.0)};
        const KGE::RayHit hit = m_pTerrain->IntersectRaySurface(origin, along);
        // A ray that misses the ground leaves the object where it was and does not mark it
        // changed.
        if (hit.hit) {
            m_Transform.SetPosition({hit.point[0] * 0.01f, hit.point[1] * 0.01f, hit.point[2] * 0.01f});
            dirty = true;
            // Game positions belong to the script thread.
            if (ex.followGround)
                QueueCameraAttachedMove(m_pObject->handle, int32_t(hit.point[0]), int32_t(hit.point[1]));
        }
    }
    if (ex.faceCamera) {
        // Its front (y) toward the eye and its up along the camera's up, turned by its own rotation.
        plat::Matrix toCamera = plat::MatrixIdentity();
        const Vec3F rows[3] = {right, {-direction.x, -direction.y, -direction.z}, up};
        for (int r = 0; r < 3; ++r) {
            toCamera.m[r][0] = rows[r].x;
            toCamera.m[r][1] = rows[r].y;
            toCamera.m[r][2] = rows[r].z;
        }
        const plat::Matrix rotation = plat::MatrixMultiply(
            AxisRotation(m_pObject->GetWorldVisualAxis(m_nTime), m_pObject->GetWorldVisualAngle(m_nTime) / 60),
            toCamera);
        for (int r = 0; r < 3; ++r)
            m_Transform.rows[r] = {rotation.m[r][0], rotation.m[r][1], rotation.m[r][2]};
        faced = true;
        dirty = true;
    }
    return dirty;
}

bool GameRenderObj::UpdateFreeTransform(float scale)
{
    KGE::GameObject& object = *m_pObject;
    bool dirty = false;
    bool faced = false;
    if (object.flags & KGE::gofAttachedToCamera) {
        dirty = PlaceAtCamera(faced);
    } else if (object.flags & kFollowsPosition) {
        float pos[3];
        object.GetVisualPosPrecise(m_nTime, pos);
        m_Transform.SetPosition({pos[0], pos[1], pos[2]});
        dirty = true;
        // The light factor depends on the place, so it is worked out again only when the position
        // is written.
        if ((m_nMaterialFlags & kTerrainLit) && m_pTerrain && g_pShaderParams) {
            float sun[3];
            g_pShaderParams->GetSunDirWorld(sun);
            m_vMiscParams[3] = TerrainLightFactor(*m_pTerrain, m_Transform.position, sun);
        }
    }
    if (!faced && (object.flags & kFollowsRotation)) {
        const plat::Matrix rotation =
            AxisRotation(object.GetWorldVisualAxis(m_nTime), object.GetWorldVisualAngle(m_nTime) / 60);
        for (int r = 0; r < 3; ++r)
            m_Transform.rows[r] = {rotation.m[r][0], rotation.m[r][1], rotation.m[r][2]};
        dirty = true;
    }
    // Has to follow the rotation, which writes all three rows and would undo the reversed one.
    if ((object.flags & KGE::kGofMirrored) && (object.flags & kMirrorTriggers)) {
        Vec3F& row = m_Transform.rows[1];
        row = {-row.x, -row.y, -row.z};
        dirty = true;
    }
    if ((object.flags & KGE::gofTerrainOrient) && m_pTerrain)
        OrientToTerrain();
    if (scale != m_fScale) {
        m_fScale = scale;
        m_Transform.SetScale(scale * 0.01f);
        dirty = true;
    }
    return dirty;
}

bool GameRenderObj::BoneSpotMatrix(int32_t spot, plat::Matrix& out)
{
    const KSL::StrID name = SpotBone(m_pEntity, spot);
    if (!m_pInner || name == KSL::StrID())
        return false;
    const int bone = m_pInner->FindBone(&name);
    if (bone == -1)
        return false;
    Matrix4 boneMatrix;
    m_pInner->GetBoneMatrix(bone, boneMatrix);
    // The same product as for an attached child, but through this object's own inner render
    // object. `out` is left untouched whenever false is returned.
    out = plat::MatrixMultiply(plat::MatrixMultiply(SpotMatrix(m_pEntity, spot), ToPlat(boneMatrix)),
                               ToPlat(m_pInner->m_Transform.ToMatrix()));
    return true;
}

void GameRenderObj::GetSpotPos(int spot, KSL::Point& pos, int)
{
    // Starts from the object's own position, which remains the answer for an unknown spot. A spot
    // on a bone then comes from the posed mesh, and a fixed one from the game object.
    const Vec3F& at = m_pInner ? m_pInner->m_Transform.position : m_Transform.position;
    pos = KSL::Point(MetresToWorld(at.x), MetresToWorld(at.y), MetresToWorld(at.z));
    if (!m_pEntity || spot == -1)
        return;
    if (!m_pEntity->GetSpot(spot))
        return;
    plat::Matrix m;
    if (BoneSpotMatrix(spot, m))
        pos = KSL::Point(MetresToWorld(m.m[3][0]), MetresToWorld(m.m[3][1]), MetresToWorld(m.m[3][2]));
    else if (m_pObject)
        pos = m_pObject->GetSpotPos(spot);
}

void GameRenderObj::GetSpotRotation(int spot, KSL::Point& axis, int& angle, int)
{
    // The answer for a missing spot and for one that follows no bone: no turn about the vertical.
    axis = KSL::Point(0, 0, 4096);
    angle = 0;
    const bool found = m_pEntity && spot != -1 && m_pEntity->GetSpot(spot);
    plat::Matrix m;
    if (!found || !BoneSpotMatrix(spot, m))
        return;
    // Only the rotation: the rows lose the scale of the spot, the bone and the object.
    for (int r = 0; r < 3; ++r) {
        // A row of zero length is left as it is, so nothing is divided by zero.
        const float length = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
        for (int c = 0; c < 3 && length > 0; ++c)
            m.m[r][c] /= length;
        m.m[r][3] = m.m[3][r] = 0;
    }
    m.m[3][3] = 1;
    plat::Quat q = plat::QuatRotationMatrix(m);
    const float norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (norm > 0)
        q = {q.x / norm, q.y / norm, q.z / norm, q.w / norm};
    plat::Vec3 v;
    float radians = 0;
    plat::QuatToAxisAngle(q, &v, &radians);
    // The cast cuts off decimals, so 0.1 is added first: 0.9999 becomes 99.99, then 100.09, then
    // 100.
    axis = KSL::Point(int32_t(v.x * 100 + 0.1f), int32_t(v.y * 100 + 0.1f), int32_t(v.z * 100 + 0.1f));
    angle = int(radians / kDegToRad);
}

void GameRenderObj::OrientToTerrain()
{
    const Vec3F& at = m_Transform.position;
    // The position is kept within the ground, and the limit does not go below 0 even if the
    // terrain has no size.
    const int32_t width = std::max(m_pTerrain->Width() - 1, 0), height = std::max(m_pTerrain->Height() - 1, 0);
    const KSL::Point point(std::clamp(int32_t(std::lround(at.x * 100.0f)), 0, width),
                           std::clamp(int32_t(std::lround(at.y * 100.0f)), 0, height));
    float normal[3];
    m_pTerrain->GetNormal(point, normal);
    const auto normalised = [](Vec3F v) {
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return length > 0 ? Vec3F{v.x / length, v.y / length, v.z / length} : v;
    };
    const auto cross = [](const Vec3F& a, const Vec3F& b) {
        return Vec3F{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    const Vec3F up{normal[0], normal[1], normal[2]};
    m_Transform.rows[2] = up;
    // The heading is kept as far as the slope allows: y is made square to the normal and the old
    // x, then x is rebuilt from both. On flat ground with x = (1, 0, 0) this gives y = (0, 1, 0)
    // and the same x again.
    m_Transform.rows[1] = normalised(cross(up, m_Transform.rows[0]));
    m_Transform.rows[0] = normalised(cross(m_Transform.rows[1], up));
}

void GameRenderObj::FinishMatrices(bool immediate)
{
    m_pObject->ClearFlags(KGE::kGofRenderMarks);
    // The inner object needs the transform before its bounds and world matrix are worked out from
    // it, and the world sphere comes last, once both matrices are up to date.
    m_pInner->m_Transform = m_Transform;
    m_pInner->UpdateBounds();
    UpdateWorldMatrix(immediate);
    m_pInner->UpdateWorldMatrix(immediate);
    UpdateWorldBSphere();
}

void GameRenderObj::Update(bool immediate)
{
    if (!m_pObject)
        return;
    // A repeated visit to an object already updated for this frame has nothing to do, unless
    // ChangeState has taken the stamp back.
    if (s_frame.number == m_nUpdatedFrame && s_frame.repeatVisit)
        return;
    if (s_frame.number != m_nUpdatedFrame)
        m_nRefreshedTime = -1;
    if (!m_pInner)
        return;
    // Stamped before ChangeState, which may reset it to -1; stamping later would lose that reset.
    m_nUpdatedFrame = s_frame.number;
    KGE::GameObject& object = *m_pObject;
    m_nTime = object.GetTime();

    KGE::Entity* entity = object.GetEntity();
    const bool entityChanged = entity != m_pEntity;
    if (entityChanged)
        m_pEntity = entity;
    if ((object.state != m_nState || entityChanged) && m_pEntity)
        ChangeState(object.state, entityChanged);
    // Tested again, because ChangeState may have put a new inner object, or none, in place of the
    // old one.
    if (!m_pInner)
        return;

    // The packed values are compared, so colours are converted to floats only when one of them has
    // changed.
    if ((object.GetColorModifier(m_nTime) & 0x00FFFFFF) != m_nColorModifier ||
        uint8_t(object.GetOwnOpacityAt(m_nTime)) != m_nOpacityPercent || object.ex->color != m_nColor)
        UpdateColors();
    if (object.ex->idMaterial != m_idMaterial || m_bRefreshMaterial) {
        ApplyVariantMaterial(true);
        m_bRefreshMaterial = false;
    }
    const float scale = float(object.GetWorldScale());
    bool dirty = false;
    KGE::GameObject* parent = object.ex->parent;
    // Terrain decals are placed freely even when they have a parent.
    if (parent && m_pInner->GetTypeID() != kTerrainDecalTypeID) {
        const AttachResult attached = UpdateAttachedTransform(*parent, scale);
        // The bone was not found: the previous placement, lights and distance stay as they were.
        if (attached == AttachResult::Skip)
            return;
        dirty = attached == AttachResult::Dirty;
    } else {
        dirty = UpdateFreeTransform(scale);
    }
    // Particles and roads are finished on each Update, whether or not their placement has changed.
    if (dirty || object.ex->visualClass != 0)
        FinishMatrices(immediate);
    else if (m_bAnimated || !m_pEntity || object.IsRenderDirtyInHierarchy())
        UpdateWorldBSphere();

    UpdateOpacity();
    const float dx = m_vWorldSphere[0] - s_frame.eye.x, dy = m_vWorldSphere[1] - s_frame.eye.y,
                dz = m_vWorldSphere[2] - s_frame.eye.z;
    // Measured to the near side of the sphere: with the centre at 10 metres and a radius of 3 it
    // is 7. It is negative while the eye is inside.
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz) - m_vWorldSphere[3];
    SetOpsDistance(distance);
    m_pInner->SetOpsDistance(distance);
    m_pInner->SetOpsSize(m_vWorldSphere[3] * m_vWorldSphere[3]);
    if (m_bAnimated)
        SampleAnim();
    if (cv::kr_UpdateLights)
        UpdateObjectLights(dirty);
    const int parity = GetFrameParity() & 1;
    LightSet& drawn = m_drawnLights[parity];
    // The draw reads these copies by parity, so they are made last, after the lights and the
    // sphere have their values for this frame.
    drawn.count = m_nLightCount;
    std::copy(m_vLightPos, m_vLightPos + kMaxLights, drawn.position);
    std::copy(m_vLightParams, m_vLightParams + kMaxLights, drawn.params);
    std::copy(m_vWorldSphere, m_vWorldSphere + 4, m_vDrawnSphere[parity]);
}

void GameRenderObj::UpdateObjectLights(bool force)
{
    // A changed placement asks for the lights at once; otherwise the epoch set by the last search
    // has to be reached.
    if (!force && g_ObjectLightEpoch < m_nNextLightQuery)
        return;
    // Keeps the setting within the fixed arrays that receive the lights' positions and parameters.
    const int count = std::clamp(int(cv::kr_MaxObjectLights), 0, kMaxLights);
    const int32_t moved = GetObjectLightsForSphere(m_vWorldSphere, count, m_lights, m_vWorldSphere[3]);
    m_nLightCount = int32_t(m_lights.size());
    // Lights that stay put are looked at again every 10 to 13 frames, spread over the objects.
    m_nNextLightQuery = g_ObjectLightEpoch + (moved ? 1 : 10 + int64_t((uintptr_t(this) / 16) % 4));
    for (int i = 0; i < m_nLightCount; ++i)
        GetObjectLightShaderParams(m_lights[size_t(i)], &m_vLightPos[i].x, &m_vLightParams[i].x);
    // Only the first op is given the key, and an inner object without ops is passed over.
    if (IRenderOp* op = m_pInner && m_pInner->GetOpCount() ? m_pInner->GetOp(0) : nullptr)
        op->m_nLightSetKey = MakeLightSetKey(m_lights.data(), m_nLightCount);
}

// Works from the game object alone, without needing a render object for it. A missing parent
// render object or bone leads to the object's own world rotation and position; that second way
// leaves the scale out.
Matrix4 CalcGameObjectMatrix(KGE::GameObject& object)
{
    const int32_t time = object.GetTime();
    KGE::GameObject* parent = object.ex->parent;
    IRenderObj* parentRender = parent ? RenderObjectOf(*parent) : nullptr;
    if ((object.flags & KGE::kGofAttachedAtBone) && parentRender) {
        const KGE::Entity* entity = parent->GetEntity();
        const int32_t spot = object.ex->idxAttachSpot;
        const KSL::StrID name = SpotBone(entity, spot);
        const int bone = name != KSL::StrID() ? parentRender->FindBone(&name) : -1;
        if (bone != -1) {
            Matrix4 boneMatrix;
            parentRender->GetBoneMatrix(bone, boneMatrix);
            return FromPlat(plat::MatrixMultiply(plat::MatrixMultiply(SpotMatrix(entity, spot), ToPlat(boneMatrix)),
                                                 ToPlat(parentRender->m_Transform.ToMatrix())));
        }
    }
    plat::Matrix m = AxisRotation(object.GetWorldVisualAxis(time), object.GetWorldVisualAngleDeg(time));
    float pos[3];
    object.GetVisualPosPrecise(time, pos);
    m.m[3][0] = pos[0];
    m.m[3][1] = pos[1];
    m.m[3][2] = pos[2];
    return FromPlat(m);
}

float TerrainLightFactor(const KGE::Terrain& terrain, const Vec3F& at, const float sunDirection[3])
{
    const float length = std::sqrt(sunDirection[0] * sunDirection[0] + sunDirection[1] * sunDirection[1] +
                                   sunDirection[2] * sunDirection[2]);
    if (length <= 0)
        return 1.0f;
    // The direction given runs from the sun to the ground, so it is reversed.
    const float toSun[3] = {-sunDirection[0] / length, -sunDirection[1] / length, -sunDirection[2] / length};
    // With the sun at or below the horizon flat ground gets no light to compare with, and the
    // division at the end would fail; 1 leaves the brightness unchanged.
    if (toSun[2] <= 0)
        return 1.0f;
    float n[3];
    terrain.GetNormal(KSL::Point(int32_t(at.x * 100.0f), int32_t(at.y * 100.0f)), n);
    const float nLength = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (nLength <= 0)
        return 1.0f;
    const float lit = (n[0] * toSun[0] + n[1] * toSun[1] + n[2] * toSun[2]) / nLength;
    // Light on the slope relative to flat ground. With the sun toward (0.6, 0, 0.8), flat ground
    // gives 0.8 / 0.8 = 1, a slope facing the sun 1 / 0.8 = 1.25, and a slope turned away 0.
    return std::max(0.0f, lit) / toSun[2];
}

} // namespace KR
