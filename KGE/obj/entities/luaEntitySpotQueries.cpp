// The scripts' questions about an entity's spots: the ranges of a spot type in a state, and the
// name, note, angles and scale of one spot. Asked of an object or of an entity by name.
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/session/objGameSession.h"
#include "KSL/math/crRandom.h"

namespace KGE {

namespace {

// (obj, type) / (ent|obj, state, type): the entity (null for an object without one), state and type.
const char* ReadSpotTypeForm(lua_State* L, const Entity*& entity, int32_t& state, int32_t& type)
{
    if (lua_gettop(L) == 2) {
        GameObject* object = nullptr;
        if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int(L, object, type), object))
            return error;
        entity = object->GetEntity();
        state = object->state;
        return nullptr;
    }
    Entity* read = nullptr;
    const char* error = LuaArgs::Read_Entity_Int_Int(L, read, state, type).error;
    entity = read;
    return error;
}

// The state's range of the type; false when it is empty or there is no entity.
bool TypeRange(const Entity* entity, int32_t state, int32_t type, int32_t& first, int32_t& end)
{
    first = end = -1;
    if (!entity)
        return false;
    entity->GetSpotRange(state, type, first, end);
    return first >= 0 && end > first;
}

int HasSpot(lua_State* L)
{
    const Entity* entity = nullptr;
    int32_t state = 0, type = 0, first = 0, end = 0;
    if (const char* error = ReadSpotTypeForm(L, entity, state, type))
        return ReportBool(L, error, false);
    return LuaReturnBool(L, type == GetOriginSpotType() || TypeRange(entity, state, type, first, end));
}

// -> begin and end - 1 of the range; (-1, -2) when empty, (-1, -1) for the origin type.
int GetSpotRange(lua_State* L)
{
    const Entity* entity = nullptr;
    int32_t state = 0, type = 0, first = 0, end = 0;
    if (const char* error = ReadSpotTypeForm(L, entity, state, type)) {
        LuaReportError(L, error, 1);
        lua_pushinteger(L, -1);
        lua_pushinteger(L, -1);
        return 2;
    }
    const bool found = TypeRange(entity, state, type, first, end);
    lua_pushinteger(L, found ? first : -1);
    lua_pushinteger(L, found ? end - 1 : type == GetOriginSpotType() ? -1 : -2);
    return 2;
}

template <bool End>
int SpotRangeBound(lua_State* L)
{
    const Entity* entity = nullptr;
    int32_t state = 0, type = 0, first = 0, end = 0;
    if (const char* error = ReadSpotTypeForm(L, entity, state, type))
        return ReportInt(L, error, -1);
    if (!TypeRange(entity, state, type, first, end))
        return LuaReturnInt(L, -1);
    return LuaReturnInt(L, End ? end : first);
}

// A spot of the type drawn with the program's generator, or with the game session's so that peers
// and saved games draw the same.
template <bool Synced>
int GetRandomSpot(lua_State* L)
{
    const Entity* entity = nullptr;
    int32_t state = 0, type = 0, first = 0, end = 0;
    if (const char* error = ReadSpotTypeForm(L, entity, state, type))
        return ReportInt(L, error, -1);
    if (!TypeRange(entity, state, type, first, end))
        return LuaReturnInt(L, -1);
    KSL::IRandomGenerator* random = Synced ? (g_pGameSession ? &g_pGameSession->Random() : nullptr) : KSL::g_pRandom;
    if (!random)
        return ReportInt(L, "no random generator yet", -1);
    return LuaReturnInt(L, first + random->Below(end - first));
}

template <bool End>
int AllSpotsBound(lua_State* L)
{
    Entity* entity = nullptr;
    int32_t state = 0, first = 0, end = 0;
    if (const char* error = LuaArgs::Read_Entity_Int(L, entity, state).error)
        return ReportInt(L, error, -1);
    entity->GetAllSpotsRange(state, first, end);
    if (end <= first)
        return LuaReturnInt(L, -1);
    return LuaReturnInt(L, End ? end : first);
}

