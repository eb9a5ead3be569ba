/*
 * Binds renderer features to global Lua functions. A binding reads its arguments through the
 * LuaArgs readers, which hand back an error text or null, and calls into the renderer once they
 * succeed. Some calls act at once, while others leave a request for a later frame, such as the
 * flags for shader precompiling and billboards. Sky sprite keys and texture ids go out to the
 * script, which passes them back in later calls. RegisterRenderExports installs the table together
 * with the interface and engine functions.
 */
#include "KR/scene/exports/krRenderExports.h"

#include "KGE/lua/luaArgs.h"
#include "KGE/map/grids/geFloatGrid.h"
#include "KGE/map/grids/luaGrid.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/lua/luaUnknownNames.h"
#include "KGE/obj/objects/objParticleObject.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/dev/textures/krTextureLocks.h"
#include "KR/dev/textures/krTextureLowLevel.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/scene/exports/krEngineExports.h"
#include "KR/scene/shadows/krShadowBias.h"
#include "KR/scene/sky/krSkySprites.h"
#include "KR/terrain/trTerrainInfluence.h"
#include "KR/ui/krUILScript.h"
#include "KR/scene/billboards/krBillboardAtlas.h"
#include "KR/world/particles/parParticles.h"
#include "KR/world/particles/parRenderer.h"
#include "KR/world/particles/parSystem.h"
#include "KSL/core/crRenderLog.h"

#include <cstring>
#include <string>

namespace KR {

namespace {

namespace LuaArgs = KGE::LuaArgs;
using KGE::CreateParticleObject;
using KGE::LuaRegisterGlobals;
using KGE::LuaReportAndReturn;
using KGE::LuaReportError;
using KGE::LuaReportUnknownName;
using KGE::LuaReturnBool;
using KGE::LuaReturnInt;
using KGE::LuaReturnObject;

// Written in lower case because ParticleFileId compares it with a name it has already lowered.
constexpr char kParticleFileEnding[] = ".par.xml";
// World units to renderer units.
constexpr float kWorldToRenderer = 0.01f;

int GetPostProcPredicate(lua_State* L)
{
    const char* name = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, name).error) {
        LuaReportError(L, error, 1);
        return LuaReturnBool(L, false);
    }
    return LuaReturnBool(L, KR::Engine::GetPostProcPredicate(name));
}

int SetPostProcPredicate(lua_State* L)
{
    const char* name = nullptr;
    // The switch is a boolean or a number (non-zero is on), as scripts have written it both ways.
    bool on = false;
    int32_t number = 0;
    // The type of the second argument picks the reader. A missing one is not a boolean either, so
    // it goes to the number reader.
    const char* error = lua_type(L, 2) == LUA_TBOOLEAN ? LuaArgs::Read_Str_Bool(L, name, on).error
                                                       : LuaArgs::Read_Str_Int(L, name, number).error;
    if (error)
        return LuaReportAndReturn(L, error);
    // The variable that was not read keeps its starting value, so one expression serves both
    // forms: true gives on, 2 gives on through number, and 0 or false gives off.
    KR::Engine::SetPostProcPredicate(name, on || number != 0);
    return 0;
}

// Hands back the key that RemoveSkySprite takes. The boxes are dereferenced only after the reader
// has succeeded, and the colours come as signed integers whose bits the cast keeps: -1 becomes
// 0xFFFFFFFF.
int AddSkySprite(lua_State* L)
{
    const char* texture = nullptr;
    KSL::Box* startBox = nullptr;
    KSL::Box* endBox = nullptr;
    int32_t startColour = 0, endColour = 0, startTime = 0, endTime = 0, blendMode = 0;
    if (const char* error = LuaArgs::Read_Str_Box_Box_Int_Int_Int_Int_Int(L, texture, startBox, endBox, startColour,
                                                                          endColour, startTime, endTime, blendMode)
                                .error)
        return LuaReportAndReturn(L, error);
    return LuaReturnInt(L, KR::AddSkySprite(texture, *startBox, *endBox, uint32_t(startColour), uint32_t(endColour),
                                            startTime, endTime, blendMode));
}

int RemoveSkySprite(lua_State* L)
{
    int32_t key = 0;
    if (const char* error = LuaArgs::Read_Int(L, key).error)
        return LuaReportAndReturn(L, error);
    // The KR:: is needed because the bare name would find this Lua binding first, which takes a
    // lua_State.
    KR::RemoveSkySprite(key);
    return 0;
}

