#pragma once
// The renderer's object for one game object. It draws nothing itself: it owns the inner render
// object that really draws (the mesh object of the entity state's level of detail, a particle
// system, a road, or nothing) and each built frame turns the game object's state, placement,
// colour and opacity into that object's transform and shader constants; while the inner object's
// operations are drawn it sets their device states. Blocks come from a fixed-size pool the
// application provides; the render-object collector ends every instance's life.
#include "KGE/obj/entities/objEntity.h"
#include "KR/dev/device/krFrameParity.h"
#include "KR/dev/materials/krRenderObj.h"
#include "KR/dev/materials/krRenderOp.h"
#include "KR/world/cameras/krCamera.h"
#include "KR/world/picking/krPreciseSelection.h"
#include "KR/world/renderobjects/krStateRender.h"
#include "KSL/mem/memFixedSizeAllocator.h"
#include "platform/gfx/gfxRenderStates.h"
#include "platform/image/imgMatrix.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace KGE {
class Entity;
class GameObject;
class Terrain;
} // namespace KGE

namespace KR {

// The shadow-bias values of an entity's set, read while its operations are drawn.
struct ObjectShadowBias {
    float oneSidedShader = 0, oneSidedDepth = 0, oneSidedSlope = 0;
    float twoSidedShader = 0, twoSidedDepth = 0, twoSidedSlope = 0;
    uint32_t cullMode = plat::GfxCull::CCW; // in the shadow pass
};

// What the scene renderer tells the objects about the frame it builds.
struct GameRenderFrame {
    int32_t number = 0;
    // Set while a further view of the same frame (the shadow view) is collected.
    bool repeatVisit = false;
    Vec3F eye;
    // The main view's camera of the frame being built; camera-attached objects are placed by it.
    const Camera* camera = nullptr;
};

// Made for objects of code-renderable classes; the engine installs the factory of the scene's
// code renderables. The render object owns what the factory returns.
class ICodeRenderableOwner {
public:
    virtual ~ICodeRenderableOwner() = default;
    // The game object shown; null once the object is gone.
    virtual void SetOwner(KGE::GameObject* owner) = 0;
};
using CodeRenderableFactory = ICodeRenderableOwner* (*)(KGE::GameObject* object);
void SetCodeRenderableFactory(CodeRenderableFactory factory);

// What the scene draws beside an object of a trail-leaving class. The render object owns it, so
// that it ends with the object when no frame in flight draws either any more.
class IObjectTrail {
public:
    virtual ~IObjectTrail() = default;
};

// Names the binding a fresh game render object took over or kept for the next ones of its view,
// while that lasts; epoch 0 names none.
struct BindingTicket {
    uint32_t epoch = 0;
    uint8_t slot = 0;
};

class GameRenderObj : public IRenderObj, public IRenderObjCallback {
public:
    static constexpr int kTypeID = 27214;

    // The owner of the shadow-bias sets registers where an entity's set is read; without a source
    // every entity draws with no bias.
    using ShadowBiasSource = ObjectShadowBias (*)(const KGE::Entity* entity);
    static void SetShadowBiasSource(ShadowBiasSource source);

    // Creates the allocator over `storage`, which holds count × BlockSize() bytes and outlives it.
    // A second call replaces the first allocator.
    static void InitAllocator(uint32_t count, void* storage);
    static void DoneAllocator();
    static KSL::FixedSizeAllocator* GetAllocator();
    static size_t BlockSize();
    static int GetLiveCount();

    static void SetFrame(const GameRenderFrame& frame);
    static const GameRenderFrame& GetFrame();
    // The number of the frame last set, for threads other than the frame builder's.
    static int32_t GetFrameNumber();

    // Null when the pool is exhausted or missing.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    GameRenderObj(KGE::GameObject* object, int32_t time);
    ~GameRenderObj() override;

    // The game object lets go of this object; the collector then destroys it soon.
    void DetachObject();
    KGE::GameObject* GetObject() const { return m_pObject; }
    // Whether the game object let go, for the collector on the render thread: the game object goes
    // on the script thread, under locks the collector does not take.
    bool IsDetached() const { return m_detached.load(std::memory_order_acquire); }
    IRenderObj* GetInner() const { return m_pInner; }
    IObjectTrail* GetTrail() const { return m_pTrail.get(); }
    void SetTrail(std::unique_ptr<IObjectTrail> trail) { m_pTrail = std::move(trail); }

