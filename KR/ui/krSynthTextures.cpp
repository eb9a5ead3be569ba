#include "KR/ui/krSynthTextures.h"

#include "KR/dev/krRenderTrace.h"

namespace KR {

void ProcessSynthTextureQueue()
{
    RenderTrace::Step("ProcessSynthTextureQueue");
}

} // namespace KR
