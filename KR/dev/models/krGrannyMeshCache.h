#pragma once
// Granny meshes by file name. Each load reads with the cache's current load flags and instance
// count, which the factory sets before each request.
#include "KR/dev/meshes/krMeshCache.h"

namespace KR {

class GrannyMesh;

class GrannyMeshCache final : public MeshCache {
public:
    void SetLoadFlags(int flags) { m_loadFlags = flags; }
    void SetInstanceCount(int count) { m_instanceCount = count; }
    // Whether the name is held already; never loads.
    bool IsLoaded(const char* name)
    {
        Value found;
        return ResCache::Get(name, found, false);
    }
    // Loads the mesh with the cache's load flags and instance count only to copy the geometry of
    // its one submesh into the record; a mesh of another layout or of several submeshes leaves
    // the record as it is. The cache keeps nothing.
    void ReadMeshProperties(const char* name, MeshProperties& properties);

protected:
    bool Load(const std::string& name, KSL::RCPtr<IMesh>& out, int a, int b) override;

private:
    // The mesh read from the file, or null.
    KSL::RCPtr<GrannyMesh> LoadMesh(const std::string& name);

    int m_loadFlags = 3;
    int m_instanceCount = 1;
};

} // namespace KR
