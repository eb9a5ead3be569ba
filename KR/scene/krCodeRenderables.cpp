/*
 * Passes the name of each call to the render trace, so set-up, update, drawing and clearing can be
 * followed there.
 */
#include "KR/scene/krCodeRenderables.h"

#include "KR/dev/device/krRenderTrace.h"

namespace KR {

void InitCodeRenderables()
{
    RenderTrace::Step("InitCodeRenderables");
}

void ClearCodeRenderables()
{
    RenderTrace::Step("ClearCodeRenderables");
}

void UpdateCodeRenderables()
{
    RenderTrace::Step("UpdateCodeRenderables");
}

void RenderCodeRenderables(FrameData*)
{
    RenderTrace::Step("RenderCodeRenderables");
}

} // namespace KR
