/*
 * Builds a GrannyMesh from a model file or from one record of a binary pack. Both paths validate
 * the model, create one submesh per mesh binding, settle the bounds and the quantization the
 * submeshes share, and only then attach or fill geometry. File loads allocate buffers from the
 * factory and queue their fills, while pack loads point the submeshes into shared buffers and move
 * the cursor on. m_model points into m_file, so the two are dropped together, and code that reads
 * the skeleton has to run before that.
 */
#include "KR/dev/models/krGrannyMesh.h"

#include "KR/dev/device/krBufferFills.h"
#include "KR/dev/device/krBufferLists.h"
#include "KR/dev/device/krGpuClass.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/dev/models/krGrannyReader.h"
#include "KR/dev/models/krGrannyRenderObj.h"
#include "KR/dev/shaders/krGrannyVF.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace KR {

KSL::DebugCategory g_catGrMesh(KSL::DebugCategory::kAll, "GrMesh");

namespace {

// Looks at the first material binding only, which is enough because Validate refuses meshes with
// more than one. A mesh without a material gives null; otherwise the result points into the file
// and lives no longer than it.
const plat::MdlExtendedData* MaterialData(const plat::MdlFileInfo& file, const plat::MdlMesh& mesh)
{
    return mesh.materialBindings.empty() ? nullptr : &file.materials[mesh.materialBindings[0]].extendedData;
}

} // namespace

GrannyMesh::GrannyMesh() = default;

GrannyMesh::~GrannyMesh()
{
    Free();
}

// The new object is not tied to this mesh yet; it gets its mesh through SetMesh.
IRenderObj* GrannyMesh::CreateRenderObj()
{
    return new GrannyRenderObj();
}

// Clears m_model before releasing the file it points into. Bounds, quantization, source name and
// instance count keep their old values, so a later load can't assume they are zero.
void GrannyMesh::Free()
{
    m_boneNames.clear();
    m_hasRootBone = false;
    m_subMeshes.clear();
    m_model = nullptr;
    m_file.reset();
    m_vertexCount = m_triangleCount = m_boneCount = 0;
}

bool GrannyMesh::LoadFromFile(KSL::IBlock* file, const char* path, int loadFlags, int instanceCount)
{
    plat::MdlFilePtr info = ReadGrannyFile(file, path);
    // When reading fails, Load is not reached and the mesh keeps whatever it held before.
    if (!info || !Load(std::move(info), path, loadFlags, instanceCount))
        return false;
    // One submesh with bones per vertex is enough to keep the whole model. A rigid mesh can let it
    // go because Load has already copied the source geometry, indices and bone names it needs; the
    // bone names stay, so IsStatic still answers false if the file had a skeleton.
    const bool skinned = std::any_of(m_subMeshes.begin(), m_subMeshes.end(),
                                     [](const auto& sub) { return sub->maxBonesPerVertex != 0; });
    if (!skinned) {
        m_model = nullptr;
        m_file.reset();
    }
    return true;
}

bool GrannyMesh::Validate(const plat::MdlFileInfo& file, const char* path, bool packed) const
{
    // Zero models are refused here as well, which makes models[0] below valid.
    if (file.models.size() != 1) {
        KSL_PRINTF(g_catGrMesh, "GrannyMesh::Load(%s) - multiple models per file!", path);
        return false;
    }
    const plat::MdlModel& model = file.models[0];
    const int count = int(model.meshBindings.size());
    if (count > kMaxMeshes) {
        KSL_PRINTF(g_catGrMesh, "GrannyMesh::Load(%s) - too many (%d>%d) meshes in a model!", path, count, kMaxMeshes);
        return false;
    }
    if (count < 1) {
        KSL_PRINTF(g_catGrMesh, "GrannyMesh::Load(%s) - no mesh found inside the file!", path);
        return false;
    }
    for (uint32_t binding : model.meshBindings) {
        const plat::MdlMesh& mesh = file.meshes[binding];
        if (mesh.materialBindings.size() > 1) {
            KSL_PRINTF(g_catGrMesh, "GrannyMesh::Load(%s) - multiple materials (%d) per mesh (%s)!", path,
                       int(mesh.materialBindings.size()), mesh.name.c_str());
            return false;
        }
        // The size test has to come first, since MaterialData gives null for a mesh without a
        // material. Such a mesh passes and later keeps the submesh defaults.
        if (mesh.materialBindings.size() == 1 && MaterialData(file, mesh)->Empty()) {
            KSL_PRINTF(
                g_catGrMesh,
                "GrannyMesh::Load(%s) - material for mesh (%s) don't contain extended data! Preprocess mesh first!",
                path, mesh.name.c_str());
            return false;
        }
        // With 85 bindings the highest index is 84, and its register 84 x 3 = 252 still fits in a
        // byte.
        if (int(mesh.boneBindings.size()) > kMaxBoneBindings) {
            KSL_PRINTF(g_catGrMesh, "GrannyMesh::Load(%s) - too many (%d>%d) bones bound to mesh '%s'!", path,
                       int(mesh.boneBindings.size()), kMaxBoneBindings, mesh.name.c_str());
            return false;
        }
        // This is only logged. The mesh still loads with an index count of zero, and FillSubMesh
        // then skips its index buffer.
        if (!packed && mesh.indices16.empty())
            KSL_PRINTF(g_catGrMesh, "GrannyMesh::Load(%s) - no 16-bit indices found for mesh '%s'!", path,
                       mesh.name.c_str());
    }
    return true;
}

