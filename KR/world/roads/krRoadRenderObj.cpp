/*
 * Draws roads and crossroads, each render object from one vertex buffer of a shared pool and with
 * one of two index buffers chosen by shape. InitRoadDeviceObjects has to succeed before
 * RoadRenderObj::Create returns an object; Create takes a pool index, attaches the object to its
 * segment and builds the first mesh. From then on UpdateBounds builds the mesh again when the
 * segment's geometry flag is set, and SwapFrame passes the new origin on to SetDrawParams. The
 * pool and its free list change under g_RoadLock, and a generation number tells objects made
 * before a release that their pool index has lapsed.
 */
#include "KR/world/roads/krRoadRenderObj.h"

#include "KGE/lua/luaClassManager.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KR/dev/device/krBufferFills.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/materials/krMaterialManager.h"
#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/world/roads/krRoadMesh.h"
#include "KR/world/roads/krRoadSystem.h"
#include "KSL/core/crRenderLog.h"
#include "platform/gfx/gfxDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace KR {

namespace {

constexpr uint32_t kVertexBytes = sizeof(RoadVertex);
// Sized for the larger of the two shapes, so that one pool buffer can serve a road or a crossroad:
// 60 vertices of 20 bytes, 1200 bytes.
constexpr uint32_t kPoolVertices = RoadMesh::kMaxVertices;
// A grid of n rows of 3 vertices has n - 1 bands of 2 quads with 6 indices each: 19 * 2 * 6 = 228
// for a road's 20 rows, 2 * 2 * 6 = 24 for a crossroad's 3. FillGridIndices writes by its row
// count, so these must follow the row constants.
constexpr uint32_t kRoadIndices = 228, kCrossroadIndices = 24;
constexpr uint32_t kCrossroadVertices = 9;
constexpr uint32_t kLayerReflection = 0x10;
constexpr uint32_t kMaterialReflects = 0x400;
// The effect pass that draws the road texture in place of the material's own.
constexpr int kRoadTexturePass = 1;

struct RoadDevice {
    bool ready = false;
    // Counts the releases: a render object made before the last one holds no buffer of the pool.
    uint32_t generation = 0;
    plat::GfxVertexDecl* declaration = nullptr;
    IndexBuffer roadIndices, crossroadIndices;
    // Held by pointer so that growing the vector leaves each VertexBuffer at its address, which
    // GetVertexStream hands out.
    std::vector<std::unique_ptr<VertexBuffer>> pool;
    // Indices into the pool that no render object holds, used as a stack: Create takes from the
    // back and the destructor gives back there.
    std::vector<int32_t> free;
    // The texture every road's second pass draws with, looked up by the first render object.
    TextureId roadTexture = kNoTexture;
    // Set even when the lookup found nothing, so that a missing texture is not searched for again
    // with each new road.
    bool roadTextureLooked = false;
} s_device;

const KSL::StrID& RoadEntityName()
{
    static const KSL::StrID name("RoadSpline");
    return name;
}

// The material the first level of detail of a state of the road entity names first; null when
// there is none.
Material* RoadStateMaterial(int32_t state)
{
    const KGE::Entity* entity = KGE::FindEntity(RoadEntityName());
    const char* file = entity ? entity->GetLODMaterialName(state, 0, 0) : nullptr;
    return file && g_pMaterialManager ? g_pMaterialManager->FindMaterial(file) : nullptr;
}

// The road texture is the diffuse map of the material that the road entity's idle state names:
// the picture a level designer gives the plain road is the one every road's surface shows.
TextureId LoadRoadTexture()
{
    static const KSL::StrID idle("idle");
    const Material* material = RoadStateMaterial(KGE::Entity::StateIndex(idle));
    if (!material || !g_pTextureManager)
        return kNoTexture;
    // The id comes from a request by name rather than being copied from the material, and
    // ReleaseRoadDeviceObjects gives it back with ReleaseTexture.
    const char* name = g_pTextureManager->GetTextureName(material->textures[MaterialSlot::Diffuse]);
    return name && *name ? g_pTextureManager->GetTextureId(TextureLoadMode::Static, name) : kNoTexture;
}

// The road entity's transition state blends from its own material into the road texture along
// the road: its material's effect is compiled with TRANSITION defined.
void PrepareTransitionMaterial()
{
    static const KSL::StrID transition("transition"), defines("|TRANSITION");
    if (Material* material = RoadStateMaterial(KGE::Entity::StateIndex(transition)))
        material->key.variant.defines = defines;
}

// Two triangles per quad of a grid of `rows` rows of 3 vertices.
bool FillGridIndices(IndexBuffer& indices, uint32_t rows, uint32_t count, const char* name)
{
    plat::GfxBuffer* buffer = nullptr;
    // Without a device the result is set to InvalidCall, so both cases leave through the same
    // failure path below.
    const plat::GfxResult r =
        s_pDevice ? s_pDevice->CreateIndexBuffer(count * 2, plat::GfxUsage::WriteOnly, plat::GfxFormat::Index16,
                                                 plat::GfxPool::Managed, &buffer)
                  : plat::GfxResult::InvalidCall;
    if (plat::GfxFailed(r)) {
        LogError(int32_t(r), "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", "krRoadRenderObj", 1, "MANAGED",
                 "WRITEONLY", count * 2 / 1024);
        g_bResourceFailure = true;
        LogError(0, "Road System: unable to create %s", name);
        return false;
    }
    indices.Attach(buffer, 0, count);
    buffer->Release();
    uint16_t* out = indices.Lock(BufferLock::NoOverwrite, 0, count);
    if (!out) {
        LogError(0, "IndexBuffer lock failed");
        LogError(0, "Road System: unable to lock index buffer");
        return false;
    }
    for (uint32_t row = 0; row + 1 < rows; ++row)
        for (uint32_t quad = 0; quad < 2; ++quad) {
            // `b` is the middle index of the quad's split: row 0, quad 0 gives b = 1 and the
            // triangles 0 1 3 and 1 4 3. On a road the last quad has b = 3 * 18 + 2 = 56 and
            // reaches vertex 59, the last of 60.
            const uint32_t b = 3 * row + 1 + quad;
            const uint16_t triangles[6] = {uint16_t(b - 1), uint16_t(b),     uint16_t(b + 2),
                                           uint16_t(b),     uint16_t(b + 3), uint16_t(b + 2)};
            std::memcpy(out, triangles, sizeof triangles);
            out += 6;
        }
    indices.Unlock();
    return true;
}

// Appends one buffer to the pool without listing it as free: InitRoadDeviceObjects fills the free
// list afterwards, while Create keeps the new index for itself. Both hold g_RoadLock around the
// call. On failure the pool is as it was.
bool AddPoolBuffer()
{
    plat::GfxBuffer* buffer = nullptr;
    const plat::GfxResult r =
        s_pDevice ? s_pDevice->CreateVertexBuffer(kPoolVertices * kVertexBytes, plat::GfxUsage::WriteOnly,
                                                  plat::GfxPool::Managed, &buffer)
                  : plat::GfxResult::InvalidCall;
    if (plat::GfxFailed(r)) {
        LogError(int32_t(r), "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", "krRoadRenderObj", 2, "MANAGED",
                 "WRITEONLY", kPoolVertices * kVertexBytes / 1024);
        g_bResourceFailure = true;
        LogError(0, "Road System: unable to allocate %d-th vertex buffer for road segment", int(s_device.pool.size()));
        return false;
    }
    auto wrapper = std::make_unique<VertexBuffer>("RoadSystem");
    wrapper->Attach(buffer, 0, kPoolVertices, kVertexBytes);
    buffer->Release();
    s_device.pool.push_back(std::move(wrapper));
    return true;
}

} // namespace

