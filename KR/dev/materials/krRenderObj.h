#pragma once
// The scene-side unit of drawing: a render object has a placement, bounds, opacity, a mesh, an
// animation and materials, and each frame puts its render operations into a render queue. The game
// side sees it only through KGE::IRenderObj.
#include "KR/dev/materials/krAnimChannel.h"
#include "KR/dev/materials/krRenderOp.h"
#include "KR/dev/materials/krTransform.h"
#include "KR/dev/shaders/krShaderParams.h"
#include "KSL/core/crRefCounted.h"
#include "KSL/math/crPoint.h"

#include <atomic>
#include <cstdint>
#include <span>

namespace KGE {

// A render object as the game side sees it.
class IRenderObj {
public:
    virtual int GetLOD() { return -1; }
    virtual void GetSpotPos(int /*spot*/, KSL::Point& /*pos*/, int /*reserved*/) {}
    virtual void GetSpotRotation(int /*spot*/, KSL::Point& /*axis*/, int& /*angle*/, int /*reserved*/) {}
    // In integer world units.
    virtual bool GetBoundingBox(KSL::Point& /*min*/, KSL::Point& /*max*/) { return false; }
    virtual int GetVertexCount() { return 0; }
    virtual int GetTriangleCount() { return 0; }
    virtual ~IRenderObj() = default;
};

} // namespace KGE

namespace KR {

class IMesh;
class IRenderAnim;
class IRenderQueue;

// Bit of the layer mask that keeps an object from being submitted.
constexpr uint32_t kLayerMaskHidden = 0x8000;

class IRenderObj : public KGE::IRenderObj {
public:
    IRenderObj();
    ~IRenderObj() override;
    IRenderObj(const IRenderObj&) = delete;
    IRenderObj& operator=(const IRenderObj&) = delete;

    virtual void SetMesh(KSL::RCPtr<IMesh>& /*mesh*/) {}
    virtual void SetAnim(KSL::RCPtr<IRenderAnim>& /*anim*/, int /*now*/, int /*start*/, int /*reserved*/) {}
    // The game object's channel record, played with the animation of its state.
    virtual void PlayAnim(int /*channel*/, const KGE::AnimChannel& /*record*/, IRenderAnim* /*anim*/, int /*now*/,
                          int /*crossfade*/, bool /*restart*/)
    {}
    virtual void SetTime(int /*time*/) {}
    virtual void SetAnimSpeed(int /*percent*/) {}
    // The object's materials, as many as the list holds.
    virtual void SetMaterial(std::span<Material> /*materials*/) {}
    // Adds the object's ops; true when done.
    virtual bool AddToQueue(IRenderQueue* /*queue*/) { return false; }
    virtual void UpdateBounds() { UpdateWorldBSphere(); }
    virtual void UpdateOpacity() {}
    virtual void SampleAnim() {}
    // Looks the ops' constant handles up again after any shader released its effect.
    virtual void OnFrame();
    virtual void UpdateLOD() {}
    virtual int GetAnimLength() { return 0; }
    virtual void Reserved20(const uint8_t (&/*record*/)[176]) {}
    virtual void Reserved21() {}
    virtual void Reserved22(uint32_t /*word*/) {}
    virtual bool CastsNoShadow() { return false; }
    virtual int TestFlag200() { return 0; }
    virtual int TestFlag400() { return 0; }
    // Local sphere (centre, radius) and box (minimum x, y, z, maximum x, y, z).
    virtual const float* GetBoundSphere() { return m_vNoBounds; }
    virtual const float* GetBoundBox() { return m_vNoBounds; }
    // Chooses every op's shaders for the mask; another thread that cannot finish the choice queues
    // the object and keeps the old mask.
    virtual void SetLayerMask(uint32_t mask);
    virtual int FindBone(const KSL::StrID* /*name*/) { return -1; }
    virtual void GetBoneMatrix(int /*bone*/, Matrix4& /*out*/) {}
    virtual uint32_t GetOpCount() { return 0; }
    virtual IRenderOp* GetOp(uint32_t /*index*/) { return nullptr; }
    virtual void SetOpacity(float opacity) { m_fOpacity = opacity; }
    virtual float GetOpacity() { return m_fOpacity; }
    // An object whose effective opacity is 0 is not submitted.
    virtual float GetEffectiveOpacity() { return GetOpacity(); }
    virtual bool IsTransparent() { return false; }
    virtual void SetUserValue(int value) { m_nUserValue = value; }
    virtual int GetUserValue() { return m_nUserValue; }
    virtual int GetTypeID() { return 0; }
    virtual uint8_t* GetStencilRefPtr() { return nullptr; }

    void Hide() { m_nLayerMask |= kLayerMaskHidden; }
    void Show() { m_nLayerMask &= ~kLayerMaskHidden; }
    bool IsHidden() const { return (m_nLayerMask & kLayerMaskHidden) != 0; }

    void SetOpsSize(float size);
    // Stored in the object and in every op's entry of the caller's frame half.
    void SetOpsDistance(float distance);
    void SetOpsCallback(IRenderObjCallback* callback);
    void ClearOpsShaderConstants();
    // One float vector on every op.
    void AddShaderConstantToOps(KSL::StrID name, const void* data);
    void ResolveAllConstantHandles();
    void UpdateWorldBSphere();
    // Builds m_mWorld from m_Transform: now, or on the render thread before it draws the frame being
    // built, so that the frame it draws meanwhile keeps the matrix it was built with.
    void UpdateWorldMatrix(bool now);

    static int GetLiveCount();

    int32_t m_nShaderGeneration;
    Transform m_Transform;
    float m_vWorldSphere[4] = {0, 0, 0, 0};
    // Set by the frame builder while the render thread draws the previous frame with it.
    std::atomic<uint32_t> m_nLayerMask{kNoLayerMask};
    float m_fOpacity = 1.0f;
    int32_t m_nUserValue = -1;
    // Written by the submitter.
    int32_t m_nFrameTag = 0;
    float m_fScreenFactor = 0;
    int32_t m_nVisitStamp = 1;
    float m_fCameraDistance = 0;
    // Filled by derived classes; their ops pass it to the shaders as the world transform.
    Matrix4 m_mWorld;

private:
    static constexpr float m_vNoBounds[6] = {0, 0, 0, 0, 0, 0};
};

} // namespace KR
