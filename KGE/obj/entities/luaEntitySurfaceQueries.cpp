// The scripts' questions about an entity's surfaces, asked of an object or of an entity by name.
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KGE/obj/entities/objEntity.h"

#include <algorithm>
#include <bit>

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
    return LuaReturnInt(L, entity->GetSurfacesRadius(index));
}

// The surface type of a single as* bit, else -1.
int32_t SurfaceTypeOfBit(int32_t bit)
{
    const auto bits = static_cast<uint32_t>(bit);
    return std::has_single_bit(bits) ? std::countr_zero(bits) : -1;
}

// (ent|obj, state, type) -> the state's triangles of the type led by their longest edges; no result
// for a type that is not a single bit.
int GetSurfacesAsBoxes(lua_State* L)
{
    Entity* entity = nullptr;
    int32_t index = 0, bit = 0;
    std::vector<KSL::Point> points;
    if (const char* error = LuaArgs::Read_Entity_Int_Int(L, entity, index, bit).error) {
        LuaReportError(L, error, 1);
        return LuaReturnPointVec(L, points);
    }
    const int32_t type = SurfaceTypeOfBit(bit);
    if (type < 0)
        return 0;
    entity->GetSurfaceShapes(index, type, points);
    return LuaReturnPointVec(L, points);
}

// (ent|obj, state, type, margin) -> the corners of the rectangle around the state's surfaces of the
// type, grown by the margin; empty for a type that is not a single bit.
int GetSurfacesConvexBounds(lua_State* L)
{
    Entity* entity = nullptr;
    int32_t index = 0, bit = 0, margin = 0;
    std::vector<KSL::Point> points;
    if (const char* error = LuaArgs::Read_Entity_Int_Int_Int(L, entity, index, bit, margin).error) {
        LuaReportError(L, error, 1);
        return LuaReturnPointVec(L, points);
    }
    if (const int32_t type = SurfaceTypeOfBit(bit); type >= 0)
        entity->GetSurfacesBounds(index, type, std::max(margin, 0), points);
    return LuaReturnPointVec(L, points);
}

const luaL_Reg kQueries[] = {
    {"GetSurfacesRadius", GetSurfacesRadius},
    {"HasSurfaces", HasSurfaces},
    {"GetSurfacesAsBoxes", GetSurfacesAsBoxes},
    {"GetSurfacesConvexBounds", GetSurfacesConvexBounds},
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
