#pragma once
// Granny meshes by file name. Each load reads with the cache's current load flags and instance
// count, which the factory sets before each request.
#include "KR/dev/meshes/krMeshCache.h"

namespace KR {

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

protected:
    bool Load(const std::string& name, KSL::RCPtr<IMesh>& out, int a, int b) override;

private:
    int m_loadFlags = 3;
    int m_instanceCount = 1;
};

} // namespace KR
