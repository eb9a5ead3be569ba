/*
 * Holds the shared state of the three mesh kinds: their caches, their vertex declarations and the
 * buffer lists their meshes use. Each kind has one static record, which Init fills, the getters
 * expose and Done empties. Before Init and after Done the getters answer null, which the lookup
 * code depends on. Caches and declarations are owned here; the buffer lists belong to the caller
 * and must stay valid until Done.
 */
#include "KR/dev/meshes/krMeshFactories.h"

#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/meshes/krMeshCache.h"
#include "KSL/core/crRenderLog.h"
#include "platform/gfx/gfxDevice.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace KR {

namespace {

using plat::GfxDeclType;
using plat::GfxDeclUsage;

// One field of a vertex; `offset` is in bytes from the start of the vertex, and the stream is
// always 0.
struct Element {
    uint16_t offset;
    GfxDeclType type;
    GfxDeclUsage usage;
    uint8_t usageIndex;
};

// A stream-0 declaration; null (after logging `failure`) when the device refuses it.
plat::GfxVertexDecl* CreateDeclaration(plat::GfxDevice* device, std::initializer_list<Element> elements,
                                       void (*failure)())
{
    std::vector<plat::GfxVertexElement> list;
    for (const Element& e : elements)
        list.push_back(plat::GfxVertexElement{0, e.offset, e.type, 0, e.usage, e.usageIndex});
    // The device finds the length of the list by this end marker.
    list.push_back(plat::GfxDeclEnd);
    plat::GfxVertexDecl* declaration = nullptr;
    // A missing device is treated like a refusal: it is logged and leaves a null declaration, and
    // Init carries on.
    if (!device || plat::GfxFailed(device->CreateVertexDeclaration(list.data(), &declaration))) {
        failure();
        return nullptr;
    }
    return declaration;
}

// Sets the pointer to null as well, so a repeated Done or a later Init can't release it twice.
void ReleaseDeclaration(plat::GfxVertexDecl*& declaration)
{
    if (declaration)
        declaration->Release();
    declaration = nullptr;
}

// Borrowed pointers; clearing them releases nothing.
struct Lists {
    VertexBufferList* vertices = nullptr;
    IndexBufferList* indices = nullptr;
};

// `narrow` is for plain meshes and `wide` for normal-mapped ones; GetDeclaration chooses.
struct StaticState {
    Lists lists;
    std::unique_ptr<StaticMeshCache> cache;
    plat::GfxVertexDecl* narrow = nullptr;
    plat::GfxVertexDecl* wide = nullptr;
} s_static;

struct VertexState {
    Lists lists;
    std::unique_ptr<VertexMeshCache> cache;
    std::unique_ptr<VertexAnimCache> anims;
    plat::GfxVertexDecl* declaration = nullptr;
} s_vertex;

struct SkinState {
    Lists lists;
    std::unique_ptr<SkinMeshCache> cache;
    std::unique_ptr<SkinAnimCache> anims;
    plat::GfxVertexDecl* narrow = nullptr;
    plat::GfxVertexDecl* wide = nullptr;
} s_skin;

void LogVertexMeshDeclarationFailure()
{
    LogError(0, "VertexMesh vertex declaration failed");
}

} // namespace

