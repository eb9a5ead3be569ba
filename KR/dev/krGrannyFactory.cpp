/*
 * Holds the device and buffer lists given to Init in one shared state until Done clears it.
 */
#include "KR/dev/krGrannyBinaryPack.h"
#include "KR/dev/krMeshFactories.h"
#include "KR/dev/krRenderTrace.h"

namespace KR {

namespace {
GrannyFactory::State s_state;
}

void GrannyFactory::Init(plat::GfxDevice* device, VertexBufferList* vertexBuffers, IndexBufferList* indexBuffers)
{
    RenderTrace::Step("GrannyFactory::Init");
    s_state = {device, vertexBuffers, indexBuffers, true};
}

const GrannyFactory::State& GrannyFactory::GetState()
{
    return s_state;
}

void GrannyFactory::Done()
{
    // The Granny factory frees the binary packs with its caches.
    RenderTrace::Step("GrannyFactory::Done");
    // Clearing drops the pointers without releasing what they point to; the device and lists stay
    // with their owners.
    s_state = {};
    GrannyBinaryPack::Release();
}

} // namespace KR
