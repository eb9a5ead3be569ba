/*
 * Gives every mesh format the same Init, GetState and Done over a state of its own. Init
 * overwrites the whole state, so a second call replaces the first, and Done returns it to null
 * pointers and not initialised. The device and buffer lists are borrowed and never released here.
 */
#include "KR/dev/krMeshFactories.h"

#include "KR/dev/krGrannyBinaryPack.h"
#include "KR/dev/krRenderTrace.h"

namespace KR {

namespace {

void InitFactory(MeshFactoryState& state, const char* step, plat::GfxDevice* device,
                 VertexBufferChunkedList* vertexBuffers, IndexBufferChunkedList* indexBuffers)
{
    RenderTrace::Step(step);
    state = {device, vertexBuffers, indexBuffers, true};
}

void DoneFactory(MeshFactoryState& state, const char* step)
{
    RenderTrace::Step(step);
    state = {};
}

} // namespace

// Pasting the class name gives each factory a separate state variable, and turning it into a
// string gives the trace its step name, such as "SkinMeshFactory::Init". Done is written out per
// class below because GrannyFactory has more to free than the others.
#define KR_MESH_FACTORY_BODY(Name)                                                                             \
    namespace {                                                                                                \
    MeshFactoryState s_state##Name;                                                                            \
    }                                                                                                          \
    void Name::Init(plat::GfxDevice* device, VertexBufferChunkedList* vertexBuffers,                          \
                    IndexBufferChunkedList* indexBuffers)                                                      \
    {                                                                                                          \
        InitFactory(s_state##Name, #Name "::Init", device, vertexBuffers, indexBuffers);                       \
    }                                                                                                          \
    const MeshFactoryState& Name::GetState() { return s_state##Name; }

KR_MESH_FACTORY_BODY(VertexMeshFactory)
KR_MESH_FACTORY_BODY(StaticMeshFactory)
KR_MESH_FACTORY_BODY(SkinMeshFactory)
KR_MESH_FACTORY_BODY(GrannyFactory)

#undef KR_MESH_FACTORY_BODY

void VertexMeshFactory::Done()
{
    DoneFactory(s_stateVertexMeshFactory, "VertexMeshFactory::Done");
}

void StaticMeshFactory::Done()
{
    DoneFactory(s_stateStaticMeshFactory, "StaticMeshFactory::Done");
}

void SkinMeshFactory::Done()
{
    DoneFactory(s_stateSkinMeshFactory, "SkinMeshFactory::Done");
}

void GrannyFactory::Done()
{
    // The Granny factory frees the binary packs with its caches.
    DoneFactory(s_stateGrannyFactory, "GrannyFactory::Done");
    // Forgets the pack loading steps too, so a later start begins with none recorded.
    GrannyBinaryPack::Release();
}

} // namespace KR
