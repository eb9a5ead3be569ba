#include "KR/world/krGameRenderObj.h"

#include "KGE/obj/objGameObject.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/meshes/krMesh.h"
#include "KR/scene/entity/krEntity.h"
#include "platform/image/imgMatrix.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace KR {

namespace {
std::unique_ptr<KSL::FixedSizeAllocator> s_allocator;
float s_viewEye[3] = {0, 0, 0};
CodeRenderableFactory s_codeRenderables = nullptr;
constexpr float kArcMinutesToRadians = 3.14159265358979f / (180.0f * 60.0f);
constexpr uint8_t kCodeRenderableClass = 3;
} // namespace

Matrix4 CalcGameObjectMatrix(const KGE::GameObject* object, int time)
{
    const KSL::Point p = object->GetVisualPos(time);
    const int16_t* axis = object->axis;
    const plat::Matrix rotation = plat::MatrixRotationAxis({float(axis[0]), float(axis[1]), float(axis[2])},
                                                           float(object->angle) * kArcMinutesToRadians);
    Transform transform;
    Matrix4 rows;
    std::memcpy(rows.m, rotation.m, sizeof rows.m);
    transform.SetRotationFromMatrix(rows);
    transform.SetPosition({float(p.x) * 0.01f, float(p.y) * 0.01f, p.HasHeight() ? float(p.z) * 0.01f : 0.0f});
    transform.SetScale(float(object->GetWorldScale()) * 0.01f);
    return transform.ToMatrix();
}

void SetCodeRenderableFactory(CodeRenderableFactory factory)
{
    s_codeRenderables = factory;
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

void GameRenderObj::DoneAllocator()
{
    s_allocator.reset();
}

KSL::FixedSizeAllocator* GameRenderObj::GetAllocator()
{
    return s_allocator.get();
}

void* GameRenderObj::operator new(size_t size) noexcept
{
    return s_allocator ? s_allocator->Alloc(size) : nullptr;
}

void GameRenderObj::operator delete(void* block)
{
    if (block && s_allocator)
        s_allocator->Free(block);
}

void GameRenderObj::SetViewEye(const float eye[3])
{
    std::memcpy(s_viewEye, eye, sizeof s_viewEye);
}

GameRenderObj::GameRenderObj(KGE::GameObject* object, int time) : m_pObject(object), m_time(time)
{
    m_nFrameTag = int32_t(g_PresentCount.load()) - 1;
    if (object->ex && object->ex->visualClass == kCodeRenderableClass && s_codeRenderables)
        m_pCodeRenderable = s_codeRenderables(object);
    KGE::Entity* entity = object->GetEntity();
    StateRenderData* data = entity ? GetStateRenderData(entity, object->state, true) : nullptr;
    if (!data || data->rows.empty() || !data->rows[0].mesh)
        return;
    StateRenderData::Row& row = data->rows[0];
    m_mesh = row.mesh;
    m_pRenderer = m_mesh->CreateRenderObj();
    if (!m_pRenderer)
        return;
    m_pRenderer->SetMesh(m_mesh);
    if (!row.materials.empty() && row.materials[0].material)
        m_pRenderer->SetMaterial(row.materials[0].material);
    if (data->anim)
        m_pRenderer->SetAnim(data->anim, time, 0, 0);
    m_pRenderer->SetTime(time);
}

GameRenderObj::~GameRenderObj()
{
    delete m_pCodeRenderable;
    delete m_pRenderer;
    m_pObject->ExchangeRenderObject(nullptr, this);
}

void GameRenderObj::SetTime(int time)
{
    m_time = time;
    if (m_pRenderer)
        m_pRenderer->SetTime(time);
}

void GameRenderObj::UpdateBounds()
{
    m_mWorld = CalcGameObjectMatrix(m_pObject, m_time);
    m_Transform.FromMatrix(m_mWorld);
    if (m_pRenderer) {
        m_pRenderer->m_Transform = m_Transform;
        m_pRenderer->m_mWorld = m_mWorld;
        m_pRenderer->UpdateBounds();
        std::memcpy(m_vWorldSphere, m_pRenderer->m_vWorldSphere, sizeof m_vWorldSphere);
    } else {
        UpdateWorldBSphere();
    }
    const float dx = s_viewEye[0] - m_vWorldSphere[0], dy = s_viewEye[1] - m_vWorldSphere[1],
                dz = s_viewEye[2] - m_vWorldSphere[2];
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz) - m_vWorldSphere[3];
    SetOpsDistance(distance);
    if (m_pRenderer) {
        m_pRenderer->SetOpsDistance(distance);
        m_pRenderer->SetOpsSize(m_vWorldSphere[3] * m_vWorldSphere[3]);
    }
}

bool GameRenderObj::AddToQueue(IRenderQueue* queue)
{
    return m_pRenderer && m_pRenderer->AddToQueue(queue);
}

void GameRenderObj::UpdateOpacity()
{
    if (m_pRenderer)
        m_pRenderer->UpdateOpacity();
}

void GameRenderObj::SetOpacity(float opacity)
{
    IRenderObj::SetOpacity(opacity);
    if (m_pRenderer)
        m_pRenderer->SetOpacity(opacity);
}

float GameRenderObj::GetEffectiveOpacity()
{
    return m_pRenderer ? m_pRenderer->GetEffectiveOpacity() : GetOpacity();
}

bool GameRenderObj::IsTransparent()
{
    return m_pRenderer && m_pRenderer->IsTransparent();
}

bool GameRenderObj::CastsNoShadow()
{
    return !m_pRenderer || m_pRenderer->CastsNoShadow();
}

void GameRenderObj::SetLayerMask(uint32_t mask)
{
    if (m_pRenderer) {
        m_pRenderer->SetLayerMask(mask);
        m_nLayerMask = m_pRenderer->m_nLayerMask;
    } else {
        m_nLayerMask = mask;
    }
}

uint32_t GameRenderObj::GetOpCount()
{
    return m_pRenderer ? m_pRenderer->GetOpCount() : 0;
}

IRenderOp* GameRenderObj::GetOp(uint32_t index)
{
    return m_pRenderer ? m_pRenderer->GetOp(index) : nullptr;
}

const float* GameRenderObj::GetBoundSphere()
{
    return m_pRenderer ? m_pRenderer->GetBoundSphere() : IRenderObj::GetBoundSphere();
}

int GameRenderObj::GetVertexCount()
{
    return m_mesh ? m_mesh->GetVertexCount() : 0;
}

int GameRenderObj::GetTriangleCount()
{
    return m_mesh ? m_mesh->GetTriangleCount() : 0;
}

} // namespace KR
