/*
 * Reads a container's fixed header and then, in file order, the arrays its flags announce,
 * stopping at the first short read.
 */
#include "KR/dev/meshes/krMeshContainer.h"

namespace KR {

bool ReadMeshContainer(MeshStream& in, MeshContainer& c)
{
    // Clears what an earlier read left, so blocks that this file lacks stay empty.
    c = MeshContainer();
    if (!in.ReadU32(c.vertexCount) || !in.ReadU32(c.indexCount) || !in.ReadU32(c.flags) || !in.ReadF32s(c.centre, 3) ||
        !in.ReadF32(c.radius) || !in.ReadF32s(c.boxMin, 3) || !in.ReadF32s(c.boxMax, 3))
        return false;
    // Widened so that the products below can't wrap: 0x40000000 vertices times 4 would be 0 in 32
    // bits.
    const uint64_t v = c.vertexCount;
    // Blocks carry no tag of their own, so the order of these tests is the file format. Bones come
    // first although their flag is the highest.
    if (c.Has(MeshBlock::Bones) && (!in.ReadU32(c.boneCount) || !in.ReadU32(c.boneUnused) ||
                                    !in.ReadBytes(c.bones, c.boneCount, kMeshBoneRecordBytes)))
        return false;
    if (c.Has(MeshBlock::Positions) && !in.ReadFloats(c.positions, v * 3))
        return false;
    if (c.Has(MeshBlock::Normals) && !in.ReadFloats(c.normals, v * 3))
        return false;
    if (c.Has(MeshBlock::Colours) && !in.ReadBytes(c.colours, v, 4))
        return false;
    if (c.Has(MeshBlock::Texture0) && !in.ReadFloats(c.texture0, v * 2))
        return false;
    if (c.Has(MeshBlock::Texture1) && !in.ReadFloats(c.texture1, v * 2))
        return false;
    // One flag covers two arrays, tangents first.
    if (c.Has(MeshBlock::TangentFrame) && (!in.ReadFloats(c.tangents, v * 4) || !in.ReadFloats(c.binormals, v * 3)))
        return false;
    if (c.Has(MeshBlock::SkinWeights) && (!in.ReadBytes(c.boneIndices, v, 4) || !in.ReadFloats(c.weights, v * 4)))
        return false;
    // Without this flag `indices` stays empty even if indexCount isn't zero.
    if (c.Has(MeshBlock::Indices) && !in.ReadU32s(c.indices, c.indexCount))
        return false;
    return true;
}

} // namespace KR
