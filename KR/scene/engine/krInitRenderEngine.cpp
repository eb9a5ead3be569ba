// The script function that starts the renderer on the calling thread, and the registration of the
// engine's script functions.
#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"
#include "KR/scene/engine/krDeviceScript.h"
#include "KR/scene/engine/krEngine.h"
#include "KSL/core/crDebug.h"

#include <memory>

namespace KR {

namespace {

constexpr int kWindowIconId = 101;

// InitRenderEngine([minWidth, minHeight, defaultWidth, defaultHeight]): the sizes are read only as
// the whole four; any other count starts the renderer with the defaults.
int InitRenderEngine(lua_State* L)
{
    int32_t size[4] = {1, 1, 1024, 768};
    const int given = lua_gettop(L) == 4 ? 4 : 0;
    for (int i = 0; i < given; ++i) {
        if (const char* error = KGE::LuaArgs::GetInt(L, i + 1, size[i])) {
            KGE::LuaReportError(L, error, 1);
            return 0;
        }
    }
    if (g_pEngine) {
        KGE::LuaReportError(L, "InitRenderEngine: the renderer is already running", 1);
        return 0;
    }
    g_pEngine = new Engine();
    DeviceSettings settings;
    Engine::FillDeviceSettings(settings);
    if (settings.m_nWidth < size[0] || settings.m_nHeight < size[1]) {
        settings.m_nWidth = size[2];
        settings.m_nHeight = size[3];
    }
    settings.m_nIconId = kWindowIconId;
    if (!Engine::Init(settings)) {
        // The fatal message normally ends the program; when it does not, scripts must not go on
        // as if a device existed, and a later call may try again.
        Engine* failed = g_pEngine;
        failed->Shutdown();
        delete failed;
        g_pEngine = nullptr;
        KGE::LuaReportError(L, "InitRenderEngine: the renderer could not start", 1);
        return KGE::LuaReturnBool(L, false);
    }
    g_pEngine->SetCursor(CreateCursor());
    return KGE::LuaReturnBool(L, true);
}

} // namespace

void RegisterEngineScriptFunctions(lua_State* L)
{
    lua_register(L, "InitRenderEngine", InitRenderEngine);
    RegisterDeviceScriptTable(L);
}

} // namespace KR
