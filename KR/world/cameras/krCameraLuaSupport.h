#pragma once
// Shared by the camera script tables: the current controller as a given class, point results and
// the readers of the optional duration.
#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KR/world/cameras/krCameraHost.h"

namespace KR::CameraLua {

constexpr int32_t kNoHeight = 0x7FFFFFFF;
inline constexpr KSL::Point kNoPoint{0, 0, kNoHeight};

inline FrameController* Current()
{
    CameraHost* host = GetCameraHost();
    return host ? host->GetController() : nullptr;
}

// The current controller when it is of class T.
template <class T>
T* CurrentAs()
{
    return dynamic_cast<T*>(Current());
}

// Runs `change` of the current controller while the frame builder cannot move the camera.
inline void ChangeController(const std::function<void()>& change)
{
    if (CameraHost* host = GetCameraHost())
        host->ChangeController(change);
}

inline void PushPoint(lua_State* L, const KSL::Point& point)
{
    *KGE::LuaNewPoint(L) = point;
}

inline int ReturnPoints(lua_State* L, const KSL::Point& a, const KSL::Point& b)
{
    PushPoint(L, a);
    PushPoint(L, b);
    return 2;
}

inline KSL::Point ToWorldPoint(const Vec3F& v)
{
    return {MetresToWorld(v.x), MetresToWorld(v.y), MetresToWorld(v.z)};
}

// Two points and, with three or more arguments, a duration in milliseconds (0 when omitted).
inline const char* ReadPointsAndDuration(lua_State* L, KSL::Point& a, KSL::Point& b, int32_t& ms)
{
    ms = 0;
    if (lua_gettop(L) >= 3)
        return KGE::LuaArgs::Read_PointVal_PointVal_Int(L, a, b, ms).error;
    return KGE::LuaArgs::Read_PointVal_PointVal(L, a, b).error;
}

// Registers one global table of functions.
template <size_t N>
void RegisterTable(lua_State* L, const char* name, const luaL_Reg (&functions)[N])
{
    lua_newtable(L);
    for (const luaL_Reg& function : functions) {
        lua_pushcfunction(L, function.func);
        lua_setfield(L, -2, function.name);
    }
    lua_setglobal(L, name);
}

// The current controller's camera frame as the last rendered frame showed it; false without a
// controller, when it has no frame, or before a frame was rendered. The frame builder moves the live
// frame under the frame lock, which scripts do not hold, so they read the copy the picture was drawn from.
bool RenderedControllerFrame(CameraFrame& out);

// camera.GetPos: the current controller's frame eye, (0, 0, no height) without a frame.
int GetFrameEye(lua_State* L);

void RegisterCameraTable(lua_State* L);
void RegisterRtsCamTable(lua_State* L);
void RegisterThirdPersonCamTable(lua_State* L);
void RegisterFlyingCamTable(lua_State* L);
void RegisterMaxCamTable(lua_State* L);
// The ground and the objects under the cursor or a given pixel, and precise selection.
void RegisterCursorGlobals(lua_State* L);
// GameToScreen, ScreenToGame, GameToCamera, CameraPosLastRenderedFrame and GetCameraLH.
void RegisterCameraConversionGlobals(lua_State* L);
// The requests for the debug drawing of objects' render data.
void RegisterRenderObjDebugGlobals(lua_State* L);
// The labels anchored at points of the world.
void RegisterWorldLabelGlobals(lua_State* L);

} // namespace KR::CameraLua
