// The cameraRTS script table: creating and configuring the strategy camera and moving it.
#include <cmath>
#include <cstdio>

#include "KR/world/cameras/krCameraLuaSupport.h"
#include "KR/world/cameras/krRtsCam.h"
#include "KSL/math/crTruncToInt.h"

namespace KR::CameraLua {

namespace {

using KGE::LuaReportAndReturn;
using KGE::LuaReturnBool;
using KGE::LuaReturnInt;
namespace LuaArgs = KGE::LuaArgs;

constexpr float kPi = 3.14159265f;

// Null unless the strategy camera is the current controller; IsActive and the early returns below
// rest on that.
RtsCam* Rts()
{
    return CurrentAs<RtsCam>();
}

// The strategy camera, held against the frame builder's update while this lives.
class LockedRts {
public:
    // The camera is looked up once and the same pointer serves Enter and Leave, so a change of
    // controller in between cannot unbalance the lock. Declared in an if statement, the lock lasts
    // to the end of that if; declared as a plain local, to the function's return.
    LockedRts() : m_camera(Rts())
    {
        if (m_camera)
            m_camera->StateLock().Enter();
    }
    ~LockedRts()
    {
        if (m_camera)
            m_camera->StateLock().Leave();
    }
    // A copy would call Leave a second time for one Enter.
    LockedRts(const LockedRts&) = delete;
    LockedRts& operator=(const LockedRts&) = delete;