    int GetLOD() override { return m_pInner ? m_nLod : -1; }
    // World units; a spot whose note names a bone of the inner object follows that bone.
    void GetSpotPos(int spot, KSL::Point& pos, int reserved) override;
    // Axis components x 100 and whole degrees; upright without a bone to follow.
    void GetSpotRotation(int spot, KSL::Point& axis, int& angle, int reserved) override;
    bool GetBoundingBox(KSL::Point& min, KSL::Point& max) override;
    int GetVertexCount() override;
    int GetTriangleCount() override;

    void SetMesh(KSL::RCPtr<IMesh>& mesh) override;
    void SetTime(int time) override;
    void SetMaterial(std::span<Material> materials) override;
    bool AddToQueue(IRenderQueue* queue) override { return m_pInner && m_pInner->AddToQueue(queue); }
    void UpdateBounds() override { Update(false); }
    void UpdateOpacity() override;
    void SampleAnim() override;
    void OnFrame() override
    {
        if (m_pInner)
            m_pInner->OnFrame();
    }
    void UpdateLOD() override;
    bool CastsNoShadow() override;
    int TestFlag200() override { return m_pInner ? m_pInner->TestFlag200() : 0; }
    int TestFlag400() override { return m_pInner ? m_pInner->TestFlag400() : 0; }
    const float* GetBoundSphere() override;
    const float* GetBoundBox() override;
    // The world sphere (centre, radius; metres) of the frame the calling thread works on: the
    // builder's copy for the frame it builds, the render thread's for the frame it draws.
    const float* GetDrawnSphere() const { return m_vDrawnSphere[GetFrameParity() & 1]; }
    void SetLayerMask(uint32_t mask) override;
    int FindBone(const KSL::StrID* name) override { return m_pInner ? m_pInner->FindBone(name) : -1; }
    void GetBoneMatrix(int bone, Matrix4& out) override
    {
        if (m_pInner)
            m_pInner->GetBoneMatrix(bone, out);
    }
    uint32_t GetOpCount() override { return m_pInner ? m_pInner->GetOpCount() : 0; }
    IRenderOp* GetOp(uint32_t index) override { return m_pInner ? m_pInner->GetOp(index) : nullptr; }
    void SetOpacity(float opacity) override
    {
        if (m_pInner)
            m_pInner->SetOpacity(opacity);
    }
    float GetOpacity() override { return m_pInner ? m_pInner->GetOpacity() : 0.0f; }
    float GetEffectiveOpacity() override { return m_pInner ? m_pInner->GetEffectiveOpacity() : 0.0f; }
    bool IsTransparent() override { return m_pInner && m_pInner->IsTransparent(); }
    void SetUserValue(int value) override
    {
        if (m_pInner)
            m_pInner->SetUserValue(value);
    }
    int GetTypeID() override { return kTypeID; }
    // The precise-selection id the scene draws into the stencil for this object.
    uint8_t* GetStencilRefPtr() override { return &m_nSelectionId; }

    // The per-frame update; `immediate` builds the world matrices now.
    void Update(bool immediate);

    // Device thread, before each operation of the inner object is drawn: culling, depth writes,
    // biases, the chosen point lights and the water and wind of the material.
    void OnRender(Shader* shader, const Material* material) override;
    // Mirrored objects draw the other faces; a mirrored child of a mirrored parent flips back.
    uint32_t CullModeFor(const Material* material, bool shadowPass, const ObjectShadowBias& bias) const;

