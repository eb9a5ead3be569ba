// The scripts' questions about an entity's surfaces, asked of an object or of an entity by name.
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/obj/luaObjectCalls.h"
#include "KGE/obj/objEntity.h"

namespace KGE {

namespace {

// (ent|obj, mask) -> true when the entity has surfaces of a type in the mask.
int HasSurfaces(lua_State* L)
{
    Entity* entity = nullptr;
    int32_t mask = 0;
    if (const char* error = LuaArgs::Read_Entity_Int(L, entity, mask).error)
        return ReportBool(L, error, false);
    return LuaReturnBool(L, entity->HasSurfaceTypes(static_cast<uint32_t>(mask)));
}

// (ent|obj, state) -> the radius around the state's surfaces.
int GetSurfacesRadius(lua_State* L)
{
    Entity* entity = nullptr;
    int32_t index = 0;
    if (const char* error = LuaArgs::Read_Entity_Int(L, entity, index).error)
        return ReportInt(L, error, 100);
    const Entity::State* state = entity->GetState(true, index);
    return LuaReturnInt(L, state ? state->surfaceRadius : 0);
}

const luaL_Reg kQueries[] = {
    {"GetSurfacesRadius", GetSurfacesRadius},
    {"HasSurfaces", HasSurfaces},
};

} // namespace

void RegisterEntitySurfaceQueryGlobals(lua_State* L)
{
    LuaRegisterGlobals(L, kQueries);
}

std::span<const luaL_Reg> EntitySurfaceQueryMethods()
{
    return kQueries;
}

} // namespace KGE
