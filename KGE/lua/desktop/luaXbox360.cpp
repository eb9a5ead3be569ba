/*
 * Answers the Xbox360 script globals with fixed values, so that scripts written for the console
 * run here without branches of their own. Most names share a few tiny functions that return
 * nothing, true, false, an empty table or a finished progress. The ones with arguments still check
 * them and report a mismatch, then give the same answer for every valid input. No state is kept
 * between calls, so no order of calls is needed.
 */
#include "KGE/lua/desktop/luaXbox360.h"

#include <iterator>

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaRegisterGlobals.h"

namespace KGE {

namespace {

// The storage result code of success.
constexpr int32_t kStorageSuccess = 0;

// Returns no value, which a script sees as nil when it uses the call in an expression, so a
// condition on it fails.
int Nothing(lua_State*)
{
    return 0;
}

int True(lua_State* L)
{
    return LuaReturnBool(L, true);
}

int False(lua_State* L)
{
    return LuaReturnBool(L, false);
}

// A new table is made for each call, so a script may change its copy without affecting later
// answers.
int NewTable(lua_State* L)
{
    lua_newtable(L);
    return 1;
}

// The order matters to callers: true comes first and the empty table second.
int TrueAndNewTable(lua_State* L)
{
    lua_pushboolean(L, 1);
    lua_newtable(L);
    return 2;
}

// Upload and download progress share this pair, 100 first and then 0, from the very first call on.
int CompleteProgress(lua_State* L)
{
    lua_pushinteger(L, 100);
    lua_pushinteger(L, 0);
    return 2;
}

// The number is read only to check the argument. A wrong argument is reported and returns no
// value, so the script does not see true in that case.
int UnlockAchievement(lua_State* L)
{
    int32_t achievement = 0;
    if (const char* error = LuaArgs::Read_Int(L, achievement).error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    return LuaReturnBool(L, true);
}

int IsAchievementUnlockFinished(lua_State* L)
{
    int32_t achievement = 0;
    if (const char* error = LuaArgs::Read_Int(L, achievement).error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    // Two values are returned, both true, whatever the achievement number is.
    lua_pushboolean(L, 1);
    lua_pushboolean(L, 1);
    return 2;
}

// Neither the name nor the create flag affects the answer: arguments of the right types give the
// success code 0, which is a number and therefore true in a Lua condition. Wrong ones give no
// value.
int MountContent(lua_State* L)
{
    const char* name = nullptr;
    bool create = false;
    if (const char* error = LuaArgs::Read_Str_Bool(L, name, create).error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    return LuaReturnInt(L, kStorageSuccess);
}

int DeleteContent(lua_State* L)
{
    const char* name = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, name).error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    return LuaReturnBool(L, true);
}

const luaL_Reg kFunctions[] = {
    {"Xbox360ShowSignInUI", Nothing},
    {"Xbox360GetSignInStatus", True},
    {"Xbox360IsUIOpen", False},
    {"Xbox360ShowSaveDeviceUI", Nothing},
    {"Xbox360GetSaveGameFiles", NewTable},
    {"Xbox360UnlockAchievement", UnlockAchievement},
    {"Xbox360IsAchievementUnlockFinished", IsAchievementUnlockFinished},
    {"Xbox360QueryAchievements", Nothing},
    {"Xbox360GetAchievements", TrueAndNewTable},
    {"Xbox360MountContent", MountContent},
    {"Xbox360UnmountContent", True},
    {"Xbox360DeleteContent", DeleteContent},
    {"Xbox360IsOwnContent", True},
    {"Xbox360RequestTextInput", Nothing},
    {"Xbox360IsTextInputComplete", Nothing},
    {"Xbox360GameStart", Nothing},
    {"Xbox360GameEnd", Nothing},
    {"Xbox360SubmitScore", Nothing},
    {"Xbox360IsGameStarted", Nothing},
    {"Xbox360IsGameEnded", Nothing},
    {"Xbox360IsScoreSubmitted", Nothing},
    {"Xbox360CancelGame", Nothing},
    {"Xbox360StartGettingLeaderboardPage", Nothing},
    {"Xbox360GetLeaderboardPage", Nothing},
    {"Xbox360HasLive", True},
    {"Xbox360HasStorage", True},
    {"Xbox360AllowUserContent", True},
    {"Xbox360PresenceSetMap", Nothing},
    {"Xbox360PresenceSetInfo", Nothing},
    {"Xbox360SetActiveController", Nothing},
    {"Xbox360ClearLiveError", Nothing},
    {"Xbox360LastLiveError", Nothing},
    {"Xbox360StartGameClipUpload", Nothing},
    {"Xbox360GetGameClipUploadProgress", CompleteProgress},
    {"Xbox360IsGameClipUploaded", False},
    {"Xbox360StartGameClipDownload", Nothing},
    {"Xbox360GetGameClipDownloadProgress", CompleteProgress},
    {"Xbox360IsGameClipDownloaded", False},
    {"Xbox360CancelDownload", Nothing},
    {"Xbox360PlayerCard", Nothing},
    {"Xbox360StartTitleStorageDownload", Nothing},
    {"Xbox360CancelTitleStorageDownload", Nothing},
    {"Xbox360IsTitleStorageDownloaded", Nothing},
    {"Xbox360IsTitleStorageError", Nothing},
    {"Xbox360TestMountTMS", Nothing},
    {"Xbox360TestUnmountTMS", Nothing},
};
// The count must be changed together with the table, so that a row dropped or added by accident
// stops the build.
static_assert(std::size(kFunctions) == 46);

} // namespace

void LuaRegisterXbox360(lua_State* L)
{
    LuaRegisterGlobals(L, kFunctions);
}

} // namespace KGE