// Indices outside the list, null entries and materials that already have an effect are passed
// over, so an effect set elsewhere is kept. The result is true even if nothing was assigned.
bool GrannyMesh::AssignDefaultShaders(Material* const* materials, int count)
{
    for (const auto& sub : m_subMeshes) {
        if (sub->materialIndex < 0 || sub->materialIndex >= count)
            continue;
        Material* material = materials[sub->materialIndex];
        if (!material || material->HasEffect())
            continue;
        if (material->options & MaterialOption::kWater) {
            material->SetDefaultShader("shaders/kr/GrannyWaterObj.fx", ShaderVariant());
            continue;
        }
        ShaderVariant variant;
        // Bits 7 to 11 hold the format index plus one, so format 0 differs from no format, and the
        // bone count starts at bit 12. Format 2 with 4 bones gives 3 << 7 | 4 << 12 = 384 + 16384
        // = 16768. An index above 30 would spill into the bone count.
        variant.geometryFlags = uint32_t(sub->vertexFormat + 1) << 7 | uint32_t(sub->maxBonesPerVertex) << 12;
        // The cap is stored less one, so 1 to 32 instances become 0 to 31 and fit in five bits
        // from bit 24. Skinned submeshes leave these bits zero.
        if (sub->maxBonesPerVertex == 0)
            variant.geometryFlags |= uint32_t(std::clamp(g_MaxInstances.load(), 1, 32) - 1) << 24;
        material->SetDefaultShader("shaders/kr/MeshShader.fx", variant);
    }
    return true;
}

bool GrannyMesh::Load(plat::MdlFilePtr file, const char* path, int loadFlags, int instanceCount)
{
    // A load that fails takes back the buffer fills it queued.
    const int fillsBefore = PendingBufferFills();
    Free();
    if (!file || !Validate(*file, path, false)) {
        Free();
        return false;
    }
    m_file = std::move(file);
    m_model = &m_file->models[0];
    m_sourceName = path ? path : "";
    if (!LoadSubMeshes(path, loadFlags, instanceCount)) {
        // The fills are withdrawn while the submesh buffers they were queued for still exist; Free
        // destroys those next.
        WithdrawBufferFills(fillsBefore);
        Free();
        return false;
    }
    ReadBoneNames();
    return true;
}

