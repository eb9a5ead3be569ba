#pragma once
#include "KR/dev/shaders/krShaderCache.h"

namespace KR {

// Warms the cache up during boot: each step requests one shader of the source index and, when its
// variant names a vertex format, draws one triangle with it into a 1x1 viewport.
class ShaderCachePL : public KSL::IProgressiveLoad {
public:
    explicit ShaderCachePL(ShaderCache& cache) : m_cache(cache) {}
    void Begin() override;
    bool Step() override;
    bool IsDone() override;
    void End() override;

private:
    void DrawOnce(Shader& shader, int vertexFormat);

    ShaderCache& m_cache;
    OrderedHashMap<TShaderKey, std::string, TShaderKeyHash>::iterator m_position;
};

} // namespace KR
