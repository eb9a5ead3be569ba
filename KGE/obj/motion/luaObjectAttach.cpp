// The object methods of attachments and spots: attaching and detaching, the attached objects and
// the parent, and where an object's spots are in the world.
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KGE/obj/realm/objMap.h"

namespace KGE {

namespace {

// (obj, child, spot). The spot starts at -1 before the arguments are read.
int Attach(lua_State* L)
{
    GameObject* object = nullptr;
    GameObject* child = nullptr;
    int32_t spot = -1;
    const LuaArgs::Result read = LuaArgs::Read_Obj_Obj_Int(L, object, child, spot);
    if (const char* error = ObjectReadError(read, object))
        return ReportNothing(L, error);
    // ObjectReadError was handed only the first object, so the child needs a check of its own
    // before it is used.
    if (!child)
        return ReportNothing(L, kNoObjectError);
    // A non-null result is the reason the attachment was refused, and it goes to the script as the
    // error text.
    if (const char* refused = GameObject::Attach(object, child, spot))
        return ReportNothing(L, refused);
    return 0;
}

// Called on the child. An object without a parent is left as it is, and that is no error.
int Detach(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportNothing(L, error);
    if (GameObject* parent = object->GetParent())
        GameObject::Detach(parent, object);
    return 0;
}

// An unreadable object is reported and counted as having 0 attachments.
int GetNumAttaches(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportInt(L, error, 0);
    return LuaReturnInt(L, object->GetAttachCount());
}

int GetAttach(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t index = 0;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int(L, object, index), object))
        return ReportNothing(L, error);
    // The lock covers both finding the attached object and pushing it, since it is released only
    // on return.
    KSL::ScopedLock lock(g_MapLock);
    return LuaReturnObject(L, object->GetAttach(index));
}

// -1 is the result for an object that could not be read.
int GetAttachSpot(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportInt(L, error, -1);
    return LuaReturnInt(L, object->ex->idxAttachSpot);
}

int GetParent(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportNothing(L, error);
    return LuaReturnObject(L, object->GetParent());
}

// The script gives the spot as an index; a failed read reports the error and yields no point.
int GetSpotPos(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t spot = -1;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int(L, object, spot), object))
        return ReportNothing(L, error);
    return LuaReturnPoint(L, object->GetSpotPos(spot));
}

// Adding a method takes one row here, since the span below gets its length from the array.
const luaL_Reg kMethods[] = {
    {"Attach", Attach},
    {"Detach", Detach},
    {"GetNumAttaches", GetNumAttaches},
    {"GetAttach", GetAttach},
    {"GetAttachSpot", GetAttachSpot},
    {"GetParent", GetParent},
    {"GetSpotPos", GetSpotPos},
};

} // namespace

// The span points at a static array, so it stays valid for as long as the program runs.
std::span<const luaL_Reg> ObjectAttachMethods()
{
    return kMethods;
}

} // namespace KGE
