#pragma once
// The render object of a game object. Stands in until the world visuals are built: it comes from
// the fixed-size allocator the application sets up, owns the render object of the mesh of its
// object's state (the first level of detail with its first material), places it at the object's
// position, rotation and scale, and passes the renderer's calls on to it; an object of a
// code-renderable class gets its code renderable. The camera distance is measured from the eye the
// engine gives it for the view being filled.
#include "KR/dev/materials/krRenderObj.h"
#include "KSL/mem/memFixedSizeAllocator.h"

#include <cstddef>
#include <cstdint>

namespace KGE {
struct GameObject;
}

namespace KR {

// The render matrix of a game object: its position in world units / 100, its rotation and scale.
Matrix4 CalcGameObjectMatrix(const KGE::GameObject* object, int time);

// Made for objects of code-renderable classes; the engine installs the factory of the scene's
// code renderables. The object owns what the factory returns.
class ICodeRenderableOwner {
public:
    virtual ~ICodeRenderableOwner() = default;
};
using CodeRenderableFactory = ICodeRenderableOwner* (*)(KGE::GameObject* object);
void SetCodeRenderableFactory(CodeRenderableFactory factory);

class GameRenderObj : public IRenderObj {
public:
    static constexpr int kTypeID = 0x6A4E;

    // Creates the allocator over `storage`, which holds count × BlockSize() bytes and outlives it.
    // A second call replaces the first allocator.
    static void InitAllocator(uint32_t count, void* storage);
    static void DoneAllocator();
    static KSL::FixedSizeAllocator* GetAllocator();
    static size_t BlockSize();
    // From the allocator: null without one or when it is exhausted.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);
    // The eye (metres) of the camera of the view being filled.
    static void SetViewEye(const float eye[3]);

    // For the object and its clock's time; without state render data it has no mesh to draw.
    GameRenderObj(KGE::GameObject* object, int time);
    // Clears the object's render-object field when it still holds this one.
    ~GameRenderObj() override;

    KGE::GameObject* GetObject() const { return m_pObject; }
    // The mesh's render object, null without one.
    IRenderObj* GetRenderer() const { return m_pRenderer; }

    int GetTypeID() override { return kTypeID; }
    void SetTime(int time) override;
    // Places the mesh's object at the game object, then measures the camera distance.
    void UpdateBounds() override;
    bool AddToQueue(IRenderQueue* queue) override;
    void UpdateOpacity() override;
    void SetOpacity(float opacity) override;
    float GetEffectiveOpacity() override;
    bool IsTransparent() override;
    bool CastsNoShadow() override;
    void SetLayerMask(uint32_t mask) override;
    uint32_t GetOpCount() override;
    IRenderOp* GetOp(uint32_t index) override;
    const float* GetBoundSphere() override;
    int GetVertexCount() override;
    int GetTriangleCount() override;

private:
    KGE::GameObject* m_pObject;
    IRenderObj* m_pRenderer = nullptr;
    KSL::RCPtr<IMesh> m_mesh;
    ICodeRenderableOwner* m_pCodeRenderable = nullptr;
    int m_time = 0;
};

} // namespace KR
