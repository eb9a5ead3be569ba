/*
 * Lets scripts create, fill, inspect and save textures. Ids and blend-image handles go out to the
 * script as integers and come back as arguments, so they are the link between calls. A custom
 * texture is made first, given a file by LoadCustomTexture and then polled for readiness, while
 * blend images are loaded first and then blended into a target id. File names from scripts go
 * through the script path checks before they are used, and blends and saves are queued rather than
 * done in the call.
 */
#include "KR/scene/exports/krTextureScript.h"

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/lua/luaScriptPaths.h"
#include "KR/dev/textures/krBlendImages.h"
#include "KR/dev/textures/krTextureFormat.h"
#include "KR/dev/textures/krTextureLowLevel.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/ui/krSynthTextures.h"
#include "KSL/core/crRenderLog.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace KR {

namespace {

// DestroySynthTex compares just these 7 characters, without the terminating null, so a texture
// named :synth_3 passes and a name without the prefix is refused.
constexpr char kSynthPrefix[] = ":synth_";

int Report(lua_State* L, const char* error)
{
    KGE::LuaReportError(L, error, 1);
    return 0;
}

// For calls whose result is used as an id or handle: the script gets the given failure value along
// with the report.
int ReportAndReturnInt(lua_State* L, const char* error, int32_t value)
{
    KGE::LuaReportError(L, error, 1);
    return KGE::LuaReturnInt(L, value);
}

int GetTextureId(lua_State* L)
{
    const char* name = nullptr;
    if (const char* error = KGE::LuaArgs::Read_Str(L, name).error)
        return Report(L, error);
    return KGE::LuaReturnInt(L, g_pTextureManager ? g_pTextureManager->GetTextureId(TextureLoadMode::Static, name)
                                                  : kNoTexture);
}

// A size the device can hold; the texture would otherwise fail on the render thread, or take
// memory the script never meant to ask for.
bool IsSynthSizeValid(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return false;
    KSL::ScopedLock lock(g_TextureLock);
    // A size that would have to be altered to fit is refused, not shrunk; the fitting works on
    // copies and its result is dropped.
    int32_t fittedWidth = width, fittedHeight = height;
    return !g_pTextureLowLevel->FitToDevice(fittedWidth, fittedHeight);
}

// Answers kNoTexture on each failure found here, so the script has one value to test. A missing
// texture manager is the one case without a report, and it is ruled out before the size check asks
// the device.
int CreateSynthTex(lua_State* L)
{
    int32_t width = 0, height = 0;
    const char* formatName = nullptr;
    bool mipmapped = false;
    if (const char* error = KGE::LuaArgs::Read_Int_Int_Str_Bool(L, width, height, formatName, mipmapped).error)
        return ReportAndReturnInt(L, error, kNoTexture);
    const plat::GfxFormat format = TextureFormatFromName(formatName);
    if (format == plat::GfxFormat::Unknown)
        return ReportAndReturnInt(L, "Unknown format specified", kNoTexture);
    if (!g_pTextureManager)
        return KGE::LuaReturnInt(L, kNoTexture);
    if (!IsSynthSizeValid(width, height))
        return ReportAndReturnInt(L, "Invalid texture size specified", kNoTexture);
    return KGE::LuaReturnInt(L, CreateSynthTexture(width, height, format, mipmapped));
}

int DestroySynthTex(lua_State* L)
{
    int32_t id = kNoTexture;
    if (const char* error = KGE::LuaArgs::Read_Int(L, id).error)
        return Report(L, error);
    // Only the script's own textures: any other id would unload a texture that others draw.
    if (!g_pTextureManager ||
        std::strncmp(g_pTextureManager->GetTextureName(id), kSynthPrefix, sizeof(kSynthPrefix) - 1) != 0)
        return Report(L, "Invalid synthetic texture id");
    DestroySynthTexture(id);
    return 0;
}

// Pushes width, then height. Without a texture manager both come from a default TextureSize; an
// argument error returns nothing at all.
int GetTextureSize(lua_State* L)
{
    int32_t id = kNoTexture;
    if (const char* error = KGE::LuaArgs::Read_Int(L, id).error)
        return Report(L, error);
    const TextureSize size = g_pTextureManager ? g_pTextureManager->GetTextureSize(id) : TextureSize{};
    lua_pushinteger(L, size.width);
    lua_pushinteger(L, size.height);
    return 2;
}

int GetTextureFormat(lua_State* L)
{
    int32_t id = kNoTexture;
    if (const char* error = KGE::LuaArgs::Read_Int(L, id).error)
        return Report(L, error);
    return KGE::LuaReturnString(
        L, TextureFormatName(g_pTextureManager ? g_pTextureManager->GetTextureFormat(id) : plat::GfxFormat::Unknown));
}

// The render thread writes the file, in turn with the creations and blends queued before.
int SaveTextureToFile(lua_State* L)
{
    int32_t id = kNoTexture;
    const char* name = nullptr;
    if (const char* error = KGE::LuaArgs::Read_Int_Str(L, id, name).error)
        return Report(L, error);
    std::string path;
    if (const char* error = KGE::LuaCheckScriptWritePath(name, path))
        return Report(L, error);
    if (g_pTextureManager)
        QueueTextureSave(id, path);
    return 0;
}

// The two failures differ for the script: a wrong argument gives no result, a refused path gives
// -1.
int LoadBlendImage(lua_State* L)
{
    const char* name = nullptr;
    if (const char* error = KGE::LuaArgs::Read_Str(L, name).error)
        return Report(L, error);
    std::string path;
    if (const char* error = KGE::LuaCheckScriptPath(name, path))
        return ReportAndReturnInt(L, error, -1);
    // KR:: is needed, as the bare name would find this binding and not the loader.
    return KGE::LuaReturnInt(L, KR::LoadBlendImage(path.c_str()));
}

int FreeBlendImage(lua_State* L)
{
    int32_t handle = -1;
    if (const char* error = KGE::LuaArgs::Read_Int(L, handle).error)
        return Report(L, error);
    DeleteBlendImage(handle);
    return 0;
}

int MeasureBlendImage(lua_State* L)
{
    int32_t handle = -1;
    if (const char* error = KGE::LuaArgs::Read_Int(L, handle).error)
        return Report(L, error);
    const BlendImageSize size = GetBlendImageSize(handle);
    return KGE::LuaReturnPoint(L, KSL::Point(size.width, size.height, size.third));
}

int BlendImages(lua_State* L)
{
    // Wrong arguments end the call silently here, without the report the other functions make.
    if (!lua_isnumber(L, 1) || !lua_istable(L, 2))
        return 0;
    const TextureId target = TextureId(lua_tointeger(L, 1));
    std::vector<int32_t> images;
    KGE::LuaArgs::GetNumberVector(L, 2, images);
    // The mode is optional: BlendImages(12, {3, 4}) blends with mode 0.
    const int mode = lua_isnumber(L, 3) ? int(lua_tointeger(L, 3)) : 0;
    QueueBlendImages(target, mode, images);
    return 0;
}

int CreateCustomTexture(lua_State* L)
{
    return KGE::LuaReturnInt(L, g_pTextureManager ? g_pTextureManager->AddEntry() : kNoTexture);
}

int LoadCustomTexture(lua_State* L)
{
    int32_t id = kNoTexture;
    const char* name = nullptr;
    bool now = false;
    // With two arguments now stays false, which picks SetTextureFile below; any other count must
    // match the three-argument reader.
    const KGE::LuaArgs::Result args = lua_gettop(L) == 2 ? KGE::LuaArgs::Read_Int_Str(L, id, name)
                                                         : KGE::LuaArgs::Read_Int_Str_Bool(L, id, name, now);
    if (args.error)
        return Report(L, args.error);
    std::string path;
    // One variable carries the outcome of both steps, so a refused path keeps the texture from
    // being touched.
    const char* error = KGE::LuaCheckScriptPath(name, path);
    if (!error && g_pTextureManager)
        // A replacement started now is polled by the render thread until its read is over.
        error = now ? g_pTextureManager->ReplaceTextureFile(id, path.c_str(), true)
                    : g_pTextureManager->SetTextureFile(id, path.c_str());
    // Success gives the script nil and failure gives the reason as a string, so the result is
    // tested the other way round from a success flag.
    if (!error)
        return 0;
    KSL_ERROR(KSL::g_catKR, "texture %d not loaded from %s: %s\n", int(id), name, error);
    return KGE::LuaReturnString(L, error);
}

// Ready, and why the entry's last file did not load (null when it did or still loads).
std::pair<bool, const char*> EntryState(TextureId id)
{
    // One lock covers validity, error and idleness, so the three describe the same moment.
    KSL::ScopedLock lock(g_TextureLock);
    if (!g_pTextureLowLevel || !g_pTextureLowLevel->IsValid(id))
        return {false, nullptr};
    const char* error = g_pTextureLowLevel->EntryAt(id).loadError;
    // An entry whose load failed can be idle too, so the error is tested as well. An id that is
    // not valid gives false with no error, which looks the same as one still loading.
    return {!error && g_pTextureLowLevel->IsIdle(id), error};
}

// A file that failed after the call that asked for it had answered is told by a third result, its
// reason: the script waiting for "ready" learns that it will not come.
int GetCustomTextureStatus(lua_State* L)
{
    int32_t id = kNoTexture;
    if (const char* error = KGE::LuaArgs::Read_Int(L, id).error)
        return Report(L, error);
    // The script gets true and the path when loaded, false and the path while loading, and false,
    // the path and the reason after a failure.
    const auto [ready, failure] = EntryState(id);
    lua_pushboolean(L, ready);
    lua_pushstring(L, g_pTextureManager ? g_pTextureManager->GetTexturePath(id) : "");
    if (!failure)
        return 2;
    lua_pushstring(L, failure);
    return 3;
}

const luaL_Reg kTextureFunctions[] = {
    {"GetTextureId", GetTextureId},
    {"CreateSynthTex", CreateSynthTex},
    {"DestroySynthTex", DestroySynthTex},
    {"GetTextureSize", GetTextureSize},
    {"GetTextureFormat", GetTextureFormat},
    {"SaveTextureToFile", SaveTextureToFile},
    {"LoadBlendImage", LoadBlendImage},
    {"FreeBlendImage", FreeBlendImage},
    {"MeasureBlendImage", MeasureBlendImage},
    {"BlendImages", BlendImages},
    {"CreateCustomTexture", CreateCustomTexture},
    {"LoadCustomTexture", LoadCustomTexture},
    {"GetCustomTextureStatus", GetCustomTextureStatus},
};

} // namespace

void RegisterTextureScriptFunctions(lua_State* L)
{
    KGE::LuaRegisterGlobals(L, kTextureFunctions);
}

} // namespace KR
