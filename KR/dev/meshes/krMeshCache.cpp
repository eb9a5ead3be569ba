/*
 * Turns a file name into a loaded mesh or animation when a cache has no entry for it. Each cache's
 * Load names its resource class; LoadResource constructs it and LoadFile feeds it the whole file
 * as a memory stream. False at any stage means that nothing is handed out. Vertex animations also
 * need a mesh, which is passed through a static context.
 */
#include "KR/dev/meshes/krMeshCache.h"

#include "KR/dev/meshes/krMeshReport.h"
#include "KR/dev/meshes/krSkinMesh.h"
#include "KR/dev/meshes/krSkinMeshAnim.h"
#include "KR/dev/meshes/krStaticMesh.h"
#include "KR/dev/meshes/krVertexMesh.h"
#include "KR/dev/meshes/krVertexMeshAnim.h"
#include "KSL/fs/fsBlockStream.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsMemBlock.h"

#include <atomic>
#include <vector>

namespace KR {

namespace {

// Borrowed, not owned; it has to stay valid only while one request runs.
std::atomic<VertexMesh*> s_animContext{nullptr};

// Runs `load` over a read stream of the whole file; false when the file is missing or unreadable.
template <class Load>
bool LoadFile(const std::string& name, Load&& load)
{
    if (!KSL::FS::Exists(name.c_str())) {
        ReportMissingMesh(name);
        return false;
    }
    KSL::RCPtr<KSL::IBlock> file;
    // Open and Read answer non-zero on failure, so a true result here means an error.
    if (KSL::FS::Open(file, name.c_str(), KSL::FS::kRead | KSL::FS::kShareRead) || !file)
        return false;
    // Declared before the block and the stream and so destroyed after them; they may refer to
    // these bytes until `load` returns.
    std::vector<uint8_t> bytes(file->GetSize());
    if (!bytes.empty() && file->Read(0, bytes.data(), uint32_t(bytes.size())))
        return false;
    KSL::RCPtr<KSL::IBlock> memory;
    KSL::CreateStaticMemBlock(memory, bytes.data(), uint32_t(bytes.size()));
    KSL::RCPtr<KSL::IReadStream> stream;
    if (memory)
        KSL::CreateReadBlockStream(stream, memory);
    return stream && load(*stream);
}

// Constructs the resource, loads it and hands it out; a failed one is deleted.
template <class Resource, class Interface, class... Args>
bool LoadResource(const std::string& name, KSL::RCPtr<Interface>& out, Args... args)
{
    return LoadFile(name, [&](KSL::IReadStream& stream) {
        KSL::RCPtr<Resource> resource(new Resource());
        if (!resource->Load(stream, name.c_str(), args...))
            return false;
        // The caller's reference keeps the resource alive after the local one goes. On failure the
        // local reference is the only one, and its end deletes the object.
        out = resource.Get();
        return true;
    });
}

} // namespace

bool StaticMeshCache::Load(const std::string& name, KSL::RCPtr<IMesh>& out, int, int)
{
    return LoadResource<StaticMesh>(name, out);
}

void StaticMeshCache::ReadMeshProperties(const char* name, MeshProperties& properties)
{
    LoadFile(name, [&](KSL::IReadStream& stream) {
        // A temporary mesh does the parsing and dies with this call, so nothing enters the cache.
        KSL::RCPtr<StaticMesh> mesh(new StaticMesh());
        return mesh->Load(stream, name, &properties);
    });
}

bool VertexMeshCache::Load(const std::string& name, KSL::RCPtr<IMesh>& out, int, int)
{
    return LoadResource<VertexMesh>(name, out);
}

bool SkinMeshCache::Load(const std::string& name, KSL::RCPtr<IMesh>& out, int, int)
{
    return LoadResource<SkinMesh>(name, out);
}

void VertexAnimCache::SetContext(VertexMesh* mesh)
{
    s_animContext = mesh;
}

bool VertexAnimCache::Load(const std::string& name, KSL::RCPtr<IRenderAnim>& out, int, int)
{
    VertexMesh* mesh = s_animContext;
    // Without a context the load fails before the file is touched.
    return mesh && LoadResource<VertexMeshAnim>(name, out, mesh);
}

bool SkinAnimCache::Load(const std::string& name, KSL::RCPtr<IRenderAnim>& out, int, int)
{
    return LoadResource<SkinMeshAnim>(name, out);
}

} // namespace KR