// Builds a new cache and new declarations without looking at earlier ones, so Done belongs between
// two calls.
void StaticMeshFactory::Init(plat::GfxDevice* device, VertexBufferList* vertexBuffers, IndexBufferList* indexBuffers)
{
    RenderTrace::Step("StaticMeshFactory::Init");
    s_static.lists = {vertexBuffers, indexBuffers};
    s_static.cache = std::make_unique<StaticMeshCache>();
    // Short4 takes 8 bytes, Color and Short2 take 4, so each offset is the sum of the sizes before
    // it and a vertex is 24 bytes. Code that fills the buffers has to match these offsets exactly.
    s_static.narrow = CreateDeclaration(device,
                                        {{0, GfxDeclType::Short4, GfxDeclUsage::Position, 0},
                                         {8, GfxDeclType::Color, GfxDeclUsage::Color, 0},
                                         {12, GfxDeclType::Short4, GfxDeclUsage::TexCoord, 0},
                                         {20, GfxDeclType::Short2, GfxDeclUsage::TexCoord, 1}},
                                        LogUnsupportedVideoCard);
    // 32 bytes per vertex. This layout has no Color element; all that follows the position arrives
    // as texture coordinates 0 to 2.
    s_static.wide = CreateDeclaration(device,
                                      {{0, GfxDeclType::Short4, GfxDeclUsage::Position, 0},
                                       {8, GfxDeclType::Short4, GfxDeclUsage::TexCoord, 0},
                                       {16, GfxDeclType::Short4, GfxDeclUsage::TexCoord, 1},
                                       {24, GfxDeclType::Short4, GfxDeclUsage::TexCoord, 2}},
                                      LogUnsupportedVideoCard);
}

void StaticMeshFactory::Done()
{
    RenderTrace::Step("StaticMeshFactory::Done");
    ReleaseDeclaration(s_static.narrow);
    ReleaseDeclaration(s_static.wide);
    // Drops the cache's references; a mesh still held elsewhere lives on. The lists are cleared
    // afterwards, so they can still be reached while cached meshes are destroyed.
    s_static.cache.reset();
    s_static.lists = {};
}

StaticMeshCache* StaticMeshFactory::GetCache()
{
    return s_static.cache.get();
}
// Null if the device refused the layout. No reference is added for the caller.
plat::GfxVertexDecl* StaticMeshFactory::GetDeclaration(bool normalMapped)
{
    return normalMapped ? s_static.wide : s_static.narrow;
}
VertexBufferList* StaticMeshFactory::GetVertexBuffers()
{
    return s_static.lists.vertices;
}
IndexBufferList* StaticMeshFactory::GetIndexBuffers()
{
    return s_static.lists.indices;
}

void VertexMeshFactory::Init(plat::GfxDevice* device, VertexBufferList* vertexBuffers, IndexBufferList* indexBuffers)
{
    RenderTrace::Step("VertexMeshFactory::Init");
    // Only a message: a repeated Init still goes through and takes the new lists.
    if (s_vertex.declaration)
        KSL_PRINTF(KSL::g_catKR, "[Load error] VertexMeshFactory is singleton\n");
    s_vertex.lists = {vertexBuffers, indexBuffers};
    // A second Init keeps the earlier caches: meshes handed out from them stay valid.
    if (!s_vertex.cache)
        s_vertex.cache = std::make_unique<VertexMeshCache>();
    if (!s_vertex.anims)
        s_vertex.anims = std::make_unique<VertexAnimCache>();
    // The caches survive a second Init but the declaration doesn't, as it belongs to the device it
    // was created on.
    ReleaseDeclaration(s_vertex.declaration);
    // 32 bytes per vertex, with two Position and two Color elements told apart by their usage
    // index.
    s_vertex.declaration = CreateDeclaration(device,
                                             {{0, GfxDeclType::Short4, GfxDeclUsage::Position, 0},
                                              {8, GfxDeclType::Short4, GfxDeclUsage::Position, 1},
                                              {16, GfxDeclType::Color, GfxDeclUsage::Color, 0},
                                              {20, GfxDeclType::Color, GfxDeclUsage::Color, 1},
                                              {24, GfxDeclType::Short4, GfxDeclUsage::TexCoord, 0}},
                                             LogVertexMeshDeclarationFailure);
}

void VertexMeshFactory::Done()
{
    RenderTrace::Step("VertexMeshFactory::Done");
    ReleaseDeclaration(s_vertex.declaration);
    s_vertex.anims.reset();
    s_vertex.cache.reset();
    s_vertex.lists = {};
}

