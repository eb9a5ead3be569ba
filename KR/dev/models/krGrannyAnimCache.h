#pragma once
// Granny animations by file name.
#include "KR/dev/meshes/krMeshCache.h"

namespace KR {

class GrannyAnimCache final : public RenderAnimCache {
public:
    // Whether the name is held already; never loads.
    bool IsLoaded(const char* name)
    {
        Value found;
        return ResCache::Get(name, found, false);
    }

protected:
    bool Load(const std::string& name, KSL::RCPtr<IRenderAnim>& out, int a, int b) override;
};

} // namespace KR
