#include "KGE/app/appReloadExports.h"

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/ui/krUIL.h"

namespace KGE {

namespace {

// The texture manager takes its own locks: a release off the render thread is queued for it.
void ReleaseTextureOfFile(const char* path)
{
    if (KR::g_pTextureManager && path[0])
        KR::g_pTextureManager->ReleaseTexture(KR::g_pTextureManager->FindTextureId(path));
}

int ReloadTexture(lua_State* L)
{
    const char* path = nullptr;
    const char* change = nullptr;
    if (const char* error = LuaArgs::Read_Str_Str(L, path, change).error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    if (KR::UIL::IsImageCached(path))
        KR::UIL::RebuildCache();
    ReleaseTextureOfFile(path);
    return 0;
}

int UnloadTexture(lua_State* L)
{
    const char* path = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, path).error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    ReleaseTextureOfFile(path);
    return 0;
}

} // namespace

void LuaRegisterReload(lua_State* L)
{
    lua_register(L, "ReloadTexture", ReloadTexture);
    lua_register(L, "UnloadTexture", UnloadTexture);
}

} // namespace KGE
