// The object methods of position, orientation, scale and size. Setters and readers both use the
// object's own clock, so a real-time-animated object is read where it was set.
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objLuaTable.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/math/crAxisAngle.h"
#include "KSL/math/crDirection.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/math/crTruncToInt.h"

namespace KGE {

namespace {

// What the point getters return after reporting an error, so that a script can still read
// coordinates from the result.
constexpr KSL::Point kZero(0, 0, 0);

// The methods reading one object and giving one value: (obj) -> value, with the row's error result.
template <class Value, auto Get, int (*Push)(lua_State*, Value), Value ErrorValue>
int ObjectGetter(lua_State* L)
{
    GameObject* object = nullptr;
    // The error is reported first and the row's error value is then pushed, so the script gets a
    // value of the expected type either way.
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object)) {
        LuaReportError(L, error, 1);
        return Push(L, ErrorValue);
    }
    return Push(L, Get(*object));
}

// Template arguments need a function of exactly the type Push asks for; this wrapper and PushBool
// provide it.
int PushInt(lua_State* L, int32_t value)
{
    return LuaReturnInt(L, value);
}

int PushBool(lua_State* L, bool value)
{
    return LuaReturnBool(L, value);
}

// Get is a captureless lambda or a plain function, fixed at compile time. Each use therefore makes
// its own lua_CFunction, with no state to keep between calls.
template <auto Get, int32_t ErrorValue>
constexpr lua_CFunction IntGetter = ObjectGetter<int32_t, Get, PushInt, ErrorValue>;

// (obj) -> point; the error result is (0, 0, 0).
template <auto Get>
int PointGetter(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportPoint(L, error, kZero);
    return LuaReturnPoint(L, Get(*object));
}

// The stored position, without regard to the clock; GetVisualPos gives the one interpolated for
// the present time.
int GetPos(lua_State* L)
{
    return PointGetter<[](GameObject& o) { return o.pos; }>(L);
}

int GetVisualPos(lua_State* L)
{
    return PointGetter<[](GameObject& o) { return o.GetVisualPos(o.GetTime()); }>(L);
}

int GetVisualPos2D(lua_State* L)
{
    return PointGetter<[](GameObject& o) {
        KSL::Point p = o.GetVisualPos(o.GetTime());
        // NoHeight marks the point as having no height of its own, which is different from a
        // height of 0.
        p.z = KSL::Point::NoHeight;
        return p;
    }>(L);
}

// (obj [, precision]) -> the position as scaled integers. The precision is read only when exactly
// two arguments are given; otherwise it is 10.
int GetVisualPosPrecise(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t precision = 10;
    const LuaArgs::Result read =
        lua_gettop(L) == 2 ? LuaArgs::Read_Obj_Int(L, object, precision) : LuaArgs::Read_Obj(L, object);
    if (const char* error = ObjectReadError(read, object))
        return ReportPoint(L, error, kZero);
    float position[3];
    object->GetVisualPosPrecise(object->GetTime(), position);
    // The default precision 10 makes the factor 1000, so a coordinate of 1.5 is returned as 1500.
    // The products below are formed in double, which keeps more digits than float before the
    // conversion to an integer.
    const float factor = static_cast<float>(precision) * 100.0f;
    // A script's precision can scale any position past the 32-bit range: the point saturates.
    return LuaReturnPoint(L, KSL::Point(KSL::SaturateToInt32(double(position[0]) * factor),
                                        KSL::SaturateToInt32(double(position[1]) * factor),
                                        KSL::SaturateToInt32(double(position[2]) * factor)));
}

