#include "KR/world/cameras/krCameraLuaSupport.h"
#include "KR/world/picking/krCursorState.h"
#include "KR/world/picking/krPicking.h"
#include "KR/world/picking/krPreciseSelection.h"
#include "KSL/term/crTerminal.h"

namespace KR::CameraLua {

namespace {

bool GameCursorState(CursorState& out)
{
    CameraHost* host = GetCameraHost();
    return host && host->CopyCursorState(out);
}

// GetTerrainCursor(): the ground under the cursor as the last rendered frame found it.
int GetTerrainCursor(lua_State* L)
{
    CursorState state;
    PushPoint(L, GameCursorState(state) ? state.cursorPoint : kNoPoint);
    return 1;
}

// GetTerrainXInputCursor(): the game-controller cursor's ground point, the ground under the screen
// centre as the last rendered frame found it.
int GetTerrainXInputCursor(lua_State* L)
{
    CursorState state;
    PushPoint(L, GameCursorState(state) ? state.centrePoint : kNoPoint);
    return 1;
}

// GetTerrainCursorXY(screen point): the ground under that pixel seen as the last rendered frame saw
// it; the cursor state's own ray stays as it is.
int GetTerrainCursorXY(lua_State* L)
{
    KSL::Point pixel;
    if (const char* error = KGE::LuaArgs::Read_PointVal(L, pixel).error)
        return KGE::LuaReportAndReturn(L, error);
    CameraHost* host = GetCameraHost();
    Camera camera;
    CursorState state;
    KSL::Point ground = kNoPoint, ray;
    if (Current() && host && host->CopyGameCamera(camera) && GameCursorState(state))
        GetTerrainPointAtScreenPos(ray, camera.frame, state, pixel.x, pixel.y, camera, ground);
    PushPoint(L, ground);
    return 1;
}

// The pick at a pixel on a copy of the game's cursor state; nothing without a game frame.
PickResult PickAt(int x, int y, const PickRequest& request)
{
    CursorState state;
    if (!GameCursorState(state))
        return {};
    return PickObjectAt(state, x, y, request);
}

PickResult PickAtMouse(const PickRequest& request)
{
    int x = 0, y = 0;
    KSL::Terminal::GetLastMousePoint(x, y);
    return PickAt(x, y, request);
}

// GetTerrainCursorObj(): the object under the mouse and the nearest one in the editor selection.
int GetTerrainCursorObj(lua_State* L)
{
    const PickResult pick = PickAtMouse(PickRequest());
    KGE::LuaPushObject(L, pick.object);
    KGE::LuaPushObject(L, pick.selected);
    return 2;
}

// GetTerrainCursorObjSel(): the selectable object under the mouse.
int GetTerrainCursorObjSel(lua_State* L)
{
    PickRequest request;
    request.selectableOnly = true;
    return KGE::LuaReturnObject(L, PickAtMouse(request).object);
}

// GetTerrainCursorObjXY(screen point), GetTerrainCursorObjSelXY(screen point): the selectable
// object under that pixel.
int GetTerrainCursorObjXY(lua_State* L)
{
    KSL::Point pixel;
    if (const char* error = KGE::LuaArgs::Read_PointVal(L, pixel).error)
        return KGE::LuaReportAndReturn(L, error);
    PickRequest request;
    request.selectableOnly = true;
    return KGE::LuaReturnObject(L, PickAt(pixel.x, pixel.y, request).object);
}

// GetClosestSurfHitPoint(), GetClosestWalkSurfHitPoint(): where the ray under the mouse meets the
// nearest object (walk surfaces only for the second); (0, 0, no height) when nothing is hit.
int ReturnHitPoint(lua_State* L, bool surfaces)
{
    PickRequest request;
    request.surfaces = surfaces;
    const PickResult pick = PickAtMouse(request);
    PushPoint(L, pick.object ? pick.hitPoint : kNoPoint);
    return 1;
}
int GetClosestSurfHitPoint(lua_State* L)
{
    return ReturnHitPoint(L, false);
}
int GetClosestWalkSurfHitPoint(lua_State* L)
{
    return ReturnHitPoint(L, true);
}

// GetPreciseCursorObj(): the object whose pixels were read back under the cursor.
int GetPreciseCursorObj(lua_State* L)
{
    return KGE::LuaReturnObject(L, PreciseSelection::GetObject());
}

int SetPreciseCursorFilter(lua_State* L)
{
    int32_t filter = 0;
    if (const char* error = KGE::LuaArgs::Read_Int(L, filter).error)
        return KGE::LuaReportAndReturn(L, error);
    PreciseSelection::SetFilter(filter);
    return 0;
}

int GetPreciseSelectionFilter(lua_State* L)
{
    lua_pushinteger(L, PreciseSelection::GetFilter());
    return 1;
}

} // namespace

void RegisterCursorGlobals(lua_State* L)
{
    lua_register(L, "GetTerrainCursor", GetTerrainCursor);
    lua_register(L, "GetTerrainXInputCursor", GetTerrainXInputCursor);
    lua_register(L, "GetTerrainCursorXY", GetTerrainCursorXY);
    lua_register(L, "GetTerrainCursorObj", GetTerrainCursorObj);
    lua_register(L, "tco", GetTerrainCursorObj);
    lua_register(L, "GetTerrainCursorObjSel", GetTerrainCursorObjSel);
    lua_register(L, "GetTerrainCursorObjXY", GetTerrainCursorObjXY);
    lua_register(L, "GetTerrainCursorObjSelXY", GetTerrainCursorObjXY);
    lua_register(L, "GetClosestSurfHitPoint", GetClosestSurfHitPoint);
    lua_register(L, "GetClosestWalkSurfHitPoint", GetClosestWalkSurfHitPoint);
    lua_register(L, "GetPreciseCursorObj", GetPreciseCursorObj);
    lua_register(L, "SetPreciseCursorFilter", SetPreciseCursorFilter);
    lua_register(L, "GetPreciseSelectionFilter", GetPreciseSelectionFilter);
}

} // namespace KR::CameraLua