// Works in two passes over the bindings. The first creates the submeshes and gathers the bounds,
// the second creates and fills buffers, because one quantization derived from the whole box serves
// every submesh. Submesh i belongs to mesh binding i, and the second pass and the render objects
// rely on that order.
bool GrannyMesh::LoadSubMeshes(const char* path, int loadFlags, int instanceCount)
{
    const plat::MdlFileInfo& file = *m_file;
    // The first mesh decides for the whole model: extended data on it means that all meshes are
    // read as already packed.
    const bool preprocessed = !file.meshes[m_model->meshBindings[0]].extendedData.Empty();
    // CPU copies are kept in the source layout, and a preprocessed file holds only packed
    // vertices, so the two can't be combined.
    if (preprocessed && (loadFlags & kKeepSourceGeometry)) {
        KSL_PRINTF(g_catGrMesh,
                   "GrannyMesh::Load(%s) - trying to load compressed mesh into RAM - FAILED! Set that mesh to "
                   "uncompressed export in the art spec and reexport it!",
                   path);
        return false;
    }
    m_instanceCount = instanceCount;
    for (size_t i = 0; i < m_model->meshBindings.size(); ++i) {
        const plat::MdlMesh& mesh = file.meshes[m_model->meshBindings[i]];
        SubMesh& sub = AddSubMesh(file, mesh);
        if (preprocessed) {
            if (!ReadPackedSubMesh(sub, mesh, i == 0, path))
                return false;
            // FillSubMesh copies vertexCount x packed size bytes straight from the mesh, so a
            // differing stride would misread the vertices or run past their end.
            if (plat::MdlLayoutSize(mesh.vertexLayout) != GrannyVF_GetPackedSize(sub.vertexFormat)) {
                KSL_PRINTF(g_catGrMesh, "GrannyMesh::Load(%s) - vertices of mesh '%s' are not packed as '%s'!", path,
                           mesh.name.c_str(), GrannyVF_GetName(sub.vertexFormat));
                return false;
            }
        } else {
            // Wind needs a format with noise and more than one instance needs an instanced one;
            // both demands can apply at once. Preprocessed meshes skip this search because they
            // name their format.
            const uint32_t required = (sub.wind ? kGrannyVFNoise : 0u) | (instanceCount > 1 ? kGrannyVFInstanced : 0u);
            sub.vertexFormat = GrannyVF_Match(mesh.vertexLayout, required);
            if (sub.vertexFormat < 0) {
                KSL_PRINTF(g_catGrMesh,
                           "GrannyMesh::Load(%s) - unable to find appropriate vertex format for mesh '%s'!", path,
                           mesh.name.c_str());
                return false;
            }
        }
        sub.declaration = GrannyVF_GetDeclaration(sub.vertexFormat);
        sub.vertexCount = int32_t(mesh.vertexCount);
        sub.indexCount = int32_t(mesh.indices16.size());
        sub.boneBindingCount = int32_t(mesh.boneBindings.size());
        m_vertexCount += sub.vertexCount;
        m_triangleCount += sub.indexCount / 3;
        if (!preprocessed) {
            float min[3], max[3];
            GrannyVF_GetBounds(mesh.vertices.data(), mesh.vertexCount, plat::MdlLayoutSize(mesh.vertexLayout), min,
                               max);
            // The first mesh seeds the box, since m_box may still hold values from an earlier
            // load; later ones widen it. Spans of -1 to 2 and 0 to 5 on one axis end up as -1 to
            // 5.
            for (int a = 0; a < 3; ++a) {
                m_box[a] = i == 0 ? min[a] : std::min(m_box[a], min[a]);
                m_box[3 + a] = i == 0 ? max[a] : std::max(m_box[3 + a], max[a]);
            }
        }
    }
    // Must come before the fill loop, which converts vertices with the quantization computed here.
    FinishBounds();
    for (size_t i = 0; i < m_subMeshes.size(); ++i)
        if (!FillSubMesh(*m_subMeshes[i], file.meshes[m_model->meshBindings[i]], preprocessed, path, loadFlags))
            return false;
    return true;
}

// Without a material the submesh keeps its defaults: material index 0, no wind and no bones per
// vertex. The returned reference survives later additions because the vector holds pointers, not
// the submeshes themselves.
GrannyMesh::SubMesh& GrannyMesh::AddSubMesh(const plat::MdlFileInfo& file, const plat::MdlMesh& mesh)
{
    SubMesh& sub = *m_subMeshes.emplace_back(std::make_unique<SubMesh>());
    if (const plat::MdlExtendedData* material = MaterialData(file, mesh)) {
        sub.materialIndex = material->GetInt("Material index");
        sub.wind = material->GetInt("Wind");
        sub.maxBonesPerVertex = material->GetInt("MaxBonesPerVertex");
    }
    return sub;
}

// Finds the format by the name stored with the mesh instead of matching its layout. The box is
// taken from the first mesh alone and stands for the whole model, as three minimums followed by
// three maximums.
bool GrannyMesh::ReadPackedSubMesh(SubMesh& sub, const plat::MdlMesh& mesh, bool first, const char* path)
{
    const std::string format(mesh.extendedData.GetString("Vertex format"));
    sub.vertexFormat = GrannyVF_Find(format.c_str());
    if (sub.vertexFormat < 0) {
        KSL_PRINTF(g_catGrMesh, "GrannyMesh::Load(%s) - can not locate the right vertex format by its name '%s'!", path,
                   format.c_str());
        return false;
    }
    if (first) {
        for (int a = 0; a < 3; ++a) {
            m_box[a] = mesh.extendedData.GetReal("Box", size_t(a));
            m_box[3 + a] = mesh.extendedData.GetReal("Box", size_t(a) + 3);
        }
    }
    return true;
}