VertexMeshCache* VertexMeshFactory::GetCache()
{
    return s_vertex.cache.get();
}
VertexAnimCache* VertexMeshFactory::GetAnimCache()
{
    return s_vertex.anims.get();
}
plat::GfxVertexDecl* VertexMeshFactory::GetDeclaration()
{
    return s_vertex.declaration;
}
VertexBufferList* VertexMeshFactory::GetVertexBuffers()
{
    return s_vertex.lists.vertices;
}
IndexBufferList* VertexMeshFactory::GetIndexBuffers()
{
    return s_vertex.lists.indices;
}

void SkinMeshFactory::Init(plat::GfxDevice* device, VertexBufferList* vertexBuffers, IndexBufferList* indexBuffers)
{
    RenderTrace::Step("SkinMeshFactory::Init");
    // Tests the cache, not a declaration, so the message also appears if the device refused both
    // layouts the first time.
    if (s_skin.cache)
        KSL_PRINTF(KSL::g_catKR, "SkinMeshFactory is singleton\n");
    s_skin.lists = {vertexBuffers, indexBuffers};
    if (!s_skin.cache)
        s_skin.cache = std::make_unique<SkinMeshCache>();
    if (!s_skin.anims)
        s_skin.anims = std::make_unique<SkinAnimCache>();
    // Released before the pointers are overwritten below; otherwise the old declarations would
    // leak.
    ReleaseDeclaration(s_skin.narrow);
    ReleaseDeclaration(s_skin.wide);
    // 32 bytes per vertex: the last element starts at 28 and takes 4.
    s_skin.narrow = CreateDeclaration(device,
                                      {{0, GfxDeclType::Short4, GfxDeclUsage::Position, 0},
                                       {8, GfxDeclType::Short2, GfxDeclUsage::TexCoord, 0},
                                       {12, GfxDeclType::Color, GfxDeclUsage::Color, 0},
                                       {16, GfxDeclType::Color, GfxDeclUsage::Color, 1},
                                       {20, GfxDeclType::Short4, GfxDeclUsage::TexCoord, 1},
                                       {28, GfxDeclType::Short2, GfxDeclUsage::TexCoord, 2}},
                                      LogUnsupportedVideoCard);
    // 40 bytes per vertex. The first 16 bytes match the narrow layout; after them the second Color
    // is gone and three Short4 texture coordinates follow, so the two kinds of buffer can't be
    // exchanged.
    s_skin.wide = CreateDeclaration(device,
                                    {{0, GfxDeclType::Short4, GfxDeclUsage::Position, 0},
                                     {8, GfxDeclType::Short2, GfxDeclUsage::TexCoord, 0},
                                     {12, GfxDeclType::Color, GfxDeclUsage::Color, 0},
                                     {16, GfxDeclType::Short4, GfxDeclUsage::TexCoord, 1},
                                     {24, GfxDeclType::Short4, GfxDeclUsage::TexCoord, 2},
                                     {32, GfxDeclType::Short4, GfxDeclUsage::TexCoord, 3}},
                                    LogUnsupportedVideoCard);
}

void SkinMeshFactory::Done()
{
    RenderTrace::Step("SkinMeshFactory::Done");
    // Animations go before meshes, and the buffer lists are cleared last, after both caches have
    // let go of their resources.
    s_skin.anims.reset();
    s_skin.cache.reset();
    ReleaseDeclaration(s_skin.narrow);
    ReleaseDeclaration(s_skin.wide);
    s_skin.lists = {};
}

SkinMeshCache* SkinMeshFactory::GetCache()
{
    return s_skin.cache.get();
}
SkinAnimCache* SkinMeshFactory::GetAnimCache()
{
    return s_skin.anims.get();
}
// The choice must agree with the layout the mesh's vertices were written in, as the strides
// differ: 40 bytes against 32.
plat::GfxVertexDecl* SkinMeshFactory::GetDeclaration(bool normalMapped)
{
    return normalMapped ? s_skin.wide : s_skin.narrow;
}
VertexBufferList* SkinMeshFactory::GetVertexBuffers()
{
    return s_skin.lists.vertices;
}
IndexBufferList* SkinMeshFactory::GetIndexBuffers()
{
    return s_skin.lists.indices;
}

} // namespace KR
