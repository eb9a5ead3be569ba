#pragma once
// The factories of the mesh formats: each keeps the device and the shared geometry buffer lists
// its meshes are loaded into. They stand in until the mesh formats are built: they keep those
// three arguments and load no mesh.
namespace plat {
class GfxDevice;
}

namespace KR {

class VertexBufferChunkedList;
class IndexBufferChunkedList;

struct MeshFactoryState {
    plat::GfxDevice* device = nullptr;
    VertexBufferChunkedList* vertexBuffers = nullptr;
    IndexBufferChunkedList* indexBuffers = nullptr;
    bool initialised = false;
};

#define KR_MESH_FACTORY(Name)                                                                                  \
    class Name {                                                                                               \
    public:                                                                                                    \
        static void Init(plat::GfxDevice* device, VertexBufferChunkedList* vertexBuffers,                     \
                         IndexBufferChunkedList* indexBuffers);                                                \
        static void Done();                                                                                    \
        static const MeshFactoryState& GetState();                                                             \
    };

KR_MESH_FACTORY(VertexMeshFactory)
KR_MESH_FACTORY(StaticMeshFactory)
KR_MESH_FACTORY(SkinMeshFactory)
KR_MESH_FACTORY(GrannyFactory)

#undef KR_MESH_FACTORY

} // namespace KR