// (obj, point [, time]); the time is 0 when only the point is given. Every refusal comes before
// the object is changed.
int SetPos(lua_State* L)
{
    GameObject* object = nullptr;
    KSL::Point* point = nullptr;
    int32_t time = 0;
    const LuaArgs::Result read = lua_gettop(L) == 2 ? LuaArgs::Read_Obj_Point(L, object, point)
                                                    : LuaArgs::Read_Obj_Point_Int(L, object, point, time);
    if (const char* error = ObjectReadError(read, object))
        return ReportNothing(L, error);
    // The bounds test below needs the realm's box, so without a realm no move is accepted, not
    // even for an outsider.
    IRealm* realm = GameObject::GetRealm();
    if (!realm)
        return ReportNothing(L, "there is no current realm");
    // Three cases pass: a class flagged cfOutsider may stand anywhere, other objects must be
    // inside the box in x and y, and ptInvalidPos is let through because it is the position of an
    // object off the map.
    if (!(object->classInfo->classFlags & cfOutsider) && !realm->GetBox().Contains2D(*point) &&
        !(*point == ptInvalidPos))
        return ReportNothing(L, "(pObj->GetClassFlags() & cfOutsider) != 0 || "
                                "pObj->GetRealm()->GetTerrain()->IsInBounds(*pt) || *pt == ptInvalidPos");
    // An object already waiting for garbage collection must not be placed again.
    if (object->flags & gofWaitingGC)
        return ReportNothing(L, "!(pObj->GetGameFlags() & gofWaitingGC)");
    object->SetPos(*point, object->GetTime(), time);
    return 0;
}

// (obj, delta, noClamping) -> the visual position at the object's clock plus delta. It is the same
// query as GetVisualPos, asked for another moment, and it moves nothing.
int PredictPos(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t delta = 0;
    bool noClamping = false;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int_Bool(L, object, delta, noClamping), object))
        return ReportPoint(L, error, KSL::Point(0, 0));
    return LuaReturnPoint(L, object->GetVisualPos(object->GetTime() + delta, noClamping));
}

// One of the two flags is enough for true; an unreadable object answers false.
int IsNowMovingOrRotating(lua_State* L)
{
    return ObjectGetter<bool, [](GameObject& o) { return (o.flags & (kGofMoving | kGofTurning)) != 0; }, PushBool,
                        false>(L);
}

// Angles are kept in arc-minutes, 60 to the degree. The division truncates: 5399 gives 89 degrees,
// not 90.
int GetAngle(lua_State* L)
{
    return IntGetter<[](GameObject& o) { return o.GetVisualAngle() / 60; }, 0>(L);
}

// The object's own stored angle in whole degrees, where GetAngle asks for the visual one.
int GetAngleLocal(lua_State* L)
{
    return IntGetter<[](GameObject& o) { return int32_t(o.angle) / 60; }, 0>(L);
}

// The same angle as GetAngle, left in arc-minutes so that nothing is lost to truncation.
int GetAnglePrecise(lua_State* L)
{
    return IntGetter<[](GameObject& o) { return o.GetVisualAngle(); }, 0>(L);
}

// Reads the world angle at the object's clock, where GetAngle uses GetVisualAngle without a time.
int GetVisualAngle(lua_State* L)
{
    return IntGetter<[](GameObject& o) { return o.GetWorldVisualAngle(o.GetTime()) / 60; }, 0>(L);
}

int GetVisualAnglePrecise(lua_State* L)
{
    return IntGetter<[](GameObject& o) { return o.GetWorldVisualAngle(o.GetTime()); }, 0>(L);
}

// SetAngle and SetAnglePrecise: (obj, angle [, time]) with the angle times the unit in arc-minutes.
template <int32_t Unit>
int SetAngleIn(lua_State* L)
{
    GameObject* object = nullptr;
    // With Unit 60, an angle of 450 becomes 27000 arc-minutes, and the remainder of 21600 is 5400,
    // or 90 degrees. The remainder keeps the sign, so -90 is passed on as -5400.
    int32_t angle = 0, time = 0;
    const LuaArgs::Result read = lua_gettop(L) == 2 ? LuaArgs::Read_Obj_Int(L, object, angle)
                                                    : LuaArgs::Read_Obj_Int_Int(L, object, angle, time);
    if (const char* error = ObjectReadError(read, object))
        return ReportNothing(L, error);
    // Reduced to one turn in 64 bits, as SetAngle would reduce it: whole degrees beyond 35,791,394 would
    // wrap in arc-minutes.
    object->SetAngle(static_cast<int32_t>(int64_t{angle} * Unit % KSL::kArcMinutesPerTurn), object->GetTime(), time);
    return 0;
}

