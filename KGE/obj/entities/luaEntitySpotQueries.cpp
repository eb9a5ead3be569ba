// The scripts' questions about an entity's spots: the ranges of a spot type in a state, and the
// name, note, angles and scale of one spot. Asked of an object or of an entity by name.
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/session/objGameSession.h"
#include "KSL/math/crRandom.h"

namespace KGE {

namespace {

int32_t OriginSpotType()
{
    return Entity::SpotTypeId(KSL::StrID("Origin"));
}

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
    return LuaReturnBool(L, type == OriginSpotType() || TypeRange(entity, state, type, first, end));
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
    lua_pushinteger(L, found ? end - 1 : type == OriginSpotType() ? -1 : -2);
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

// (ent|obj, spot) -> the spot record (null for a missing one).
const char* ReadSpot(lua_State* L, const Entity::Attach*& spot)
{
    Entity* entity = nullptr;
    int32_t index = 0;
    if (const char* error = LuaArgs::Read_Entity_Int(L, entity, index).error)
        return error;
    spot = entity->GetSpot(index);
    return nullptr;
}

int GetSpotsType(lua_State* L)
{
    const Entity::Attach* spot = nullptr;
    if (const char* error = ReadSpot(L, spot))
        return ReportInt(L, error, -1);
    return LuaReturnInt(L, spot ? Entity::SpotTypeId(spot->name) : -1);
}

int GetSpotName(lua_State* L)
{
    const Entity::Attach* spot = nullptr;
    if (const char* error = ReadSpot(L, spot)) {
        LuaReportError(L, error, 1);
        return LuaReturnString(L, "");
    }
    return LuaReturnString(L, spot ? spot->name.c_str() : "");
}

int GetSpotAnnotation(lua_State* L)
{
    const Entity::Attach* spot = nullptr;
    if (const char* error = ReadSpot(L, spot))
        return ReportNothing(L, error);
    if (!spot || !*spot->note.c_str())
        return 0;
    return LuaReturnString(L, spot->note.c_str());
}

// A field of one spot with its value for a missing spot; a failed read gives the point (0, 0, 0) for
// the angles, 0 for the scale.
template <auto Field, int32_t Missing, bool PointOnError>
int SpotField(lua_State* L)
{
    const Entity::Attach* spot = nullptr;
    if (const char* error = ReadSpot(L, spot))
        return PointOnError ? ReportPoint(L, error, KSL::Point(0, 0, 0)) : ReportInt(L, error, 0);
    return LuaReturnInt(L, spot ? spot->*Field : Missing);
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
    {"GetSpotAngle", SpotField<&Entity::Attach::angle, 0, true>},
    {"GetSpotAnglePrecise", SpotField<&Entity::Attach::rotation, 0, true>},
    {"GetSpotScale", SpotField<&Entity::Attach::scale, 100, false>},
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
