// The script functions that convert between world and screen positions through the game camera.
#include "KR/world/cameras/krCameraLuaSupport.h"
#include "KSL/math/crIntTrig.h"

namespace KR::CameraLua {

namespace {

bool GameCamera(Camera& out)
{
    CameraHost* host = GetCameraHost();
    return host && host->CopyGameCamera(out);
}

// GameToScreen(world point): the screen point, or false behind the camera (or without one).
int GameToScreen(lua_State* L)
{
    KSL::Point world;
    if (const char* error = KGE::LuaArgs::Read_PointVal(L, world).error)
        return KGE::LuaReportAndReturn(L, error);
    Camera camera;
    KSL::Point screen(0, 0);
    if (!GameCamera(camera) || !Camera::GameToScreen(world, camera, screen.x, screen.y)) {
        lua_pushboolean(L, false);
        return 1;
    }
    PushPoint(L, screen);
    return 1;
}

// ScreenToGame(screen point): the world point under the pixel, or false without a camera.
int ScreenToGame(lua_State* L)
{
    KSL::Point screen;
    if (const char* error = KGE::LuaArgs::Read_PointVal(L, screen).error)
        return KGE::LuaReportAndReturn(L, error);
    Camera camera;
    if (!GameCamera(camera)) {
        lua_pushboolean(L, false);
        return 1;
    }
    KSL::Point world;
    Camera::ScreenToGamePoint(camera, screen.x, screen.y, world);
    PushPoint(L, world);
    return 1;
}

// GameToCamera(world point, eye point, point): the world point seen from the eye with the camera's
// direction and projection, or false when it lies behind the eye. The third point is not used.
int GameToCamera(lua_State* L)
{
    KSL::Point world, eye, unused;
    if (const char* error = KGE::LuaArgs::Read<true, KGE::LuaArgs::Token::PointVal, KGE::LuaArgs::Token::PointVal,
                                               KGE::LuaArgs::Token::PointVal>(L, world, eye, unused)
                                .error)
        return KGE::LuaReportAndReturn(L, error);
    Camera camera;
    KSL::Point screen(0, 0);
    if (!GameCamera(camera) || !Camera::GameToCamera(world, eye, camera, screen.x, screen.y)) {
        lua_pushboolean(L, false);
        return 1;
    }
    PushPoint(L, screen);
    return 1;
}

// CameraPosLastRenderedFrame(): the game camera's eye in world units.
int CameraPosLastRenderedFrame(lua_State* L)
{
    Camera camera;
    PushPoint(L, GameCamera(camera) ? ToWorldPoint(camera.frame.position) : kNoPoint);
    return 1;
}

// GetCameraLH(degrees, length): the length's horizontal and vertical parts at that angle.
int GetCameraLH(lua_State* L)
{
    int32_t degrees = 0, length = 0;
    if (const char* error = KGE::LuaArgs::Read_Int_Int(L, degrees, length).error)
        return KGE::LuaReportAndReturn(L, error);
    if (degrees == 0) {
        lua_pushinteger(L, length);
        lua_pushinteger(L, 0);
        return 2;
    }
    // The same turn within one round, so that the cosine's quarter turn ahead stays in range; in 64
    // bits, as a long length times the 4096 scale overflows 32.
    const int32_t turn = degrees % 360;
    lua_pushinteger(L, int32_t(int64_t(KSL::CosDeg(turn)) * length / 4096));
    lua_pushinteger(L, int32_t(int64_t(KSL::SinDeg(turn)) * length / 4096));
    return 2;
}

} // namespace

void RegisterCameraConversionGlobals(lua_State* L)
{
    lua_register(L, "GameToScreen", GameToScreen);
    lua_register(L, "ScreenToGame", ScreenToGame);
    lua_register(L, "GameToCamera", GameToCamera);
    lua_register(L, "CameraPosLastRenderedFrame", CameraPosLastRenderedFrame);
    lua_register(L, "GetCameraLH", GetCameraLH);
}

} // namespace KR::CameraLua
