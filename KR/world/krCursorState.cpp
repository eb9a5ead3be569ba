/*
 * Only traces the marker's draw call and answers every pick with no object.
 */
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

} // namespace KR
