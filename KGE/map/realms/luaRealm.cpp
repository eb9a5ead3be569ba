/*
 * Offers the realm to Lua scripts as global functions. GetWorld, GetRealm and GetRealmDescription
 * ask the selection installed by SetRealmSelection, GetDefaultRealm reads a realms file, and the
 * others act on the realm of the running game session. Each handler looks its source up anew on
 * every call, so a change of session or selection needs no new registration.
 */
#include "KGE/map/realms/luaRealm.h"

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/map/realms/geRealmsBrowser.h"
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KGE/obj/session/objGameSession.h"

namespace KGE {

namespace {

constexpr char kNoRealm[] = "pRealm != 0";
// Handed to the script in place of a folder, on top of the reported error, so it gets a string
// even without a realm.
constexpr char kInvalidFolder[] = "--invalid_folder";

// Not owned: whoever sets it keeps it alive until it is replaced or set to null.
IRealmSelection* s_selection = nullptr;

// Null without a session, without a realm in it, or when that realm is not of class Realm; callers
// have to test for it.
Realm* CurrentRealm()
{
    return g_pGameSession ? dynamic_cast<Realm*>(g_pGameSession->GetRealm()) : nullptr;
}

const RealmRecord* SelectedRealm()
{
    return s_selection ? s_selection->GetSelectedRealm() : nullptr;
}

int GetWorld(lua_State* L)
{
    const char* world = s_selection ? s_selection->GetWorld() : nullptr;
    if (!world) {
        lua_pushnil(L);
        return 1;
    }
    return LuaReturnString(L, world);
}

int GetRealm(lua_State* L)
{
    const RealmRecord* record = SelectedRealm();
    if (!record) {
        lua_pushnil(L);
        return 1;
    }
    return LuaReturnString(L, record->name.c_str());
}

// Gives an empty string when nothing is selected, where GetRealm gives nil.
int GetRealmDescription(lua_State* L)
{
    const RealmRecord* record = SelectedRealm();
    return LuaReturnString(L, record ? record->desc.c_str() : "");
}

// Reads the file on each call and leaves the global realm list alone. A script gets name, folder
// and description, or no values at all when the file gives no default.
int GetDefaultRealm(lua_State* L)
{
    const char* path = nullptr;
    const LuaArgs::Result read = LuaArgs::Read<true, LuaArgs::Token::Str>(L, path);
    if (read.error)
        return ReportNothing(L, read.error);
    RealmRecord record;
    if (!RealmsBrowser::LoadDefault(path, record))
        return 0;
    lua_pushstring(L, record.name.c_str());
    lua_pushstring(L, record.dir.c_str());
    lua_pushstring(L, record.desc.c_str());
    return 3;
}

int GetRealmFolder(lua_State* L)
{
    Realm* realm = CurrentRealm();
    if (!realm) {
        LuaReportError(L, kNoRealm, 1);
        return LuaReturnString(L, kInvalidFolder);
    }
    return LuaReturnString(L, realm->GetName());
}

// Changes only the name that GetRealmFolder returns; no realm is loaded by it.
int SetRealmFolder(lua_State* L)
{
    const char* folder = nullptr;
    const LuaArgs::Result read = LuaArgs::Read<true, LuaArgs::Token::Str>(L, folder);
    if (read.error)
        return ReportNothing(L, read.error);
    Realm* realm = CurrentRealm();
    if (!realm) {
        LuaReportError(L, kNoRealm, 1);
        return LuaReturnString(L, kInvalidFolder);
    }
    realm->SetName(folder);
    return 0;
}

int SuspendPassEdits(lua_State* L)
{
    Realm* realm = CurrentRealm();
    if (!realm)
        return ReportNothing(L, kNoRealm);
    // The returned previous state is dropped, so script calls do not nest: a single
    // ResumePassEdits ends any number of suspensions.
    realm->SuspendPassEdits();
    return 0;
}

int ResumePassEdits(lua_State* L)
{
    Realm* realm = CurrentRealm();
    if (!realm)
        return ReportNothing(L, kNoRealm);
    // The box counts only as the sole argument; with any other number of arguments it is ignored
    // and just the flag is cleared. It is invalidated before the flag goes, so that it is among
    // the pending work which clearing the flag sets off.
    if (lua_gettop(L) == 1) {
        KSL::Box* box = nullptr;
        const LuaArgs::Result read = LuaArgs::Read<true, LuaArgs::Token::Box>(L, box);
        if (read.error)
            return ReportNothing(L, read.error);
        realm->InvalidateRect(*box, asAll);
    }
    realm->SetSuspendPassEdits(false);
    return 0;
}

int IsPassEditSuspended(lua_State* L)
{
    Realm* realm = CurrentRealm();
    if (!realm)
        return ReportNothing(L, kNoRealm);
    return LuaReturnBool(L, realm->IsPassEditSuspended());
}

int GetRealmBox(lua_State* L)
{
    Realm* realm = CurrentRealm();
    // An empty realm has no terrain and is reported just like a missing realm.
    if (!realm || !realm->GetTerrain())
        return ReportNothing(L, kNoRealm);
    const Terrain& terrain = *realm->GetTerrain();
    // Spans the terrain from its origin to its full width and height, with neither corner carrying
    // a height.
    return LuaReturnBox(L, KSL::Box(KSL::Point(0, 0, KSL::Point::NoHeight),
                                    KSL::Point(terrain.Width(), terrain.Height(), KSL::Point::NoHeight)));
}

const luaL_Reg kGlobals[] = {
    {"GetWorld", GetWorld},
    {"GetRealm", GetRealm},
    {"GetDefaultRealm", GetDefaultRealm},
    {"GetRealmFolder", GetRealmFolder},
    {"SetRealmFolder", SetRealmFolder},
    {"SuspendPassEdits", SuspendPassEdits},
    {"ResumePassEdits", ResumePassEdits},
    {"IsPassEditSuspended", IsPassEditSuspended},
    {"GetRealmBox", GetRealmBox},
    {"GetRealmDescription", GetRealmDescription},
};

} // namespace

void SetRealmSelection(IRealmSelection* selection)
{
    s_selection = selection;
}

void RegisterRealmLua(lua_State* L)
{
    LuaRegisterGlobals(L, kGlobals);
}

} // namespace KGE
