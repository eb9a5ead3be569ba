/*
 * Gives Lua scripts the functions that make the game let go of textures and entity render data
 * after a file on disk has changed. The texture functions call the renderer directly. The entity
 * functions look through the loaded entities on the calling thread and only queue a drop for each
 * matching state; DropQueuedStateRenderData carries the queue out later on the render thread,
 * because frames may still be drawing from that data. Arguments that cannot be read are reported
 * to Lua and nothing is dropped.
 */
#include "Src/app/appReloadExports.h"

#include "Src/app/appRenderDataDrops.h"
#include "Src/app/appRenderEngine.h"
#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/obj/entities/objEntity.h"

#include <strings.h>

#include <cstring>
#include <string>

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

// Its sizeof counts the terminating null, hence the minus one in AppDataRest: the rest starts at
// offset 8.
constexpr char kAppDataPrefix[] = "appdata/";
// ".ent.xml", the dot before "reload" and "reload".
constexpr size_t kMarkerEnding = 15;

// The text after "appdata/" (case-sensitive), or null for another path.
const char* AppDataRest(const char* path)
{
    return std::strncmp(path, kAppDataPrefix, sizeof kAppDataPrefix - 1) == 0 ? path + sizeof kAppDataPrefix - 1
                                                                              : nullptr;
}

// "appdata/units/tank.ent.xml.reload" becomes the name "tank.ent.xml.reload", 19 characters; less
// the ending of 15 leaves 4, so the loaded entities whose names start with "tank", in upper or
// lower case, have their states queued.
int ReloadEntity(lua_State* L)
{
    const char* path = nullptr;
    const char* change = nullptr;
    if (const char* error = LuaArgs::Read_Str_Str(L, path, change).error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    const char* rest = AppDataRest(path);
    const char* dot = rest ? std::strrchr(rest, '.') : nullptr;
    if (!dot || std::strcmp(dot + 1, "reload") != 0)
        return 0;
    std::string name = rest;
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    if (name.size() < kMarkerEnding)
        return 0;
    const size_t compared = name.size() - kMarkerEnding;
    for (int32_t i = 0; i < GetLoadedEntityCount(); ++i) {
        const KSL::StrID entityName = GetLoadedEntityName(i);
        Entity* entity = FindEntity(entityName);
        if (!entity || strncasecmp(entityName.c_str(), name.c_str(), compared) != 0)
            continue;
        // Starting from -1 gives the first state and a negative result ends the walk. Meshes go
        // too, as the marker does not tell which part of the entity changed.
        for (int32_t state = entity->NextStateIndex(-1); state >= 0; state = entity->NextStateIndex(state))
            Game::QueueStateRenderDataDrop(entityName, state, true);
    }
    return 0;
}

int ReloadEntityComponent(lua_State* L)
{
    const char* path = nullptr;
    const char* change = nullptr;
    if (const char* error = LuaArgs::Read_Str_Str(L, path, change).error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    const char* file = AppDataRest(path);
    // The states whose render data is made again: none when no entity draws the file as it is named,
    // so that a caller does not claim a change it will not see (a compiled material set, say).
    int32_t remade = 0;
    // The script gets 0 for a path outside "appdata/", while unreadable arguments give it no
    // result.
    if (!file)
        return LuaReturnInt(L, remade);
    for (int32_t i = 0; i < GetLoadedEntityCount(); ++i) {
        const KSL::StrID entityName = GetLoadedEntityName(i);
        Entity* entity = FindEntity(entityName);
        if (!entity)
            continue;
        for (int32_t index = entity->NextStateIndex(-1); index >= 0; index = entity->NextStateIndex(index)) {
            // Meshes go back to their caches unless only a material uses the file.
            bool meshes = strcasecmp(entity->GetStateDataName(index), file) == 0, materials = false;
            const int32_t lods = static_cast<int32_t>(entity->GetLODCount(index));
            for (int32_t lod = 0; lod < lods; ++lod) {
                meshes |= strcasecmp(entity->GetLODMeshName(index, lod), file) == 0;
                for (int32_t pair = 0; pair < entity->GetLODMaterialCount(index, lod); ++pair)
                    materials |= strcasecmp(entity->GetLODMaterialName(index, lod, pair), file) == 0;
            }
            // At most one drop per state, however many levels of detail name the file: a material
            // found in three of them still adds 1. The count tells what was queued, not what the
            // render thread has dropped yet.
            if (meshes || materials) {
                Game::QueueStateRenderDataDrop(entityName, index, meshes);
                ++remade;
            }
        }
    }
    return LuaReturnInt(L, remade);
}

} // namespace

void LuaRegisterReload(lua_State* L)
{
    lua_register(L, "ReloadTexture", ReloadTexture);
    lua_register(L, "UnloadTexture", UnloadTexture);
    lua_register(L, "ReloadEntity", ReloadEntity);
    lua_register(L, "ReloadEntityComponent", ReloadEntityComponent);
}

} // namespace KGE