// Follows the same order as a file load, but the counts come from the extended data because the
// geometry lies in the pack's buffers. Submeshes attached before a failure have already moved the
// cursor.
bool GrannyMesh::LoadInPlace(PackCursor& cursor)
{
    Free();
    std::string error;
    m_file = plat::MdlRebaseImage(cursor.image, cursor.imageSize, &error);
    if (!m_file) {
        KSL_PRINTF(KSL::g_catDebug, "Failed to rebase pointers of granny mesh!");
        return false;
    }
    // The name is copied into the mesh, so path stays valid even after Free has released the
    // image's file.
    m_sourceName = m_file->fromFileName;
    const char* path = m_sourceName.c_str();
    if (!Validate(*m_file, path, true)) {
        Free();
        return false;
    }
    m_model = &m_file->models[0];
    const plat::MdlFileInfo& file = *m_file;
    for (size_t i = 0; i < m_model->meshBindings.size(); ++i) {
        const plat::MdlMesh& mesh = file.meshes[m_model->meshBindings[i]];
        SubMesh& sub = AddSubMesh(file, mesh);
        if (!ReadPackedSubMesh(sub, mesh, i == 0, path)) {
            Free();
            return false;
        }
        sub.declaration = GrannyVF_GetDeclaration(sub.vertexFormat);
        sub.vertexCount = mesh.extendedData.GetInt("NumVertices");
        sub.indexCount = mesh.extendedData.GetInt("NumIndices");
        sub.boneBindingCount = int32_t(mesh.boneBindings.size());
        m_vertexCount += sub.vertexCount;
        m_triangleCount += sub.indexCount / 3;
    }
    FinishBounds();
    for (size_t i = 0; i < m_subMeshes.size(); ++i) {
        if (!AttachToPack(*m_subMeshes[i], file.meshes[m_model->meshBindings[i]], cursor, path)) {
            Free();
            return false;
        }
    }
    ReadBoneNames();
    // Here an empty skeleton, not the bones per vertex, decides whether the model is dropped.
    // ReadBoneNames has to run first because it reads m_model.
    if (m_model->skeleton.bones.empty()) {
        m_model = nullptr;
        m_file.reset();
    }
    return true;
}

bool GrannyMesh::AttachToPack(SubMesh& sub, const plat::MdlMesh& mesh, PackCursor& cursor, const char* path)
{
    // Sizes are computed in 64 bits so that offset plus size can't wrap around and pass the range
    // test. Negative counts turn into huge sizes here, but the sign tests below refuse them.
    const uint64_t stride = GrannyVF_GetPackedSize(sub.vertexFormat);
    const uint64_t vertexBytes = uint64_t(uint32_t(sub.vertexCount)) * stride;
    const uint64_t indexBytes = uint64_t(uint32_t(sub.indexCount)) * 2;
    const bool fits = sub.vertexCount >= 0 && sub.indexCount >= 0 && cursor.vertexBuffer &&
                      cursor.vertexOffset + vertexBytes <= cursor.vertexBytes &&
                      (indexBytes == 0 || (cursor.indexBuffer && cursor.indexOffset + indexBytes <= cursor.indexBytes));
    if (!fits) {
        KSL_PRINTF(g_catGrMesh, "GrannyMesh::Load(%s) - packed geometry of mesh '%s' lies outside the pack!", path,
                   mesh.name.c_str());
        return false;
    }
    // Indices are checked only when the cursor carries the locked contents. The offset counts
    // bytes and the pointer 16-bit values, so byte offset 64 starts at element 32.
    if (cursor.indices) {
        const uint16_t* indices = cursor.indices + cursor.indexOffset / 2;
        for (int32_t i = 0; i < sub.indexCount; ++i) {
            if (indices[i] >= sub.vertexCount) {
                KSL_PRINTF(g_catGrMesh,
                           "GrannyMesh::Load(%s) - packed index %u of mesh '%s' is beyond its %d vertices!", path,
                           unsigned(indices[i]), mesh.name.c_str(), sub.vertexCount);
                return false;
            }
        }
    }
    sub.vertices.Attach(cursor.vertexBuffer, int(cursor.vertexOffset), uint32_t(sub.vertexCount), uint32_t(stride));
    // Each submesh's data starts on the next multiple of 32 bytes. Ten vertices of 20 bytes from
    // offset 0 end at 200, and (200 + 31) & ~31 puts the next submesh at 224.
    cursor.vertexOffset = uint32_t((cursor.vertexOffset + vertexBytes + 31) & ~uint64_t(31));
    // A submesh without indices attaches no index buffer and leaves the index offset where it was.
    if (indexBytes) {
        sub.indices.Attach(cursor.indexBuffer, int(cursor.indexOffset), uint32_t(sub.indexCount));
        cursor.indexOffset = uint32_t((cursor.indexOffset + indexBytes + 31) & ~uint64_t(31));
    }
    return true;
}

