/*
 * Defines the application's settings as global objects, each with its script name, an optional
 * callback, a default and, for many of the numbers, an allowed range. Where a callback is given,
 * it copies the new value into the engine flag that other code reads.
 */
#include "Src/app/appConfigVars.h"

#include "KGE/lua/luaBase.h"
#include "KSL/core/crDebug.h"
#include "KSL/term/crAssert.h"

namespace KGE::AppVars {

namespace {
bool BoolOf(LuaVar* variable)
{
    // The cast is unchecked, so this may only be given variables derived from LuaBool, as in the
    // callbacks below.
    return static_cast<LuaBool*>(variable)->GetValue();
}
} // namespace

// The upper bound 1 << 24 is 16777216; zero is refused here but allowed for AsyncHandles.
LuaInt HandlePoolSize("config.HandlePoolSize", nullptr, 501000, Within(1, 1 << 24));
LuaInt AsyncHandles("config.AsyncHandles", nullptr, 500000, Within(0, 1 << 23));
LuaInt MaxGameObjectCount("config.MaxGameObjectCount", nullptr, 200000, Within(1, 1 << 24));
LuaInt MaxGameObjectExCount("config.MaxGameObjectExCount", nullptr, 10000, Within(1, 1 << 24));
LuaInt MaxGameRenderObjCount("config.MaxGameRenderObjCount", nullptr, 20000, Within(1, 1 << 24));
LuaInt FmodMemory("config.FmodMemory", nullptr, 10485760, Within(0, 1 << 30));
LuaInt SoundListenerMinUpdatePeriod("config.SoundListenerMinUpdatePeriod", nullptr, 10, Within(0, 60 * 1000));
LuaInt RunUnfocused("config.RunUnfocused", nullptr, 0, kOnOff);
LuaInt CursorClipping("config.CursorClipping", nullptr, 1, kOnOff);
LuaBool LimitFrames("config.LimitFrames", nullptr, false);
LuaInt WriteToRegistry("config.WriteToRegistry", nullptr, 1, kOnOff);
LuaInt Profiler("config.Profiler", nullptr, 0);
LuaInt PixCaptureThread("kr.PixCaptureThread", nullptr, 0);
// The crash page is opened only from this fixed https address; see the fatal-error handler.
LuaStr CrashURL("config.CrashURL", nullptr, "https://support.corvanth-games.example/crash");
LuaEngineBool Developer(
    "config.Developer", [](LuaVar* v) { g_bDeveloper = BoolOf(v); }, false);
// The default is the debug layer's present setting, read during static initialisation, so defining
// the variable keeps that setting until someone assigns a value.
LuaBool OutputDebugString(
    "config.OutputDebugString", [](LuaVar* v) { KSL::Debug::SetOutputDebugString(BoolOf(v)); },
    KSL::Debug::GetOutputDebugString());
LuaBool AssertMessage(
    "config.AssertMessage", [](LuaVar* v) { KSL::Debug::g_AssertMessage = BoolOf(v); },
    KSL::Debug::g_AssertMessage.load());
LuaBool LuaErrorMessage(
    "config.LuaErrorMessage", [](LuaVar* v) { KSL::Debug::g_LuaErrorMessage = BoolOf(v); },
    KSL::Debug::g_LuaErrorMessage.load());

} // namespace KGE::AppVars