    // Has to be tested before -> or *, which do not check for null.
    explicit operator bool() const { return m_camera != nullptr; }
    RtsCam* operator->() const { return m_camera; }
    RtsCam& operator*() const { return *m_camera; }

private:
    RtsCam* m_camera;
};

// The field `key` of the table at `index` read as a float: a number, or a string read with "%f".
bool FloatField(lua_State* L, int index, const char* key, float& out)
{
    lua_getfield(L, index, key);
    bool ok = false;
    if (lua_type(L, -1) == LUA_TNUMBER) {
        out = float(lua_tonumber(L, -1));
        ok = true;
    } else if (lua_type(L, -1) == LUA_TSTRING) {
        // A leading number is enough, so "12.5m" gives 12.5; text that does not start with a
        // number leaves out as it was.
        ok = std::sscanf(lua_tostring(L, -1), "%f", &out) == 1;
    }
    // Takes the field off again, so the stack is as the caller left it on success and on failure.
    lua_pop(L, 1);
    return ok;
}

// The field `key` when it is a number.
bool NumberField(lua_State* L, int index, const char* key, int32_t& out)
{
    lua_getfield(L, index, key);
    // lua_type does not convert, so a numeric string such as "5" and a boolean both count as
    // absent. The cast below drops a fraction: 2.7 becomes 2.
    const bool ok = lua_type(L, -1) == LUA_TNUMBER;
    if (ok)
        out = int32_t(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return ok;
}

// True when both fields are numbers. If just the second is missing, a has already been
// overwritten, so callers may use a and b only after true.
bool NumberPair(lua_State* L, const char* first, const char* second, int32_t& a, int32_t& b)
{
    return NumberField(L, 1, first, a) && NumberField(L, 1, second, b);
}

// Reads the table at stack index 1. A key that is absent or of the wrong type leaves its setting
// as it was, and a pair changes as a whole or not at all. The caller holds the state lock.
void ApplyProperties(lua_State* L, RtsCam& camera)
{
    float low = 0, high = 0;
    int32_t a = 0, b = 0;
    // Metres, with fractions kept, unlike the whole numbers read below.
    if (FloatField(L, 1, "MinHeight", low) && FloatField(L, 1, "MaxHeight", high)) {
        camera.MinHeight = low;
        camera.MaxHeight = high;
    }
    // Switches are numbers here: 1 turns the inversion on and 0 off, while a Lua true is not a
    // number and changes neither axis.
    if (NumberPair(L, "InvertX", "InvertY", a, b)) {
        camera.InvertX = a != 0;
        camera.InvertY = b != 0;
    }
    if (NumberField(L, 1, "HeightInertia", a))
        camera.HeightInertia = float(a);
    if (NumberPair(L, "MoveSpeedNormal", "MoveSpeedFast", a, b)) {
        camera.MoveSpeedNormal = float(a);
        camera.MoveSpeedFast = float(b);
    }
    if (NumberField(L, 1, "RotateSpeed", a))
        camera.RotateSpeed = float(a);
    if (NumberField(L, 1, "LookatDist", a))
        camera.SetLookatDist(float(a));
    if (NumberPair(L, "LowRotationRadius", "HighRotationRadius", a, b)) {
        camera.LowRotationRadius = float(a);
        camera.HighRotationRadius = float(b);
    }
    if (NumberField(L, 1, "CameraYawRestore", a))
        camera.SetYawRestore(a != 0);
    if (NumberField(L, 1, "UpDownSpeed", a))
        camera.UpDownSpeed = a;
    // Zoom limits come in thousandths: 700 and 1500 give 0.7 and 1.5.
    if (NumberPair(L, "MinZoom", "MaxZoom", a, b)) {
        camera.MinZoom = float(a) * 0.001f;
        camera.MaxZoom = float(b) * 0.001f;
    }
}

// Takes exactly one table and does nothing without a strategy camera. Activate also calls it
// directly, with the stack arranged like that of a script's call.
int SetProperties(lua_State* L)
{
    if (lua_gettop(L) != 1)
        return LuaReportAndReturn(L, "Invalid number of arguments for function 'CameraRTS.SetProperties'");
    if (!lua_istable(L, 1))
        return LuaReportAndReturn(L, "'CameraRTS.SetProperties' - table expected as parameter");
    // The plain pointer rather than LockedRts, because the camera is still needed after the lock
    // is released: the inner braces end the lock before SetController, as nothing may be taken
    // inside it.
    RtsCam* camera = Rts();
    if (!camera)
        return 0;
    {
        KSL::ScopedLock state(camera->StateLock());
        ApplyProperties(L, *camera);
    }
    // Re-attaching derives eye and look-at anew from the frame with the new settings.
    GetCameraHost()->SetController(camera);
    return 0;
}

// Makes the strategy camera current, then configures it from editor.Camera in the editor or
// kr.RTSCamera otherwise. If a strategy camera is already current, it returns early and that
// camera keeps its settings.
int Activate(lua_State* L)
{
    auto* camera = new RtsCam;
    FrameController* current = Current();
    CameraHost* host = GetCameraHost();
    if (!host || (current && current->GetClassTag() == RtsCam::kClassTag)) {
        // The host was not given this instance, so it is deleted here; once SetController has it,
        // this function no longer deletes it.
        delete camera;
        return 0;
    }
    // Has to come before SetProperties, which finds the camera through the current controller.
    host->SetController(camera);
    // Clears the script's arguments so that the global lands at index 1.
    lua_settop(L, 0);
    const bool editor = host->IsEditorActive();
    lua_getglobal(L, editor ? "editor" : "kr");
    if (lua_istable(L, 1))
        lua_getfield(L, 1, editor ? "Camera" : "RTSCamera");
    else
        lua_pushnil(L);
    // Both branches leave two values, and removing the lower one leaves the single argument
    // SetProperties insists on. If the global or its field is not a table, that call reports an
    // error, with the new camera already attached on its defaults.
    lua_remove(L, 1);
    return SetProperties(L);
}

// Compares the pointer without reading the camera's state, so it needs no lock.
int IsActive(lua_State* L)
{
    return LuaReturnBool(L, Rts() != nullptr);
}

// Takes milliseconds and hands on seconds: 250 becomes 0.25. Bad arguments are reported before the
// camera is looked up, so they show even when no strategy camera is current.
int PrepareUnlocking(lua_State* L)
{
    int32_t ms = 0;
    if (const char* error = LuaArgs::Read_Int(L, ms).error)
        return LuaReportAndReturn(L, error);
    if (LockedRts camera; camera)
        camera->PrepareUnlocking(float(ms) * 0.001f);
    return 0;
}

int SetYawRestore(lua_State* L)
{
    bool on = false;
    if (const char* error = LuaArgs::Read_Bool(L, on).error)
        return LuaReportAndReturn(L, error);
    if (LockedRts camera; camera)
        camera->SetYawRestore(on);
    return 0;
}

// False without a strategy camera as well as when the restore is off.
int GetYawRestore(lua_State* L)
{
    LockedRts camera;
    return LuaReturnBool(L, camera && camera->CameraYawRestore);
}

int IsMoving(lua_State* L)
{
    LockedRts camera;
    return LuaReturnBool(L, camera && camera->IsMoving());
}

// One body for two script names. The points pass through unscaled; Precise tells the camera to
// read them as thousandths of a world unit, so 1500 means 1.5 units.
template <bool Precise>
int SetCamera(lua_State* L)
{
    KSL::Point eye, lookAt;
    int32_t ms = 0;
    if (const char* error = ReadPointsAndDuration(L, eye, lookAt, ms))
        return LuaReportAndReturn(L, error);
    if (LockedRts camera; camera)
        camera->SetCamera(eye, lookAt, float(ms) * 0.001f, Precise);
    return 0;
}

// Without a strategy camera both points come back as kNoPoint.
int GetPosLookAt(lua_State* L)
{
    KSL::Point eye = kNoPoint, lookAt = kNoPoint;
    if (LockedRts camera; camera)
        camera->GetPosLookAt(eye, lookAt);
    return ReturnPoints(L, eye, lookAt);
}

// Like GetPosLookAt, but the eye comes from the rendered frame when there is one; the look-at
// stays the camera's own value.
int GetFramePosLookAt(lua_State* L)
{
    KSL::Point eye = kNoPoint, lookAt = kNoPoint;
    if (LockedRts camera; camera)
        camera->GetPosLookAt(eye, lookAt);
    // The state lock ended with the if above, so the frame is not fetched inside it. This step
    // does not depend on a strategy camera: the eye can be a real point while the look-at is
    // kNoPoint.
    if (CameraFrame frame; RenderedControllerFrame(frame))
        eye = ToWorldPoint(frame.position);
    return ReturnPoints(L, eye, lookAt);
}

// Registered as GetRotateCenter too, since the camera turns about its look-at.
int GetLookAt(lua_State* L)
{
    LockedRts camera;
    PushPoint(L, camera ? ToWorldPoint(camera->lookAt) : kNoPoint);
    return 1;
}

// Whole metres; returns no values without a strategy camera.
int GetRotationRadius(lua_State* L)
{
    LockedRts camera;
    if (!camera)
        return 0;
    lua_pushinteger(L, int32_t(camera->LowRotationRadius));
    lua_pushinteger(L, int32_t(camera->HighRotationRadius));
    return 2;
}

int InvertMouse(lua_State* L)
{
    bool x = false, y = false;
    if (const char* error = LuaArgs::Read_Bool_Bool(L, x, y).error)
        return LuaReportAndReturn(L, error);
    if (LockedRts camera; camera) {
        camera->InvertX = x;
        camera->InvertY = y;
    }
    return 0;
}

int ReturnTwo(lua_State* L, int32_t a, int32_t b)
{
    lua_pushinteger(L, a);
    lua_pushinteger(L, b);
    return 2;
}

// World units, 100 to the metre: the default 20 and 75 metres come back as 2000 and 7500. A pair
// of -1 means no strategy camera.
int GetHeightInterval(lua_State* L)
{
    LockedRts camera;
    if (!camera)
        return ReturnTwo(L, -1, -1);
    return ReturnTwo(L, KSL::SaturateToInt32(camera->MinHeight * 100.0f),
                     KSL::SaturateToInt32(camera->MaxHeight * 100.0f));
}

// The eye's height above the look-at point in world units, not the camera's height field. Each z
// is converted before the subtraction.
int GetHeight(lua_State* L)
{
    LockedRts camera;
    return LuaReturnInt(L, camera ? MetresToWorld(camera->eye.z) - MetresToWorld(camera->lookAt.z) : 0);
}

// Metres, as SetProperties takes it, not the world units of GetHeight.
int GetLookatDist(lua_State* L)
{
    LockedRts camera;
    return LuaReturnInt(L, camera ? KSL::SaturateToInt32(camera->LookatDist) : 0);
}

// Degrees from the +y axis towards +x: an eye at (0, 0) looking at (100, 0) gives atan2(100, 0),
// which is 90. The third-person camera measures yaw from +x instead and gives 0 for that view.
int GetYaw(lua_State* L)
{
    LockedRts camera;
    if (!camera)
        return LuaReturnInt(L, 0);
    const KSL::Point eye = ToWorldPoint(camera->eye), lookAt = ToWorldPoint(camera->lookAt);
    const float angle = std::atan2(float(lookAt.x - eye.x), float(lookAt.y - eye.y));
    // The factor lies slightly above 180/pi (57.29578), so a quarter turn lands just over 90 and
    // the whole number does not slip to 89.
    return LuaReturnInt(L, KSL::SaturateToInt32(angle * 57.295826f));
}

// Converts to the camera's radians and seconds: 90 degrees over 500 ms becomes about 1.5708 over
// 0.5.
int Rotate(lua_State* L)
{
    int32_t degrees = 0, ms = 0;
    if (const char* error = LuaArgs::Read_Int_Int(L, degrees, ms).error)
        return LuaReportAndReturn(L, error);
    if (LockedRts camera; camera)
        camera->Rotate(float(degrees) * kPi / 180.0f, float(ms) * 0.001f);
    return 0;
}

// Asks the camera for the eye and look-at that belong to a turn by the given degrees; the call is
// const, so the view itself does not move. Returns no values without a strategy camera.
int GetCameraRotation(lua_State* L)
{
    int32_t degrees = 0;
    if (const char* error = LuaArgs::Read_Int(L, degrees).error)
        return LuaReportAndReturn(L, error);
    LockedRts camera;
    if (!camera)
        return 0;
    KSL::Point eye, lookAt;
    camera->GetCameraRotation(float(degrees) * kPi / 180.0f, eye, lookAt);
    return ReturnPoints(L, eye, lookAt);
}

int ReloadKeys(lua_State*)
{
    if (LockedRts camera; camera)
        camera->ReloadKeys();
    return 0;
}

// Limits in thousandths. Just the two limits are stored; the current zoom is not touched here.
int SetZoomLimits(lua_State* L)
{
    int32_t low = 0, high = 0;
    if (const char* error = LuaArgs::Read_Int_Int(L, low, high).error)
        return LuaReportAndReturn(L, error);
    if (LockedRts camera; camera) {
        camera->MinZoom = float(low) * 0.001f;
        camera->MaxZoom = float(high) * 0.001f;
    }
    return 0;
}

// Without a strategy camera both limits read 1000, a zoom of 1, which matches the fallback of
// GetZoom.
int GetZoomLimits(lua_State* L)
{
    LockedRts camera;
    if (!camera)
        return ReturnTwo(L, 1000, 1000);
    return ReturnTwo(L, KSL::SaturateToInt32(camera->MinZoom * 1000.0f),
                     KSL::SaturateToInt32(camera->MaxZoom * 1000.0f));
}

int GetZoom(lua_State* L)
{
    LockedRts camera;
    return LuaReturnInt(L, camera ? KSL::SaturateToInt32(camera->zoom * 1000.0f) : 1000);
}

// The duration is optional: with one argument ms stays 0 and the camera is given zero seconds.
int SetZoom(lua_State* L)
{
    int32_t zoom = 0, ms = 0;
    const char* error =
        lua_gettop(L) >= 2 ? LuaArgs::Read_Int_Int(L, zoom, ms).error : LuaArgs::Read_Int(L, zoom).error;
    if (error)
        return LuaReportAndReturn(L, error);
    if (LockedRts camera; camera)
        camera->SetZoom(float(zoom) * 0.001f, float(ms) * 0.001f);
    return 0;
}

// World units; without a strategy camera the answer is 1, not 0.
int GetBorder(lua_State* L)
{
    LockedRts camera;
    return LuaReturnInt(L, camera ? KSL::SaturateToInt32(camera->GetBorder() * 100.0f) : 1);
}

} // namespace

void RegisterRtsCamTable(lua_State* L)
{
    // The list has no closing null entry, so it cannot be handed to Lua functions that look for
    // one, such as luaL_setfuncs.
    static const luaL_Reg kFunctions[] = {
        {"Activate", Activate},
        {"IsActive", IsActive},
        {"SetProperties", SetProperties},
        {"PrepareUnlocking", PrepareUnlocking},
        {"SetYawRestore", SetYawRestore},
        {"GetYawRestore", GetYawRestore},
        {"IsMoving", IsMoving},
        {"SetCamera", SetCamera<false>},
        {"SetCameraPrecise", SetCamera<true>},
        {"GetPosLookAt", GetPosLookAt},
        {"GetFramePosLookAt", GetFramePosLookAt},
        {"GetPos", GetFrameEye},
        {"GetLookAt", GetLookAt},
        {"GetRotateCenter", GetLookAt},
        {"GetRotationRadius", GetRotationRadius},
        {"InvertMouse", InvertMouse},
        {"GetHeightInterval", GetHeightInterval},
        {"GetHeight", GetHeight},
        {"GetLookatDist", GetLookatDist},
        {"GetYaw", GetYaw},
        {"Rotate", Rotate},
        {"GetCameraRotation", GetCameraRotation},
        {"ReloadKeys", ReloadKeys},
        {"SetZoomLimits", SetZoomLimits},
        {"GetZoomLimits", GetZoomLimits},
        {"GetZoom", GetZoom},
        {"SetZoom", SetZoom},
        {"GetBorder", GetBorder},
    };
    RegisterTable(L, "cameraRTS", kFunctions);
}

} // namespace KR::CameraLua
