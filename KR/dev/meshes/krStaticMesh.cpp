/*
 * Loads a static mesh from either of two file layouts and packs it into vertex and index buffers
 * drawn from shared lists. Load picks the reader from the first two words; both readers fill the
 * same FileMesh, so the checks and the sphere repair are written once. Given a properties
 * argument, it returns plain floats and indices there and creates no buffers. Otherwise it writes
 * the geometry several times over, giving the copies their own index ranges and, where the format
 * has room, a copy number in each vertex.
 */
#include "KR/dev/meshes/krStaticMesh.h"

#include "KR/dev/device/krBufferLists.h"
#include "KR/dev/meshes/krMeshContainer.h"
#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/dev/meshes/krMeshIndexCheck.h"
#include "KR/dev/meshes/krMeshReport.h"
#include "KR/dev/meshes/krMeshVertexPack.h"
#include "KR/dev/meshes/krStaticMeshRenderObj.h"
#include "KR/dev/meshes/krVertexPack.h"
#include "KSL/core/crRenderLog.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace KR {

namespace {

// One setting for all meshes, read once in each load that builds buffers: a change affects later
// loads, not meshes already built. The atomic lets one thread set it while another loads.
std::atomic<int> s_loadInstanceCount{1};

// 16-bit indices reach 65536 vertices, all copies together.
constexpr uint32_t kMaxVertices = 65536;
// Metres from the mesh's origin: past this a vertex is damage, not a model; its bounds would no
// longer square to a finite number and the object would be drawn as a column across the sky.
constexpr float kMaxCoordinate = 100000;

// The result is false in every case, so a reader can report and fail in one return statement.
bool Damaged(const char* name, const std::string& reason)
{
    ReportDamagedMesh(name, reason);
    return false;
}

// The union of what the formats can hold. Fields a file does not supply stay zero, which also lets
// them pass the finite check.
struct FileVertex {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    float tangent[4] = {0, 0, 0, 0};
    float binormal[3] = {0, 0, 0};
    float texture0[2] = {0, 0};
    float texture1[2] = {0, 0};
};

// The sphere is a centre followed by its radius.
struct FileMesh {
    uint32_t vertexCount = 0, indexCount = 0, format = 0;
    float sphere[4] = {0, 0, 0, 0};
    float box[6] = {0, 0, 0, 0, 0, 0};
    std::vector<FileVertex> vertices;
    std::vector<uint16_t> indices;
};

// Normals and tangent frames exclude each other: formats 1 and 3 carry a normal, 2 and 5 a frame.
// Formats 3 and 5 add a second texture pair.
bool HasNormal(uint32_t format)
{
    return format == 1 || format == 3;
}
bool HasTangentFrame(uint32_t format)
{
    return format == 2 || format == 5;
}
bool HasSecondTexture(uint32_t format)
{
    return format == 3 || format == 5;
}

// The sizes are sums of the parts: position 3, normal 3 and texture 2 make 8; a frame of 4 + 3 in
// place of the normal makes 12; a second texture adds 2 to either. Zero marks an unknown format,
// which ReadNative rejects before using the size.
uint32_t RecordFloats(uint32_t format)
{
    switch (format) {
    case 1: return 8;
    case 2: return 12;
    case 3: return 10;
    case 5: return 14;
    default: return 0;
    }
}

void Copy(float* to, const float* from, int count)
{
    for (int i = 0; i < count; ++i)
        to[i] = from[i];
}

// Needs a known format and vertexCount full records in floats. The reading order is position, then
// normal or tangent and binormal, then the textures, and r must advance by exactly what each part
// holds.
void ParseRecords(const std::vector<float>& floats, FileMesh& mesh)
{
    const uint32_t stride = RecordFloats(mesh.format);
    mesh.vertices.resize(mesh.vertexCount);
    for (uint32_t v = 0; v < mesh.vertexCount; ++v) {
        const float* r = &floats[size_t(v) * stride];
        FileVertex& out = mesh.vertices[v];
        Copy(out.position, r, 3);
        r += 3;
        if (HasNormal(mesh.format)) {
            Copy(out.normal, r, 3);
            r += 3;
        } else {
            Copy(out.tangent, r, 4);
            Copy(out.binormal, r + 4, 3);
            r += 7;
        }
        Copy(out.texture0, r, 2);
        if (HasSecondTexture(mesh.format))
            Copy(out.texture1, r + 2, 2);
    }
}

// Load has already consumed the first two words to choose a reader, so they arrive as arguments
// and reading goes on from the third.
bool ReadNative(MeshStream& in, uint32_t magic, uint32_t version, const char* name, FileMesh& mesh)
{
    uint32_t reserved;
    // The whole header is read before the magic is judged, so a very short file is reported as cut
    // off rather than as having a bad header.
    if (!in.ReadU32(mesh.vertexCount) || !in.ReadU32(mesh.indexCount) || !in.ReadU32(mesh.format) ||
        !in.ReadU32(reserved) || !in.ReadF32s(mesh.sphere, 4) || !in.ReadF32s(mesh.box, 6))
        return Damaged(name, "the file ends inside its header");
    if (magic != StaticMeshDefs::kMagic) {
        KSL_PRINTF(KSL::g_catKR, "[Load error] StaticMesh '%s' has bad header!\n", name);
        return false;
    }
    if (version != StaticMeshDefs::kVersion) {
        KSL_PRINTF(KSL::g_catKR, "StaticMesh '%s' has incorrect version %d (must be %d)!\n", name, int(version),
                   int(StaticMeshDefs::kVersion));
        return false;
    }
    const uint32_t floatsPerRecord = RecordFloats(mesh.format);
    if (!floatsPerRecord) {
        KSL_PRINTF(KSL::g_catKR, "[Load error] StaticMesh '%s' has unknown vertex format %u!\n", name, mesh.format);
        return false;
    }
    // Tested before the records are read, so a damaged count can ask for no more than 65536 * 14 =
    // 917504 floats.
    if (mesh.vertexCount > kMaxVertices)
        return Damaged(name, "its header counts " + std::to_string(mesh.vertexCount) + " vertices, more than the " +
                                 std::to_string(kMaxVertices) + " a mesh can have");
    std::vector<float> records;
    if (!in.ReadFloats(records, uint64_t(mesh.vertexCount) * floatsPerRecord))
        return Damaged(name, "the file ends before the " + std::to_string(mesh.vertexCount) +
                                 " vertices its header counts (cut short?)");
    ParseRecords(records, mesh);
    if (!in.ReadU16s(mesh.indices, mesh.indexCount))
        return Damaged(name, "the file ends before the " + std::to_string(mesh.indexCount) +
                                 " indices its header counts (cut short?)");
    return true;
}

bool ReadContainer(MeshStream& in, const char* name, FileMesh& mesh)
{
    MeshContainer c;
    if (!ReadMeshContainer(in, c))
        return Damaged(name, "the file ends before the blocks its header announces (cut short?)");
    const bool texture1 = c.Has(MeshBlock::Texture1), frame = c.Has(MeshBlock::TangentFrame);
    // A container names no format; it follows from the blocks present. Both optional blocks give
    // 5, the second texture alone 3, the frame alone 2, neither 1.
    mesh.format = texture1 ? (frame ? 5 : 3) : (frame ? 2 : 1);
    mesh.vertexCount = c.vertexCount;
    mesh.indexCount = c.indexCount;
    Copy(mesh.sphere, c.centre, 3);
    mesh.sphere[3] = c.radius;
    Copy(mesh.box, c.boxMin, 3);
    Copy(mesh.box + 3, c.boxMax, 3);
    // A block may be absent when its count is zero, so an empty mesh passes here; Load refuses it
    // later if buffers are wanted.
    if ((mesh.vertexCount && !c.Has(MeshBlock::Positions)) || (mesh.indexCount && !c.Has(MeshBlock::Indices))) {
        KSL_PRINTF(KSL::g_catKR, "[Load error] StaticMesh '%s' has no positions or no indices!\n", name);
        return false;
    }
    if (mesh.vertexCount > kMaxVertices)
        return Damaged(name, "its header counts " + std::to_string(mesh.vertexCount) + " vertices, more than the " +
                                 std::to_string(kMaxVertices) + " a mesh can have");
    mesh.vertices.resize(mesh.vertexCount);
    for (uint32_t v = 0; v < mesh.vertexCount; ++v) {
        FileVertex& out = mesh.vertices[v];
        Copy(out.position, &c.positions[v * 3], 3);
        // Normals are copied even beside a tangent frame, though formats 2 and 5 pack only the
        // frame.
        if (!c.normals.empty())
            Copy(out.normal, &c.normals[v * 3], 3);
        if (!c.tangents.empty()) {
            Copy(out.tangent, &c.tangents[v * 4], 4);
            Copy(out.binormal, &c.binormals[v * 3], 3);
        }
        if (!c.texture0.empty())
            Copy(out.texture0, &c.texture0[v * 2], 2);
        if (!c.texture1.empty())
            Copy(out.texture1, &c.texture1[v * 2], 2);
    }
    mesh.indices.resize(mesh.indexCount);
    for (uint32_t i = 0; i < mesh.indexCount; ++i)
        mesh.indices[i] = uint16_t(c.indices[i]);
    return true;
}

bool AllFinite(const float* values, int count)
{
    return std::all_of(values, values + count, [](float value) { return std::isfinite(value); });
}

// Every number of a vertex is finite and its position within reach; the first that is not is named.
bool VerticesAreSound(const FileMesh& mesh, const char* name)
{
    for (uint32_t v = 0; v < mesh.vertexCount; ++v) {
        const FileVertex& x = mesh.vertices[v];
        // This has to come before the distance test: a comparison with NaN is false, so NaN would
        // slip past the limit.
        if (!AllFinite(x.position, 3) || !AllFinite(x.normal, 3) || !AllFinite(x.tangent, 4) ||
            !AllFinite(x.binormal, 3) || !AllFinite(x.texture0, 2) || !AllFinite(x.texture1, 2))
            return Damaged(name, "vertex " + std::to_string(v) + " holds a number that is not finite (NaN or infinity)");
        // Each axis is tested by itself in both directions; exactly 100000 still passes.
        for (float coordinate : x.position)
            if (std::fabs(coordinate) > kMaxCoordinate) {
                char where[96];
                std::snprintf(where, sizeof where, " lies at %g metres, beyond the %g a mesh can reach",
                              double(coordinate), double(kMaxCoordinate));
                return Damaged(name, "vertex " + std::to_string(v) + where);
            }
    }
    return true;
}

// A small file sphere is taken as unset: it becomes one about the origin that holds every vertex.
void FixSphere(FileMesh& mesh)
{
    float* s = mesh.sphere;
    // The limit is on the square, so a radius below about 0.316 counts as small.
    if (s[3] * s[3] >= 0.1f)
        return;
    s[0] = s[1] = s[2] = 0;
    for (const FileVertex& v : mesh.vertices) {
        const float d2 = v.position[0] * v.position[0] + v.position[1] * v.position[1] + v.position[2] * v.position[2];
        // Squares are compared so that a root is taken only when the sphere grows. From radius 0,
        // a vertex at (3, 4, 0) has d2 = 25 and sets the radius to 5.
        if (d2 >= s[3] * s[3] + 0.001f)
            s[3] = std::sqrt(d2);
    }
}

// Expects FixSphere to have run, as the radius is derived from the sphere. Formats 3 and 5 leave
// the vertices and the tangent flag of the properties untouched and supply just indices and
// bounds.
void FillProperties(const FileMesh& mesh, MeshProperties& properties)
{
    if (mesh.format == 1 || mesh.format == 2) {
        const bool frame = mesh.format == 2;
        properties.tangentFlag = frame ? 1 : 0;
        properties.vertices.assign(size_t(mesh.vertexCount) * MeshProperties::kFloatsPerVertex, 0.0f);
        for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
            const FileVertex& v = mesh.vertices[i];
            float* r = &properties.vertices[size_t(i) * MeshProperties::kFloatsPerVertex];
            Copy(r + MeshProperties::kPosition, v.position, 3);
            if (frame) {
                Copy(r + MeshProperties::kTangent, v.tangent, 4);
                Copy(r + MeshProperties::kBinormal, v.binormal, 3);
            } else {
                Copy(r + MeshProperties::kNormal, v.normal, 3);
            }
            Copy(r + MeshProperties::kTexture, v.texture0, 2);
        }
    }
    properties.indices = mesh.indices;
    properties.centre[0] = properties.centre[1] = properties.centre[2] = 0;
    const float* s = mesh.sphere;
    // The sphere is moved to the origin and widened to enclose the old one: centre (3, 4, 0) with
    // radius 2 gives 5 + 2 = 7.
    properties.radius = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) + s[3];
}

