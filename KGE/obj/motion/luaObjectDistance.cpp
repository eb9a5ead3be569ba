// The scripts' distances and directions between objects and points, and the nearest object of a
// list.
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KSL/math/crDirection.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <vector>

namespace KGE {

namespace {

const KSL::Point kNoVector(0, 0, KSL::Point::NoHeight);

// Distances past the 32-bit range read as the largest one, so that farther is never nearer.
int32_t Distance(const KSL::Point& p, const KSL::Point& q, bool flat)
{
    return KSL::Point::DistanceOf(flat ? KSL::Point::Dist2DSquared(p, q) : KSL::Point::DistSquared(p, q));
}

// GetDist and its kin: (obj, other object) measures edge to edge, never below 0; (obj, point)
// centre to point. Visual distances read both objects at the first one's clock.
template <bool Flat, bool Visual>
int DistanceTo(lua_State* L)
{
    GameObject* object = nullptr;
    GameObject* other = nullptr;
    KSL::Point* point = nullptr;
    const bool toObject = lua_type(L, 2) == LUA_TTABLE;
    const LuaArgs::Result read =
        toObject ? LuaArgs::Read_Obj_Obj(L, object, other) : LuaArgs::Read_Obj_Point(L, object, point);
    if (const char* error = ObjectReadError(read, object))
        return ReportInt(L, error, 0);
    if (toObject && !other)
        return ReportInt(L, kNoObjectError, 0);
    const int32_t time = object->GetTime();
    const KSL::Point from = Visual ? object->GetVisualPos(time) : object->pos;
    if (!toObject)
        return LuaReturnInt(L, Distance(from, *point, Flat));
    const KSL::Point to = Visual ? other->GetVisualPos(time) : other->pos;
    const int64_t gap = int64_t{Distance(from, to, Flat)} - object->GetRadius() - other->GetRadius();
    return LuaReturnInt(L, static_cast<int32_t>(std::max<int64_t>(0, gap)));
}

// VectorTo and VectorTo2D: other's visual position minus the object's, both at other's clock. An
// object off the map has no position to point from or to, and a difference past the 32-bit range
// would point the other way: both are refused.
template <bool Flat>
int VectorTo(lua_State* L)
{
    GameObject* object = nullptr;
    GameObject* other = nullptr;
    const LuaArgs::Result read = LuaArgs::Read_Obj_Obj(L, object, other);
    if (const char* error = ObjectReadError(read, object))
        return ReportPoint(L, error, kNoVector);
    if (!other)
        return ReportPoint(L, kNoObjectError, kNoVector);
    const int32_t time = other->GetTime();
    const KSL::Point to = other->GetVisualPos(time);
    const KSL::Point from = object->GetVisualPos(time);
    if (from == ptInvalidPos || to == ptInvalidPos)
        return ReportPoint(L, "an object off the map has no direction to another", kNoVector);
    const bool withHeight = !Flat && from.HasHeight() && to.HasHeight();
    const int64_t dz = withHeight ? int64_t{to.z} - from.z : 0;
    const int64_t dx = int64_t{to.x} - from.x, dy = int64_t{to.y} - from.y;
    if (dx != KSL::ClampToInt32(dx) || dy != KSL::ClampToInt32(dy) || dz != KSL::ClampToInt32(dz) ||
        (withHeight && dz == KSL::Point::NoHeight))
        return ReportPoint(L, "the vector between the objects is beyond the 32-bit range", kNoVector);
    return LuaReturnPoint(L, KSL::Point(static_cast<int32_t>(dx), static_cast<int32_t>(dy),
                                        withHeight ? static_cast<int32_t>(dz) : KSL::Point::NoHeight));
}

// The signed whole degrees (-179..180) from the object's heading to the direction of a point: the
// direction rounded to the nearest degree, the heading truncated.
int32_t AngleFromHeading(GameObject& object, const KSL::Point& from, const KSL::Point& to)
{
    int32_t direction = KSL::DirectionOf(int64_t(to.y) - from.y, int64_t(to.x) - from.x);
    if (direction < 0)
        direction += 21600;
    const int32_t turn = ((direction + 30) / 60 - object.GetVisualAngle() / 60 + 360) % 360;
    return turn > 180 ? turn - 360 : turn;
}

int AngleToObject(lua_State* L)
{
    GameObject* object = nullptr;
    GameObject* other = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Obj(L, object, other), object))
        return ReportInt(L, error, 0);
    if (!other)
        return ReportInt(L, kNoObjectError, 0);
    const int32_t time = object->GetTime();
    return LuaReturnInt(L, AngleFromHeading(*object, object->GetVisualPos(time), other->GetVisualPos(time)));
}

