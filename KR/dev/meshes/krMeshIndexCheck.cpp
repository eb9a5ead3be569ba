/*
 * Scans the indices in order and stops at the first that reaches the vertex count: with 4
 * vertices, 3 passes and 4 fails. An empty list passes.
 */
#include "KR/dev/meshes/krMeshIndexCheck.h"
#include "KSL/core/crRenderLog.h"

namespace KR {

bool IndicesWithinVertices(const std::vector<uint16_t>& indices, uint32_t vertexCount, const char* kind,
                           const char* name)
{
    for (uint16_t index : indices) {
        if (index >= vertexCount) {
            KSL_PRINTF(KSL::g_catKR, "[Load error] %s '%s' has index %u beyond its %u vertices!\n", kind, name,
                       unsigned(index), vertexCount);
            return false;
        }
    }
    return true;
}

} // namespace KR
