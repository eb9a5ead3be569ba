// The camera3p script table: the third-person camera's timed look-at, eye, roll and offsets.
#include <cmath>

#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"
#include "KR/world/cameras/krCameraLuaSupport.h"
#include "KR/world/cameras/krThirdPersonCam.h"
#include "KSL/math/crTruncToInt.h"

namespace KR::CameraLua {

namespace {

using KGE::LuaReportAndReturn;
using KGE::LuaReturnBool;
using KGE::LuaReturnInt;
namespace LuaArgs = KGE::LuaArgs;

// Null unless the third-person camera is the current controller; the setters below then do nothing
// and the getters return no values.
ThirdPersonCam* ThirdPerson()
{
    return CurrentAs<ThirdPersonCam>();
}

// Eye and look-at of the first shot: one metre ahead of the previous frame as last drawn, or from the west of the
// map centre up to a point above it when there was no placed frame (a loaded save's frame is not
// placed until a camera places it).
void FirstShot(const CameraFrame* frame, KSL::Point& eye, KSL::Point& lookAt)
{
    if (frame && frame->IsPlaced()) {
        const Vec3F& p = frame->position;
        // Row 2 of a frame is the view direction, as ThirdPersonCam::Update writes it.
        const Vec3F& d = frame->rows[2];
        using KSL::SaturateToInt32;
        // Metres to world units, 100 to one, so a unit direction times 100 moves the look-at by
        // one metre: position x 12.5 with direction x 1 gives eye 1250 and look-at 1350. Values
        // beyond the integer range stop at its ends.
        eye = {SaturateToInt32(p.x * 100), SaturateToInt32(p.y * 100), SaturateToInt32(p.z * 100)};
        lookAt = {SaturateToInt32(p.x * 100 + d.x * 100), SaturateToInt32(p.y * 100 + d.y * 100),
                  SaturateToInt32(p.z * 100 + d.z * 100)};
        return;
    }
    // Without a realm or a terrain the shot is built around the origin at height 0.
    KGE::IRealm* realm = KGE::GameObject::GetRealm();
    KGE::Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
    const int32_t x = terrain ? terrain->Width() / 2 : 0, y = terrain ? terrain->Height() / 2 : 0;
    const int32_t z = terrain ? int32_t(terrain->GetHeight({x, y})) : 0;
    // Twenty metres west of the centre, looking at a point twenty metres above the ground there,
    // so the view climbs at 45 degrees. GetPitch reports -45 for it, as it takes the eye's height
    // minus the look-at's.
    eye = {x - 2000, y, z};
    lookAt = {x, y, z + 2000};
}

// With a host, each call installs a new camera, even when a third-person camera is already
// current, so earlier motions and offsets are not carried over.
int Activate(lua_State*)
{
    CameraHost* host = GetCameraHost();
    if (!host)
        return 0;
    CameraFrame previous;
    KSL::Point eye, lookAt;
    // Read before SetController, while the last drawn frame still comes from the previous view
    // that this shot continues.
    FirstShot(RenderedControllerFrame(previous) ? &previous : nullptr, eye, lookAt);
    auto* camera = new ThirdPersonCam;
    // World units, which the setter turns into tenths, with a span of 0 ms. The setters are called
    // directly, without ChangeController, because the host does not have this camera yet.
    camera->SetEye(eye, 0, false);
    camera->SetLookAt(lookAt, 0, false);
    host->SetController(camera);
    return 0;
}

int IsActive(lua_State* L)
{
    return LuaReturnBool(L, ThirdPerson() != nullptr);
}

// One body for look-at and eye. Precise goes on to the setter: true reads the point as tenths of a
// world unit, so 1234 means 123.4 units. Argument errors are reported even without a camera.
template <void (ThirdPersonCam::*Set)(const KSL::Point&, int32_t, bool), bool Precise>
int SetTimedPoint(lua_State* L)
{
    KSL::Point point;
    int32_t ms = 0;
    if (const char* error = LuaArgs::Read_PointVal_Int(L, point, ms).error)
        return LuaReportAndReturn(L, error);
    // The lambda refers to this function's locals, so it has to run before ChangeController
    // returns.
    if (ThirdPersonCam* camera = ThirdPerson())
        ChangeController([&] { (camera->*Set)(point, ms, Precise); });
    return 0;
}

// Separate from SetTimedPoint because the offset setters have no precise flag: their point is in
// world units. The camera adds the offset to its look-at or eye when it updates.
template <void (ThirdPersonCam::*Set)(const KSL::Point&, int32_t)>
int SetOffset(lua_State* L)
{
    KSL::Point point;
    int32_t ms = 0;
    if (const char* error = LuaArgs::Read_PointVal_Int(L, point, ms).error)
        return LuaReportAndReturn(L, error);
    if (ThirdPersonCam* camera = ThirdPerson())
        ChangeController([&] { (camera->*Set)(point, ms); });
    return 0;
}

// Whole degrees and milliseconds; the degrees are widened to float but not turned into radians
// here.
template <void (ThirdPersonCam::*Set)(float, int32_t)>
int SetAngle(lua_State* L)
{
    int32_t degrees = 0, ms = 0;
    if (const char* error = LuaArgs::Read_Int_Int(L, degrees, ms).error)
        return LuaReportAndReturn(L, error);
    if (ThirdPersonCam* camera = ThirdPerson())
        ChangeController([&] { (camera->*Set)(float(degrees), ms); });
    return 0;
}

// The getters evaluate the timed value at the current clock, so a call during a motion gives the
// present point, not the target. Tenths are cut off: 1239 becomes 123.
template <KSL::Point (ThirdPersonCam::*Get)() const>
int GetPoint(lua_State* L)
{
    ThirdPersonCam* camera = ThirdPerson();
    if (!camera)
        return 0;
    PushPoint(L, (camera->*Get)());
    return 1;
}

// Drops the fraction: a roll of 12.7 reads 12.
template <float (ThirdPersonCam::*Get)() const>
int GetTruncated(lua_State* L)
{
    ThirdPersonCam* camera = ThirdPerson();
    return camera ? LuaReturnInt(L, KSL::SaturateToInt32((camera->*Get)())) : 0;
}

// Rounds to the nearest degree, halves upwards: 89.6 reads 90, -12.7 reads -13 and -12.5 reads
// -12. Yaw and pitch come out of atan2, where a result just short of a whole degree would lose one
// if it were cut off.
template <float (ThirdPersonCam::*Get)() const>
int GetRounded(lua_State* L)
{
    ThirdPersonCam* camera = ThirdPerson();
    return camera ? LuaReturnInt(L, KSL::SaturateToInt32(std::floor((camera->*Get)() + 0.5f))) : 0;
}

} // namespace

void RegisterThirdPersonCamTable(lua_State* L)
{
    // The plain and Precise names share a setter and differ in the last template argument alone.
    // As in the cameraRTS list, there is no closing null entry.
    static const luaL_Reg kFunctions[] = {
        {"Activate", Activate},
        {"IsActive", IsActive},
        {"SetLookAt", SetTimedPoint<&ThirdPersonCam::SetLookAt, false>},
        {"SetLookAtPrecise", SetTimedPoint<&ThirdPersonCam::SetLookAt, true>},
        {"GetLookAt", GetPoint<&ThirdPersonCam::GetLookAt>},
        {"SetEye", SetTimedPoint<&ThirdPersonCam::SetEye, false>},
        {"SetEyePrecise", SetTimedPoint<&ThirdPersonCam::SetEye, true>},
        {"GetEye", GetPoint<&ThirdPersonCam::GetEye>},
        {"SetRoll", SetAngle<&ThirdPersonCam::SetRoll>},
        {"GetRoll", GetTruncated<&ThirdPersonCam::GetRoll>},
        {"GetYaw", GetRounded<&ThirdPersonCam::GetYaw>},
        {"GetPitch", GetRounded<&ThirdPersonCam::GetPitch>},
        {"SetLookAtOffset", SetOffset<&ThirdPersonCam::SetLookAtOffset>},
        {"SetEyeOffset", SetOffset<&ThirdPersonCam::SetEyeOffset>},
        {"GetLookAtOffset", GetPoint<&ThirdPersonCam::GetLookAtOffset>},
        {"GetEyeOffset", GetPoint<&ThirdPersonCam::GetEyeOffset>},
        {"SetRollOffset", SetAngle<&ThirdPersonCam::SetRollOffset>},
        {"GetRollOffset", GetTruncated<&ThirdPersonCam::GetRollOffset>},
    };
    RegisterTable(L, "camera3p", kFunctions);
}

} // namespace KR::CameraLua
