// The script functions that make, place and end objects: the engine object of a script table,
// the placements with their whole first setup (the object dump writes PlaceAndInit3 lines), the
// validity test, and dropping or swapping what an object is drawn with.
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objLuaTable.h"
#include "KGE/obj/realm/objObjectGroups.h"
#include "KGE/obj/realm/objMap.h"
#include "KGE/obj/realm/objRealm.h"

#include <cstring>
#include <string>

namespace KGE {

namespace {

// The class of the last placement, known or not: a run of placements of one unknown class is
// reported once.
KSL::StrID s_lastInvalidClass;

// Scripts place runs of one class: its name is interned once a run, not once an object (interning
// hashes the text under the table's lock). Each thread keeps its own last name.
KSL::StrID InternedClassName(const char* text)
{
    thread_local KSL::StrID last;
    if (std::strcmp(last.c_str(), text) != 0)
        last = KSL::StrID(text);
    return last;
}

int PlaceObject(lua_State* L)
{
    const int type = lua_type(L, 1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        luaL_typerror(L, 1, "string");
    luaL_checktype(L, 2, LUA_TTABLE);
    const KSL::StrID className = InternedClassName(lua_tostring(L, 1));
    // An object of a class the engine has no record of would have no class to answer for it.
    ClassInfo* info = FindClassInfo(className);
    if (!info)
        return luaL_error(L, "__PlaceObject: unknown class '%s'", className.c_str());
    auto* object = new GameObject(info, false, ptInvalidPos);
    if (!object || object->handle == 0) {
        if (object)
            GameObject::Destroy(object, false);
        return luaL_error(L, "__PlaceObject: no room for another object");
    }
    lua_pushlightuserdata(L, const_cast<void*>(ScriptReferenceTo(object)));
    return 1;
}

int DestroyObject(lua_State* L)
{
    if (GameObject* object = LuaToObject(L, 1))
        GameObject::Destroy(object);
    return 0;
}

int IsValid(lua_State* L)
{
    const GameObject* object = LuaToObject(L, 1);
    return LuaReturnBool(L, object && !(object->flags & gofWaitingGC));
}

// A numeric placement argument: its value when it is a number or a text holding one, else the default.
int32_t NumberOr(lua_State* L, int index, int32_t fallback)
{
    return lua_isnumber(L, index) ? static_cast<int32_t>(lua_tointeger(L, index)) : fallback;
}

struct Placement {
    KSL::StrID className;
    KSL::Point position;
    int32_t angle = 0;
    int32_t scale = 100;
    KSL::Point axis{0, 0, 4096};
    int32_t state = -1;
    bool withColour = false;
    uint32_t colour = 0x646464;
    int32_t group = -1;
};

int32_t StateArgument(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
        return Entity::StateIndex(KSL::StrID(lua_tostring(L, index)));
    return GetIdleStateIndex();
}

KSL::StrID ClassArgument(lua_State* L)
{
    const int type = lua_type(L, 1);
    return type == LUA_TSTRING || type == LUA_TNUMBER ? KSL::StrID(lua_tostring(L, 1)) : KSL::StrID();
}

// Creates and sets up the object in one batch of the realm's pass edits, in its editor object group
// (the object dump writes the group, so that a reloaded realm keeps its groups).
void Place(lua_State* L, const Placement& p)
{
    IRealm* realm = GameObject::GetRealm();
    if (!realm) {
        LuaReportError(L, "there is no current realm", 1);
        return;
    }
    const bool known = FindClassInfo(p.className) != nullptr;
    if (!known && !(p.className == s_lastInvalidClass)) {
        const std::string text = std::string("Object of invalid class '") + p.className.c_str() + "' present on map";
        LuaReportError(L, text.c_str(), 1);
    }
    s_lastInvalidClass = p.className;
    if (!known)
        return;
    GameObject* object = GameObject::Create(p.className, ptInvalidPos);
    if (!object) {
        LuaReportError(L, "no room for another object", 1);
        return;
    }
    const bool previous = realm->SuspendPassEdits();
    const int32_t now = object->GetTime();
    object->SetPos(p.position, now, 0);
    object->SetAngle(p.angle * 60, now, 0);
    object->SetScale(p.scale);
    object->SetAxis(p.axis.x, p.axis.y, p.axis.z, now, 0);
    if (p.withColour)
        object->colorModifier = (object->colorModifier & 0xFF000000) | (p.colour & 0x00FFFFFF);
    object->SetFlags(gofPermanent);
    object->SetState(p.state, 0, 100);
    if (IObjectGroups* groups = GetObjectGroups())
        groups->SetObjectGroup(object, p.group);
    realm->ResumePassEdits(previous);
}

int PlaceAndInit(lua_State* L)
{
    Placement p;
    p.className = ClassArgument(L);
    p.position = *LuaCheckPoint(L, 2);
    p.angle = NumberOr(L, 3, 0);
    p.scale = NumberOr(L, 4, 100);
    if (!lua_isnil(L, 5) || lua_gettop(L) < 5)
        p.axis = *LuaCheckPoint(L, 5);
    p.state = StateArgument(L, 6);
    p.group = NumberOr(L, 7, -1);
    Place(L, p);
    return 0;
}

// PlaceAndInit2 and PlaceAndInit3: the position and the axis as numbers, the latter with a colour.
template <bool WithColour>
int PlaceAndInitNumbers(lua_State* L)
{
    Placement p;
    p.className = ClassArgument(L);
    p.position = KSL::Point(NumberOr(L, 2, 0), NumberOr(L, 3, 0), NumberOr(L, 4, KSL::Point::NoHeight));
    p.angle = NumberOr(L, 5, 0);
    p.scale = NumberOr(L, 6, 100);
    int index = 7;
    if (WithColour) {
        p.withColour = true;
        p.colour = static_cast<uint32_t>(NumberOr(L, index++, 0x646464));
    }
    p.axis = KSL::Point(NumberOr(L, index, 0), NumberOr(L, index + 1, 0), NumberOr(L, index + 2, 4096));
    p.state = StateArgument(L, index + 3);
    p.group = NumberOr(L, index + 4, -1);
    Place(L, p);
    return 0;
}

int DetachFromMap(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportNothing(L, error);
    object->DetachFromMap();
    return 0;
}

// (obj [, class name]) -> the copy, nil when none was made.
int Clone(lua_State* L)
{
    GameObject* object = nullptr;
    const char* className = nullptr;
    const LuaArgs::Result read =
        lua_gettop(L) == 1 ? LuaArgs::Read_Obj(L, object) : LuaArgs::Read_Obj_Str(L, object, className);
    if (const char* error = ObjectReadError(read, object))
        return ReportInt(L, error, 0);
    return LuaReturnObject(L, GameObject::Clone(object, className ? KSL::StrID(className) : KSL::StrID()));
}

// The render object is let go of: it forgets the object before the collector frees it, and the
// next visit makes a new one. The frame builder visits render objects under the map lock, so the
// object is not taken from one it is reading.
void ReleaseRenderObject(GameObject& object)
{
    KSL::ScopedLock lock(g_MapLock);
    KGE::IRenderObj* render = object.renderObj.load();
    if (object.ExchangeRenderObject(nullptr, render))
        DetachRenderObject(render);
}

int ChangeEntity(lua_State* L)
{
    GameObject* object = nullptr;
    const char* name = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Str(L, object, name), object))
        return ReportNothing(L, error);
    if (!object->classInfo || !(object->classInfo->classFlags & cfShapeshifter))
        return LuaReturnBool(L, false);
    ReleaseRenderObject(*object);
    SetLuaMemberEntity(object, name);
    object->LoadEntity(KSL::StrID(name));
    return LuaReturnBool(L, true);
}

int HasEntity(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportBool(L, error, false);
    return LuaReturnBool(L, object->GetEntity() != nullptr);
}

int DestroyRenderObj(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportNothing(L, error);
    ReleaseRenderObject(*object);
    return 0;
}

int GetCurrentLOD(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportNothing(L, error);
    return LuaReturnInt(L, object->GetLOD());
}

const luaL_Reg kGlobals[] = {
    {"__PlaceObject", PlaceObject},
    {"__DestroyObject", DestroyObject},
    {"IsValid", IsValid},
    {"PlaceAndInit", PlaceAndInit},
    {"PlaceAndInit2", PlaceAndInitNumbers<false>},
    {"PlaceAndInit3", PlaceAndInitNumbers<true>},
};

const luaL_Reg kMethods[] = {
    {"GetCurrentLOD", GetCurrentLOD}, {"DestroyRenderObj", DestroyRenderObj}, {"HasEntity", HasEntity},
    {"DetachFromMap", DetachFromMap}, {"ChangeEntity", ChangeEntity},         {"Clone", Clone},
};

} // namespace

void RegisterObjectLifetimeGlobals(lua_State* L)
{
    LuaRegisterGlobals(L, kGlobals);
}

std::span<const luaL_Reg> ObjectLifetimeMethods()
{
    return kMethods;
}

} // namespace KGE
