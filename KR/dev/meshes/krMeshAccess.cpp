/*
 * Routes each request by name to the cache of the matching mesh or animation kind, which the
 * factories own. Where a load needs more than the name, the extra value is set in static state
 * just before the request and reset right after it, so it reaches only that load. Giving back
 * works without knowing the kind.
 */
#include "KR/dev/meshes/krMeshAccess.h"

#include "KR/dev/meshes/krMeshCache.h"
#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/dev/meshes/krStaticMesh.h"
#include "KR/dev/meshes/krVertexMesh.h"

namespace KR {

namespace {

// The factories have a cache only between Init and Done; outside that time, or without a name, the
// answer is an empty reference.
template <class Cache>
auto GetFrom(Cache* cache, const char* name) -> decltype(cache->GetResource(name))
{
    if (!cache || !name)
        return {};
    return cache->GetResource(name);
}

} // namespace

KSL::RCPtr<IMesh> GetStaticMesh(const char* name, int instances)
{
    StaticMesh::SetLoadInstanceCount(instances);
    KSL::RCPtr<IMesh> mesh = GetFrom(StaticMeshFactory::GetCache(), name);
    // Back to one copy, so a later load that doesn't come through here isn't built with this
    // caller's count.
    StaticMesh::SetLoadInstanceCount(1);
    return mesh;
}

KSL::RCPtr<IMesh> GetVertexMesh(const char* name)
{
    return GetFrom(VertexMeshFactory::GetCache(), name);
}

KSL::RCPtr<IMesh> GetSkinMesh(const char* name)
{
    return GetFrom(SkinMeshFactory::GetCache(), name);
}

KSL::RCPtr<IRenderAnim> GetVertexMeshAnim(IMesh* mesh, const char* name)
{
    if (!mesh || mesh->GetType() != kMeshVertexAnimated)
        return {};
    VertexAnimCache::SetContext(dynamic_cast<VertexMesh*>(mesh));
    KSL::RCPtr<IRenderAnim> anim = GetFrom(VertexMeshFactory::GetAnimCache(), name);
    // Cleared at once: the pointer isn't counted, and an animation load without a context is
    // refused.
    VertexAnimCache::SetContext(nullptr);
    return anim;
}

KSL::RCPtr<IRenderAnim> GetSkinMeshAnim(const char* name)
{
    return GetFrom(SkinMeshFactory::GetAnimCache(), name);
}

// The mesh's kind isn't tested; each cache that exists is offered the reference.
void ForgetMesh(KSL::RCPtr<IMesh>& mesh)
{
    MeshCache* caches[] = {StaticMeshFactory::GetCache(), VertexMeshFactory::GetCache(), SkinMeshFactory::GetCache()};
    for (MeshCache* cache : caches)
        if (cache)
            cache->Forget(mesh);
}

void ReleaseAnim(KSL::RCPtr<IRenderAnim>& anim)
{
    RenderAnimCache* caches[] = {VertexMeshFactory::GetAnimCache(), SkinMeshFactory::GetAnimCache()};
    for (RenderAnimCache* cache : caches)
        if (cache)
            cache->Release(anim);
}

// Reports no result: without a cache or a name the record stays as the caller passed it.
void ReadMeshProperties(const char* name, MeshProperties& properties)
{
    if (StaticMeshCache* cache = StaticMeshFactory::GetCache(); cache && name)
        cache->ReadMeshProperties(name, properties);
}

} // namespace KR