    // The shader constants, as bound on the inner object's operations.
    const float* GetColorVec() const { return m_vColor; }
    const float* GetColorModifierVec() const { return m_vColorModifier; }
    const float* GetMiscParams() const { return m_vMiscParams; }
    int GetLightCount() const { return m_nLightCount; }

private:
    float DistanceToCamera();
    int32_t ChooseInitialLod(const KGE::Entity* entity, int32_t state);
    void BindObjectConstants();
    void BindInnerOps();
    bool IsMirroredInHierarchy() const;
    // Chooses the strongest lights that reach the object again when the light list has changed
    // since the last choice, or when `force`d (the object moved).
    void UpdateObjectLights(bool force);
    // `drawn`: a frame in flight may hold the object's ops.
    void ApplyVariantMaterial(bool drawn);
    // The level's material pair of the object's variant; null without one.
    const std::pair<KSL::StrID, Material*>* CurrentVariant() const;
    void ResetTextureOffset();
    // A fresh object takes over what an earlier fresh object of the same mesh and material held
    // once bound, in place of making its inner object, applying the material and binding its
    // constants; false when none is at hand.
    bool TakeEarlierBinding(IMesh& mesh);
    // Offers what this fresh object holds once bound to the next fresh objects of its kind.
    void KeepBinding(IMesh& mesh);
    // The first layer mask of a fresh object taken over from the first of its kind given that mask,
    // or offered to the next ones once chosen.
    bool TakeEarlierMask(uint32_t mask);
    void KeepMask(uint32_t mask);
    void ChangeState(int32_t state, bool entityChanged);
    void UpdateColors();
    bool UpdateFreeTransform(float scale);
    // Places a camera-attached object by its camera offset; `faced` tells that it turned to the
    // camera. True when it moved or turned.
    bool PlaceAtCamera(bool& faced);
    // The third row follows the ground's normal under the object; the others stay upright to it.
    void OrientToTerrain();
    // Spot x bone x the inner object's placement, for a spot whose note names a bone.
    bool BoneSpotMatrix(int32_t spot, plat::Matrix& out);
    void FinishMatrices(bool immediate);
    StateRender* CurrentRender() const;
    void UpdateAnimChannels(bool firstTime);
    enum class AttachResult { Skip, Clean, Dirty };
    AttachResult UpdateAttachedTransform(KGE::GameObject& parent, float scale);
    // The bone of the parent's inner object named by the attach spot's note; without one the object
    // stops following a bone.
    bool ResolveAttachBone(KGE::GameObject& parent);
    void ResolveAttachedBones();

    KGE::Entity* m_pEntity = nullptr;
    // The terrain of the realm shown when the object was made.
    KGE::Terrain* m_pTerrain = nullptr;
    KGE::GameObject* m_pObject = nullptr;
    std::atomic<bool> m_detached{false};
    IRenderObj* m_pInner = nullptr;
    ICodeRenderableOwner* m_pCodeRenderable = nullptr;
    std::unique_ptr<IObjectTrail> m_pTrail;
    int32_t m_nLod = 0;
    uint32_t m_nStateFlags = 0;
    int32_t m_nState = -1;
    float m_fScale = -1.0f;
    int32_t m_nAttachBone = -1;
    int32_t m_nAttachSpot = -1;
    uint32_t m_nColor = 0;
    float m_vColor[4] = {0, 0, 0, 0};
    uint32_t m_nColorModifier = 0;
    float m_vColorModifier[4] = {0, 0, 0, 0};
    uint8_t m_nOpacityPercent = 0;
    float m_vMiscParams[4] = {0, 0, 0, 1.0f};
    bool m_bAnimated = false;
    int32_t m_nTime = 0;
    float m_vTcDiff[4] = {0, 0, 0, 1.0f};
    uint32_t m_nMaterialFlags = 10;
    KSL::StrID m_idMaterial;
    int32_t m_nRefreshedTime = -1;
    int32_t m_nUpdatedFrame = -1;
    bool m_bRefreshMaterial = false;
    uint8_t m_nSelectionId = PreciseSelection::kMissed;
    BindingTicket m_binding;
    static constexpr int kMaxLights = 3;
    int64_t m_nNextLightQuery = -99999;
    int32_t m_nLightCount = 0;
    std::vector<int32_t> m_lights;
    int32_t m_nOwnLight = -1;
    Float4 m_vLightPos[kMaxLights] = {};
    Float4 m_vLightParams[kMaxLights] = {};
    // The lights as the frame builder chose them, one copy per frame parity: the render thread draws
    // with its own while the builder chooses them for the next frame.
    struct LightSet {
        int32_t count = 0;
        Float4 position[kMaxLights] = {};
        Float4 params[kMaxLights] = {};
    };
    LightSet m_drawnLights[2];
    float m_vDrawnSphere[2][4] = {};
    float m_vBoundBox[6] = {0, 0, 0, 0, 0, 0};
    float m_vBoundSphere[4] = {0, 0, 0, 0};
};

// The world matrix of a game object, for renderers that draw objects without a render object of
// their own: on its parent's bone when it follows one, else turned and placed as it stands.
Matrix4 CalcGameObjectMatrix(KGE::GameObject& object);

// How much light the ground under `at` (metres) gets against flat ground: n . L over L.z, with L
// towards the sun; a sun at or below the horizon lights everything alike (1).
float TerrainLightFactor(const KGE::Terrain& terrain, const Vec3F& at, const float sunDirection[3]);

} // namespace KR
