// GetSnapPositions: where the dragged group fits against its neighbours, best first.
#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaGeometryValues.h"
#include "Src/construction/SnapPositions.h"
#include "Src/construction/luaConstruction.h"

namespace {

// Returns an array of tables in the order FindSnapPositions gives them. Finding no position gives
// an empty array; false is returned only for bad arguments.
int GetSnapPositions(lua_State* L)
{
    std::vector<KGE::GameObject*> group, neighbours;
    int32_t maxDist = 0;
    std::vector<std::vector<int32_t>> gaps;
    if (const char* error =
            KGE::LuaArgs::Read_ObjList_ObjList_Int_NumVecVec(L, group, neighbours, maxDist, gaps).error) {
        KGE::LuaReportError(L, error, 1);
        return KGE::LuaReturnBool(L, false);
    }
    const std::vector<SnapCandidate> found = FindSnapPositions(group, neighbours, maxDist, gaps);
    lua_createtable(L, static_cast<int>(found.size()), 0);
    int index = 0;
    for (const SnapCandidate& c : found) {
        lua_createtable(L, 0, 3);
        KGE::LuaPushObject(L, c.object);
        lua_setfield(L, -2, "object");
        // Without a second object the field is left out, so a script reads nil there.
        if (c.object2) {
            KGE::LuaPushObject(L, c.object2);
            lua_setfield(L, -2, "object2");
        }
        *KGE::LuaNewPoint(L) = KSL::Point(c.dx, c.dy, c.z);
        // Setting a field pops its value, which leaves the candidate's table on top for the next
        // one.
        lua_setfield(L, -2, "pt");
        // The index is raised before use because Lua arrays start at 1.
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

const luaL_Reg kGlobals[] = {
    {"GetSnapPositions", GetSnapPositions},
};

} // namespace

std::span<const luaL_Reg> ConstructionSnapGlobals()
{
    return kGlobals;
}