int AngleToPoint(lua_State* L)
{
    GameObject* object = nullptr;
    KSL::Point* point = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Point(L, object, point), object))
        return ReportInt(L, error, 0);
    return LuaReturnInt(L, AngleFromHeading(*object, object->GetVisualPos(object->GetTime()), *point));
}

int GetVelocityVector(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportPoint(L, error, kNoVector);
    return LuaReturnPoint(L, object->GetVelocity());
}

// GetStepVector(obj [, state [, degrees]]): the state's step at the object's scale, turned; the
// object's state and heading when left out.
int GetStepVector(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t state = 0, degrees = 0;
    const int count = lua_gettop(L);
    const LuaArgs::Result read = count >= 3   ? LuaArgs::Read_Obj_Int_Int(L, object, state, degrees)
                                 : count == 2 ? LuaArgs::Read_Obj_Int(L, object, state)
                                              : LuaArgs::Read_Obj(L, object);
    if (const char* error = ObjectReadError(read, object))
        return ReportInt(L, error, 0);
    if (count < 2)
        state = object->state;
    if (count < 3)
        degrees = object->GetVisualAngleDeg();
    return LuaReturnPoint(L, object->GetStepVector(state, degrees));
}

// FindNearestObject(list, point): the first object of the list nearest to the point by visual
// position; false for an empty list, nil when none is nearer than the starting bound.
int FindNearestObject(lua_State* L)
{
    std::vector<GameObject*> objects;
    KSL::Point* point = nullptr;
    if (const LuaArgs::Result read = LuaArgs::Read_ObjList_Point(L, objects, point); read.error)
        return ReportNothing(L, read.error);
    if (objects.empty())
        return LuaReturnBool(L, false);
    int32_t best = 2000000000;
    GameObject* nearest = nullptr;
    for (GameObject* object : objects) {
        const int32_t distance = Distance(object->GetVisualPos(object->GetTime()), *point, false);
        if (distance < best) {
            best = distance;
            nearest = object;
        }
    }
    if (!nearest) {
        lua_pushnil(L);
        return 1;
    }
    return LuaReturnObject(L, nearest);
}

const luaL_Reg kGlobals[] = {
    {"FindNearestObject", FindNearestObject},
};

const luaL_Reg kMethods[] = {
    {"GetDist", DistanceTo<false, false>},
    {"GetDist2D", DistanceTo<true, false>},
    {"GetVisualDist", DistanceTo<false, true>},
    {"GetVisualDist2D", DistanceTo<true, true>},
    {"VectorTo", VectorTo<false>},
    {"VectorTo2D", VectorTo<true>},
    {"AngleToObject", AngleToObject},
    {"AngleToPoint", AngleToPoint},
    {"GetVelocityVector", GetVelocityVector},
    {"GetStepVector", GetStepVector},
};

} // namespace

void RegisterObjectDistanceGlobals(lua_State* L)
{
    LuaRegisterGlobals(L, kGlobals);
}

std::span<const luaL_Reg> ObjectDistanceMethods()
{
    return kMethods;
}

} // namespace KGE
