/*
 * Turns an animation's key frames into a vertex buffer that can be drawn as it stands. Loading
 * checks the header against the mesh, reads the frames as floats, then writes one run of vertices
 * for each pair of neighbouring frames, each vertex holding both positions, both normals and the
 * mesh's texture coordinates. Playback then needs only a first vertex and a blend factor. The mesh
 * must be loaded beforehand, as its vertex count and coordinates are used here.
 */
#include "KR/dev/meshes/krVertexMeshAnim.h"

#include "KR/dev/device/krBufferLists.h"
#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/dev/meshes/krMeshStream.h"
#include "KR/dev/meshes/krMeshVertexPack.h"
#include "KR/dev/meshes/krVertexMesh.h"
#include "KR/dev/meshes/krVertexPack.h"
#include "KSL/core/crRenderLog.h"

#include <vector>

namespace KR {

namespace {

constexpr uint32_t kFrameRecordFloats = 6; // position, normal

void PackPosition(VertexWriter& w, const float* p)
{
    w.Short(PackShort(p[0], kStaticPositionScale))
        .Short(PackShort(p[1], kStaticPositionScale))
        .Short(PackShort(p[2], kStaticPositionScale))
        .Short(1);
}

} // namespace

VertexMeshAnim::VertexMeshAnim() : m_vertices("VertexMeshAnim") {}

bool VertexMeshAnim::Load(KSL::IReadStream& stream, const char* name, VertexMesh* mesh)
{
    if (!mesh)
        return false;
    MeshStream in(stream);
    uint32_t magic, version, flags, vertexCount, frameCount, length;
    if (!in.ReadU32(magic) || !in.ReadU32(version) || !in.ReadU32(flags) || !in.ReadU32(vertexCount) ||
        !in.ReadU32(frameCount) || !in.ReadU32(length) || !in.ReadF32s(m_sphere, 4) || !in.Skip(24))
        return false;
    if (magic != kMagic) {
        KSL_PRINTF(KSL::g_catKR, "[Load error] VertexMeshAnim '%s' has bad header!\n", name);
        return false;
    }
    const bool looped = (flags & 1) != 0;
    // Segments are drawn with the mesh's indices and found at multiples of its vertex count, so the
    // frames must hold exactly the mesh's vertices; a time base of 0 or fewer than two frames
    // leaves nothing to play.
    if (vertexCount != uint32_t(mesh->GetVertexCount()) || frameCount < 2 || frameCount > 0x7fffffff || length == 0 ||
        length > 0x7fffffff) {
        KSL_PRINTF(KSL::g_catKR,
                   "[Load error] VertexMeshAnim '%s' does not fit its mesh: %u vertices (mesh %d), %u frames, %u ms!\n",
                   name, vertexCount, mesh->GetVertexCount(), frameCount, length);
        return false;
    }
    // A looped file leaves out its last frame, for which the first is used again: with a frame
    // count of 4 it stores 3 and the pairs are 0-1, 1-2 and 2-0. Unlooped, 4 are stored and the
    // last pair is 2-3.
    const uint32_t stored = frameCount - (looped ? 1 : 0);
    std::vector<float> frames;
    if (!in.ReadFloats(frames, uint64_t(stored) * vertexCount * kFrameRecordFloats))
        return false;

    const uint32_t segments = frameCount - 1;
    // The vertices are repeated for each segment, so 100 vertices and 4 frames need 300. The
    // product is 64-bit so that it cannot wrap before it is tested against the 32-bit limit.
    const uint64_t total = uint64_t(segments) * vertexCount;
    VertexBufferList* list = VertexMeshFactory::GetVertexBuffers();
    if (!list || total > 0xffffffffu || !list->Allocate(&m_vertices, uint32_t(total), VertexMeshDefs::kStride))
        return false;
    auto* out = static_cast<uint8_t*>(m_vertices.Lock(0, uint32_t(total), BufferLock::NoOverwrite));
    if (!out)
        return false;
    for (uint32_t s = 0; s < segments; ++s) {
        const uint32_t next = looped && s == frameCount - 2 ? 0 : s + 1;
        for (uint32_t j = 0; j < vertexCount; ++j) {
            const float* a = &frames[(size_t(s) * vertexCount + j) * kFrameRecordFloats];
            const float* b = &frames[(size_t(next) * vertexCount + j) * kFrameRecordFloats];
            const float* uv = mesh->GetTextureCoords(int(j));
            // The writes below must fill the stride exactly: 16 bytes of positions, 8 of normals,
            // 4 of texture coordinates and 4 of constant shorts make 32.
            VertexWriter w(out + (size_t(s) * vertexCount + j) * VertexMeshDefs::kStride);
            PackPosition(w, a);
            PackPosition(w, b);
            // The normal follows the three position floats. Each component maps from -1..1 to a
            // byte, so 0 becomes 128.
            w.U32(PackNormalToColor(a + 3)).U32(PackNormalToColor(b + 3));
            w.Short(PackShort(uv[0], kTextureScale)).Short(PackShort(uv[1], kTextureScale)).Short(1).Short(1);
        }
    }
    m_vertices.Unlock();
    m_looped = looped;
    m_vertexCount = int(vertexCount);
    m_frameCount = int(frameCount);
    m_length = int(length);
    return true;
}

} // namespace KR
