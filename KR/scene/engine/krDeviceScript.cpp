/*
 * Gives scripts the display modes, hardware facts and reload requests, and carries changed
 * settings into the renderer. The reload functions do no work themselves: they raise a flag, bump
 * a counter or mark a variable, and a video mode is filed as a request with the engine.
 * ApplyRenderSettings collects the flags and variable marks at the start of a frame, so a request
 * made between two frames takes effect with the next one. The query functions answer at once from
 * the terminal, the device facts or the request's state.
 */
#include "KR/scene/engine/krDeviceScript.h"

#include "KGE/map/terrain/geGrassInfo.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaCallbackScope.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/utility/luaUtilityLib.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krDeviceInfo.h"
#include "KR/dev/device/krGpuClass.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/dev/device/krVarChanges.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/terrain/trTerrain.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/core/crSystem.h"
#include "KSL/term/crTerminal.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace KR {

// Zero until the first ApplyRenderSettings, so shadows and water effects start switched off.
RenderSwitches g_RenderSwitches;

namespace {

// Raised by kr.Reload and taken once by ApplyRenderSettings, which then treats the settings it
// checks as changed. Several requests before the same frame count as one.
std::atomic<bool> s_reload{false};
// The shader cache's pack and indexes change only on the render thread, so a script's request to
// recompute the shader version waits there for the next frame.
std::atomic<bool> s_recalcShaderVersion{false};

int Reload(lua_State*)
{
    s_reload = true;
    return 0;
}

int RecalcShaderVersion(lua_State*)
{
    s_recalcShaderVersion = true;
    return 0;
}

int ReloadShaders(lua_State*)
{
    ++g_ShaderReloadCounter;
    return 0;
}

// Marks the texture set variable as changed without altering its value, so that the set in force
// is applied again.
int ReloadTextures(lua_State*)
{
    cv::kr_TextureSet.Touch();
    return 0;
}

// Expects the table on top of the stack. Once key and value are pushed the table lies at -3, and
// the raw set pops both, which leaves it on top for the next field.
void PushIntField(lua_State* L, const char* key, int value)
{
    lua_pushstring(L, key);
    lua_pushinteger(L, value);
    lua_rawset(L, -3);
}

int GetVideoModes(lua_State* L)
{
    int32_t minWidth = 0, minHeight = 0;
    std::vector<int32_t> depths;
    const char* error = nullptr;
    // GetInt returns null on success and a message on failure, while GetNumberVector returns a
    // bool. The chain stops at the first bad argument, and error stays null when the three
    // arguments were read.
    if (lua_gettop(L) != 3)
        error = KGE::LuaArgs::CountError(3, lua_gettop(L));
    else if (!(error = KGE::LuaArgs::GetInt(L, 1, minWidth)) && !(error = KGE::LuaArgs::GetInt(L, 2, minHeight)) &&
             !KGE::LuaArgs::GetNumberVector(L, 3, depths))
        error = KGE::LuaArgs::TypeError(L, 3, "number list");
    if (error) {
        KGE::LuaReportError(L, error, 1);
        return 0;
    }
    std::vector<DisplaySetting> settings;
    DisplaySetting setting;
    // The desktop mode goes in first, then the listed modes from index 1 until the terminal has no
    // more. A desktop mode that is also listed does no harm, because CollectVideoModes merges
    // equal settings.
    if (KSL::Terminal::GetDisplayMode(KSL::Terminal::GetDesktopDisplayMode(), setting.width, setting.height,
                                      setting.bits, setting.refresh))
        settings.push_back(setting);
    for (int index = 1;
         KSL::Terminal::GetDisplayMode(index, setting.width, setting.height, setting.bits, setting.refresh); ++index)
        settings.push_back(setting);
    lua_newtable(L);
    int n = 0;
    for (const VideoModeEntry& mode : CollectVideoModes(settings, minWidth, minHeight, depths)) {
        lua_newtable(L);
        PushIntField(L, "Width", mode.width);
        PushIntField(L, "Height", mode.height);
        PushIntField(L, "ColorBits", mode.bits);
        lua_pushstring(L, "refresh_rates");
        lua_newtable(L);
        int r = 0;
        // Lua arrays start at 1, so the counter is raised before use. With the rate on top, the
        // rates table is at -2.
        for (int rate : mode.refreshRates) {
            lua_pushinteger(L, rate);
            lua_rawseti(L, -2, ++r);
        }
        // Here the stack holds the mode's table, the key and the rates: the raw set stores the
        // rates in the mode, and the next line appends the mode to the result.
        lua_rawset(L, -3);
        lua_rawseti(L, -2, ++n);
    }
    return 1;
}

// Files the request and returns nothing; the change happens later in Engine::ChangeVideoMode, so a
// script has to ask VideoModeChangeStatus how it went.
int ChangeVideoMode(lua_State* L)
{
    int32_t width, height, bits, refresh;
    bool fullScreen, vsync;
    KGE::LuaArgs::Result args =
        KGE::LuaArgs::Read_Int_Int_Int_Int_Bool_Bool(L, width, height, bits, refresh, fullScreen, vsync);
    if (args.error) {
        KGE::LuaReportError(args.state, args.error, 1);
        return 0;
    }
    if (g_pEngine)
        g_pEngine->RequestVideoMode(width, height, bits, refresh, fullScreen, vsync);
    return 0;
}

int VideoModeChangeStatus(lua_State* L)
{
    return KGE::LuaReturnInt(L, g_VideoModeRequest.state.load());
}

int IsSafeMode(lua_State* L)
{
    return KGE::LuaReturnBool(L, KGE::g_bSafeMode.load());
}

int GetHardwareDeviceID(lua_State* L)
{
    return KGE::LuaReturnInt(L, GetGpuId());
}

int GetHardwareInfo(lua_State* L)
{
    bool withVideoMemory = false;
    KGE::LuaArgs::Result args = KGE::LuaArgs::Read_Bool(L, withVideoMemory);
    if (args.error) {
        KGE::LuaReportError(args.state, args.error, 1);
        return 0;
    }
    lua_newtable(L);
    const std::string description = GetAdapterDescriptionText();
    lua_pushstring(L, "gpu");
    lua_pushstring(L, description.c_str());
    lua_rawset(L, -3);
    PushIntField(L, "ID", GetGpuId());
    // A script that did not ask for the video memory reads 0 here, which does not mean that the
    // card has none.
    PushIntField(L, "videomem", withVideoMemory ? GetVideoMemoryMB() : 0);
    PushIntField(L, "vertexshader", GetVertexShaderVersionCode());
    PushIntField(L, "pixelshader", GetPixelShaderVersionCode());
    int width = 0, height = 0, bits = 0, refresh = 0;
    KSL::Terminal::GetDisplayMode(KSL::Terminal::GetDesktopDisplayMode(), width, height, bits, refresh);
    PushIntField(L, "desktop_x", width);
    PushIntField(L, "desktop_y", height);
    PushIntField(L, "desktop_hz", refresh);
    KSL::CPUInfo cpu{};
    KSL::GetCPUInfo(&cpu);
    lua_pushstring(L, "cpuName");
    lua_pushstring(L, KSL::GetCPUName(cpu).c_str());
    lua_rawset(L, -3);
    PushIntField(L, "cpuMhz", int(cpu.mhz));
    return 1;
}

// Returns width, height, bits and refresh rate as four values, or no value at all when the desktop
// mode cannot be read.
int GetMode(lua_State* L)
{
    if (lua_gettop(L) != 0) {
        KGE::LuaReportError(L, KGE::LuaArgs::CountError(0, lua_gettop(L)), 1);
        return 0;
    }
    int width, height, bits, refresh;
    if (!KSL::Terminal::GetDisplayMode(KSL::Terminal::GetDesktopDisplayMode(), width, height, bits, refresh))
        return 0;
    lua_pushinteger(L, width);
    lua_pushinteger(L, height);
    lua_pushinteger(L, bits);
    lua_pushinteger(L, refresh);
    return 4;
}

int GetDesktopSize(lua_State* L)
{
    lua_pushinteger(L, KSL::Terminal::GetDesktopWidth());
    lua_pushinteger(L, KSL::Terminal::GetDesktopHeight());
    return 2;
}

int GetInitialDesktopSize(lua_State* L)
{
    lua_pushinteger(L, KSL::GetInitialDesktopWidth());
    lua_pushinteger(L, KSL::GetInitialDesktopHeight());
    return 2;
}

const luaL_Reg kDeviceFunctions[] = {
    {"Reload", Reload},
    {"RecalcShaderVersion", RecalcShaderVersion},
    {"ReloadShaders", ReloadShaders},
    {"ReloadTextures", ReloadTextures},
    {"GetVideoModes", GetVideoModes},
    {"ChangeVideoMode", ChangeVideoMode},
    {"VideoModeChangeStatus", VideoModeChangeStatus},
    {"IsSafeMode", IsSafeMode},
    {"GetHardwareDeviceID", GetHardwareDeviceID},
    {"GetHardwareInfo", GetHardwareInfo},
    {"GetMode", GetMode},
    {"GetDesktopSize", GetDesktopSize},
    {"GetInitialDesktopSize", GetInitialDesktopSize},
    {nullptr, nullptr},
};

// The variable's mark or the reload request.
bool Changed(KGE::LuaVar& variable, bool reload)
{
    // The mark is taken first on purpose: with the reload test in front, a reload would skip the
    // call, and the mark left behind would apply the setting a second time in the next frame.
    return TakeVarChanged(variable) || reload;
}

} // namespace

