// The object methods of spots in the world: a spot's world orientation, as computed or as the
// render object animates it, the spot of a type nearest to a point, random spots of a type, and
// placing an object at a spot of another.
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KGE/obj/realm/objRealm.h"

namespace KGE {

namespace {

// Gives scripts the position and rotation of an object's spots, picks the nearest or a random spot
// of a type, and puts one object onto a spot of another. Each handler reads its Lua arguments into
// locals, lets ObjectReadError turn away a bad call, and only then asks the GameObject. The three
// placing handlers choose the spot in different ways and all end in PlaceAtSpot, which makes its
// checks before it moves anything.
int GetSpotVisualPos(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t spot = -1;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int(L, object, spot), object))
        return ReportPoint(L, error, KSL::Point(0, 0, 0));
    return LuaReturnPoint(L, object->GetSpotPosRender(spot));
}

// The script gets two results, the angle first and the axis second. The fixed 2 holds only while
// LuaReturnPoint pushes exactly one value.
int ReturnRotation(lua_State* L, int32_t degrees, const KSL::Point& axis)
{
    lua_pushinteger(L, degrees);
    LuaReturnPoint(L, axis);
    return 2;
}

int GetSpotRotation(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t spot = -1;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int(L, object, spot), object))
        return ReportInt(L, error, 0);
    int32_t degrees = 0;
    KSL::Point axis;
    object->GetSpotOrientation(spot, degrees, axis);
    return ReturnRotation(L, degrees, axis);
}

int GetSpotVisualRotation(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t spot = -1;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int(L, object, spot), object))
        return ReportPoint(L, error, KSL::Point(0, 0, 0));
    int32_t degrees = 0;
    KSL::Point axis;
    // The pointer is loaded once, so the test and the call see the same render object even if the
    // field changes in between. The two sources take their outputs in opposite order: axis before
    // degrees here, degrees before axis in the fallback.
    if (KGE::IRenderObj* render = object->renderObj.load())
        render->GetSpotRotation(spot, axis, degrees, 0);
    else
        object->GetSpotOrientation(spot, degrees, axis);
    return ReturnRotation(L, degrees, axis);
}

// (obj, type, p) / (obj, state, type, p); the first form asks the current state.
int GetNearestSpot(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t state = 0, type = 0;
    KSL::Point* point = nullptr;
    // The count includes the object itself, so 3 means object, type and point. Any other count
    // goes to the four-argument reader.
    const bool current = lua_gettop(L) == 3;
    const LuaArgs::Result read = current ? LuaArgs::Read_Obj_Int_Point(L, object, type, point)
                                         : LuaArgs::Read_Obj_Int_Int_Point(L, object, state, type, point);
    if (const char* error = ObjectReadError(read, object))
        return ReportInt(L, error, -1);
    // point is null until a reader has filled it, so this dereference has to stay behind the error
    // check.
    return LuaReturnInt(L, object->FindNearestSpot(current ? object->state : state, type, *point));
}

// (obj, type) / (obj, state, type) -> the spot's world position, nothing when there is no spot.
template <bool Synced>
int GetRandomSpotPos(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t state = 0, type = 0;
    const bool current = lua_gettop(L) == 2;
    const LuaArgs::Result read =
        current ? LuaArgs::Read_Obj_Int(L, object, type) : LuaArgs::Read_Obj_Int_Int(L, object, state, type);
    if (const char* error = ObjectReadError(read, object))
        return ReportInt(L, error, -1);
    // The current state can be read only here, since object is null until the read has succeeded.
    if (current)
        state = object->state;
    const int32_t spot = Synced ? object->GetRandomSpotSync(state, type) : object->GetRandomSpot(state, type);
    // Returning 0 hands back no value at all, so a script that assigns the result gets nil.
    if (spot == -1)
        return 0;
    return LuaReturnPoint(L, object->GetSpotPos(spot));
}