// (ent|obj, spot): the entity and the spot index.
const char* ReadSpot(lua_State* L, const Entity*& entity, int32_t& spot)
{
    Entity* read = nullptr;
    const char* error = LuaArgs::Read_Entity_Int(L, read, spot).error;
    entity = read;
    return error;
}

int GetSpotsType(lua_State* L)
{
    const Entity* entity = nullptr;
    int32_t spot = 0;
    if (const char* error = ReadSpot(L, entity, spot))
        return ReportInt(L, error, -1);
    return LuaReturnInt(L, entity->GetSpotType(spot));
}

int GetSpotName(lua_State* L)
{
    const Entity* entity = nullptr;
    int32_t spot = 0;
    if (const char* error = ReadSpot(L, entity, spot)) {
        LuaReportError(L, error, 1);
        return LuaReturnString(L, "");
    }
    return LuaReturnString(L, entity->GetSpotName(spot).c_str());
}

int GetSpotAnnotation(lua_State* L)
{
    const Entity* entity = nullptr;
    int32_t spot = 0;
    if (const char* error = ReadSpot(L, entity, spot))
        return ReportNothing(L, error);
    const KSL::StrID note = entity->GetSpotNote(spot);
    if (!*note.c_str())
        return 0;
    return LuaReturnString(L, note.c_str());
}

// A value of one spot (the accessor's neutral value for a missing spot); a failed read gives the
// point (0, 0, 0) for the angles, 0 for the scale.
template <int32_t (Entity::*Get)(int32_t) const, bool PointOnError>
int SpotField(lua_State* L)
{
    const Entity* entity = nullptr;
    int32_t spot = 0;
    if (const char* error = ReadSpot(L, entity, spot))
        return PointOnError ? ReportPoint(L, error, KSL::Point(0, 0, 0)) : ReportInt(L, error, 0);
    return LuaReturnInt(L, (entity->*Get)(spot));
}

// (entity name, spot) -> the spot's local position.
int GetEntitySpotPos(lua_State* L)
{
    const char* name = nullptr;
    int32_t index = 0;
    if (const char* error = LuaArgs::Read_Str_Int(L, name, index).error)
        return ReportPoint(L, error, KSL::Point(0, 0, 0));
    const Entity* entity = *name ? FindEntity(KSL::StrID(name)) : nullptr;
    return LuaReturnPoint(L, entity ? entity->GetSpotLocalPos(index) : KSL::Point(0, 0, 0));
}

const luaL_Reg kQueries[] = {
    {"HasSpot", HasSpot},
    {"GetSpotAnnotation", GetSpotAnnotation},
    {"GetSpotName", GetSpotName},
    {"GetSpotAngle", SpotField<&Entity::GetSpotAngle, true>},
    {"GetSpotAnglePrecise", SpotField<&Entity::GetSpotRotation, true>},
    {"GetSpotScale", SpotField<&Entity::GetSpotScale, false>},
    {"GetAllSpotsBeginIndex", AllSpotsBound<false>},
    {"GetAllSpotsEndIndex", AllSpotsBound<true>},
    {"GetSpotRange", GetSpotRange},
    {"GetSpotBeginIndex", SpotRangeBound<false>},
    {"GetSpotEndIndex", SpotRangeBound<true>},
    {"GetSpotsType", GetSpotsType},
    {"GetRandomSpot", GetRandomSpot<false>},
    {"GetRandomSpotSync", GetRandomSpot<true>},
};

const luaL_Reg kEntityGlobals[] = {
    {"GetEntitySpotPos", GetEntitySpotPos},
};

} // namespace

void RegisterEntitySpotQueryGlobals(lua_State* L)
{
    LuaRegisterGlobals(L, kQueries);
    LuaRegisterGlobals(L, kEntityGlobals);
}

std::span<const luaL_Reg> EntitySpotQueryMethods()
{
    return kQueries;
}

} // namespace KGE