int ClearSkySprites(lua_State*)
{
    KR::EraseSkySprites();
    return 0;
}

int ReloadShadowBias(lua_State*)
{
    if (KR::g_pEngine && KR::g_pEngine->m_pShadowBias)
        KR::g_pEngine->m_pShadowBias->QueueReload();
    return 0;
}

int PrecompileShaders(lua_State*)
{
    // The next drawn scene frame has the shader cache precompile the lists of "shaders.ini".
    KR::g_bPrecompileShaders = true;
    return 0;
}

int GenerateBillboards(lua_State*)
{
    // The next drawn frame clears the request and regenerates the billboard atlases.
    KR::g_bGenerateBillboards = true;
    return 0;
}

// Asks for the texture in Async mode and returns its id without testing whether it is loaded;
// IsTexturePrefetched answers that later, from the id or the name.
int PrefetchTexture(lua_State* L)
{
    const char* name = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, name).error)
        return LuaReportAndReturn(L, error);
    return LuaReturnInt(L, KR::g_pTextureManager ? KR::g_pTextureManager->GetTextureId(KR::TextureLoadMode::Async, name)
                                                 : KR::kNoTexture);
}

int IsTexturePrefetched(lua_State* L)
{
    // The argument may be of two types, so its count and type are checked by hand instead of by a
    // reader.
    if (lua_gettop(L) != 1)
        return LuaReportAndReturn(L, LuaArgs::CountError(1, lua_gettop(L)));
    if (!lua_isnumber(L, 1) && lua_type(L, 1) != LUA_TSTRING)
        return LuaReportAndReturn(L, LuaArgs::TypeError(L, 1, "number or string"));
    KR::TextureManager* textures = KR::g_pTextureManager;
    if (!textures)
        return LuaReturnBool(L, false);
    // lua_isnumber also accepts a string that converts to a number, so the string 12 is taken as
    // id 12 and not as a name. Names are looked up in Async mode, the one PrefetchTexture loads
    // with.
    const KR::TextureId id = lua_isnumber(L, 1) ? KR::TextureId(lua_tointeger(L, 1))
                                                : textures->FindTexture(lua_tostring(L, 1), KR::TextureLoadMode::Async);
    return LuaReturnBool(L, id != KR::kNoTexture && textures->GetLoadedTexture(id) != nullptr);
}

int TexLLDump(lua_State*)
{
    KSL::ScopedLock lock(KR::g_TextureLock);
    if (KR::g_pTextureLowLevel)
        KR::g_pTextureLowLevel->DumpTextures();
    return 0;
}

int ParticlesDoExist(lua_State* L)
{
    const char* name = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, name).error)
        return LuaReportAndReturn(L, error);
    // The name is turned into an id as given; unlike in PlaceParticles, case and ending are not
    // normalised first.
    return LuaReturnBool(L, KR::Particles::HasParticleSystem(KSL::StrID(name)));
}

// UpdateInfluenceGrid(grid, texture name, low, high, flag): the terrain's influence texture from a
// grid, its values placed between low and high (units of 1/1024).
int UpdateInfluenceGrid(lua_State* L)
{
    // The grid reader raises for a value of another type; a script's wrong first argument is
    // reported here and the script goes on.
    if (!KGE::LuaIsGrid(L, 1))
        return LuaReportAndReturn(L, "'grid' expected");
    KGE::FloatGrid* grid = nullptr;
    const char* name = nullptr;
    int32_t low = 0, high = 0, flag = 0;
    using namespace LuaArgs::Token;
    if (const char* error = LuaArgs::Read<false, Grid, Str, Int, Int, Int>(L, grid, name, low, high, flag).error)
        return LuaReportAndReturn(L, error);
    TerrainInfluence::RequestUpdate(name, *grid, low, high, flag != 0);
    return 0;
}

int ParticlesReload(lua_State*)
{
    KR::Particles::ReloadAll();
    return 0;
}

int GetParticleDetail(lua_State* L)
{
    return LuaReturnInt(L, KR::Particles::GetParticleDetail());
}

