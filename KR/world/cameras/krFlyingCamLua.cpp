// The cameraFly script table.
#include "KR/dev/device/krConfigVars.h"
#include "KR/world/cameras/krCameraLuaSupport.h"
#include "KR/world/cameras/krFlyingCam.h"

namespace KR::CameraLua {

namespace {

using KGE::LuaReportAndReturn;

FlyingCam* Flying()
{
    // Null without a controller or when the current one is of another class, so callers must test
    // it.
    return CurrentAs<FlyingCam>();
}

int Activate(lua_State*)
{
    CameraHost* host = GetCameraHost();
    if (!host)
        return 0;
    auto* camera = new FlyingCam;
    // The speeds are set before the hand-over, because SetController takes ownership and may
    // delete the camera at once.
    camera->SetFastSpeed(cv::kr_FlyCameraSpeed);
    camera->SetNormalSpeed(cv::kr_FlyCameraScrollSpeed);
    host->SetController(camera);
    return 0;
}

int IsActive(lua_State* L)
{
    return KGE::LuaReturnBool(L, Flying() != nullptr);
}

int SetCamera(lua_State* L)
{
    KSL::Point eye, target;
    int32_t ms = 0;
    if (const char* error = ReadPointsAndDuration(L, eye, target, ms))
        return LuaReportAndReturn(L, error);
    if (FlyingCam* camera = Flying())
        ChangeController([&] { camera->SetCamera(eye, target); });
    return 0;
}

} // namespace

void RegisterFlyingCamTable(lua_State* L)
{
    static const luaL_Reg kFunctions[] = {{"Activate", Activate}, {"IsActive", IsActive}, {"SetCamera", SetCamera}};
    RegisterTable(L, "cameraFly", kFunctions);
}

} // namespace KR::CameraLua
