// The scripts' questions to entity descriptions, asked of an object (its entity and, where a state
// is implied, its current state) or of an entity by name. They work as global functions and as
// object methods alike.
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/entities/objEntityXml.h"
#include "KSL/math/crTruncToInt.h"

namespace KGE {

namespace {

// (ent|obj, state) -> boolean.
int HasState(lua_State* L)
{
    Entity* entity = nullptr;
    int32_t state = 0;
    if (const char* error = LuaArgs::Read_Entity_Int(L, entity, state).error)
        return ReportBool(L, error, false);
    return LuaReturnBool(L, entity->HasState(state));
}

// (ent|obj) -> the count of own and inherited state indices.
int GetNumStates(lua_State* L)
{
    Entity* entity = nullptr;
    if (const char* error = LuaArgs::Read_Entity(L, entity).error)
        return ReportInt(L, error, 0);
    return LuaReturnInt(L, entity->totalStateCount);
}

// (ent|obj) -> every defined state index, ascending.
int EnumValidStates(lua_State* L)
{
    Entity* entity = nullptr;
    std::vector<int32_t> indices;
    if (const char* error = LuaArgs::Read_Entity(L, entity).error) {
        LuaReportError(L, error, 1);
        return LuaReturnIntVec(L, indices);
    }
    entity->GetStateIndices(indices);
    return LuaReturnIntVec(L, indices);
}

// (ent|obj) -> the names of the state records, "default" for an unnamed one.
int GetStates(lua_State* L)
{
    Entity* entity = nullptr;
    std::vector<std::string> names;
    if (const char* error = LuaArgs::Read_Entity(L, entity).error) {
        LuaReportError(L, error, 1);
        return LuaReturnStringVec(L, names);
    }
    for (int32_t index = entity->FirstStateIndex(); index != -1; index = entity->NextStateIndex(index))
        names.emplace_back(entity->GetStateDataName(index));
    return LuaReturnStringVec(L, names);
}

// (ent|obj, state) -> {{type = text, time = ms}, ...}.
int GetStateMoments(lua_State* L)
{
    Entity* entity = nullptr;
    int32_t index = 0;
    const char* error = LuaArgs::Read_Entity_Int(L, entity, index).error;
    if (error)
        LuaReportError(L, error, 1);
    const int32_t count = error ? 0 : entity->GetMomentCount(index);
    lua_newtable(L);
    for (int32_t i = 0; i < count; ++i) {
        const Entity::Moment moment = entity->GetMoment(index, i);
        lua_newtable(L);
        lua_pushstring(L, moment.type.c_str());
        lua_setfield(L, -2, "type");
        lua_pushinteger(L, moment.time);
        lua_setfield(L, -2, "time");
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// (ent|obj, state [, type]) -> the count of the state's moments, of one type when given.
int GetAnimMomentsCount(lua_State* L)
{
    Entity* entity = nullptr;
    int32_t index = 0;
    const char* type = nullptr;
    const LuaArgs::Result read = lua_gettop(L) == 3 ? LuaArgs::Read_Entity_Int_Str(L, entity, index, type)
                                                    : LuaArgs::Read_Entity_Int(L, entity, index);
    if (read.error)
        return ReportInt(L, read.error, -1);
    if (!entity->GetState(false, index))
        return LuaReturnInt(L, -1);
    return LuaReturnInt(L,
                        type ? entity->GetMomentCountOfType(index, KSL::StrID(type)) : entity->GetMomentCount(index));
}

// (obj) / (ent|obj, state) -> the state's step length, scaled by an object's scale.
int GetStepLength(lua_State* L)
{
    const Entity* entity = nullptr;
    int32_t index = 0;
    int32_t scale = 100;
    if (lua_gettop(L) == 2 && lua_type(L, 1) == LUA_TSTRING) {
        const char* name = nullptr;
        if (const char* error = LuaArgs::Read_Str_Int(L, name, index).error)
            return ReportInt(L, error, 0);
        entity = *name ? FindEntity(KSL::StrID(name)) : nullptr;
    } else {
        GameObject* object = nullptr;
        const LuaArgs::Result read =
            lua_gettop(L) == 2 ? LuaArgs::Read_Obj_Int(L, object, index) : LuaArgs::Read_Obj(L, object);
        if (const char* error = ObjectReadError(read, object))
            return ReportInt(L, error, 0);
        if (lua_gettop(L) != 2)
            index = object->state;
        entity = object->GetEntity();
        scale = object->scale;
    }
    if (!entity)
        return LuaReturnInt(L, 0);
    return LuaReturnInt(L, KSL::ClampToInt32(int64_t(entity->GetStepLength(index)) * scale / 100));
}

// (obj [, state]) / (ent, state) -> the animation's duration, scaled by an object's speeds.
int GetAnimDuration(lua_State* L)
{
    int32_t index = 0;
    if (lua_gettop(L) == 2 && lua_type(L, 1) == LUA_TSTRING) {
        Entity* entity = nullptr;
        if (const char* error = LuaArgs::Read_Entity_Int(L, entity, index).error)
            return ReportInt(L, error, 0);
        return LuaReturnInt(L, entity->GetDuration(index));
    }
    GameObject* object = nullptr;
    const LuaArgs::Result read =
        lua_gettop(L) == 2 ? LuaArgs::Read_Obj_Int(L, object, index) : LuaArgs::Read_Obj(L, object);
    if (const char* error = ObjectReadError(read, object))
        return ReportInt(L, error, 0);
    return LuaReturnInt(L, object->GetAnimDuration(lua_gettop(L) == 2 ? index : object->state, true));
}

// (obj [, state]) / (ent|obj, state) -> true when there is no animation to play.
int IsStaticAnim(lua_State* L)
{
    const Entity* entity = nullptr;
    int32_t index = 0;
    if (lua_gettop(L) == 1) {
        GameObject* object = nullptr;
        if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
            return ReportBool(L, error, true);
        entity = object->GetEntity();
        index = object->state;
    } else {
        Entity* read = nullptr;
        if (const char* error = LuaArgs::Read_Entity_Int(L, read, index).error)
            return ReportBool(L, error, true);
        entity = read;
    }
    return LuaReturnBool(L, !entity || entity->GetDuration(index) == 0);
}

// (obj|ent, state, type [, n = 1]) -> for an object the time until its n-th next moment of the type
// on its main channel; for an entity the time of the state's n-th moment of the type from the start.
int GetAnimMoment(lua_State* L)
{
    const bool withCount = lua_gettop(L) == 4;
    int32_t index = 0, n = 1;
    const char* type = nullptr;
    GameObject* object = nullptr;
    if (lua_type(L, 1) != LUA_TSTRING) {
        const LuaArgs::Result read = withCount ? LuaArgs::Read_Obj_Int_Str_Int(L, object, index, type, n)
                                               : LuaArgs::Read_Obj_Int_Str(L, object, index, type);
        if (const char* error = ObjectReadError(read, object))
            return ReportBool(L, error, false);
        const int32_t time = object->GetTimeToMoment(0, KSL::StrID(type), n - 1);
        return time < 0 ? LuaReturnBool(L, false) : LuaReturnInt(L, time);
    }
    Entity* entity = nullptr;
    const LuaArgs::Result read = withCount ? LuaArgs::Read_Entity_Int_Str_Int(L, entity, index, type, n)
                                           : LuaArgs::Read_Entity_Int_Str(L, entity, index, type);
    if (read.error)
        return ReportBool(L, read.error, false);
    const int32_t time = entity->FindMomentTime(index, 0, false, n - 1, KSL::StrID(type));
    return time < 0 ? LuaReturnBool(L, false) : LuaReturnInt(L, time);
}

// (ent|obj, state name) -> true when the entity has an own state of the name, whose moments are then
// read again from the script table.
int ReloadStateMoments(lua_State* L)
{
    Entity* entity = nullptr;
    const char* name = nullptr;
    if (const char* error = LuaArgs::Read_Entity_Str(L, entity, name).error)
        return ReportBool(L, error, false);
    const KSL::StrID state(name);
    const int32_t index = Entity::StateIndex(state);
    if (!entity->HasState(index) || entity->IsStateInherited(index))
        return LuaReturnBool(L, false);
    ApplyAnimMoments(*entity, state);
    return LuaReturnBool(L, true);
}

// (entity name, state): the named entity when it has the state, else null.
const char* ReadNamedEntityState(lua_State* L, const Entity*& entity, int32_t& index)
{
    const char* name = nullptr;
    if (const char* error = LuaArgs::Read_Str_Int(L, name, index).error)
        return error;
    entity = *name ? FindEntity(KSL::StrID(name)) : nullptr;
    if (entity && (index < 0 || !entity->HasState(index)))
        entity = nullptr;
    return nullptr;
}

int IsEntityAnimLooping(lua_State* L)
{
    const Entity* entity = nullptr;
    int32_t index = 0;
    if (const char* error = ReadNamedEntityState(L, entity, index))
        return ReportInt(L, error, -1);
    return LuaReturnBool(L, entity && entity->IsLooping(index));
}

int GetEntityStepVector(lua_State* L)
{
    const Entity* entity = nullptr;
    int32_t index = 0;
    if (const char* error = ReadNamedEntityState(L, entity, index))
        return ReportInt(L, error, 0);
    return LuaReturnPoint(L, entity ? entity->GetStepVector(index) : KSL::Point(0, 0, 0));
}

const luaL_Reg kQueries[] = {
    {"HasState", HasState},
    {"GetNumStates", GetNumStates},
    {"EnumValidStates", EnumValidStates},
    {"GetAnimMomentsCount", GetAnimMomentsCount},
    {"GetStepLength", GetStepLength},
    {"GetStates", GetStates},
    {"GetStateMoments", GetStateMoments},
    {"GetAnimMoment", GetAnimMoment},
    {"IsStaticAnim", IsStaticAnim},
    {"GetAnimDuration", GetAnimDuration},
    {"ReloadStateMoments", ReloadStateMoments},
};

const luaL_Reg kEntityGlobals[] = {
    {"IsEntityAnimLooping", IsEntityAnimLooping},
    {"GetEntityStepVector", GetEntityStepVector},
};

} // namespace

void RegisterEntityQueryGlobals(lua_State* L)
{
    LuaRegisterGlobals(L, kQueries);
    LuaRegisterGlobals(L, kEntityGlobals);
}

std::span<const luaL_Reg> EntityQueryMethods()
{
    return kQueries;
}

} // namespace KGE