int SetParticleDetail(lua_State* L)
{
    int32_t level = 0;
    if (const char* error = LuaArgs::Read_Int(L, level).error)
        return LuaReportAndReturn(L, error);
    KR::Particles::SetParticleDetail(level);
    return 0;
}

// Creates the effect directly as a renderer object, places it and hands it to ParRenderer, whereas
// PlaceParticles returns a particle object made by CreateParticleObject.
int ParticlePlace(lua_State* L)
{
    const char* name = nullptr;
    KSL::Point* point = nullptr;
    if (const char* error = LuaArgs::Read_Str_Point(L, name, point).error)
        return LuaReportAndReturn(L, error);
    KR::Particles::IRenderObj* system = KR::Particles::CreateParticleSystem(KSL::StrID(name));
    if (!system)
        return LuaReportAndReturn(L, "pObj");
    // Script points are in world units: x = 250 becomes 2.5. The position is set before the
    // renderer adopts the system.
    system->SetPos(float(point->x) * kWorldToRenderer, float(point->y) * kWorldToRenderer,
                   float(point->z) * kWorldToRenderer);
    KR::ParRenderer::AdoptPlacedSystem(system);
    lua_pushvalue(L, 2);
    return 1;
}

int PlaceParticles(lua_State* L)
{
    const char* file = nullptr;
    const char* className = nullptr;
    // With one argument className stays null, which the checks below accept as no class given; any
    // other count must match the two-string reader.
    const char* error =
        lua_gettop(L) == 1 ? LuaArgs::Read_Str(L, file).error : LuaArgs::Read_Str_Str(L, file, className).error;
    if (error)
        return LuaReportAndReturn(L, error);
    if (!*file)
        return LuaReportAndReturn(L, "strlen(pchName) > 0");
    if (className && !*className)
        return LuaReportAndReturn(L, "strlen(pchClass) > 0");
    const KSL::StrID id = ParticleFileId(file);
    // Before the definitions are loaded a missing name proves nothing, so it is not reported then.
    // It is only a report: the object is created either way.
    if (KR::Particles::ParticleDefinitionsLoaded() && !KR::Particles::HasParticleSystem(id))
        LuaReportUnknownName(L, KSL::g_catKR, "PlaceParticles", "particle system", file, "; nothing is drawn");
    return LuaReturnObject(L, CreateParticleObject(className, id));
}

const luaL_Reg kRenderExports[] = {
    {"GetPostProcPredicate", GetPostProcPredicate},
    {"SetPostProcPredicate", SetPostProcPredicate},
    {"AddSkySprite", AddSkySprite},
    {"RemoveSkySprite", RemoveSkySprite},
    {"ClearSkySprites", ClearSkySprites},
    {"ReloadShadowBias", ReloadShadowBias},
    {"PrecompileShaders", PrecompileShaders},
    {"GenerateBillboards", GenerateBillboards},
    {"PrefetchTexture", PrefetchTexture},
    {"IsTexturePrefetched", IsTexturePrefetched},
    {"TexLLDump", TexLLDump},
    {"ParticlesReload", ParticlesReload},
    {"UpdateInfluenceGrid", UpdateInfluenceGrid},
    {"GetParticleDetail", GetParticleDetail},
    {"SetParticleDetail", SetParticleDetail},
    {"ParticlePlace", ParticlePlace},
    {"ParticlesDoExist", ParticlesDoExist},
    {"PlaceParticles", PlaceParticles},
};

} // namespace

void RegisterRenderExports(lua_State* L)
{
    LuaRegisterGlobals(L, kRenderExports);
    KGE::LuaOpenUIL(L);
    RegisterKREngineLua(L);
}

// Lowers the name before the ending is compared, so Smoke.PAR.XML and smoke both give the id of
// smoke. The argument must not be null, since it initialises a std::string.
KSL::StrID ParticleFileId(const char* fileName)
{
    std::string name = fileName;
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    // sizeof counts the terminating null, so this is 8 for the ending.
    const size_t ending = sizeof(kParticleFileEnding) - 1;
    // The length test comes first because size() - ending would wrap for a shorter name. With
    // fire.par.xml, 12 - 8 = 4 characters remain.
    if (name.size() >= ending && name.compare(name.size() - ending, ending, kParticleFileEnding) == 0)
        name.resize(name.size() - ending);
    return KSL::StrID(name.c_str());
}

} // namespace KR
