#include "KR/world/krCameraLuaSupport.h"
#include "KR/world/krCursorState.h"

namespace KR::CameraLua {

namespace {

const CursorState* GameCursorState()
{
    CameraHost* host = GetCameraHost();
    return host ? host->GetCursorState() : nullptr;
}

// GetTerrainCursor(): the ground under the cursor as the last rendered frame found it.
int GetTerrainCursor(lua_State* L)
{
    const CursorState* state = GameCursorState();
    PushPoint(L, state ? state->cursorPoint : kNoPoint);
    return 1;
}

// GetTerrainCursorXY(screen point): the ground under that pixel seen from the current
// controller's frame; the cursor state's own ray stays as it is.
int GetTerrainCursorXY(lua_State* L)
{
    KSL::Point pixel;
    if (const char* error = KGE::LuaArgs::Read_PointVal(L, pixel).error)
        return KGE::LuaReportAndReturn(L, error);
    CameraHost* host = GetCameraHost();
    const FrameController* controller = Current();
    const CameraFrame* frame = controller ? controller->GetFrame() : nullptr;
    const Camera* camera = host ? host->GetGameCamera() : nullptr;
    const CursorState* state = GameCursorState();
    KSL::Point ground = kNoPoint, ray;
    if (frame && camera && state)
        GetTerrainPointAtScreenPos(ray, *frame, *state, pixel.x, pixel.y, *camera, ground);
    PushPoint(L, ground);
    return 1;
}

} // namespace

void RegisterCursorGlobals(lua_State* L)
{
    lua_register(L, "GetTerrainCursor", GetTerrainCursor);
    lua_register(L, "GetTerrainCursorXY", GetTerrainCursorXY);
}

} // namespace KR::CameraLua