// (obj, point, time): turns the object towards the point, judged from where it is seen now. The
// clock is read once, so the position and the start of the turn belong to the same moment.
int Face(lua_State* L)
{
    GameObject* object = nullptr;
    KSL::Point* target = nullptr;
    int32_t time = 0;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Point_Int(L, object, target, time), object))
        return ReportNothing(L, error);
    const int32_t now = object->GetTime();
    const KSL::Point seen = object->GetVisualPos(now);
    // A target straight above, below or at the object gives no direction in the plane, so the
    // heading is kept. Height plays no part.
    if (target->x == seen.x && target->y == seen.y)
        return 0;
    // The differences are taken in 64 bits because two 32-bit coordinates can lie further apart
    // than 32 bits hold.
    int32_t direction = KSL::DirectionOf(int64_t(target->y) - seen.y, int64_t(target->x) - seen.x);
    // Brings a negative direction into the range of one turn, 0 to 21599, so that the rounding
    // below works on a positive number.
    if (direction < 0)
        direction += 21600;
    // Rounds to the nearest whole degree and goes back to arc-minutes: 5429 becomes 5400, while
    // 5430 becomes 5460.
    object->SetAngle((direction + 30) / 60 * 60, now, time);
    return 0;
}

int GetAxis(lua_State* L)
{
    return PointGetter<[](GameObject& o) { return o.GetVisualAxis(); }>(L);
}

// The axis in the world at the object's clock; GetAxis asks for the visual axis without a time.
int GetVisualAxis(lua_State* L)
{
    return PointGetter<[](GameObject& o) { return o.GetWorldVisualAxis(o.GetTime()); }>(L);
}

// (obj, axis [, time]); the time stays 0 when only the axis is given.
int SetAxis(lua_State* L)
{
    GameObject* object = nullptr;
    KSL::Point* axis = nullptr;
    int32_t time = 0;
    const LuaArgs::Result read = lua_gettop(L) == 2 ? LuaArgs::Read_Obj_Point(L, object, axis)
                                                    : LuaArgs::Read_Obj_Point_Int(L, object, axis, time);
    if (const char* error = ObjectReadError(read, object))
        return ReportNothing(L, error);
    object->SetAxis(axis->x, axis->y, axis->z, object->GetTime(), time);
    return 0;
}

// (obj, axis, degrees [, time]): a turn on top of the current orientation.
int Rotate(lua_State* L)
{
    GameObject* object = nullptr;
    KSL::Point* axis = nullptr;
    int32_t degrees = 0, time = 0;
    // Exactly three arguments mean no time was given, and the turn is made with time 0.
    const LuaArgs::Result read = lua_gettop(L) == 3 ? LuaArgs::Read_Obj_Point_Int(L, object, axis, degrees)
                                                    : LuaArgs::Read_Obj_Point_Int_Int(L, object, axis, degrees, time);
    if (const char* error = ObjectReadError(read, object))
        return ReportNothing(L, error);
    object->RotateBy(*axis, degrees, object->GetTime(), time);
    return 0;
}

// (obj, up [, degrees [, time]]): the inverse of GetOrientation.
int SetOrientation(lua_State* L)
{
    GameObject* object = nullptr;
    KSL::Point* up = nullptr;
    int32_t heading = 0, time = 0;
    const int count = lua_gettop(L);
    // The argument count selects the reader, and what is left out stays 0: first the time, then
    // the heading as well.
    const LuaArgs::Result read = count == 2   ? LuaArgs::Read_Obj_Point(L, object, up)
                                 : count == 3 ? LuaArgs::Read_Obj_Point_Int(L, object, up, heading)
                                              : LuaArgs::Read_Obj_Point_Int_Int(L, object, up, heading, time);
    if (const char* error = ObjectReadError(read, object))
        return ReportNothing(L, error);
    object->SetOrientation(*up, heading, time);
    return 0;
}

