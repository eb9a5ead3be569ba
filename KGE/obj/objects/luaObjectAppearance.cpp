// The object methods of flags, player and appearance: the flag words on the object alone or on
// everything attached to it, the player with its enemies, colour, opacity, self-illumination,
// mirroring, material, particle file and fade distances.
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KGE/obj/realm/objDiplomacy.h"
#include "KGE/obj/realm/objMap.h"

#include <algorithm>

namespace KGE {

namespace {

// (obj [, mask]) -> the flag word AND mask.
template <auto Word>
int GetFlagWord(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t mask = -1;
    const LuaArgs::Result read =
        lua_gettop(L) == 2 ? LuaArgs::Read_Obj_Int(L, object, mask) : LuaArgs::Read_Obj(L, object);
    if (const char* error = ObjectReadError(read, object))
        return ReportInt(L, error, 0);
    return LuaReturnInt(L, static_cast<int32_t>(uint32_t(object->*Word) & static_cast<uint32_t>(mask)));
}

// (obj, bits) -> nothing: one of the flag operations of the object.
template <void (GameObject::*Change)(uint32_t)>
int ChangeFlags(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t bits = 0;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int(L, object, bits), object))
        return ReportNothing(L, error);
    (object->*Change)(static_cast<uint32_t>(bits));
    return 0;
}

// (obj, value) -> nothing, for the setters that take one integer; a setter answers why it refuses
// a value, or null.
template <auto Set>
int IntSetter(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t value = 0;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int(L, object, value), object))
        return ReportNothing(L, error);
    if (const char* refusal = Set(*object, value))
        return ReportNothing(L, refusal);
    return 0;
}

// (obj) -> integer, with 0 as the error result.
template <auto Get>
int IntGetter(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportInt(L, error, 0);
    return LuaReturnInt(L, Get(*object));
}

int GetMirrored(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportBool(L, error, false);
    return LuaReturnBool(L, object->IsMirrored());
}

int SetMirrored(lua_State* L)
{
    GameObject* object = nullptr;
    bool on = false;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Bool(L, object, on), object))
        return ReportNothing(L, error);
    object->SetMirrored(on);
    return 0;
}

int32_t EnemiesOf(GameObject& object)
{
    IDiplomacy* diplomacy = GetCurrentDiplomacy();
    return diplomacy ? diplomacy->GetEnemyMask(object.ex->player) : 0;
}

// SetColorModifier and SetOpacity: (obj, value [, time]) from the object's clock.
template <auto Set>
int TimedSetter(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t value = 0, time = 0;
    const LuaArgs::Result read = lua_gettop(L) == 2 ? LuaArgs::Read_Obj_Int(L, object, value)
                                                    : LuaArgs::Read_Obj_Int_Int(L, object, value, time);
    if (const char* error = ObjectReadError(read, object))
        return ReportNothing(L, error);
    Set(*object, value, object->GetTime(), time);
    return 0;
}

int GetMaterialID(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportBool(L, error, false);
    return LuaReturnString(L, object->ex->idMaterial.c_str());
}

int SetMaterialID(lua_State* L)
{
    GameObject* object = nullptr;
    const char* name = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Str(L, object, name), object))
        return ReportNothing(L, error);
    // The frame builder reads the material under the map lock.
    KSL::ScopedLock lock(g_MapLock);
    if (GameObjectEx* own = object->GetEx())
        own->idMaterial = KSL::StrID(name);
    return 0;
}

int GetParticlesName(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportNothing(L, error);
    return LuaReturnString(L, object->ex->idParFile.c_str());
}

// Where fading starts and where the object has vanished; -1 and -1 without fade distances.
int GetFadeDistances(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportBool(L, error, false);
    const int32_t packed = object->fadeDistances;
    lua_pushinteger(L, packed ? (packed >> 6) - (packed & 63) : -1);
    lua_pushinteger(L, packed ? packed >> 6 : -1);
    return 2;
}

const luaL_Reg kMethods[] = {
    {"GetFlags", GetFlagWord<&GameObject::flags>},
    {"SetFlags", ChangeFlags<&GameObject::SetFlags>},
    {"SetHierarchyFlags", ChangeFlags<&GameObject::SetFlagsHierarchy>},
    {"ClearFlags", ChangeFlags<&GameObject::ClearFlags>},
    {"ClearHierarchyFlags", ChangeFlags<&GameObject::ClearFlagsHierarchy>},
    {"GetEnumFlags", GetFlagWord<&GameObject::enumFlags>},
    {"SetEnumFlags", ChangeFlags<&GameObject::SetEnumFlags>},
    {"SetHierarchyEnumFlags", ChangeFlags<&GameObject::SetHierarchyEnumFlags>},
    {"ClearEnumFlags", ChangeFlags<&GameObject::ClearEnumFlags>},
    {"ClearHierarchyEnumFlags", ChangeFlags<&GameObject::ClearHierarchyEnumFlags>},
    {"GetPlayer", IntGetter<[](GameObject& o) { return int32_t(o.ex->player); }>},
    {"SetPlayer", IntSetter<([](GameObject& o, int32_t player) -> const char* {
         o.SetPlayer(player);
         return nullptr;
     })>},
    {"GetColor", IntGetter<[](GameObject& o) { return static_cast<int32_t>(o.ex->color); }>},
    {"GetOpacity", IntGetter<[](GameObject& o) { return o.GetOwnOpacityAt(o.GetTime()); }>},
    {"GetSIModulation", IntGetter<[](GameObject& o) { return int32_t(o.ex->siModulation); }>},
    // The frame builder reads the colour under the map lock.
    {"SetColor", IntSetter<([](GameObject& o, int32_t colour) -> const char* {
         KSL::ScopedLock lock(g_MapLock);
         if (GameObjectEx* own = o.GetEx())
             own->color = static_cast<uint32_t>(colour);
         return nullptr;
     })>},
    {"SetOpacity", TimedSetter<[](GameObject& o, int32_t opacity, int32_t now, int32_t time) {
         o.SetOpacity(std::clamp(opacity, 0, 100), now, time);
     }>},
    // The modulation is a byte: a value past it is refused, never wrapped round.
    {"SetSIModulation", IntSetter<([](GameObject& o, int32_t value) -> const char* {
         if (value < 0 || value > UINT8_MAX)
             return "the self-illumination modulation must be 0..255";
         if (GameObjectEx* own = o.GetEx())
             own->siModulation = static_cast<uint8_t>(value);
         return nullptr;
     })>},
    {"SetColorModifier", TimedSetter<[](GameObject& o, int32_t colour, int32_t now, int32_t time) {
         o.SetColorModifier(static_cast<uint32_t>(colour), now, time);
     }>},
    {"GetColorModifier",
     IntGetter<[](GameObject& o) { return static_cast<int32_t>(o.GetColorModifier(o.GetTime())); }>},
    {"GetEnemies", IntGetter<EnemiesOf>},
    {"GetParticlesName", GetParticlesName},
    {"GetMirrored", GetMirrored},
    {"SetMirrored", SetMirrored},
    {"GetMaterialID", GetMaterialID},
    {"SetMaterialID", SetMaterialID},
    {"GetLastFrame", IntGetter<[](GameObject& o) { return static_cast<int32_t>(o.lastFrame.load(std::memory_order_relaxed)); }>},
    {"GetFadeDistances", GetFadeDistances},
};

} // namespace

std::span<const luaL_Reg> ObjectAppearanceMethods()
{
    return kMethods;
}

} // namespace KGE
