#include "KR/world/krCursorState.h"

#include "KR/dev/device/krRenderTrace.h"

namespace KR {

void DrawCursorMarker(const CursorState&)
{
    RenderTrace::Step("DrawCursorMarker");
}

KGE::GameObject* PickObjectUnderCursor(const CursorState&)
{
    return nullptr;
}

void GrDrawSphere(const KSL::Point&, int, uint32_t)
{
    RenderTrace::Step("GrDrawSphere");
}

} // namespace KR
