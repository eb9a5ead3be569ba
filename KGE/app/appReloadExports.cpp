/*
 * Gives scripts two global functions that drop a texture by its file path. Each reads its
 * arguments first; if that fails, it reports the error and returns no values without touching the
 * renderer.
 */
#include "KGE/app/appReloadExports.h"

#include "KGE/app/appRenderEngine.h"
#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"

namespace KGE {

namespace {

int ReloadTexture(lua_State* L)
{
    const char* path = nullptr;
    const char* change = nullptr;
    if (const char* error = LuaArgs::Read_Str_Str(L, path, change).error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    KR::IRenderEngine& renderer = Renderer();
    // The interface's image cache is rebuilt only for a path it holds, so other textures don't
    // cost a rebuild.
    if (renderer.IsImageCached(path))
        renderer.RebuildUILCache();
    renderer.ReleaseTextureOfFile(path);
    return 0;
}

int UnloadTexture(lua_State* L)
{
    const char* path = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, path).error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    Renderer().ReleaseTextureOfFile(path);
    return 0;
}

} // namespace

void LuaRegisterReload(lua_State* L)
{
    lua_register(L, "ReloadTexture", ReloadTexture);
    lua_register(L, "UnloadTexture", UnloadTexture);
}

} // namespace KGE