void InitRoadDeviceObjects()
{
    if (s_device.ready || !s_pDevice)
        return;
    // The offsets follow RoadVertex: 8 bytes of position at 0, 4 of uv at 8, the packed directions
    // at 12 and 16. A change to one must be made in the other.
    const plat::GfxVertexElement elements[] = {
        {0, 0, plat::GfxDeclType::Short4, 0, plat::GfxDeclUsage::Position, 0},
        {0, 8, plat::GfxDeclType::Short2, 0, plat::GfxDeclUsage::TexCoord, 0},
        {0, 12, plat::GfxDeclType::Color, 0, plat::GfxDeclUsage::Color, 0},
        {0, 16, plat::GfxDeclType::Color, 0, plat::GfxDeclUsage::Color, 1},
        plat::GfxDeclEnd,
    };
    if (plat::GfxFailed(s_pDevice->CreateVertexDeclaration(elements, &s_device.declaration))) {
        s_device.declaration = nullptr;
        LogError(0, "Road System: unable to create vertex declaration");
        return;
    }
    if (!FillGridIndices(s_device.roadIndices, RoadMesh::kRoadRows, kRoadIndices, "index buffer") ||
        !FillGridIndices(s_device.crossroadIndices, RoadMesh::kCrossroadRows, kCrossroadIndices,
                         "crossroad index buffer"))
        return;
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    const int32_t count = std::max(0, cv::kr_MaxRoadElements.GetValue());
    s_device.pool.reserve(size_t(count));
    // Stops at the first buffer that cannot be made and goes on with those it has; Create can try
    // to grow the pool later.
    while (int32_t(s_device.pool.size()) < count && AddPoolBuffer()) {}
    // Pushed from the highest index down, so that Create, taking from the back, hands out buffer 0
    // first.
    for (int32_t i = int32_t(s_device.pool.size()) - 1; i >= 0; --i)
        s_device.free.push_back(i);
    PrepareTransitionMaterial();
    // Set last: Create reads it as the sign that the declaration, the index buffers and the pool
    // are in place.
    s_device.ready = true;
}