// Moves, turns and tilts the object onto the target's spot; a spot off the terrain changes nothing.
int PlaceAtSpot(lua_State* L, GameObject* object, GameObject* target, int32_t spot, int32_t time)
{
    // Both refusals, no realm and a position outside its box, come before the first setter, so a
    // refused call leaves position, angle and axis as they were.
    const KSL::Point position = target->GetSpotPos(spot);
    IRealm* realm = GameObject::GetRealm();
    if (!realm)
        return ReportNothing(L, "there is no current realm");
    if (!realm->GetBox().Contains2D(position))
        return ReportNothing(L, "result");
    int32_t degrees = 0;
    KSL::Point axis;
    target->GetSpotOrientation(spot, degrees, axis);
    // One reading of the clock serves all three setters, so position, angle and axis change over
    // the same interval.
    const int32_t now = object->GetTime();
    object->SetPos(position, now, time);
    // SetAngle is given sixtieths of a degree: a spot turned by 90 degrees passes 5400.
    object->SetAngle(degrees * 60, now, time);
    object->SetAxis(axis.x, axis.y, axis.z, now, time);
    return 0;
}

int SetLocationToObjSpot(lua_State* L)
{
    GameObject* object = nullptr;
    GameObject* target = nullptr;
    int32_t spot = -1, time = 0;
    const LuaArgs::Result read = lua_gettop(L) == 3 ? LuaArgs::Read_Obj_Obj_Int(L, object, target, spot)
                                                    : LuaArgs::Read_Obj_Obj_Int_Int(L, object, target, spot, time);
    if (const char* error = ObjectReadError(read, object))
        return ReportNothing(L, error);
    // ObjectReadError is handed only the first object, so the target needs its own null test
    // before PlaceAtSpot uses it.
    if (!target)
        return ReportNothing(L, kNoObjectError);
    return PlaceAtSpot(L, object, target, spot, time);
}

int SetLocationToRandomObjSpot(lua_State* L)
{
    GameObject* object = nullptr;
    GameObject* target = nullptr;
    int32_t type = 0, time = 0;
    const LuaArgs::Result read = lua_gettop(L) == 3 ? LuaArgs::Read_Obj_Obj_Int(L, object, target, type)
                                                    : LuaArgs::Read_Obj_Obj_Int_Int(L, object, target, type, time);
    if (const char* error = ObjectReadError(read, object))
        return ReportNothing(L, error);
    if (!target)
        return ReportNothing(L, kNoObjectError);
    // The type is looked up in the state the target is in now; the state of the object being moved
    // plays no part.
    return PlaceAtSpot(L, object, target, target->GetRandomSpot(target->state, type), time);
}

int SetLocationToRandomObjStateSpot(lua_State* L)
{
    GameObject* object = nullptr;
    GameObject* target = nullptr;
    int32_t state = 0, type = 0, time = 0;
    // Four arguments mean object, target, state and type here, with the time as a fifth. In the
    // two handlers above the fourth argument is already the time.
    const LuaArgs::Result read = lua_gettop(L) == 4
                                     ? LuaArgs::Read_Obj_Obj_Int_Int(L, object, target, state, type)
                                     : LuaArgs::Read_Obj_Obj_Int_Int_Int(L, object, target, state, type, time);
    if (const char* error = ObjectReadError(read, object))
        return ReportNothing(L, error);
    if (!target)
        return ReportNothing(L, kNoObjectError);
    return PlaceAtSpot(L, object, target, target->GetRandomSpot(state, type), time);
}

const luaL_Reg kMethods[] = {
    {"GetSpotVisualPos", GetSpotVisualPos},
    {"GetSpotRotation", GetSpotRotation},
    {"GetSpotVisualRotation", GetSpotVisualRotation},
    {"GetNearestSpot", GetNearestSpot},
    {"GetRandomSpotPos", GetRandomSpotPos<false>},
    {"GetRandomSpotPosSync", GetRandomSpotPos<true>},
    {"SetLocationToObjSpot", SetLocationToObjSpot},
    {"SetLocationToRandomObjSpot", SetLocationToRandomObjSpot},
    {"SetLocationToRandomObjStateSpot", SetLocationToRandomObjStateSpot},
};

} // namespace

std::span<const luaL_Reg> ObjectSpotMethods()
{
    return kMethods;
}

} // namespace KGE