// The up vector and the heading: the half-turn about the vector halfway between up and the
// vertical undoes the tilt before the heading is read.
int GetOrientation(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportPoint(L, error, kZero);
    // Axis and angle together describe the whole orientation. The angle is cut to whole degrees,
    // as the rotation calls below take degrees.
    const KSL::Point axis = object->GetVisualAxis();
    const int32_t degrees = object->GetVisualAngle() / 60;
    const KSL::Point vertical(0, 0, 4096);
    KSL::Point up, forward, unTilted;
    // Applying the orientation to the vertical and to the x axis, both 4096 long, shows where the
    // object's up and forward directions now point.
    KSL::RotateAroundAxisDeg(up, degrees, vertical, axis);
    KSL::RotateAroundAxisDeg(forward, degrees, KSL::Point(4096, 0, 0), axis);
    // The midpoint of up and the vertical. Both have the same length, so a half-turn about this
    // line carries up onto the vertical and lays forward into the horizontal plane, where two
    // coordinates are enough for an angle. The height is averaged only when up has one; the
    // NoHeight marker must not enter the sum.
    KSL::Point half(up.x / 2, up.y / 2, up.HasHeight() ? (up.z + 4096) / 2 : KSL::Point::NoHeight);
    KSL::RotateAroundAxisDeg(unTilted, 180, forward, half);
    int32_t heading = KSL::IntAtan2(unTilted.y, unTilted.x);
    if (heading < 0)
        heading += 21600;
    // Arc-minutes to the nearest degree. A heading just short of a full turn rounds up to 360, as
    // 21590 does, and the loop below lets 360 stand, so callers must accept it as well as 0.
    heading = (heading + 30) / 60;
    while (heading > 360)
        heading -= 360;
    // Leaves the point on the stack as the first result; its returned count is not needed because
    // the 2 below covers both values.
    LuaReturnPoint(L, up);
    lua_pushinteger(L, heading);
    return 2;
}

// (obj, length) -> a vector of that length along the object's facing. It starts on the x axis, the
// direction of angle 0, and is turned by the world angle in whole degrees, so 5459 arc-minutes
// turn it by 90.
int GetFaceDir(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t length = 0;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int(L, object, length), object))
        return ReportPoint(L, error, kZero);
    return LuaReturnPoint(L, KSL::Point(length, 0, 0).Rotate(object->GetWorldVisualAngle(object->GetTime()) / 60));
}

// The object's own scale as stored; GetWorldScale asks the object for its scale in the world.
int GetScale(lua_State* L)
{
    return IntGetter<[](GameObject& o) { return int32_t(o.scale); }, 0>(L);
}

int SetScale(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t percent = 0;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int(L, object, percent), object))
        return ReportNothing(L, error);
    // SetScale itself checks the range and answers false for a refused value, which becomes a
    // script error here.
    if (!object->SetScale(percent))
        return ReportNothing(L, "the scale must be 0..65535 percent");
    return 0;
}

// The error value is -1, which a script can tell apart from a scale of 0.
int GetWorldScale(lua_State* L)
{
    return IntGetter<[](GameObject& o) { return o.GetWorldScale(); }, -1>(L);
}

int GetRadius(lua_State* L)
{
    return IntGetter<[](GameObject& o) { return o.GetRadius(); }, -1>(L);
}

