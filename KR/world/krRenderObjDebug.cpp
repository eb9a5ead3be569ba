/*
 * Keeps a frame parity of 0 or 1 for the debug drawing, traces the draw call and passes on the
 * count of live render objects.
 */
#include "KR/world/krRenderObjDebug.h"

#include "KR/dev/device/krRenderTrace.h"
#include "KR/world/krGameRenderObj.h"

#include <atomic>

namespace KR {

namespace {
std::atomic<int> s_parity{0};
} // namespace

void FlipRenderObjDebugParity()
{
    s_parity = 1 - s_parity;
}

int GetRenderObjDebugParity()
{
    return s_parity;
}

void DrawRenderObjDebug(FrameData*)
{
    RenderTrace::Step("DrawRenderObjDebug");
}

int GetGameRenderObjCount()
{
    return GameRenderObj::GetLiveCount();
}

} // namespace KR
