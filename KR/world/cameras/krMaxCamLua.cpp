// The cameraMax script table.
#include "KR/world/cameras/krCameraLuaSupport.h"
#include "KR/world/cameras/krMaxCam.h"
#include "KSL/term/crTerminal.h"

namespace KR::CameraLua {

namespace {

using KGE::LuaReportAndReturn;

MaxCam* Max()
{
    return CurrentAs<MaxCam>();
}

int Activate(lua_State*)
{
    CameraHost* host = GetCameraHost();
    if (!host)
        return 0;
    // A fresh camera is made even when one is already current, so its cursor and frame state start
    // anew. The host is checked first, so nothing is allocated without one.
    auto* camera = new MaxCam;
    KSL::Terminal::RegisterTarget(camera);
    host->SetController(camera);
    return 0;
}

int IsActive(lua_State* L)
{
    return KGE::LuaReturnBool(L, Max() != nullptr);
}

int SetCameraAt(lua_State* L, bool precise)
{
    KSL::Point eye, target;
    int32_t ms = 0;
    // Arguments are read before the current camera is looked up, so a bad call is reported
    // whichever camera is current. With another kind of camera a valid call does nothing.
    if (const char* error = ReadPointsAndDuration(L, eye, target, ms))
        return LuaReportAndReturn(L, error);
    if (MaxCam* camera = Max())
        ChangeController([&] { camera->SetCameraPrecise(eye, target, precise); });
    return 0;
}

int SetCamera(lua_State* L)
{
    return SetCameraAt(L, false);
}
int SetCameraPrecise(lua_State* L)
{
    return SetCameraAt(L, true);
}

int GetPosLookAt(lua_State* L)
{
    CameraFrame frame;
    // Without a current MaxCam or a rendered frame the script still gets two points, both
    // kNoPoint.
    if (!Max() || !RenderedControllerFrame(frame))
        return ReturnPoints(L, kNoPoint, kNoPoint);
    KSL::Point eye, lookAt;
    MaxCam::GetPosLookAt(frame, eye, lookAt);
    return ReturnPoints(L, eye, lookAt);
}

} // namespace

void RegisterMaxCamTable(lua_State* L)
{
    // The strings are the names scripts call, so renaming one breaks those scripts.
    static const luaL_Reg kFunctions[] = {{"Activate", Activate},
                                          {"IsActive", IsActive},
                                          {"SetCamera", SetCamera},
                                          {"SetCameraPrecise", SetCameraPrecise},
                                          {"GetPosLookAt", GetPosLookAt}};
    RegisterTable(L, "cameraMax", kFunctions);
}

} // namespace KR::CameraLua