// A shape-shifter's extent is that of the class it currently takes the shape of.
int32_t MaxRadius(GameObject& object)
{
    const ClassInfo* info = object.classInfo;
    // Without a class record or an entity the result is 0 rather than an error.
    const Entity* entity = info ? info->entity : nullptr;
    if (info && (info->classFlags & cfShapeshifter)) {
        // The current shape is the Lua member current_class of the object. While it is not set,
        // the entity becomes null and the radius 0; the extent of the object's own class is not
        // used in its place.
        const char* current = GetLuaMemberString(KSL::StrID("current_class"), &object);
        entity = current ? GetClassEntity(KSL::StrID(current)) : nullptr;
    }
    return entity ? entity->extent : 0;
}

int GetMaxRadius(lua_State* L)
{
    return IntGetter<MaxRadius, 0>(L);
}

int GetHeight(lua_State* L)
{
    return IntGetter<[](GameObject& o) { return o.GetHeight(); }, -1>(L);
}

int GetBoundingBox(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportNothing(L, error);
    return LuaReturnBox(L, object->GetBoundingBox());
}

// (obj, point) -> the point, given in the object's local coordinates, converted to the world's.
int GetRelativePoint(lua_State* L)
{
    GameObject* object = nullptr;
    KSL::Point* local = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Point(L, object, local), object))
        return ReportNothing(L, error);
    return LuaReturnPoint(L, object->LocalToWorld(*local));
}

// Like its angle and axis counterparts below, it gives -1 for an unreadable object, so that a
// failed read is not taken for an interpolation with no time left.
int TimeToPosInterpolationEnd(lua_State* L)
{
    return IntGetter<[](GameObject& o) { return o.TimeToPosInterpolationEnd(); }, -1>(L);
}

int TimeToAngleInterpolationEnd(lua_State* L)
{
    return IntGetter<[](GameObject& o) { return o.TimeToAngleInterpolationEnd(); }, -1>(L);
}

int TimeToAxisInterpolationEnd(lua_State* L)
{
    return IntGetter<[](GameObject& o) { return o.TimeToAxisInterpolationEnd(); }, -1>(L);
}

// SetAngle and SetAnglePrecise are one template: the unit of 60 takes degrees, the unit of 1 takes
// arc-minutes.
const luaL_Reg kMethods[] = {
    {"IsNowMovingOrRotating", IsNowMovingOrRotating},
    {"GetPos", GetPos},
    {"GetVisualPosPrecise", GetVisualPosPrecise},
    {"GetVisualPos", GetVisualPos},
    {"GetVisualPos2D", GetVisualPos2D},
    {"SetPos", SetPos},
    {"GetAngle", GetAngle},
    {"GetAngleLocal", GetAngleLocal},
    {"GetVisualAngle", GetVisualAngle},
    {"SetAngle", SetAngleIn<60>},
    {"GetAnglePrecise", GetAnglePrecise},
    {"GetVisualAnglePrecise", GetVisualAnglePrecise},
    {"SetAnglePrecise", SetAngleIn<1>},
    {"GetAxis", GetAxis},
    {"GetVisualAxis", GetVisualAxis},
    {"SetAxis", SetAxis},
    {"Rotate", Rotate},
    {"SetOrientation", SetOrientation},
    {"GetOrientation", GetOrientation},
    {"Face", Face},
    {"GetFaceDir", GetFaceDir},
    {"GetScale", GetScale},
    {"SetScale", SetScale},
    {"GetWorldScale", GetWorldScale},
    {"TimeToPosInterpolationEnd", TimeToPosInterpolationEnd},
    {"TimeToAngleInterpolationEnd", TimeToAngleInterpolationEnd},
    {"TimeToAxisInterpolationEnd", TimeToAxisInterpolationEnd},
    {"GetHeight", GetHeight},
    {"GetRadius", GetRadius},
    {"GetBoundingBox", GetBoundingBox},
    {"GetMaxRadius", GetMaxRadius},
    {"PredictPos", PredictPos},
    {"GetRelativePoint", GetRelativePoint},
};

} // namespace

// RegisterGameObjectLua copies these rows into the script method table. The span refers to the
// static array above and owns nothing.
std::span<const luaL_Reg> ObjectPositionMethods()
{
    return kMethods;
}

} // namespace KGE