void ReleaseRoadDeviceObjects()
{
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    s_device.ready = false;
    if (s_device.declaration)
        s_device.declaration->Release();
    s_device.declaration = nullptr;
    s_device.roadIndices.Release();
    s_device.crossroadIndices.Release();
    s_device.pool.clear();
    s_device.free.clear();
    if (s_device.roadTexture != kNoTexture && g_pTextureManager)
        g_pTextureManager->ReleaseTexture(s_device.roadTexture);
    s_device.roadTexture = kNoTexture;
    s_device.roadTextureLooked = false;
    // Objects made before this point still carry a pool index. The changed number makes
    // HoldsBuffer false for them, so they neither draw from the next pool nor give back a slot of
    // it.
    ++s_device.generation;
}

bool IsRoadRenderingReady()
{
    return s_device.ready;
}

TextureId GetRoadTexture()
{
    return s_device.roadTexture;
}

RoadRenderObj* RoadRenderObj::Create(RoadSystem& system, int32_t segment)
{
    if (!s_device.ready)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    int32_t buffer = -1;
    // A free buffer is taken first. With none left the pool grows while it is below the present
    // kr_MaxRoadElements, which matters when the value was raised after set-up or the first fill
    // fell short.
    if (!s_device.free.empty()) {
        buffer = s_device.free.back();
        s_device.free.pop_back();
    } else if (int32_t(s_device.pool.size()) < cv::kr_MaxRoadElements.GetValue() && AddPoolBuffer()) {
        buffer = int32_t(s_device.pool.size()) - 1;
    } else {
        return nullptr;
    }
    if (!s_device.roadTextureLooked) {
        s_device.roadTexture = LoadRoadTexture();
        s_device.roadTextureLooked = true;
    }
    auto* object = new RoadRenderObj(system, segment, buffer);
    // Attached and built under one hold of the lock, so SwapFrameData finds the object together
    // with its first mesh. The system keeps a plain pointer, which the destructor takes out again.
    system.AttachRenderObj(segment, object);
    object->BuildMesh();
    return object;
}

RoadRenderObj::RoadRenderObj(RoadSystem& system, int32_t segment, int32_t buffer)
    : m_system(&system),
      m_segment(segment),
      m_crossroad((system.GetSegmentAt(segment).flags & RoadSystem::kCrossroad) != 0),
      m_buffer(buffer),
      m_generation(s_device.generation)
{
    const RoadSystem::Segment& s = system.GetSegmentAt(segment);
    // Sorted after the other opaque objects: base roads, then the narrow kinds, then crossroads.
    static const KSL::StrID roadBase("RoadBase");
    m_nSortKey = 0;
    if (s.object && s.object->classInfo && KGE::g_pClassManager &&
        KGE::g_pClassManager->IsKindOf(s.object->classInfo->name, roadBase))
        m_nSortKey += 10;
    // A RoadBase road of type mask 1 ends at 10 + 2 = 12 and a crossroad of the same kind at 13; a
    // road outside RoadBase with type mask 4 stays at 0.
    if (s.typeMask <= 2)
        m_nSortKey += 2;
    if (m_crossroad)
        m_nSortKey += 1;
    m_bCastsShadow = 0;
}

RoadRenderObj::~RoadRenderObj()
{
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    if (m_system)
        m_system->DetachRenderObj(m_segment, this);
    // After a release the index belongs to a pool that is gone; giving it back would list a slot
    // of the new pool that another object may hold.
    if (HoldsBuffer())
        s_device.free.push_back(m_buffer);
}

bool RoadRenderObj::HoldsBuffer() const
{
    return m_generation == s_device.generation && size_t(m_buffer) < s_device.pool.size();
}

void RoadRenderObj::Orphan()
{
    // BuildMesh, UpdateBounds and the destructor test this pointer and leave the system alone when
    // it is null. The buffer stays held, so the last mesh can still be drawn.
    m_system = nullptr;
}

