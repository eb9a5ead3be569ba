// Feeds arbitrary bytes to the mesh loaders on a null render device with the engine's buffer lists.
// The first byte picks the reader: 0 a static mesh, 1 a vertex-animated mesh, 2 a vertex animation
// of a two-vertex mesh, 3 a skinned mesh, 4 a skin animation, 5 a model file; the rest is the file.
#include "KR/dev/device/krBufferLists.h"
#include "KR/dev/models/krGrannyMesh.h"
#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/meshes/krSkinMesh.h"
#include "KR/dev/meshes/krSkinMeshAnim.h"
#include "KR/dev/meshes/krStaticMesh.h"
#include "KR/dev/meshes/krVertexMesh.h"
#include "KR/dev/meshes/krVertexMeshAnim.h"
#include "KSL/fs/fsBlockStream.h"
#include "fuzz/support/FuzzChecks.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Device {
    Device()
    {
        device = std::make_unique<KR::RenderDevice>();
        if (!device->Init(64, 64, 0, 0))
            std::abort();
        KR::g_pBufferDevice = KR::s_pDevice;
        vertices.reset(KR::VertexBufferChunkedList::Create(1 << 20));
        indices.reset(KR::IndexBufferChunkedList::Create(1 << 18));
        KR::VertexMeshFactory::Init(KR::s_pDevice, vertices.get(), indices.get());
        KR::StaticMeshFactory::Init(KR::s_pDevice, vertices.get(), indices.get());
        KR::SkinMeshFactory::Init(KR::s_pDevice, vertices.get(), indices.get());
        KR::GrannyFactory::Init(KR::s_pDevice, vertices.get(), indices.get());
    }
    std::unique_ptr<KR::RenderDevice> device;
    std::unique_ptr<KR::VertexBufferChunkedList> vertices;
    std::unique_ptr<KR::IndexBufferChunkedList> indices;
};

KSL::RCPtr<KSL::IReadStream> StreamOf(const uint8_t* data, size_t size)
{
    KSL::RCPtr<KSL::IReadStream> stream;
    KSL::CreateReadBlockStream(stream, fuzz::MemBlockOf(data, size));
    return stream;
}

// Two vertices and three 16-bit indices, the mesh the vertex animations are read against.
KSL::RCPtr<KR::VertexMesh> TwoVertexMesh()
{
    std::vector<uint8_t> file;
    auto put = [&](const void* bytes, size_t n) {
        file.insert(file.end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + n);
    };
    const uint32_t header[] = {KR::VertexMeshDefs::kMagic, 1, 2, 3};
    const float uv[] = {0.1f, 0.2f, 0.3f, 0.4f};
    const uint16_t triangle[] = {0, 1, 1};
    put(header, sizeof header);
    put(uv, sizeof uv);
    put(triangle, sizeof triangle);
    KSL::RCPtr<KR::VertexMesh> mesh = new KR::VertexMesh();
    if (!mesh->Load(*StreamOf(file.data(), file.size()), "base.vmsh"))
        std::abort();
    return mesh;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Device device;
    static KSL::RCPtr<KR::VertexMesh> base = TwoVertexMesh();
    if (size == 0)
        return 0;
    KSL::RCPtr<KSL::IReadStream> stream = StreamOf(data + 1, size - 1);
    switch (data[0] % 6) {
    case 0: KSL::RCPtr<KR::StaticMesh>(new KR::StaticMesh())->Load(*stream, "fuzz.smsh"); break;
    case 1: KSL::RCPtr<KR::VertexMesh>(new KR::VertexMesh())->Load(*stream, "fuzz.vmsh"); break;
    case 2: KSL::RCPtr<KR::VertexMeshAnim>(new KR::VertexMeshAnim())->Load(*stream, "fuzz.vanm", base.Get()); break;
    case 3: KSL::RCPtr<KR::SkinMesh>(new KR::SkinMesh())->Load(*stream, "fuzz.skin"); break;
    case 4: KSL::RCPtr<KR::SkinMeshAnim>(new KR::SkinMeshAnim())->Load(*stream, "fuzz.sanm"); break;
    default: {
        KSL::RCPtr<KR::GrannyMesh> mesh = new KR::GrannyMesh();
        mesh->LoadFromFile(fuzz::MemBlockOf(data + 1, size - 1).Get(), "fuzz.gr2", 0, 1);
        break;
    }
    }
    return 0;
}