std::vector<VideoModeEntry> CollectVideoModes(const std::vector<DisplaySetting>& settings, int minWidth, int minHeight,
                                              const std::vector<int32_t>& depths)
{
    // (bits, width, height) -> distinct refresh rates, both in ascending order.
    std::map<std::tuple<int, int, int>, std::set<int>> modes;
    // With minimums 640 x 480 and depths {32}, the settings 800 x 600 x 32 at 75, 60 and 60 Hz
    // give one entry with the rates 60 and 75. An empty depth list lets nothing through.
    for (const DisplaySetting& s : settings)
        if (s.width >= minWidth && s.height >= minHeight &&
            std::find(depths.begin(), depths.end(), s.bits) != depths.end())
            modes[{s.bits, s.width, s.height}].insert(s.refresh);
    std::vector<VideoModeEntry> entries;
    for (const auto& [key, rates] : modes)
        entries.push_back({std::get<1>(key), std::get<2>(key), std::get<0>(key), {rates.begin(), rates.end()}});
    return entries;
}

void RegisterDeviceScriptTable(lua_State* L)
{
    // The registration leaves the table on the stack, so it is popped to keep the caller's stack
    // level.
    luaL_register(L, "kr", kDeviceFunctions);
    lua_pop(L, 1);
}

void ApplyRenderSettings()
{
    // This GPU class gets no shadow map, whatever the variable says.
    const bool dx81 = GetCurrentGPUClass() == KSL::StrID("GPU_DX81");
    g_RenderSwitches.shadowmap = dx81 ? 0 : int(cv::kr_Shadowmap);
    g_RenderSwitches.waterRefraction = int(cv::kr_WaterRefraction);
    g_RenderSwitches.waterReflection = int(cv::kr_WaterReflection);
    g_MaxInstances = GetInstanceCap(cv::kr_MaxInstanceCap);

    const bool reload = s_reload.exchange(false);
    // Terrain and grass take these settings when they exist; until then the marks stay raised so
    // that they are applied once there is something to apply them to.
    Terrain* terrain = g_pEngine ? g_pEngine->m_pTerrain : nullptr;
    auto* map = terrain ? static_cast<KGE::Terrain*>(terrain->GetGameTerrain()) : nullptr;
    // Without a terrain the variable is marked again, which also keeps a reload request alive for
    // it after s_reload has been cleared above.
    if (Changed(cv::kr_UseBakedTerrain, reload)) {
        if (terrain)
            terrain->InvalidateBakedTerrain(nullptr);
        else
            cv::kr_UseBakedTerrain.Touch();
    }
    // A new render path needs other shaders and another post-processing set-up, so both are made
    // to refresh.
    if (Changed(cv::kr_RenderPath, reload)) {
        ++g_ShaderReloadCounter;
        cv::kr_Postprocess.Touch();
    }
    if (Changed(cv::kr_UseTerrainLOD, reload)) {
        if (terrain)
            terrain->RebuildLods();
        else
            cv::kr_UseTerrainLOD.Touch();
    }
    // The single bar evaluates both sides. A short-circuiting test would leave the second mark
    // raised when both variables changed, and the whole map's grass would be built again a frame
    // later.
    const bool grass = TakeVarChanged(cv::kr_SinglePassGrass) | TakeVarChanged(cv::kr_GrassDensity);
    if (grass || reload) {
        // The grass is built again over the whole map with the new settings.
        if (map) {
            KGE::GrassInfo::RefreshCellsInRect(KSL::Box(KSL::Point(0, 0), KSL::Point(map->Width(), map->Height())),
                                               *map);
        } else {
            cv::kr_SinglePassGrass.Touch();
            cv::kr_GrassDensity.Touch();
        }
    }
    if ((Changed(cv::kr_Wireframe, reload)) && g_pEngine && g_pEngine->m_pDevice)
        g_pEngine->m_pDevice->SetWireframe(cv::kr_Wireframe != 0);
    // Before the engine made its cache there is no version to refresh.
    if (s_recalcShaderVersion.exchange(false) && g_pShaderCache)
        if (const char* error = g_pShaderCache->RecalcShaderVersion())
            KSL_ERROR(KSL::g_catDebug, "kr.RecalcShaderVersion: %s\n", error);
}

void ApplyOptions()
{
    lua_State* L = KGE::g_pLuaState;
    if (!L)
        return;
    KGE::ScriptCallbackScope scope("ApplyOptions");
    KGE::LuaCallFunction(L, nullptr, "ApplyOptions");
}

} // namespace KR
