/*
 * Gives scripts global functions to look up entities by name, measure them in a state, translate
 * between state indices and names, read and set the animation speeds of a class, and save the
 * loaded entities to a file. Functions with arguments read them first and, if that fails, report
 * the error and answer a fallback. An unknown entity or class is not an error: its box, size or
 * speed comes back as zero, so scripts that need to know ask IsValidEntity.
 */
#include "KGE/obj/entities/luaEntityExports.h"

#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/lua/luaScriptPaths.h"
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"

#include <cctype>
#include <functional>
#include <string>

namespace KGE {

namespace {

// The answer after an argument error, and the starting value that an unknown entity leaves
// untouched.
constexpr KSL::Box kZeroBox{KSL::Point(0, 0, 0), KSL::Point(0, 0, 0)};

int GetAllEntities(lua_State* L)
{
    // Builds a set, not a list: each name is a key with the value true, so a script tests
    // membership by indexing. The table is new on each call, and changing it does not touch the
    // entities.
    lua_newtable(L);
    for (const auto& [name, entity] : g_EntityTables.entities) {
        lua_pushstring(L, name.c_str());
        lua_pushboolean(L, 1);
        // The table lies under the key and the value, hence -3; the call pops both and leaves the
        // table on top for the next round and for the return.
        lua_rawset(L, -3);
    }
    return 1;
}

int IsValidEntity(lua_State* L)
{
    KSL::StrID name;
    if (const char* error = LuaArgs::Read_StrId(L, name).error)
        return ReportBool(L, error, false);
    return LuaReturnBool(L, FindEntity(name) != nullptr);
}

// (name [, state = idle]) -> the entity and the state, or an error.
const char* ReadEntityState(lua_State* L, Entity*& entity, int32_t& state)
{
    KSL::StrID name;
    // Set before reading, so that a call with the name alone keeps the idle state.
    state = GetIdleStateIndex();
    const LuaArgs::Result read =
        lua_gettop(L) == 2 ? LuaArgs::Read_StrId_Int(L, name, state) : LuaArgs::Read_StrId(L, name);
    // A null entity without an error means that the name is unknown, so callers check the error
    // first and then the pointer.
    entity = read.error ? nullptr : FindEntity(name);
    return read.error;
}

int GetEntityBoundingBox(lua_State* L)
{
    Entity* entity = nullptr;
    int32_t state = 0;
    if (const char* error = ReadEntityState(L, entity, state)) {
        LuaReportError(L, error, 1);
        return LuaReturnBox(L, kZeroBox);
    }
    KSL::Box box = kZeroBox;
    if (entity)
        entity->GetStateBBox(state, box.min, box.max);
    return LuaReturnBox(L, box);
}

int GetEntitySize(lua_State* L)
{
    Entity* entity = nullptr;
    int32_t state = 0;
    // After an error there is one result, false; otherwise there are two numbers, width and
    // height.
    if (const char* error = ReadEntityState(L, entity, state))
        return ReportBool(L, error, false);
    int32_t width = 0, height = 0;
    if (entity)
        entity->GetSize(state, width, height);
    lua_pushinteger(L, width);
    lua_pushinteger(L, height);
    return 2;
}

int GetEntityMaxSurfacesBox(lua_State* L)
{
    KSL::Box box;
    GetEntitiesBox(box);
    return LuaReturnBox(L, box);
}

int GetEntityMaxSurfacesRadius(lua_State* L)
{
    return LuaReturnInt(L, GetEntitiesRadius());
}

int GetStateName(lua_State* L)
{
    int32_t index = 0;
    if (const char* error = LuaArgs::Read_Int(L, index).error)
        return ReportNothing(L, error);
    return LuaReturnString(L, Entity::StateName(index).c_str());
}

// Builds the name of a state as a constant: a state called "walk" becomes "esWalk".
int GetStateNameFormat(lua_State* L)
{
    int32_t index = 0;
    if (const char* error = LuaArgs::Read_Int(L, index).error)
        return ReportNothing(L, error);
    std::string name = Entity::StateName(index).c_str();
    // An empty name has no first letter to change and yields just "es". The cast to unsigned char
    // is needed because toupper is undefined for negative values, which a plain char may hold.
    if (!name.empty())
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return LuaReturnString(L, "es" + name);
}

int GetStateIdx(lua_State* L)
{
    KSL::StrID name;
    // -1 marks a failed read, since 0 could be an index.
    if (const char* error = LuaArgs::Read_StrId(L, name).error)
        return ReportInt(L, error, -1);
    return LuaReturnInt(L, Entity::StateIndex(name));
}

int GetSpotNameByType(lua_State* L)
{
    int32_t type = 0;
    if (const char* error = LuaArgs::Read_Int(L, type).error)
        return ReportNothing(L, error);
    return LuaReturnString(L, std::string("sp") + Entity::SpotTypeName(type).c_str());
}

int GetEntityAnimSpeedModifier(lua_State* L)
{
    KSL::StrID className;
    int32_t state = 0;
    if (const char* error = LuaArgs::Read_StrId_Int(L, className, state).error)
        return ReportInt(L, error, 0);
    // The speed is kept on the entity found for the class, so it is looked up by class name and
    // not by object.
    const Entity* entity = GetClassEntity(className);
    return LuaReturnInt(L, entity ? entity->GetSpeed(state) : 0);
}

int SetEntityAnimSpeedModifier(lua_State* L)
{
    KSL::StrID className;
    int32_t state = 0, value = 0;
    if (const char* error = LuaArgs::Read_StrId_Int_Int(L, className, state, value).error)
        return ReportNothing(L, error);
    // An unknown class is passed over without a report.
    if (Entity* entity = GetClassEntity(className))
        entity->SetSpeed(state, value);
    return 0;
}

// A comparison for sorting objects: 0 for the same object, else -1 or 1 by address. The order is
// consistent within a run but says nothing about the objects' contents and may differ in the next
// run.
int CompTables(lua_State* L)
{
    GameObject* a = nullptr;
    GameObject* b = nullptr;
    if (const char* error = LuaArgs::Read_Obj_Obj(L, a, b).error)
        return ReportNothing(L, error);
    if (a == b)
        return LuaReturnInt(L, 0);
    // std::less gives a total order even for pointers to unrelated objects, which the plain < does
    // not promise.
    return LuaReturnInt(L, std::less<const GameObject*>()(a, b) ? -1 : 1);
}

// PersistEntitiesToFile(path): packs the loaded entities and their tables, as compiled from their
// descriptions, into a file of the entity pack's format, under a folder the user's files may go to.
int PersistEntitiesToFile(lua_State* L)
{
    const char* path = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, path).error)
        return ReportNothing(L, error);
    std::string checked;
    if (const char* error = LuaCheckScriptWritePath(path, checked))
        return ReportNothing(L, error);
    // Saves to the path that the check produced, not to the one the script gave; using `path` here
    // would bypass the check.
    if (const char* error = SaveEntitiesToFile(checked.c_str()))
        return ReportNothing(L, error);
    return 0;
}

const luaL_Reg kFunctions[] = {
    {"GetAllEntities", GetAllEntities},
    {"IsValidEntity", IsValidEntity},
    {"GetEntityBoundingBox", GetEntityBoundingBox},
    {"GetEntitySize", GetEntitySize},
    {"GetEntityMaxSurfacesBox", GetEntityMaxSurfacesBox},
    {"GetEntityMaxSurfacesRadius", GetEntityMaxSurfacesRadius},
    {"GetStateName", GetStateName},
    {"GetStateNameFormat", GetStateNameFormat},
    {"GetStateIdx", GetStateIdx},
    {"GetSpotNameByType", GetSpotNameByType},
    {"GetEntityAnimSpeedModifier", GetEntityAnimSpeedModifier},
    {"SetEntityAnimSpeedModifier", SetEntityAnimSpeedModifier},
    {"CompTables", CompTables},
    {"PersistEntitiesToFile", PersistEntitiesToFile},
};

} // namespace

void LuaRegisterEntityExports(lua_State* L)
{
    LuaRegisterGlobals(L, kFunctions);
}

} // namespace KGE
