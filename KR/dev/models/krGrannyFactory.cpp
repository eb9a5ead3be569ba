/*
 * Hands out meshes and animations by name, asking the binary pack first and the file caches only
 * when the pack lacks the name. The caches and the device state are shared by all functions here
 * and are set up by Init and taken down by Done. Outside that span, a request the pack cannot
 * serve gives an empty reference.
 */
#include "KGE/lua/luaClassManager.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/meshes/krMeshPropertiesEnum.h"
#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/dev/models/krGrannyAnimCache.h"
#include "KR/dev/models/krGrannyBinaryPack.h"
#include "KR/dev/models/krGrannyMesh.h"
#include "KR/dev/models/krGrannyMeshCache.h"
#include "KR/dev/models/krGrannyStatsSender.h"
#include "KR/dev/shaders/krGrannyVF.h"

#include <memory>

namespace KR {

namespace {
GrannyFactory::State s_state;
std::unique_ptr<GrannyMeshCache> s_meshCache;
std::unique_ptr<GrannyAnimCache> s_animCache;
std::unique_ptr<GrannyStatsSender> s_stats;
} // namespace

void GrannyFactory::Init(plat::GfxDevice* device, VertexBufferList* vertexBuffers, IndexBufferList* indexBuffers)
{
    RenderTrace::Step("GrannyFactory::Init");
    s_state = {device, vertexBuffers, indexBuffers, true};
    s_animCache = std::make_unique<GrannyAnimCache>();
    s_meshCache = std::make_unique<GrannyMeshCache>();
    s_stats = std::make_unique<GrannyStatsSender>();
    GrannyVF_Init(device);
}

const GrannyFactory::State& GrannyFactory::GetState()
{
    return s_state;
}

void GrannyFactory::Done()
{
    RenderTrace::Step("GrannyFactory::Done");
    GrannyVF_Done();
    s_stats.reset();
    s_meshCache.reset();
    s_animCache.reset();
    // The pack goes after the caches, and the state is cleared last, so GetState still gives the
    // device during the teardown.
    GrannyBinaryPack::Release();
    s_state = {};
}

KSL::RCPtr<IMesh> GetGrannyMesh(const char* name, int instanceCount)
{
    KSL::RCPtr<IMesh> packed;
    if (GrannyBinaryPack::FindMesh(name, packed))
        return packed;
    if (!s_meshCache || !name)
        return {};
    // Flags and instance count are settings of the shared cache, not arguments, so they are set
    // before each request; ReadGrannyMeshProperties leaves other values behind.
    s_meshCache->SetLoadFlags(2);
    s_meshCache->SetInstanceCount(instanceCount);
    return s_meshCache->GetMesh(name);
}

bool IsGrannyMeshLoaded(const char* name)
{
    KSL::RCPtr<IMesh> packed;
    return GrannyBinaryPack::FindMesh(name, packed) || (s_meshCache && name && s_meshCache->IsLoaded(name));
}

GrannyAnimCache* GrannyFactory::GetAnimCache()
{
    return s_animCache.get();
}

KSL::RCPtr<IRenderAnim> GetGrannyAnim(const char* name)
{
    KSL::RCPtr<IRenderAnim> packed;
    if (GrannyBinaryPack::FindAnim(name, packed))
        return packed;
    if (!s_animCache || !name)
        return {};
    return s_animCache->GetAnim(name);
}

bool IsGrannyAnimLoaded(const char* name)
{
    KSL::RCPtr<IRenderAnim> packed;
    // The cache's IsLoaded looks the name up without loading, so asking causes no file read.
    return GrannyBinaryPack::FindAnim(name, packed) || (s_animCache && name && s_animCache->IsLoaded(name));
}

void ReadGrannyMeshProperties(const char* name, MeshProperties& properties)
{
    if (!s_meshCache)
        return;
    s_meshCache->SetLoadFlags(GrannyMesh::kKeepSourceGeometry);
    s_meshCache->SetInstanceCount(1);
    s_meshCache->ReadMeshProperties(name, properties);
}

namespace {
class GrannyGetMesh final : public IMesh::IGetMesh {
public:
    // Going through GetGrannyMesh lets the properties reach packed meshes as well as cached ones.
    KSL::RCPtr<IMesh> GetMesh(const char* name) override { return GetGrannyMesh(name, 1); }
};
} // namespace

void ApplyGrannyMeshProperties()
{
    if (!KGE::g_pClassManager)
        return;
    GrannyGetMesh meshes;
    MeshPropertiesClassEnum properties(meshes);
    KGE::g_pClassManager->EnumClasses(&properties);
}

void ReleaseGrannyResources(KSL::RCPtr<IMesh>& mesh, KSL::RCPtr<IRenderAnim>& anim)
{
    // While the cache exists the reference is handed back to it; before Init or after Done it is
    // simply dropped.
    if (s_meshCache)
        s_meshCache->Release(mesh);
    else
        mesh.Reset();
    if (s_animCache)
        s_animCache->Release(anim);
    else
        anim.Reset();
}

} // namespace KR
