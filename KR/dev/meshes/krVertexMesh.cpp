/*
 * Reads the indices and texture coordinates that all frames of a vertex-animated mesh share.
 * Loading checks the header and counts, reads both arrays into memory, checks the indices against
 * the vertex count, and only then claims a range in the shared index buffers and copies the
 * indices there.
 */
#include "KR/dev/meshes/krVertexMesh.h"

#include "KR/dev/device/krBufferLists.h"
#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/dev/meshes/krMeshIndexCheck.h"
#include "KR/dev/meshes/krMeshStream.h"
#include "KR/dev/meshes/krVertexMeshRenderObj.h"
#include "KSL/core/crRenderLog.h"

namespace KR {

IRenderObj* VertexMesh::CreateRenderObj()
{
    return new VertexMeshRenderObj();
}

bool VertexMesh::Load(KSL::IReadStream& stream, const char* name)
{
    MeshStream in(stream);
    uint32_t magic, version, vertexCount, indexCount;
    if (!in.ReadU32(magic) || !in.ReadU32(version) || !in.ReadU32(vertexCount) || !in.ReadU32(indexCount))
        return false;
    if (magic != kMagic) {
        KSL_PRINTF(KSL::g_catKR, "[Load error] VertexMesh '%s' has bad header!\n", name);
        return false;
    }
    // 16-bit indices reach no further than 65536 vertices.
    if (vertexCount > 65536 || !indexCount) {
        KSL_PRINTF(KSL::g_catKR, "[Load error] VertexMesh '%s' has %u vertices and %u indices!\n", name, vertexCount,
                   indexCount);
        return false;
    }
    std::vector<uint16_t> indices;
    if (!in.ReadFloats(m_textureCoords, uint64_t(vertexCount) * 2) || !in.ReadU16s(indices, indexCount))
        return false;
    if (!IndicesWithinVertices(indices, vertexCount, "VertexMesh", name))
        return false;
    // Allocation waits until the file's contents have passed the checks, so a rejected file takes
    // no space in the shared buffers.
    IndexBufferList* list = VertexMeshFactory::GetIndexBuffers();
    if (!list || !list->Allocate(&m_indices, indexCount, 0))
        return false;
    uint16_t* locked = m_indices.Lock(BufferLock::NoOverwrite, 0, indexCount);
    if (!locked)
        return false;
    std::copy(indices.begin(), indices.end(), locked);
    m_indices.Unlock();
    // Set last, so a fresh mesh whose load fails still reports no vertices and no triangles.
    m_vertexCount = int(vertexCount);
    m_indexCount = int(indexCount);
    return true;
}

} // namespace KR