void RoadRenderObj::BuildMesh()
{
    // The origin changes only while SwapFrameData is not reading it.
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    if (!m_system || !HoldsBuffer())
        return;
    const RoadSystem::Segment& segment = m_system->GetSegmentAt(m_segment);
    // The slot may have been freed since this object was made, so the game object found there must
    // lead back to the same index before a mesh is built.
    if (!segment.object || m_system->GetSegmentIndex(segment.object) != m_segment)
        return;
    RoadMesh mesh;
    if (!BuildRoadMesh(*m_system, m_segment, mesh))
        return;
    // The device thread may be drawing the buffer's last mesh: off it, the mesh goes in with the
    // frame it belongs to, as the origin does at SwapFrameData.
    FillVertexBuffer(*s_device.pool[size_t(m_buffer)], mesh.vertexCount, mesh.vertices, BufferOwnership::kCopied);
    std::copy(mesh.origin, mesh.origin + 3, m_origin);
    std::copy(mesh.box, mesh.box + 6, m_box);
    m_sphere[0] = m_sphere[1] = m_sphere[2] = 0;
    m_sphere[3] = mesh.radius;
    // Clears the flag that UpdateBounds tests; left set, it would have the mesh built again on
    // each update. The early returns above leave it set, so the build is tried again.
    m_system->MarkMeshBuilt(m_segment);
    // Before the first build there is no earlier origin to go on drawing at, so the new one is
    // taken at once. Later builds leave the drawn origin alone until SwapFrame.
    if (!m_built)
        std::copy(m_origin, m_origin + 3, m_drawnOrigin);
    m_built = true;
}

void RoadRenderObj::SwapFrame()
{
    std::copy(m_origin, m_origin + 3, m_drawnOrigin);
}

void RoadRenderObj::SetMaterial(std::span<Material> materials)
{
    Material* material = materials.empty() ? nullptr : &materials[0];
    IRenderOp::SetMaterial(material, this, 0);
    // The bit is cleared as well as set, so that changing from a reflecting material to another,
    // or to none, takes the road out of that layer.
    if (material && (material->options & kMaterialReflects))
        IRenderObj::m_nLayerMask |= kLayerReflection;
    else
        IRenderObj::m_nLayerMask &= ~kLayerReflection;
}

bool RoadRenderObj::AddToQueue(IRenderQueue* queue)
{
    if (cv::kr_RenderRoads && m_built && HoldsBuffer())
        queue->Add(this, false);
    return true;
}

void RoadRenderObj::UpdateBounds()
{
    {
        std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
        // While the roads are locked the flag stays set, so the rebuild is put off and not lost.
        // The inner block lets go of the mutex before the world sphere is updated.
        if (m_system && !m_system->IsLocked() &&
            (m_system->GetSegmentAt(m_segment).flags & RoadSystem::kGeometryRebuilt))
            BuildMesh();
    }
    UpdateWorldBSphere();
}

// Positions are whole centimetres, so the world matrix scales by 0.01 and has the origin in its
// last row: an x of 250 on a road with origin x 100 is drawn at 102.5.
void RoadRenderObj::SetDrawParams(Shader* shader, int, int shaderPass)
{
    // Centimetres to metres, at the origin of the frame being drawn.
    const Matrix4 world = {
        {0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0.01f, 0, m_drawnOrigin[0], m_drawnOrigin[1], m_drawnOrigin[2], 1}};
    if (!shader)
        return;
    // The diffuse map is replaced in a copy, which leaves m_pMaterial as it is for the other pass.
    // Without a road texture this pass draws with the material's own.
    if (shaderPass == kRoadTexturePass && s_device.roadTexture != kNoTexture && m_pMaterial) {
        Material textured(*m_pMaterial);
        textured.textures[MaterialSlot::Diffuse] = s_device.roadTexture;
        shader->SetObjectParams(world, &textured, m_Constants, m_nConstantCount, IRenderObj::m_nLayerMask, shaderPass);
        return;
    }
    shader->SetObjectParams(world, m_pMaterial, m_Constants, m_nConstantCount, IRenderObj::m_nLayerMask, shaderPass);
}

void RoadRenderObj::GetGeometry(RenderOpGeometry& out)
{
    out = {};
    out.primitiveType = 4;
    // Fixed by shape, to match what BuildRoadMesh writes: 20 * 3 vertices for a road, 3 * 3 for a
    // crossroad.
    out.vertexCount = m_crossroad ? kCrossroadVertices : kPoolVertices;
    out.indices = m_crossroad ? &s_device.crossroadIndices : &s_device.roadIndices;
    out.indexCount = m_crossroad ? kCrossroadIndices : kRoadIndices;
}

void RoadRenderObj::GetVertexStream(VertexBuffer*& buffer, uint32_t& firstVertex)
{
    buffer = HoldsBuffer() ? s_device.pool[size_t(m_buffer)].get() : nullptr;
    firstVertex = 0;
}

plat::GfxVertexDecl* RoadRenderObj::GetVertexDecl(int, bool)
{
    return s_device.declaration;
}

} // namespace KR
