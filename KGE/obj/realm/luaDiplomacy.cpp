/*
 * Gives scripts functions that read and change how players stand to each other. Each one reads its
 * arguments, lets DiplomacyFor check the realm and the players, and then passes the call on to the
 * realm's diplomacy. Problems are reported to the script system; after one, a setter changes
 * nothing and a getter still hands back 0.
 */
#include "KGE/obj/realm/luaDiplomacy.h"

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/obj/realm/objDiplomacy.h"

namespace KGE {

namespace {

// The current realm's diplomacy when every player argument is one of the eight players; otherwise
// the error is reported and null returned.
IDiplomacy* DiplomacyFor(lua_State* L, std::initializer_list<int32_t> players)
{
    // The realm is looked at before the players, so without one that is the error reported,
    // whatever the arguments.
    IDiplomacy* diplomacy = GetCurrentDiplomacy();
    if (!diplomacy) {
        LuaReportError(L, "there is no current realm", 1);
        return nullptr;
    }
    for (int32_t player : players) {
        if (!IsValidPlayer(player)) {
            LuaReportError(L, "a player must be 0..7", 1);
            return nullptr;
        }
    }
    return diplomacy;
}

// A relation belongs to an ordered pair of players, so both orders are written. The players are
// checked together first, and a bad one leaves neither direction changed.
int SetBothWays(lua_State* L, int32_t relation)
{
    int32_t a = 0, b = 0;
    if (const char* error = LuaArgs::Read_Int_Int(L, a, b).error)
        return LuaReportAndReturn(L, error);
    if (IDiplomacy* diplomacy = DiplomacyFor(L, {a, b})) {
        diplomacy->SetRelation(a, b, relation);
        diplomacy->SetRelation(b, a, relation);
    }
    return 0;
}

int MakeEnemies(lua_State* L)
{
    return SetBothWays(L, 1);
}

int MakeNeutrals(lua_State* L)
{
    return SetBothWays(L, 0);
}

// Changes how a stands to b and leaves the opposite direction alone. The relation value is passed
// on as the script gave it.
int SetRelation(lua_State* L)
{
    int32_t a = 0, b = 0, relation = 0;
    if (const char* error = LuaArgs::Read_Int_Int_Int(L, a, b, relation).error)
        return LuaReportAndReturn(L, error);
    if (IDiplomacy* diplomacy = DiplomacyFor(L, {a, b}))
        diplomacy->SetRelation(a, b, relation);
    return 0;
}

// A result of 0 can also mean neutral, the value MakeNeutrals writes; just the reported error
// tells the two apart.
int GetRelation(lua_State* L)
{
    int32_t a = 0, b = 0;
    if (const char* error = LuaArgs::Read_Int_Int(L, a, b).error) {
        LuaReportError(L, error, 1);
        return LuaReturnInt(L, 0);
    }
    IDiplomacy* diplomacy = DiplomacyFor(L, {a, b});
    return LuaReturnInt(L, diplomacy ? diplomacy->GetRelation(a, b) : 0);
}

int PlayerMask(lua_State* L)
{
    int32_t player = 0;
    if (const char* error = LuaArgs::Read_Int(L, player).error) {
        LuaReportError(L, error, 1);
        return LuaReturnInt(L, 0);
    }
    IDiplomacy* diplomacy = DiplomacyFor(L, {player});
    return LuaReturnInt(L, diplomacy ? diplomacy->GetPlayerMask(player) : 0);
}

// Takes one player and returns a mask. As in PlayerMask, 0 comes back after an error, which a
// script may read as an empty set.
int GetEnemies(lua_State* L)
{
    int32_t player = 0;
    if (const char* error = LuaArgs::Read_Int(L, player).error) {
        LuaReportError(L, error, 1);
        return LuaReturnInt(L, 0);
    }
    IDiplomacy* diplomacy = DiplomacyFor(L, {player});
    return LuaReturnInt(L, diplomacy ? diplomacy->GetEnemyMask(player) : 0);
}

const luaL_Reg kFunctions[] = {
    {"GetEnemies", GetEnemies},   {"PlayerMask", PlayerMask},   {"SetRelation", SetRelation},
    {"GetRelation", GetRelation}, {"MakeEnemies", MakeEnemies}, {"MakeNeutrals", MakeNeutrals},
};

} // namespace

void LuaRegisterDiplomacy(lua_State* L)
{
    LuaRegisterGlobals(L, kFunctions);
}

} // namespace KGE
