/*
 * Binds the Lua table "DTM" to the texture manager. The setters follow one path: test that the
 * manager exists, read and check the argument, take g_TextureLock, then apply the change. Slot
 * resets and memory requests go through static functions instead and take no lock here. TexName
 * and CountFormats copy what they need under the lock and print after its release, since print is
 * looked up in the script state and may run any script code.
 */
#include "KR/dev/textures/krDtmScript.h"

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"
#include "KR/dev/textures/krDtmConfigVars.h"
#include "KR/dev/textures/krDynamicTextureManager.h"
#include "KR/dev/textures/krTextureLocks.h"
#include "KR/dev/textures/krTextureLowLevel.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KSL/math/crTruncToInt.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace KR {

namespace {

// Reads one argument of a kind; a mismatch is reported and the binding returns nothing.
template <auto Reader, class T>
bool Arg(lua_State* L, T& out)
{
    if (const char* error = Reader(L, out).error) {
        KGE::LuaReportError(L, error, 1);
        return false;
    }
    return true;
}

// Script text is passed to print as a value, never spliced into code. The print runs inside a call
// the script made, before the binding acts: what it does there the script could have done itself.
void Print(lua_State* L, const std::string& text)
{
    lua_getglobal(L, "print");
    lua_pushstring(L, text.c_str());
    lua_call(L, 1, 0);
}

template <class Apply>
int WithBool(lua_State* L, Apply apply)
{
    bool value = false;
    // Without a manager the argument is not even read, so a wrong one goes unreported. Reading
    // comes before the lock, so the error path runs without holding it.
    if (g_pDtm && Arg<KGE::LuaArgs::Read_Bool>(L, value)) {
        KSL::ScopedLock lock(g_TextureLock);
        apply(*g_pDtm, value);
    }
    return 0;
}

template <class Apply>
int WithInt(lua_State* L, Apply apply)
{
    int32_t value = 0;
    if (g_pDtm && Arg<KGE::LuaArgs::Read_Int>(L, value)) {
        KSL::ScopedLock lock(g_TextureLock);
        apply(*g_pDtm, value);
    }
    return 0;
}

int EnableStatsRecord(lua_State* L)
{
    return WithBool(L, [](CDynamicTextureManager& dtm, bool on) { dtm.SetStatsRecord(on); });
}

int ForceFallbacks(lua_State* L)
{
    return WithBool(L, [](CDynamicTextureManager& dtm, bool on) { dtm.SetForceFallbacks(on); });
}

int ForceErrTex(lua_State* L)
{
    return WithBool(L, [](CDynamicTextureManager& dtm, bool on) { dtm.SetForceErrorTexture(on); });
}

// Calls CancelAll, not the manager's own Flush, which forgets the size requests instead.
int Flush(lua_State*)
{
    if (g_pDtm) {
        KSL::ScopedLock lock(g_TextureLock);
        g_pDtm->CancelAll();
    }
    return 0;
}

// Needs neither a manager object nor the lock, since the request is a static call.
int Reset(lua_State*)
{
    CDynamicTextureManager::RequestResetSlots();
    return 0;
}

int SetReloadDelay(lua_State* L)
{
    return WithInt(L, [](CDynamicTextureManager& dtm, int32_t ms) { dtm.SetReloadDelay(ms); });
}

int SetDecay(lua_State* L)
{
    // A script value of 95 is passed on as 0.95.
    return WithInt(L, [](CDynamicTextureManager& dtm, int32_t percent) { dtm.SetDecay(float(percent) * 0.01f); });
}

int SetAccurate(lua_State* L)
{
    // The switch is a global, yet it is set only while a manager exists, since WithBool tests that
    // first. UseAsyncReader and SetPriorityBoost work the same way.
    return WithBool(L, [](CDynamicTextureManager&, bool on) { g_bDtmAccurate = on; });
}

int SetClampError(lua_State* L)
{
    return WithBool(L, [](CDynamicTextureManager& dtm, bool on) { dtm.SetClampError(on); });
}

int SetDebugTextures(lua_State* L)
{
    const char* mode = nullptr;
    if (g_pDtm && Arg<KGE::LuaArgs::Read_Str>(L, mode)) {
        KSL::ScopedLock lock(g_TextureLock);
        // The word "off" gives false and false, "acc" gives true and true, and any other word
        // turns the mode on without the accurate variant.
        g_pDtm->SetDebugTextures(std::strcmp(mode, "off") != 0, std::strcmp(mode, "acc") == 0);
    }
    return 0;
}

int Uncache(lua_State* L)
{
    const char* name = nullptr;
    if (g_pDtm && g_pTextureLowLevel && Arg<KGE::LuaArgs::Read_Str>(L, name)) {
        KSL::ScopedLock lock(g_TextureLock);
        // Only queues the id: its slots are cleared during an Update, and only if the texture is
        // not requested then.
        g_pDtm->Uncache(g_pTextureLowLevel->GetOrAddTexture(name, TextureLoadMode::Dynamic));
    }
    return 0;
}

int UseAsyncReader(lua_State* L)
{
    return WithBool(L, [](CDynamicTextureManager&, bool on) { g_bDtmUseAsyncReader = on; });
}

int SetPriorityBoost(lua_State* L)
{
    return WithInt(L, [](CDynamicTextureManager&, int32_t percent) { g_DtmPriorityBoost = float(percent) * 0.01f; });
}

int GetPriorityBoost(lua_State* L)
{
    // The starting boost of 1.7 reads as 170, the unit that SetPriorityBoost takes.
    lua_pushinteger(L, KSL::SaturateToInt32(g_DtmPriorityBoost * 100.0f));
    return 1;
}

int TexName(lua_State* L)
{
    int32_t id = 0;
    if (!g_pTextureLowLevel || !Arg<KGE::LuaArgs::Read_Int>(L, id))
        return 0;
    std::string name, path;
    {
        KSL::ScopedLock lock(g_TextureLock);
        if (!g_pTextureLowLevel->IsValid(id)) {
            KGE::LuaReportError(L, "TexName: no texture has this id", 1);
            return 0;
        }
        const CTextureLowLevel::Entry& entry = g_pTextureLowLevel->EntryAt(id);
        // Copied, because the entry may change once the lock is released.
        name = entry.name.c_str();
        path = entry.path.c_str();
    }
    Print(L, "texid " + std::to_string(id) + ": " + name + " (" + path + ")");
    return 0;
}

int GetSlotLevels(lua_State* L)
{
    int levels = 1;
    // From 64 up to 1024 this counts 5 levels; a minimum at or above the maximum gives 1. The
    // 64-bit counter keeps the doubling from overflowing, and the test for a positive size keeps 0
    // from looping for ever.
    for (int64_t size = cv::DTM_min_size; size > 0 && size < cv::DTM_max_size; size *= 2)
        ++levels;
    lua_pushinteger(L, levels);
    return 1;
}

int Enable(lua_State* L)
{
    bool on = false;
    // Goes through the texture manager, so it does not depend on g_pDtm, and takes no lock here.
    if (g_pTextureManager && Arg<KGE::LuaArgs::Read_Bool>(L, on))
        g_pTextureManager->EnableDtm(on);
    return 0;
}

const char* FormatName(plat::GfxFormat format)
{
    switch (format) {
    case plat::GfxFormat::A8R8G8B8: return "argb32";
    case plat::GfxFormat::DXT1: return "dxt1";
    case plat::GfxFormat::DXT2: return "dxt2";
    case plat::GfxFormat::DXT3: return "dxt3";
    case plat::GfxFormat::DXT4: return "dxt4";
    case plat::GfxFormat::DXT5: return "dxt5";
    default: return "unknown";
    }
}

int CountFormats(lua_State* L)
{
    if (!g_pDtm)
        return 0;
    std::map<plat::GfxFormat, int> counts;
    {
        KSL::ScopedLock lock(g_TextureLock);
        counts = g_pDtm->CountFormats();
    }
    for (const auto& [format, count] : counts)
        Print(L, std::string(FormatName(format)) + " = " + std::to_string(count));
    return 0;
}

int RequestMemoryYield(lua_State* L)
{
    int32_t bytes = 0;
    KGE::LuaArgs::GetInt(L, 1, bytes);
    // A negative number becomes 0 before the cast, which would turn -1 into a huge size.
    CDynamicTextureManager::RequestMemoryYield(size_t(std::max(bytes, 0)));
    return 0;
}

int MemoryYielded(lua_State* L)
{
    lua_pushboolean(L, CDynamicTextureManager::MemoryYielded());
    return 1;
}

int RequestMemoryReclaim(lua_State*)
{
    CDynamicTextureManager::RequestMemoryReclaim();
    return 0;
}

int TestMemoryAlloc(lua_State*)
{
    return 0;
}

// The null pair ends the list for luaL_register, so new entries go above it.
const luaL_Reg kDtmFunctions[] = {
    {"EnableStatsRecord", EnableStatsRecord},
    {"ForceFallbacks", ForceFallbacks},
    {"ForceErrTex", ForceErrTex},
    {"Flush", Flush},
    {"Reset", Reset},
    {"SetReloadDelay", SetReloadDelay},
    {"SetDecay", SetDecay},
    {"SetAccurate", SetAccurate},
    {"SetClampError", SetClampError},
    {"SetDebugTextures", SetDebugTextures},
    {"Uncache", Uncache},
    {"UseAsyncReader", UseAsyncReader},
    {"SetPriorityBoost", SetPriorityBoost},
    {"GetPriorityBoost", GetPriorityBoost},
    {"TexName", TexName},
    {"GetSlotLevels", GetSlotLevels},
    {"Enable", Enable},
    {"CountFormats", CountFormats},
    {"RequestMemoryYield", RequestMemoryYield},
    {"MemoryYielded", MemoryYielded},
    {"RequestMemoryReclaim", RequestMemoryReclaim},
    {"TestMemoryAlloc", TestMemoryAlloc},
    {nullptr, nullptr},
};

} // namespace

void RegisterDtmScriptTable(lua_State* L)
{
    luaL_register(L, "DTM", kDtmFunctions);
    // luaL_register leaves the table on the stack; the pop restores the caller's stack.
    lua_pop(L, 1);
}

} // namespace KR