// The order of the writes is the vertex layout, so moving one shifts all that follow. Slots a
// format does not fill are still written, to keep formats that share a stride aligned with each
// other.
void PackVertex(const FileVertex& v, uint32_t format, int instance, uint8_t* at)
{
    VertexWriter w(at);
    const float* p = v.position;
    int16_t sway[2];
    SwayPair(p[0], p[1], p[2], sway);
    const Short4 position = QuantizeVectorToShort4(p, int(kStaticPositionScale));
    w.Short(position.x).Short(position.y).Short(position.z);
    const auto texture = [&](const float* uv) {
        w.Short(PackShort(uv[0], kTextureScale)).Short(PackShort(uv[1], kTextureScale));
    };
    if (HasNormal(format)) {
        // The copy number takes the fourth short, beside the position.
        w.Short(int16_t(instance)).U32(PackNormalToColor(v.normal));
        texture(v.texture0);
        if (format == 3)
            texture(v.texture1);
        else
            w.Short(1).Short(1);
        w.Short(sway[0]).Short(sway[1]);
        return;
    }
    // With a tangent frame the sway pair is split: one half completes the position, the other ends
    // the vertex.
    w.Short(sway[0]);
    texture(v.texture0);
    if (format == 5)
        texture(v.texture1);
    else
        w.Short(1).Short(int16_t(instance));
    w.TangentFrame(v.tangent, v.binormal).Short(sway[1]);
}

} // namespace

