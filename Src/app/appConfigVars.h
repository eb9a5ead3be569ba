#pragma once
#include "KSL/settings/crConfigVar.h"

// The configuration variables of the application frame.
namespace KGE::AppVars {

extern LuaInt HandlePoolSize, AsyncHandles, MaxGameObjectCount, MaxGameObjectExCount, MaxGameRenderObjCount, FmodMemory,
    SoundListenerMinUpdatePeriod, RunUnfocused, CursorClipping, WriteToRegistry, Profiler, PixCaptureThread;
extern LuaBool LimitFrames, OutputDebugString, AssertMessage, LuaErrorMessage;
// Set at start from the command line or the user's settings (appDeveloperMode.h).
extern LuaEngineBool Developer;
extern LuaStr CrashURL;

} // namespace KGE::AppVars
