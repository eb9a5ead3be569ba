/*
 * Loads a skinned mesh from either of two file layouts, checks it and packs it into the shared
 * device buffers. Load reads two words to choose ReadContainer or ReadNative, and both fill the
 * same SkinFile, so the steps after them do not depend on the layout. Indices, bone references and
 * parents are checked before the mesh's members change. PackVertex then writes the vertices in one
 * of two formats, and the counts and format are set last, once both buffers are filled.
 * SkinMeshFactory must already hold its buffer lists, or the load fails.
 */
#include "KR/dev/meshes/krSkinMesh.h"

#include "KR/dev/device/krBufferLists.h"
#include "KR/dev/meshes/krMeshContainer.h"
#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/dev/meshes/krMeshIndexCheck.h"
#include "KR/dev/meshes/krMeshVertexPack.h"
#include "KR/dev/meshes/krSkinMeshRenderObj.h"
#include "KR/dev/meshes/krVertexPack.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crRenderLog.h"

#include <cctype>
#include <cmath>
#include <cstring>

namespace KR {

namespace {

// Registered for the configuration to switch; nothing is logged through it.
KSL::DebugCategory g_catSkMeshDbg(KSL::DebugCategory::kAll, "SkMeshDbg");

// Position 12, normal 12, texture 8, bone indices 4 and weights 16 bytes.
constexpr uint32_t kVertexRecordBytes = 52;
// Name 64, parent 4 and matrix 64 bytes, all that ParseSkinBoneRecord reads.
constexpr uint32_t kOldBoneRecordBytes = 132;

struct SkinVertex {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    float texture[2] = {0, 0};
    uint8_t bones[4] = {0, 0, 0, 0};
    float weights[4] = {0, 0, 0, 0};
    float tangent[4] = {0, 0, 0, 0};
    float binormal[3] = {0, 0, 0};
};

// Format 1 vertices are packed with a normal, format 2 ones with a tangent frame instead.
struct SkinFile {
    uint32_t vertexCount = 0, indexCount = 0, format = 1;
    std::vector<SkinBoneRecord> bones;
    std::vector<SkinVertex> vertices;
    std::vector<uint16_t> indices;
};

void Copy(float* to, const float* from, int count)
{
    for (int i = 0; i < count; ++i)
        to[i] = from[i];
}

// Load has already taken the magic and version. Six words follow: bone count, one ignored, vertex
// count, index count, format and another ignored.
bool ReadNative(MeshStream& in, uint32_t magic, uint32_t version, const char* name, SkinFile& file)
{
    uint32_t boneCount, unused;
    if (!in.ReadU32(boneCount) || !in.ReadU32(unused) || !in.ReadU32(file.vertexCount) ||
        !in.ReadU32(file.indexCount) || !in.ReadU32(file.format) || !in.ReadU32(unused))
        return false;
    if (magic != SkinMeshDefs::kMagic) {
        KSL_PRINTF(KSL::g_catKR, "[Load error] SkinMesh '%s' has bad header!\n", name);
        return false;
    }
    // Only the container carries a tangent frame, so the own layout knows format 1 alone.
    if ((version != 1 && version != 2) || file.format != 1) {
        KSL_PRINTF(KSL::g_catKR, "[Load error] SkinMesh '%s' has version %u and vertex format %u!\n", name, version,
                   file.format);
        return false;
    }
    if (boneCount > uint32_t(SkinMeshDefs::kMaxBones))
        return false;
    // Both record sizes go through the same parser, which reads 132 bytes from the start of a
    // record; the size chosen here sets the step between records.
    const uint32_t recordBytes = version == 2 ? kMeshBoneRecordBytes : kOldBoneRecordBytes;
    std::vector<uint8_t> bytes;
    if (!in.ReadBytes(bytes, boneCount, recordBytes))
        return false;
    for (uint32_t b = 0; b < boneCount; ++b)
        file.bones.push_back(ParseSkinBoneRecord(&bytes[size_t(b) * recordBytes]));
    // Indices are 16-bit, so 65536 vertices, numbered 0 to 65535, are the most they can reach. The
    // byte buffer is reused here, which is why the bones are parsed first.
    if (file.vertexCount > 65536 || !in.ReadBytes(bytes, file.vertexCount, kVertexRecordBytes))
        return false;
    file.vertices.resize(file.vertexCount);
    for (uint32_t v = 0; v < file.vertexCount; ++v) {
        const uint8_t* r = &bytes[size_t(v) * kVertexRecordBytes];
        SkinVertex& out = file.vertices[v];
        for (int i = 0; i < 3; ++i) {
            out.position[i] = GetF32LE(r + 4 * i);
            out.normal[i] = GetF32LE(r + 12 + 4 * i);
        }
        out.texture[0] = GetF32LE(r + 24);
        out.texture[1] = GetF32LE(r + 28);
        for (int i = 0; i < 4; ++i) {
            out.bones[i] = r[32 + i];
            out.weights[i] = GetF32LE(r + 36 + 4 * i);
        }
    }
    return in.ReadU16s(file.indices, file.indexCount);
}

bool ReadContainer(MeshStream& in, const char* name, SkinFile& file)
{
    MeshContainer c;
    if (!ReadMeshContainer(in, c))
        return false;
    file.vertexCount = c.vertexCount;
    file.indexCount = c.indexCount;
    file.format = c.Has(MeshBlock::TangentFrame) ? 2 : 1;
    // A count without its block would send the copying below past an empty array. Normals, texture
    // coordinates and weights may be absent and then stay zero.
    if ((file.vertexCount && !c.Has(MeshBlock::Positions)) || (file.indexCount && !c.Has(MeshBlock::Indices))) {
        KSL_PRINTF(KSL::g_catKR, "[Load error] SkinMesh '%s' has no positions or no indices!\n", name);
        return false;
    }
    if (c.boneCount > uint32_t(SkinMeshDefs::kMaxBones) || file.vertexCount > 65536)
        return false;
    for (uint32_t b = 0; b < c.boneCount; ++b)
        file.bones.push_back(ParseSkinBoneRecord(&c.bones[size_t(b) * kMeshBoneRecordBytes]));
    file.vertices.resize(file.vertexCount);
    for (uint32_t v = 0; v < file.vertexCount; ++v) {
        SkinVertex& out = file.vertices[v];
        Copy(out.position, &c.positions[v * 3], 3);
        if (file.format == 1 && !c.normals.empty())
            Copy(out.normal, &c.normals[v * 3], 3);
        if (!c.texture0.empty())
            Copy(out.texture, &c.texture0[v * 2], 2);
        if (!c.weights.empty()) {
            std::memcpy(out.bones, &c.boneIndices[v * 4], 4);
            Copy(out.weights, &c.weights[v * 4], 4);
        }
        if (file.format == 2) {
            Copy(out.tangent, &c.tangents[v * 4], 4);
            Copy(out.binormal, &c.binormals[v * 3], 3);
        }
    }
    file.indices.resize(file.indexCount);
    for (uint32_t i = 0; i < file.indexCount; ++i)
        file.indices[i] = uint16_t(c.indices[i]);
    return true;
}

// Weights times 10000, truncated toward zero; the low 16 bits are kept.
int16_t PackWeight(float weight)
{
    const float scaled = weight * 10000.0f;
    // The remainder by 65536 leaves the low 16 bits as they are and brings large values into range
    // for the cast, which would otherwise be undefined. 0.5 gives 5000, 7 gives 70000 - 65536 =
    // 4464, and infinities and NaN give 0.
    return std::isfinite(scaled) ? int16_t(uint16_t(uint64_t(int64_t(std::fmod(std::trunc(scaled), 65536.0f))))) : 0;
}

// Each bone's first shader register (index × 3): index 0 in bits 16-23, 1 in 8-15, 2 in 0-7, 3 in 24-31.
uint32_t PackBoneRegisters(const uint8_t bones[4])
{
    // A bone takes three registers, one for each matrix row. Bones 1, 2, 3, 4 give 3, 6, 9, 12 and
    // pack to 0x0C030609. A product must fit a byte, so 85 is the highest index that does not
    // spill into its neighbour.
    return uint32_t(bones[0] * 3) << 16 | uint32_t(bones[1] * 3) << 8 | uint32_t(bones[2] * 3) |
           uint32_t(bones[3] * 3) << 24;
}

// The bytes written must equal the stride Load allocates with. Format 1 takes 8 + 4 + 4 + 4 + 8 +
// 4 = 32, format 2 takes 8 + 4 + 4 + 8 + 14 + 2 = 40.
void PackVertex(const SkinVertex& v, uint32_t format, uint8_t* at)
{
    VertexWriter w(at);
    const float* p = v.position;
    int16_t sway[2];
    SwayPair(p[0], p[1], p[2], sway);
    // The fourth short is a constant 1 in format 1; in format 2 it carries the first sway value,
    // and the second closes the vertex.
    w.Short(PackShort(p[0], kSkinPositionScale))
        .Short(PackShort(p[1], kSkinPositionScale))
        .Short(PackShort(p[2], kSkinPositionScale))
        .Short(format == 1 ? int16_t(1) : sway[0]);
    w.Short(PackShort(v.texture[0], kTextureScale)).Short(PackShort(v.texture[1], kTextureScale));
    if (format == 1)
        w.U32(PackNormalToColor(v.normal));
    w.U32(PackBoneRegisters(v.bones));
    for (float weight : v.weights)
        w.Short(PackWeight(weight));
    if (format == 1) {
        w.Short(sway[0]).Short(sway[1]);
        return;
    }
    w.TangentFrame(v.tangent, v.binormal).Short(sway[1]);
}

} // namespace

SkinBoneRecord ParseSkinBoneRecord(const uint8_t* record)
{
    // At most 63 characters are taken from the 64-byte field, so the last zero stays even when the
    // file has no terminator. Lower-casing makes names that differ in case yield the same id.
    char name[64] = {};
    for (int i = 0; i < 63 && record[i]; ++i)
        name[i] = char(std::tolower(static_cast<unsigned char>(record[i])));
    SkinBoneRecord bone{KSL::StrID(name), int32_t(GetU32LE(record + 64)), {}};
    for (int i = 0; i < 16; ++i)
        bone.matrix[i] = GetF32LE(record + 68 + 4 * i);
    return bone;
}

SkinMesh::SkinMesh() : m_vertices("SkinMesh") {}

IRenderObj* SkinMesh::CreateRenderObj()
{
    return new SkinMeshRenderObj();
}

bool SkinMesh::Load(KSL::IReadStream& stream, const char* name)
{
    MeshStream in(stream);
    uint32_t first, second;
    if (!in.ReadU32(first) || !in.ReadU32(second))
        return false;
    SkinFile file;
    // Both words must match; any other pair goes to ReadNative as magic and version, which refuses
    // what it does not know.
    const bool container = first == kMeshContainerTag && second == kMeshContainerVersion;
    if (!(container ? ReadContainer(in, name, file) : ReadNative(in, first, second, name, file)))
        return false;
    if (!file.vertexCount || !file.indexCount) {
        KSL_PRINTF(KSL::g_catKR, "[Load error] SkinMesh '%s' has no geometry!\n", name);
        return false;
    }
    if (!IndicesWithinVertices(file.indices, file.vertexCount, "SkinMesh", name))
        return false;
    // Light weights go with their bones; every bone a vertex keeps must be one of the mesh's.
    const float threshold = file.format == 1 ? 0.01f : 0.0038f;
    for (SkinVertex& v : file.vertices) {
        for (int i = 0; i < 4; ++i) {
            // The negated test drops NaN weights too. A weight of 0.005 is dropped in format 1 and
            // kept in format 2. Clearing the bone as well means a stray index under a dropped
            // weight does not fail the load.
            if (!(v.weights[i] >= threshold)) {
                v.weights[i] = 0;
                v.bones[i] = 0;
            } else if (v.bones[i] >= file.bones.size()) {
                KSL_PRINTF(KSL::g_catKR, "[Load error] SkinMesh '%s' has bone index %u beyond its %zu bones!\n", name,
                           unsigned(v.bones[i]), file.bones.size());
                return false;
            }
        }
    }

    // Whatever walks the skeleton indexes with the parent, so it must name another bone or none.
    for (const SkinBoneRecord& record : file.bones) {
        if (record.parent < -1 || record.parent >= int32_t(file.bones.size())) {
            KSL_PRINTF(KSL::g_catKR, "[Load error] SkinMesh '%s' has bone parent %d beyond its %zu bones!\n", name,
                       int(record.parent), file.bones.size());
            return false;
        }
    }

    // Starting from empty keeps a repeated load from appending to the old bones.
    m_bones.clear();
    for (const SkinBoneRecord& record : file.bones) {
        SkinBone bone;
        bone.name = record.name;
        bone.parent = record.parent;
        bone.offset = Matrix3x4::FromRowMajor(record.matrix);
        float inverse[16];
        // The inverse is taken from the 16 file values, before the reduction to three rows; a
        // singular matrix gets the identity instead of failing the load.
        bone.bind = InvertRowMajor(record.matrix, inverse) ? Matrix3x4::FromRowMajor(inverse) : Matrix3x4::Identity();
        m_bones.push_back(bone);
    }

    const uint32_t stride = file.format == 2 ? kWideStride : kNarrowStride;
    VertexBufferList* vertexList = SkinMeshFactory::GetVertexBuffers();
    IndexBufferList* indexList = SkinMeshFactory::GetIndexBuffers();
    if (!vertexList || !indexList || !vertexList->Allocate(&m_vertices, file.vertexCount, stride))
        return false;
    auto* out = static_cast<uint8_t*>(m_vertices.Lock(0, file.vertexCount, BufferLock::NoOverwrite));
    if (!out)
        return false;
    for (uint32_t v = 0; v < file.vertexCount; ++v)
        PackVertex(file.vertices[v], file.format, out + size_t(v) * stride);
    m_vertices.Unlock();

    if (!indexList->Allocate(&m_indices, file.indexCount, 0))
        return false;
    uint16_t* indices = m_indices.Lock(BufferLock::NoOverwrite, 0, file.indexCount);
    if (!indices)
        return false;
    std::copy(file.indices.begin(), file.indices.end(), indices);
    m_indices.Unlock();

    m_vertexCount = int(file.vertexCount);
    m_indexCount = int(file.indexCount);
    m_format = int(file.format);
    return true;
}

} // namespace KR
