// The terrain table's grid files and the terrain renderer's texture files. Paths are confined to the
// realm's folder and the writable folders, since scripts of a realm from outside name them.
#include "KGE/lua/luaArgs.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/map/terrain/geHeightWriteLocks.h"
#include "KGE/map/terrain/geTerrainFiles.h"
#include "KGE/map/terrain/geTerrainRendering.h"
#include "KGE/map/terrain/luaTerrain.h"
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KSL/core/crDebug.h"

#include <strings.h>

namespace KGE {

namespace {

using LuaArgs::Token::Bool;
using LuaArgs::Token::Int;
using LuaArgs::Token::Str;

constexpr char kNoRealm[] = "pRealm != 0";
constexpr char kNoTerrainHere[] = "pTerrain != 0";
constexpr char kPathRefused[] = "terrain files are read from the realm's folder or a writable folder and written into "
                                "a writable folder (into the realm's in developer mode)";
constexpr char kTexturesFolder[] = "write/";
constexpr char kBakedDiffuseFile[] = "write/terrain.diff.tga";
constexpr char kTexturesNeedDeveloper[] = "the terrain's textures are written into the game's folder, in developer mode only";
constexpr char kNoRealmFolder[] = "the realm's folder has no name";

bool StartsWith(const char* path, const std::string& prefix)
{
    return !prefix.empty() && strncasecmp(path, prefix.c_str(), prefix.size()) == 0;
}

bool HasParentStep(const std::string& path)
{
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = path.find_first_of("/\\", start);
        if (path.compare(start, (end == std::string::npos ? path.size() : end) - start, "..") == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

bool IsWritableRoot(const std::string& path)
{
    return StartsWith(path.c_str(), "AppData/") || StartsWith(path.c_str(), "MyDocuments/");
}

// A relative path that stays where it starts.
bool IsRelativeDownward(const std::string& path)
{
    return !path.empty() && path[0] != '/' && path[0] != '\\' && path.find(':') == std::string::npos &&
           !HasParentStep(path);
}

enum class Access { kRead, kWrite };

// The writable folders, the realm's folder and, for a developer, the textures' folder. The realm's
// folder is written in developer mode only, unless it lies in a writable folder: a script may give
// the realm any folder, the game's own included.
bool IsAllowedPath(const char* path, const Realm* realm, Access access)
{
    const std::string text(path);
    if (!IsRelativeDownward(text))
        return false;
    if (IsWritableRoot(text))
        return true;
    if (realm && StartsWith(path, realm->GetName()))
        return access == Access::kRead || g_bDeveloper;
    return g_bDeveloper && StartsWith(path, kTexturesFolder);
}

// Where the bake of a realm's ambient occlusion goes: its own folder where the scripts may write it
// (a saved realm's, or any in developer mode), else the folder that a saved realm of its name has
// under AppData/Realms, from which that realm loads it.
const char* AOFolder(const Realm& realm, std::string& folder)
{
    const std::string& name = realm.GetName();
    if (IsRelativeDownward(name) && (g_bDeveloper || IsWritableRoot(name))) {
        folder = name;
        return nullptr;
    }
    std::string leaf = name;
    while (!leaf.empty() && (leaf.back() == '/' || leaf.back() == '\\'))
        leaf.pop_back();
    leaf.erase(0, leaf.find_last_of("/\\") + 1);
    if (leaf.empty() || leaf == "." || leaf == ".." || leaf.find(':') != std::string::npos)
        return kNoRealmFolder;
    folder = "AppData/Realms/" + leaf + "/";
    return nullptr;
}

// What a file operation answers: true, or nil and why it failed, which goes to the log too, so that
// a script tells a grid that was read or written from one that was not.
int Answer(lua_State* L, const char* error)
{
    if (!error)
        return LuaReturnBool(L, true);
    KSL_ERROR(KSL::g_catDebug, "%s\n", error);
    lua_pushnil(L);
    lua_pushstring(L, error);
    return 2;
}

// Checks the count (`maxCount` with an optional flag), the types, the realm, its terrain and the
// path, in that order, then calls `operation` and answers what it returns. A failed check is
// reported, with no result. With `EmptyPathClears` an empty path names no file and goes to the
// operation, which clears its grid.
template <Access access, bool EmptyPathClears = false, class Operation>
int GridFile(lua_State* L, int maxCount, Operation operation)
{
    const int given = lua_gettop(L);
    if (given < 1 || given > maxCount)
        return ReportNothing(L, LuaArgs::CountError(1, given));
    const char* path = nullptr;
    bool flag = false;
    const LuaArgs::Result read =
        given == 2 ? LuaArgs::Read<true, Str, Bool>(L, path, flag) : LuaArgs::Read<true, Str>(L, path);
    if (read.error)
        return ReportNothing(L, read.error);
    Realm* realm = TerrainRealm();
    if (!realm)
        return ReportNothing(L, kNoRealm);
    if (!realm->GetTerrain())
        return ReportNothing(L, kNoTerrainHere);
    if (!(EmptyPathClears && !*path) && !IsAllowedPath(path, realm, access))
        return ReportNothing(L, kPathRefused);
    return Answer(L, operation(*realm->GetTerrain(), path, flag));
}

template <Access access, const char* (*Operation)(Terrain&, const char*)>
int PathOnly(lua_State* L)
{
    return GridFile<access>(L, 1, [](Terrain& terrain, const char* path, bool) { return Operation(terrain, path); });
}

template <int Grid>
int SaveGrid(lua_State* L)
{
    return GridFile<Access::kWrite>(L, 1,
                    [](Terrain& terrain, const char* path, bool) { return SaveBitGrid(*terrain.GetGrid(Grid), path); });
}

template <int Grid>
int LoadGrid(lua_State* L)
{
    return GridFile<Access::kRead>(L, 1,
                                   [](Terrain& terrain, const char* path, bool) { return LoadBitGrid(terrain, Grid, path); });
}

int SaveHeightMapFn(lua_State* L)
{
    return GridFile<Access::kWrite>(L, 2,
                    [](Terrain& terrain, const char* path, bool xored) { return SaveHeightMap(terrain, path, xored); });
}

int SaveHeightMapUncompressedFn(lua_State* L)
{
    return GridFile<Access::kWrite>(L, 2, [](Terrain& terrain, const char* path, bool visible) {
        return SaveHeightMapUncompressed(terrain, path, visible);
    });
}

// Loads into the running realm's water write under the height write locks, as the scripts' edits
// do; an empty path clears the water.
int LoadWaterHeightMapFn(lua_State* L)
{
    return GridFile<Access::kRead, true>(L, 1, [](Terrain& terrain, const char* path, bool) {
        HeightWriteLocks locks;
        return LoadWaterMap(terrain, path);
    });
}

int LoadHeightMapFn(lua_State* L)
{
    return GridFile<Access::kRead>(L, 2, [](Terrain& terrain, const char* path, bool intoVisible) {
        const MapData data = ReadMapData(path);
        HeightWriteLocks locks;
        const char* error = LoadHeightMap(terrain, path, data.xored, intoVisible);
        // A height map that was not read leaves the base layer of the one in force.
        if (!error && data.baseLayer)
            terrain.baseLayer = *data.baseLayer;
        return error;
    });
}

int ImportHeightMapFn(lua_State* L)
{
    const char* path = nullptr;
    int32_t minimum = 0, maximum = 0;
    const LuaArgs::Result read = LuaArgs::Read<true, Str, Int, Int>(L, path, minimum, maximum);
    if (read.error)
        return ReportNothing(L, read.error);
    Realm* realm = TerrainRealm();
    if (!realm)
        return ReportNothing(L, kNoRealm);
    if (!realm->GetTerrain())
        return ReportNothing(L, kNoTerrainHere);
    if (!IsAllowedPath(path, realm, Access::kRead))
        return ReportNothing(L, kPathRefused);
    const char* error = nullptr;
    {
        HeightWriteLocks locks;
        error = ImportHeightMap(*realm->GetTerrain(), path, minimum, maximum);
    }
    if (error)
        return ReportNothing(L, error);
    return 0;
}

// Reads the texture path the scripts give and hands it to the terrain's rendering, when there is
// one; a path to be written must be one the realm may write.

template <class Use>
int TexturePath(lua_State* L, Access access, Use use)
{
    const char* path = nullptr;
    const LuaArgs::Result read = LuaArgs::Read<true, Str>(L, path);
    if (read.error)
        return ReportNothing(L, read.error);
    if (access == Access::kWrite && !IsAllowedPath(path, TerrainRealm(), access))
        return ReportNothing(L, kPathRefused);
    if (ITerrainRendering* rendering = GetTerrainRendering())
        use(*rendering, path);
    return 0;
}

int SaveTerrainTextures(lua_State* L)
{
    // Its files lie in the game's own folder, which only a developer may write, whatever folder the
    // realm was given.
    if (!g_bDeveloper)
        return ReportNothing(L, kTexturesNeedDeveloper);
    if (ITerrainRendering* rendering = GetTerrainRendering()) {
        rendering->SaveBakedDiffuseToTGA(kBakedDiffuseFile);
        rendering->SaveNormalMapToTGA();
    }
    return 0;
}

int SaveBakedTerrainToFile(lua_State* L)
{
    return TexturePath(L, Access::kWrite,
                       [](ITerrainRendering& rendering, const char* path) { rendering.SaveBakedDiffuseToTGA(path); });
}

int SaveBakedTexture(lua_State* L)
{
    return TexturePath(L, Access::kWrite,
                       [](ITerrainRendering& rendering, const char* path) { rendering.InvalidateBakedTerrain(path); });
}

// A texture file the terrain's rendering reads answers as the grid files do: true, or nil and why
// (the rendering's log names the file), and what is drawn stays as it was.
template <const char* (ITerrainRendering::*Load)(const char*)>
int LoadTexture(lua_State* L)
{
    const char* path = nullptr;
    const LuaArgs::Result read = LuaArgs::Read<true, Str>(L, path);
    if (read.error)
        return ReportNothing(L, read.error);
    ITerrainRendering* rendering = GetTerrainRendering();
    const char* error = rendering ? (rendering->*Load)(path) : kNoTerrainHere;
    return error ? LuaReturnNilAndError(L, error) : LuaReturnBool(L, true);
}

int InvalidateBakedTerrain(lua_State*)
{
    if (ITerrainRendering* rendering = GetTerrainRendering())
        rendering->InvalidateBakedTerrain(nullptr);
    return 0;
}

// The path is checked and not used: the bake goes where AOFolder says. Answers true, or nil and why.
int SaveAOTexture(lua_State* L)
{
    const char* path = nullptr;
    const LuaArgs::Result read = LuaArgs::Read<true, Str>(L, path);
    if (read.error)
        return ReportNothing(L, read.error);
    const Realm* realm = TerrainRealm();
    if (!realm)
        return LuaReturnNilAndError(L, kNoRealm);
    if (!CurrentTerrain())
        return LuaReturnNilAndError(L, kNoTerrainHere);
    std::string folder;
    if (const char* error = AOFolder(*realm, folder))
        return LuaReturnNilAndError(L, error);
    ITerrainRendering* rendering = GetTerrainRendering();
    const char* error = rendering ? rendering->BakeAO(folder.c_str()) : kNoTerrainHere;
    return error ? LuaReturnNilAndError(L, error) : LuaReturnBool(L, true);
}

int RecreateLOD(lua_State*)
{
    if (ITerrainRendering* rendering = GetTerrainRendering())
        rendering->RebuildLods();
    return 0;
}

// Kept for the scripts that call them: the argument is checked and nothing else happens.
int CheckedPathOnly(lua_State* L)
{
    return TexturePath(L, Access::kRead, [](ITerrainRendering&, const char*) {});
}

const luaL_Reg kFiles[] = {
    {"SaveHeightMap", SaveHeightMapFn},
    {"SaveHeightMapUncompressed", SaveHeightMapUncompressedFn},
    {"LoadHeightMap", LoadHeightMapFn},
    {"ImportHeightMap", ImportHeightMapFn},
    {"SaveWaterHeightMap", PathOnly<Access::kWrite, SaveWaterMap>},
    {"LoadWaterHeightMap", LoadWaterHeightMapFn},
    {"SaveTypeMap", PathOnly<Access::kWrite, SaveTypeMap>},
    {"LoadTypeMap", PathOnly<Access::kRead, LoadTypeMap>},
    {"SaveDeepWaterMap", SaveGrid<Terrain::kDeepWater>},
    {"LoadDeepWaterMap", LoadGrid<Terrain::kDeepWater>},
    {"SaveForcedImpassableMap", SaveGrid<Terrain::kForcedImpassable>},
    {"LoadForcedImpassableMap", LoadGrid<Terrain::kForcedImpassable>},
    {"SaveForcedPassableMap", SaveGrid<Terrain::kForcedPassable>},
    {"LoadForcedPassableMap", LoadGrid<Terrain::kForcedPassable>},
    {"SaveTerrainTextures", SaveTerrainTextures},
    {"SaveBakedTerrainToFile", SaveBakedTerrainToFile},
    {"SaveBakedTexture", SaveBakedTexture},
    {"LoadBakedTexture", LoadTexture<&ITerrainRendering::LoadBakedTexture>},
    {"InvalidateBakedTerrain", InvalidateBakedTerrain},
    {"SaveAOTexture", SaveAOTexture},
    {"LoadAOTexture", LoadTexture<&ITerrainRendering::LoadAO>},
    {"RecreateLOD", RecreateLOD},
    {"SaveSplatTextures", CheckedPathOnly},
    {"LoadSplatTextures", CheckedPathOnly},
    {"SaveTerrainVb", CheckedPathOnly},
    {"LoadTerrainVb", CheckedPathOnly},
};

} // namespace

std::span<const luaL_Reg> TerrainFileFunctions()
{
    return kFiles;
}

} // namespace KGE