// Derives quantization and sphere from the finished m_box. The sphere encloses the box, not the
// tightest fit around the vertices: a box from (0, 0, 0) to (2, 4, 4) has centre (1, 2, 2) and
// radius sqrt(1 + 4 + 4) = 3.
void GrannyMesh::FinishBounds()
{
    m_quantization = GrannyVF_ComputeQuantization(m_box, m_box + 3);
    float lengthSquared = 0;
    for (int a = 0; a < 3; ++a) {
        m_sphere[a] = (m_box[a] + m_box[3 + a]) / 2;
        const float d = m_box[3 + a] - m_sphere[a];
        lengthSquared += d * d;
    }
    m_sphere[3] = std::sqrt(lengthSquared);
}

// The load flags act independently: one allocates and fills device buffers, the other keeps CPU
// copies. Needs the submesh's format and counts and m_quantization to be set. Buffers already
// allocated on a failure are left to the caller's Free.
bool GrannyMesh::FillSubMesh(SubMesh& sub, const plat::MdlMesh& mesh, bool preprocessed, const char* path,
                             int loadFlags)
{
    const uint32_t vertexCount = uint32_t(sub.vertexCount);
    const uint32_t indexCount = uint32_t(sub.indexCount);
    const uint32_t packedSize = GrannyVF_GetPackedSize(sub.vertexFormat);
    if (loadFlags & kCreateBuffers) {
        const GrannyFactory::State& factory = GrannyFactory::GetState();
        if (!factory.vertexBuffers || !factory.vertexBuffers->Allocate(&sub.vertices, vertexCount, packedSize)) {
            KSL_PRINTF(g_catGrMesh, "GrannyMesh::Load(%s) - can not allocate %d vertices for mesh '%s'!", path,
                       sub.vertexCount, mesh.name.c_str());
            return false;
        }
        if (indexCount && (!factory.indexBuffers || !factory.indexBuffers->Allocate(&sub.indices, indexCount, 0))) {
            KSL_PRINTF(g_catGrMesh, "GrannyMesh::Load(%s) - can not allocate %d indices for mesh '%s'!", path,
                       sub.indexCount, mesh.name.c_str());
            return false;
        }
    }
    if (loadFlags & kKeepSourceGeometry) {
        sub.sourceVertices = mesh.vertices;
        sub.sourceIndices = mesh.indices16;
    }
    if (loadFlags & kCreateBuffers) {
        // The packed vertices are handed over; the indices are copied out of the file.
        auto* vertices = static_cast<uint8_t*>(std::malloc(std::max<size_t>(size_t(vertexCount) * packedSize, 1)));
        if (!vertices)
            return false;
        if (preprocessed)
            std::memcpy(vertices, mesh.vertices.data(), size_t(vertexCount) * packedSize);
        else
            GrannyVF_ConvertVertices(sub.vertexFormat, vertexCount, mesh.vertices.data(), m_quantization, vertices,
                                     sub.wind);
        FillVertexBuffer(sub.vertices, int(vertexCount), vertices, BufferOwnership::kTaken);
        // The copy is needed because LoadFromFile may release the file, and the indices with it,
        // while the fill is still queued.
        if (indexCount)
            FillIndexBuffer(sub.indices, int(indexCount), const_cast<uint16_t*>(mesh.indices16.data()),
                            BufferOwnership::kCopied);
    }
    return true;
}

// Names are stored in skeleton order, so a position in m_boneNames is also the bone's index, which
// GrannyRenderObj::FindBone returns.
void GrannyMesh::ReadBoneNames()
{
    m_boneCount = int32_t(m_model->skeleton.bones.size());
    for (const plat::MdlBone& bone : m_model->skeleton.bones) {
        std::string lower = bone.name;
        // tolower is undefined for negative values, so each character goes through unsigned char
        // first.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        m_boneNames.emplace_back(lower.c_str());
        // A substring match on the lower-cased name, so "GrannyRootBone01" counts too.
        if (lower.find("grannyrootbone") != std::string::npos)
            m_hasRootBone = true;
    }
}

} // namespace KR
