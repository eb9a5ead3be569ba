#pragma once
#include "KSL/settings/crConfigVar.h"

// The configuration variables of the application frame.
namespace KGE::AppVars {

extern LuaInt HandlePoolSize, AsyncHandles, MaxGameObjectCount, MaxGameObjectExCount, MaxGameRenderObjCount,
    FmodMemory, SoundListenerMinUpdatePeriod, RunUnfocused, CursorClipping, WriteToRegistry, Profiler,
    PixCaptureThread;
extern LuaBool LimitFrames, Developer, OutputDebugString, AssertMessage, LuaErrorMessage;
extern LuaStr CrashURL;

} // namespace KGE::AppVars
