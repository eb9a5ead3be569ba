/*
 * Loads Granny meshes by file name for the mesh cache, and copies the geometry of simple ones into
 * a MeshProperties record. Load and ReadMeshProperties share LoadMesh, which reads with the flags
 * and instance count set on the cache beforehand. The record is filled from a temporary mesh, so
 * its CPU copies must have been asked for through the load flags.
 */
#include "KR/dev/models/krGrannyMeshCache.h"

#include "KR/dev/models/krGrannyMesh.h"
#include "KR/dev/shaders/krGrannyVF.h"
#include "KSL/fs/fsGlobal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace KR {

namespace {

// Source layouts the record can be filled from: position, normal, optionally the tangent frame,
// then the first texture coordinates, all 32-bit floats.
struct SourceLayout {
    const char* format;
    bool tangentFrame;
};
// Only these formats have their leading floats in the order FillProperties expects; another format
// must not be added unless it follows the same order.
constexpr SourceLayout kReadableLayouts[] = {{"NUV", false}, {"NUVS", false}, {"TSUVS", true}};

void FillProperties(const GrannyMesh::SubMesh& sub, bool tangentFrame, MeshProperties& properties)
{
    const size_t stride = size_t(GrannyVF_GetSourceSize(sub.vertexFormat));
    properties.vertexCount = sub.vertexCount;
    properties.indexCount = sub.indexCount;
    properties.tangentFlag = tangentFrame ? 1 : 0;
    // Starting from zero leaves tangent, handedness and binormal at 0 for layouts without a
    // tangent frame.
    properties.vertices.assign(size_t(sub.vertexCount) * MeshProperties::kFloatsPerVertex, 0.0f);
    for (size_t i = 0; i < size_t(sub.vertexCount); ++i) {
        // Room for the longest layout: position, normal, tangent and binormal of 3 floats each and
        // 2 texture coordinates make 14. Longer vertices are cut off there; without a frame only
        // the first 8 are used.
        float v[14];
        std::memcpy(v, &sub.sourceVertices[i * stride], std::min(stride, sizeof(v)));
        float* r = &properties.vertices[i * MeshProperties::kFloatsPerVertex];
        std::memcpy(r + MeshProperties::kPosition, v, 3 * sizeof(float));
        std::memcpy(r + MeshProperties::kNormal, v + 3, 3 * sizeof(float));
        if (tangentFrame) {
            const float *n = v + 3, *t = v + 6, *b = v + 9;
            const float cross[3] = {t[1] * b[2] - t[2] * b[1], t[2] * b[0] - t[0] * b[2], t[0] * b[1] - t[1] * b[0]};
            std::memcpy(r + MeshProperties::kTangent, t, 3 * sizeof(float));
            // Handedness is the sign of normal · (tangent x binormal). Tangent (1, 0, 0) and
            // binormal (0, 1, 0) give (0, 0, 1), so normal (0, 0, 1) yields 1 and (0, 0, -1)
            // yields -1. The small negative threshold makes a degenerate frame count as 1.
            r[MeshProperties::kHandedness] =
                n[0] * cross[0] + n[1] * cross[1] + n[2] * cross[2] > -0.00001f ? 1.0f : -1.0f;
            std::memcpy(r + MeshProperties::kBinormal, b, 3 * sizeof(float));
        }
        std::memcpy(r + MeshProperties::kTexture, v + (tangentFrame ? 12 : 6), 2 * sizeof(float));
    }
    properties.indices = sub.sourceIndices;
}

} // namespace

KSL::RCPtr<GrannyMesh> GrannyMeshCache::LoadMesh(const std::string& name)
{
    if (!KSL::FS::Exists(name.c_str()))
        return {};
    KSL::RCPtr<KSL::IBlock> file;
    // Open returns a nonzero value on failure, so a true result here means there is no file to
    // read.
    if (KSL::FS::Open(file, name.c_str(), KSL::FS::kRead | KSL::FS::kShareRead) || !file)
        return {};
    KSL::RCPtr<GrannyMesh> mesh(new GrannyMesh());
    if (!mesh->LoadFromFile(file.Get(), name.c_str(), m_loadFlags, m_instanceCount))
        return {};
    return mesh;
}

bool GrannyMeshCache::Load(const std::string& name, KSL::RCPtr<IMesh>& out, int, int)
{
    KSL::RCPtr<GrannyMesh> mesh = LoadMesh(name);
    if (!mesh)
        return false;
    out = mesh.Get();
    return true;
}

void GrannyMeshCache::ReadMeshProperties(const char* name, MeshProperties& properties)
{
    KSL::RCPtr<GrannyMesh> mesh = name ? LoadMesh(name) : KSL::RCPtr<GrannyMesh>();
    if (!mesh || mesh->GetSubMeshCount() != 1)
        return;
    const GrannyMesh::SubMesh& sub = mesh->GetSubMesh(0);
    // Empty when the load flags lacked kKeepSourceGeometry; the record is then left untouched.
    if (sub.sourceVertices.empty())
        return;
    for (const SourceLayout& layout : kReadableLayouts) {
        // A loaded submesh has a format of 0 or more, so a failed name lookup, which is negative,
        // can't match it.
        if (sub.vertexFormat != GrannyVF_Find(layout.format))
            continue;
        FillProperties(sub, layout.tangentFrame, properties);
        const float* sphere = mesh->GetSphere();
        std::memcpy(properties.centre, sphere, 3 * sizeof(float));
        properties.radius = sphere[3];
        return;
    }
}

} // namespace KR
