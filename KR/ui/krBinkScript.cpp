// The script class "KGE.Bink": a userdata holding a share of a video wrapper.
#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaStackTop.h"
#include "KGE/lua/luaWatchdog.h"
#include "KR/ui/krBinkWrapper.h"
#include "KR/ui/krUILScript.h"

#include <memory>
#include <new>

namespace KGE {

namespace {

using KR::BinkWrapper;
using Share = std::shared_ptr<BinkWrapper>;

constexpr const char* kClassName = "KGE.Bink";

Share* ToShare(lua_State* L, int index)
{
    return static_cast<Share*>(LuaToUserdataByName(L, index, kClassName));
}

// Raises a Lua error when the first argument is no video of this class or its share is empty;
// luaL_argerror does not return, so the dereference below it is reached with a live wrapper.
BinkWrapper& Check(lua_State* L)
{
    Share* share = ToShare(L, 1);
    if (!share || !*share)
        luaL_argerror(L, 1, "'bink' expected");
    return **share;
}

// Bad further arguments are printed to the console and ignored. The print runs inside a call the
// script made, before the binding acts: what it does there the script could have done before the call.
void Print(lua_State* L, const char* text)
{
    LuaStackTop top(L);
    LuaPushNamedFunction(L, nullptr, "print");
    lua_pushstring(L, text);
    LuaWatchedPcall(L, 1, 0, 0);
}

// lua_isnumber also takes strings that read as numbers, so "12" gives 12; a missing or other
// argument gives the fallback.
int Lenient(lua_State* L, int index, int32_t fallback)
{
    return lua_isnumber(L, index) ? int32_t(lua_tointeger(L, index)) : fallback;
}

int Close(lua_State* L)
{
    Check(L).RequestClose();
    return 0;
}

// Lua frees the userdata's memory without running C++ destructors, so the share is destroyed by
// hand here. A draw list may still hold another share, and then the wrapper lives on.
int Collect(lua_State* L)
{
    if (Share* share = ToShare(L, 1)) {
        if (*share)
            (*share)->RequestClose();
        share->~Share();
    }
    return 0;
}

int Measure(lua_State* L)
{
    BinkWrapper& video = Check(L);
    // The wrapper keeps its last size after Close, so the size is replaced by 0 here when closed.
    const bool open = video.IsOpen();
    return LuaReturnPoint(L, {open ? video.GetWidth() : 0, open ? video.GetHeight() : 0});
}

int GetFrameCount(lua_State* L)
{
    BinkWrapper& video = Check(L);
    return LuaReturnInt(L, video.IsOpen() ? video.GetFrameCount() : 0);
}

int GetFrame(lua_State* L)
{
    return LuaReturnInt(L, Check(L).GetFrame());
}

// The rate is a fraction, such as 30000 and 1001 for about 29.97 frames a second; a closed video
// gives 0 and 1, so dividing still works.
int GetFrameRate(lua_State* L)
{
    int32_t rate = 0, divisor = 1;
    Check(L).GetFrameRate(rate, divisor);
    lua_pushinteger(L, rate);
    lua_pushinteger(L, divisor);
    return 2;
}

int Draw(lua_State* L)
{
    Share* share = ToShare(L, 1);
    Check(L);
    KSL::Box* box = nullptr;
    if (const char* error = LuaArgs::GetBox(L, 2, box)) {
        Print(L, error);
        return 0;
    }
    // The share is passed, not the wrapper, so that the draw list can keep the video alive. The
    // default -1 becomes 0xFFFFFFFF, and the fourth argument keeps its low 8 bits.
    KR::UIL::DrawVideo(*box, *share, uint32_t(Lenient(L, 3, -1)), uint8_t(Lenient(L, 4, 0)));
    return 0;
}

int Pause(lua_State* L)
{
    BinkWrapper& video = Check(L);
    // Anything but a boolean, also no argument, pauses; SetLooping below treats the same case as
    // false.
    video.Pause(lua_isboolean(L, 2) ? lua_toboolean(L, 2) != 0 : true);
    return 0;
}

int SetLooping(lua_State* L)
{
    BinkWrapper& video = Check(L);
    video.SetLooping(lua_isboolean(L, 2) && lua_toboolean(L, 2));
    return 0;
}

int GetLoopPoints(lua_State* L)
{
    int32_t start = 0, end = 0;
    Check(L).GetLoopPoints(start, end);
    lua_pushinteger(L, start);
    lua_pushinteger(L, end);
    return 2;
}

int SetLoopPoints(lua_State* L)
{
    BinkWrapper& video = Check(L);
    int32_t start = 0, end = 0;
    const char* error = LuaArgs::GetInt(L, 2, start);
    // Both numbers are read before either is set, so one bad argument leaves the old pair.
    if (!error)
        error = LuaArgs::GetInt(L, 3, end);
    if (error)
        Print(L, error);
    else
        video.SetLoopPoints(start, end);
    return 0;
}

// Both conversions round down, so a percentage may come back one lower: 33 is stored as 10813 and
// read as 32.
int GetVolume(lua_State* L)
{
    return LuaReturnInt(L, Check(L).GetVolume());
}

int SetVolume(lua_State* L)
{
    BinkWrapper& video = Check(L);
    int32_t percent = 0;
    if (const char* error = LuaArgs::GetInt(L, 2, percent))
        Print(L, error);
    else
        video.SetVolume(percent);
    return 0;
}

const luaL_Reg kMethods[] = {
    {"Close", Close},
    {"__gc", Collect},
    {"Measure", Measure},
    {"GetFrameCount", GetFrameCount},
    {"GetFrame", GetFrame},
    {"GetFrameRate", GetFrameRate},
    {"Draw", Draw},
    {"Pause", Pause},
    {"SetLooping", SetLooping},
    {"GetLoopPoints", GetLoopPoints},
    {"SetLoopPoints", SetLoopPoints},
    {"GetVolume", GetVolume},
    {"SetVolume", SetVolume},
    {nullptr, nullptr},
};

} // namespace

void LuaRegisterBinkClass(lua_State* L)
{
    luaL_newmetatable(L, kClassName);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, kMethods);
    lua_pop(L, 1);
}

int UilOpenBink(lua_State* L)
{
    const int count = lua_gettop(L);
    if (count < 1) {
        LuaReportError(L, "missing argument #1 in function OpenBink", 1);
        return 0;
    }
    const char* file = lua_tostring(L, 1);
    std::vector<int32_t> tracks;
    for (int index = 2; index <= count; ++index)
        tracks.push_back(Lenient(L, index, 0));
    Share video = KR::CreateBinkWrapper();
    // The tracks must be set before Open, which hands them to the decoder.
    if (!tracks.empty())
        video->SetSoundTracks(std::move(tracks));
    if (!video->Open(file ? file : "")) {
        lua_pushnil(L);
        return 1;
    }
    // The share is built inside memory that Lua owns; Collect makes the matching destructor call.
    new (LuaNewUserdataByName(L, sizeof(Share), kClassName)) Share(std::move(video));
    return 1;
}

} // namespace KGE
