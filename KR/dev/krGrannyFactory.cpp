#include "KR/dev/krGrannyBinaryPack.h"
#include "KR/dev/krMeshFactories.h"
#include "KR/dev/krRenderTrace.h"

namespace KR {

void GrannyFactory::Init(plat::GfxDevice*, VertexBufferList*, IndexBufferList*)
{
    RenderTrace::Step("GrannyFactory::Init");
}

void GrannyFactory::Done()
{
    // The Granny factory frees the binary packs with its caches.
    RenderTrace::Step("GrannyFactory::Done");
    GrannyBinaryPack::Release();
}

} // namespace KR
