/*
 * Answers the scripts' questions about the current camera and registers the camera tables and
 * globals. The eye, yaw, pitch and direction go through RenderedControllerFrame, which asks for a
 * current controller with a frame but returns the copied game camera's frame. The field of view
 * needs only that copy, while the lock functions act on the live controller.
 */
#include "KR/world/cameras/krCameraLua.h"

#include <cmath>

#include "KR/world/cameras/krCameraLuaSupport.h"

namespace KR {

namespace CameraLua {

namespace {

using KGE::LuaReturnBool;
using KGE::LuaReturnInt;

constexpr float kDegrees = 180.0f / 3.14159265f;

// Truncated whole degrees, negatives wrapped into 0..359.
int32_t WrappedDegrees(float radians)
{
    // For example, -90.5 degrees truncates to -90 and wraps to 270, while -0.5 truncates to 0.
    const int32_t degrees = int32_t(radians * kDegrees);
    return degrees < 0 ? degrees + 360 : degrees;
}

int Lock(lua_State*)
{
    if (FrameController* controller = Current())
        controller->Lock();
    return 0;
}

int Unlock(lua_State*)
{
    if (FrameController* controller = Current())
        controller->Unlock();
    return 0;
}

int IsLocked(lua_State* L)
{
    FrameController* controller = Current();
    return LuaReturnBool(L, controller && controller->IsLocked());
}

int GetYaw(lua_State* L)
{
    CameraFrame frame;
    if (!RenderedControllerFrame(frame))
        return LuaReturnInt(L, 0);
    const Vec3F& d = frame.rows[2];
    // The angle is counted from the +x axis towards +y, so a view along +y gives about 90.
    return LuaReturnInt(L, WrappedDegrees(std::atan2(d.y, d.x)));
}

int GetPitch(lua_State* L)
{
    CameraFrame frame;
    if (!RenderedControllerFrame(frame))
        return LuaReturnInt(L, 0);
    const Vec3F& d = frame.rows[2];
    // The sign of z is turned so that looking down is positive: 45 degrees down gives about 45,
    // and 10 degrees up wraps to about 350.
    return LuaReturnInt(L, WrappedDegrees(std::atan2(-d.z, std::sqrt(d.x * d.x + d.y * d.y))));
}

int GetDirection(lua_State* L)
{
    CameraFrame frame;
    const bool drawn = RenderedControllerFrame(frame);
    const Vec3F& d = frame.rows[2];
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // No frame drawn yet, or one without a direction (a camera saved broken, say): none to give.
    if (!drawn || !(length > 0) || !std::isfinite(length)) {
        PushPoint(L, {0, 0, 0});
        return 1;
    }
    // Scales the direction to a length of 1024, as points hold whole numbers: (0, 0, -2) has
    // length 2, so k is 512 and the result is (0, 0, -1024).
    const float k = 1024.0f / length;
    PushPoint(L, {int32_t(d.x * k), int32_t(d.y * k), int32_t(d.z * k)});
    return 1;
}

// The member pointer picks fovX or fovY at compile time, giving each a plain function that fits
// the Lua table. The result is 0 without a game camera.
template <float Camera::*Fov>
int GetFov(lua_State* L)
{
    CameraHost* host = GetCameraHost();
    Camera camera;
    return LuaReturnInt(L, host && host->CopyGameCamera(camera) ? int32_t(camera.*Fov * kDegrees) : 0);
}

} // namespace

bool RenderedControllerFrame(CameraFrame& out)
{
    // Only the script thread makes another controller current or attaches its frame.
    FrameController* controller = Current();
    Camera camera;
    // A controller can only have come from a host, so the host needs no null test of its own here.
    if (!controller || !controller->GetFrame() || !GetCameraHost()->CopyGameCamera(camera))
        return false;
    out = camera.frame;
    return true;
}

int GetFrameEye(lua_State* L)
{
    CameraFrame frame;
    PushPoint(L, RenderedControllerFrame(frame) ? ToWorldPoint(frame.position) : kNoPoint);
    return 1;
}

void RegisterCameraTable(lua_State* L)
{
    static const luaL_Reg kFunctions[] = {
        {"GetPos", GetFrameEye},
        {"GetEye", GetFrameEye},
        {"Lock", Lock},
        {"Unlock", Unlock},
        {"IsLocked", IsLocked},
        {"GetYaw", GetYaw},
        {"GetPitch", GetPitch},
        {"GetDirection", GetDirection},
        {"GetFovX", GetFov<&Camera::fovX>},
        {"GetFovY", GetFov<&Camera::fovY>},
    };
    RegisterTable(L, "camera", kFunctions);
}

} // namespace CameraLua

void RegisterCameraLua(lua_State* L)
{
    CameraLua::RegisterCameraTable(L);
    CameraLua::RegisterRtsCamTable(L);
    CameraLua::RegisterFlyingCamTable(L);
    CameraLua::RegisterMaxCamTable(L);
    CameraLua::RegisterThirdPersonCamTable(L);
    CameraLua::RegisterCursorGlobals(L);
    CameraLua::RegisterCameraConversionGlobals(L);
    CameraLua::RegisterRenderObjDebugGlobals(L);
    CameraLua::RegisterWorldLabelGlobals(L);
}

} // namespace KR