StaticMesh::StaticMesh() : m_vertices("StaticMesh") {}

// Stored as given; Load raises zero or a negative count to 1.
void StaticMesh::SetLoadInstanceCount(int count)
{
    s_loadInstanceCount = count;
}

int StaticMesh::GetLoadInstanceCount()
{
    return s_loadInstanceCount;
}

IRenderObj* StaticMesh::CreateRenderObj()
{
    return new StaticMeshRenderObj();
}

bool StaticMesh::Load(KSL::IReadStream& stream, const char* name, MeshProperties* properties)
{
    // Reset first, so a load that fails or only fills properties leaves a count of 1.
    m_instanceCount = 1;
    MeshStream in(stream);
    uint32_t first, second;
    if (!in.ReadU32(first) || !in.ReadU32(second))
        return Damaged(name, "the file ends inside its header");
    FileMesh mesh;
    // Both words must match; anything else goes to the native reader, which takes them as magic
    // and version.
    const bool container = first == kMeshContainerTag && second == kMeshContainerVersion;
    if (!(container ? ReadContainer(in, name, mesh) : ReadNative(in, first, second, name, mesh)))
        return false;
    if (!VerticesAreSound(mesh, name))
        return false;
    // Has to pass before the copies are made, since their indices are these plus an offset.
    if (!IndicesWithinVertices(mesh.indices, mesh.vertexCount, "StaticMesh", name))
        return false;
    if (properties) {
        // These are the counts of a single copy, and they are set even when the mesh is empty.
        properties->vertexCount = int32_t(mesh.vertexCount);
        properties->indexCount = int32_t(mesh.indexCount);
    }
    FixSphere(mesh);
    // Returns ahead of the geometry test, so an empty mesh succeeds here.
    if (properties) {
        FillProperties(mesh, *properties);
        return true;
    }
    // Also protects the division by the vertex count below.
    if (!mesh.vertexCount || !mesh.indexCount) {
        KSL_PRINTF(KSL::g_catKR, "[Load error] StaticMesh '%s' has no geometry!\n", name);
        return false;
    }

    // Format 5 vertices have no room for a copy index. Copies beyond what 16-bit indices address
    // would draw wrong vertices, so a mesh gets no more than fit.
    int copies = std::max(1, GetLoadInstanceCount());
    if (mesh.format == 5)
        copies = 1;
    // A mesh of 20000 vertices gets at most 65536 / 20000 = 3 copies. The earlier vertex limit
    // keeps the quotient at 1 or more.
    copies = std::min<int>(copies, int(kMaxVertices / mesh.vertexCount));

    const uint32_t stride = HasTangentFrame(mesh.format) ? kWideStride : kNarrowStride;
    VertexBufferList* vertexList = StaticMeshFactory::GetVertexBuffers();
    IndexBufferList* indexList = StaticMeshFactory::GetIndexBuffers();
    const uint32_t vertexCount = mesh.vertexCount * uint32_t(copies), indexCount = mesh.indexCount * uint32_t(copies);
    if (!vertexList || !indexList || !vertexList->Allocate(&m_vertices, vertexCount, stride))
        return false;
    // The vertex lock takes range then mode, the index lock further down mode then range.
    auto* vertexBytes = static_cast<uint8_t*>(m_vertices.Lock(0, vertexCount, BufferLock::NoOverwrite));
    if (!vertexBytes)
        return false;
    // Copies lie one after another: vertex 5 of copy 2 in a 100-vertex mesh goes to slot 205.
    for (int copy = 0; copy < copies; ++copy)
        for (uint32_t v = 0; v < mesh.vertexCount; ++v)
            PackVertex(mesh.vertices[v], mesh.format, copy,
                       vertexBytes + (size_t(copy) * mesh.vertexCount + v) * stride);
    m_vertices.Unlock();

    if (!indexList->Allocate(&m_indices, indexCount, 0))
        return false;
    uint16_t* indices = m_indices.Lock(BufferLock::NoOverwrite, 0, indexCount);
    if (!indices)
        return false;
    // Each copy's indices are shifted to its own vertices: index 7 in copy 2 of a 100-vertex mesh
    // becomes 207. The cap on copies keeps the largest at 65535, so the cast loses nothing.
    for (int copy = 0; copy < copies; ++copy)
        for (uint32_t i = 0; i < mesh.indexCount; ++i)
            indices[size_t(copy) * mesh.indexCount + i] = uint16_t(mesh.indices[i] + copy * mesh.vertexCount);
    m_indices.Unlock();

    // Set last, once both buffers are filled. The counts describe one copy, with m_instanceCount
    // telling how many the buffers hold; the sphere is the repaired one, the box is as the file
    // gave it.
    Copy(m_sphere, mesh.sphere, 4);
    Copy(m_box, mesh.box, 6);
    m_vertexCount = int(mesh.vertexCount);
    m_indexCount = int(mesh.indexCount);
    m_instanceCount = copies;
    m_format = int(mesh.format);
    m_hasTangents = HasTangentFrame(mesh.format);
    return true;
}

} // namespace KR
